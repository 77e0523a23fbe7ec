#include "cli/run_image.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "cli/errors.h"
#include "cli/hote_console.h"
#include "cli/output_file.h"
#include "detect/constantes.h"
#include "detect/detecteur.h"
#include "io/image_file.h"
#include "io/memory_stream.h"
#include "io/rectangle.h"
#include "io/summary.h"
#include "io/vector_outputs.h"

namespace cli {
namespace {

void report_error(const std::string& what) { std::fprintf(stderr, "%serror: %s\n", prefix, one_line(what).c_str()); }

// The commits of the staged outputs; should one fail, those already in
// place are named, one line each, before the error line.
void commit_outputs(const std::vector<pending_file*>& outputs) {
    std::vector<std::string> written;
    try {
        commit_all(outputs, written);
    } catch (const input_error&) {
        for (const auto& path : written) std::fprintf(stderr, "%snote: %s: written\n", prefix, one_line(path).c_str());
        throw;
    }
}

std::vector<std::uint8_t> text_bytes(const std::string& text) { return {text.begin(), text.end()}; }

// The edge threshold's notes: the value --sobel auto chose, or a hint when
// so many pixels are edges that random triples seldom fall on one ellipse.
void threshold_notes(const options& o, const hough::bilan& result, std::FILE* account) {
    const hough::rectangle& r = result.rect;
    const double pixels = static_cast<double>(r.x2 - r.x1) * (r.y2 - r.y1);
    if (o.detection.sobel_auto) {
        std::fprintf(account, "%snote: --sobel auto: edge threshold %d\n", prefix, result.seuil_sobel);
    } else if (pixels > 0 && result.nbcont > hough::part_contours_chargee * pixels) {
        std::fprintf(account,
                     "%snote: %d edge pixels, %.0f %% of the rectangle: with so many, few ellipses are found; "
                     "try a higher --sobel, or --sobel auto\n",
                     prefix, result.nbcont, 100.0 * result.nbcont / pixels);
    }
}

// An image output from pixels held elsewhere (the drawable's): a PGM is its
// header and then the pixels where they lie, written without a copy of the
// whole; a PNG is encoded from them, its rows' filters chosen on the run's
// threads.
void stage_image(pending_file& file, int width, int height, const std::vector<std::uint8_t>& pixels,
                 io::image_format format, int threads) {
    if (format != io::image_format::pgm) {
        file.stage(io::encode(width, height, pixels, format, threads));
        return;
    }
    const std::string header = io::pgm_header(width, height);
    file.stage_parts(
        {{reinterpret_cast<const std::uint8_t*>(header.data()), header.size()}, {pixels.data(), pixels.size()}});
}

// The outputs asked for, each checked before the detection spends its time.
struct outputs {
    std::optional<pending_file> result, edges, json, overlay, svg, csv, log;

