// hough-ellipse: the ellipse detector on an image file.
//
// The detector runs through an in-memory drawable exactly as it runs inside
// the image editor: it reads the rectangle, shows the edge map (first commit)
// and replaces the rectangle with the traced ellipses (second commit). The
// command line reads the file into that drawable and writes out what the
// drawable holds at those two points.

#include <cstdio>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "cli/errors.h"
#include "cli/image_file.h"
#include "cli/options.h"
#include "cli/output_file.h"
#include "cli/report.h"
#include "detect/render.h"

namespace {

using cli::input_error;

void report_error(const std::string& what) { std::fprintf(stderr, "%serror: %s\n", cli::prefix, what.c_str()); }

// The rectangle must be a non-empty part of the image: the editor's
// selection bounds never reach outside the drawable either.
hough::rectangle working_rectangle(const cli::options& o, const cli::grey_image& image) {
    if (!o.rect) return {0, 0, image.width, image.height};
    const hough::rectangle r = *o.rect;
    const std::string text = std::to_string(r.x1) + "," + std::to_string(r.y1) + "," + std::to_string(r.x2) +
                             "," + std::to_string(r.y2);
    if (r.x1 >= r.x2 || r.y1 >= r.y2)
        throw input_error(o.input, "rectangle " + text + " is empty (X1 < X2 and Y1 < Y2 are needed)");
    if (r.x1 < 0 || r.y1 < 0 || r.x2 > image.width || r.y2 > image.height)
        throw input_error(o.input, "rectangle " + text + " reaches outside the " + std::to_string(image.width) +
                                       " x " + std::to_string(image.height) + " image");
    return r;
}

cli::grey_image snapshot(const cli::grey_image& like, std::vector<std::uint8_t> pixels) {
    return {like.width, like.height, std::move(pixels)};
}

// The renames of the staged outputs; should one fail, those already in
// place are named, one line each, before the error line.
void commit_outputs(const std::vector<cli::pending_file*>& outputs) {
    std::vector<std::string> written;
    try {
        cli::commit_all(outputs, written);
    } catch (const input_error&) {
        for (const auto& path : written) std::fprintf(stderr, "%snote: %s: written\n", cli::prefix, path.c_str());
        throw;
    }
}

std::vector<std::uint8_t> text_bytes(const std::string& text) { return {text.begin(), text.end()}; }

int run(const cli::options& o) {
    // 1. the input, refused from its header when it is too large
    std::vector<std::string> notes;
    const cli::grey_image image = cli::read_image(o.input, o.max_pixels, notes);
    for (const auto& note : notes) std::fprintf(stderr, "%snote: %s\n", cli::prefix, note.c_str());
    const hough::rectangle rect = working_rectangle(o, image);

    // 2. every output path is checked before the detection spends its time
    cli::pending_file result_file(o.output);
    std::optional<cli::pending_file> edges_file, json_file, overlay_file;
    if (!o.edges.empty()) edges_file.emplace(o.edges);
    if (!o.json.empty()) json_file.emplace(o.json);
    if (!o.overlay.empty()) overlay_file.emplace(o.overlay);
    std::vector<cli::pending_file*> outputs = {&result_file};
    for (auto* f : {&edges_file, &json_file, &overlay_file})
        if (*f) outputs.push_back(&**f);
    cli::refuse_shared_targets({outputs.begin(), outputs.end()}, o.input);

    // 3. the detection, its account on the standard error stream
    cli::console_host drawable(image.width, image.height, image.pixels);
    drawable.set_selection(rect);
    drawable.keep_snapshots(static_cast<bool>(edges_file));  // the edge map is the first commit
    const hough::bilan result = hough::render(drawable, o.vals, stderr);
    if (result.refuse) throw input_error(o.input, "the detector refused the image (more than one channel)");
    if (result.memoire || drawable.commit_rects().size() != 2)
        throw input_error(o.input, "not enough memory for the detection's working images");

    // 4. every output is encoded and staged before the first one replaces
    //    its target, so that a failure leaves none of them behind; only a
    //    rename failing after others can, and those are then named
    result_file.stage(cli::encode(snapshot(image, drawable.pixels()), o.output_format));
    if (edges_file) edges_file->stage(cli::encode(snapshot(image, drawable.commits().front()), o.edges_format));
    if (json_file) json_file->stage(text_bytes(cli::summary_text(cli::summary(o.input, image, o.vals, result))));
    if (overlay_file)
        overlay_file->stage(cli::encode_png_rgb(image.width, image.height,
                                                cli::overlay_rgb(image, drawable.pixels(), rect)));
    commit_outputs(outputs);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const cli::parse_result parsed = cli::parse_command_line(argc, argv);
    if (!parsed.opts) return parsed.status;
    try {
        return run(*parsed.opts);
    } catch (const input_error& e) {
        report_error(e.what());
    } catch (const std::bad_alloc&) {
        report_error(parsed.opts->input + ": not enough memory");
    } catch (const std::exception& e) {
        report_error(e.what());
    }
    return cli::exit_bad_input;
}