    explicit outputs(const options& o) {
        for (auto [file, path] : {std::pair{&result, &o.output}, std::pair{&edges, &o.edges},
                                  std::pair{&json, &o.json}, std::pair{&overlay, &o.overlay}, std::pair{&svg, &o.svg},
                                  std::pair{&csv, &o.csv}, std::pair{&log, &o.log}})
            if (!path->empty()) file->emplace(*path);
        // An image is bytes no terminal shows: refused there, as a person
        // who forgot the redirection would want.
        for (const std::string* image : {&o.output, &o.edges, &o.overlay})
            if (*image == standard_output && isatty(STDOUT_FILENO))
                throw input_error("standard output", "is a terminal; send the image to a file or a pipe");
        std::vector<const pending_file*> all;
        for (pending_file* f : list()) all.push_back(f);
        refuse_shared_targets(all, o.input);
    }
    std::vector<pending_file*> list() {
        std::vector<pending_file*> out;
        for (auto* f : {&result, &edges, &json, &overlay, &svg, &csv, &log})
            if (*f) out.push_back(&**f);
        return out;
    }
};

// A test hook: with HOUGH_ELLIPSE_TEST_HOLD_STAGED=FILE in the environment,
// a run whose outputs are all staged waits there, before the first rename,
// for as long as FILE exists (two minutes at most), so that a test can
// interrupt it at that point.
void hold_staged_outputs() {
    const char* hold = std::getenv("HOUGH_ELLIPSE_TEST_HOLD_STAGED");
    if (!hold || !*hold) return;
    const timespec step{0, 10'000'000};
    for (int i = 0; i < 12'000 && ::access(hold, F_OK) == 0; ++i) ::nanosleep(&step, nullptr);
}

void run(const options& o, std::FILE* account, run_listener* listener) {
    std::unique_ptr<io::memory_stream> log;
    if (!o.log.empty()) {
        log = std::make_unique<io::memory_stream>();  // the account until it is written out as a log file
        account = log->file();
    }
    // 1. the input, refused from its header when it is too large; the notes
    //    and messages stand between the lines of the account, on its stream
    std::vector<std::string> notes;
    io::grey_image image = io::read_image(o.input, o.max_pixels, notes);
    for (const auto& note : notes) std::fprintf(account, "%snote: %s\n", prefix, one_line(note).c_str());
    const hough::rectangle rect = io::working_rectangle(o.rect, image.width, image.height, o.input);

    // 2. every output path is checked before the detection spends its time
    outputs out(o);

    // 3. the detection, its account on its stream
    // The pixels as read become the drawable's. The overlay and the SVG
    // show the picture as read, which the commits replace: only for them is
    // a copy kept.
    io::grey_image original;
    if (out.overlay || out.svg) original = image;
    hote_console drawable(image.width, image.height, std::move(image.pixels));
    drawable.set_selection(rect);
    drawable.keep_snapshots(static_cast<bool>(out.edges), 1);  // the edge map is the first commit
    drawable.show_messages_on(account);
    if (listener) drawable.report_progress_to([listener](double v) { listener->progress(v); });
    hough::options_detection choices = o.detection;  // --verify, --min-coverage, --sobel auto
    choices.threads = o.threads;
    choices.observer = listener;
    const hough::bilan result = hough::render(drawable, o.vals, account, choices);
    if (listener) listener->detection_done();
    if (result.fin == hough::statut::refusee)
        throw input_error(o.input, "the detector refused the image (more than one channel)");
    if (result.fin == hough::statut::memoire || drawable.commit_rects().size() != 2)
        throw input_error(o.input, "not enough memory for the detection's working images");
    threshold_notes(o, result, account);

    // 4. every output is encoded and staged before the first one replaces
    //    its target, so that a failure leaves none of them behind; only a
    //    commit failing after others can, and those are then named
    if (out.result) stage_image(*out.result, image.width, image.height, drawable.pixels(), o.output_format, o.threads);
    if (out.edges)
        stage_image(*out.edges, image.width, image.height, drawable.commits().front(), o.edges_format, o.threads);
    const nlohmann::ordered_json found = io::summary(o.input, image, o.vals, result, o.detection);
    if (out.json) out.json->stage(text_bytes(io::summary_text(found)));
    if (out.overlay)
        out.overlay->stage(io::encode_png_rgb(image.width, image.height, io::overlay_rgb(original, drawable.pixels(), rect)));
    if (out.svg) out.svg->stage(text_bytes(io::svg_text(found, original)));
    if (out.csv) out.csv->stage(text_bytes(io::csv_text(found)));
    if (out.log) out.log->stage(text_bytes(log->text()));
    hold_staged_outputs();
    commit_outputs(out.list());
}

}  // namespace

int run_image(const options& o, std::FILE* account, run_listener* listener) {
    try {
        run(o, account, listener);
        return 0;
    } catch (const input_error& e) {
        report_error(e.what());
    } catch (const std::bad_alloc&) {
        report_error(o.input + ": not enough memory");
    } catch (const std::exception& e) {
        report_error(e.what());
    }
    return exit_bad_input;
}

}  // namespace cli
