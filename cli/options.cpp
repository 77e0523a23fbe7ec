#include "cli/options.h"

#include <CLI/CLI.hpp>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "cli/errors.h"
#include "cli/output_file.h"
#include "detect/parallel.h"

namespace cli {
namespace {

constexpr const char* version_text = "hough-ellipse " HOUGH_VERSION;

constexpr const char* description =
    "Finds ellipses in an 8-bit grey image by a randomised Hough transform.\n"
    "\n"
    "Inside the rectangle (the whole image by default) it marks the edge pixels\n"
    "with a Sobel operator, votes for the centre, semi-axes and orientation of\n"
    "ellipses through random triples of edge pixels, and traces every ellipse\n"
    "that gathers more than --noise votes. OUTPUT receives the image with the\n"
    "rectangle replaced by the traced ellipses (255 on black); the rest of the\n"
    "image is kept as it was.\n"
    "\n"
    "The detector's account (edge count, vote counts, one line per ellipse:\n"
    "centre column and row, semi-axes, angle in degrees) is written to standard\n"
    "error as the detector prints it; every other line there starts with\n"
    "\"hough-ellipse: \". Exit status: 0 success, 2 bad input or usage,\n"
    "1 a fatal fault of the detector.\n"
    "\n"
    "Input: PGM (P2, P5), PPM (P3, P6) or PNG, 8 bits per sample; colour is\n"
    "turned to grey (Rec. 601 luma), alpha is dropped. Outputs are PGM or PNG\n"
    "by their extension (.pgm, .png), written whole or not at all; no two of\n"
    "them may be the same file, and none may be the input. OUTPUT may be left\n"
    "out when --json, --overlay or --edges is given. \"-\" names the standard\n"
    "output (one output at most; images there are PGM, the overlay PNG); a\n"
    "device or FIFO is written in place; a link is followed to its target.\n"
    "\n"
    "Many images: hough-ellipse [OPTIONS] --out-dir DIR INPUT...\n"
    "Each INPUT is an image or a folder (its image files, by name). DIR gets\n"
    "<name>.pgm, <name>.json and the account in <name>.log for each, and\n"
    "<name>_edges.pgm, <name>_overlay.png with --edges, --overlay (no file\n"
    "name then). One line per image on standard error; a failed image does not\n"
    "stop the others; exit status 2 when any failed.\n";

// A command line that cannot run; reported by parse_command_line.
struct usage_problem : std::runtime_error {
    using std::runtime_error::runtime_error;
};

[[noreturn]] void usage_error(const std::string& what) { throw usage_problem(what); }

int report_usage_error(const std::string& what) {
    std::fprintf(stderr, "%serror: %s (see --help)\n", prefix, what.c_str());
    return exit_bad_input;
}

// A name without an extension still takes an image when it is the standard
// output or a device or FIFO already there: those get PGM, the plain form
// other tools read from a pipe.
bool written_in_place(const std::string& path) {
    struct stat st {};
    return path == standard_output || (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode));
}

io::image_format image_output_format(const std::string& path) {
    const auto format = io::format_from_extension(path);
    if (format) return *format;
    if (written_in_place(path)) return io::image_format::pgm;
    usage_error(path + ": unknown image format; name the file .pgm or .png");
}

// strtoll would also take leading blanks, "0x" and a leading 0 as octal.
std::optional<long long> parse_decimal(const std::string& text) {
    std::size_t i = (!text.empty() && (text[0] == '-' || text[0] == '+')) ? 1 : 0;
    if (i == text.size()) return std::nullopt;
    for (std::size_t k = i; k < text.size(); ++k)
        if (!std::isdigit(static_cast<unsigned char>(text[k]))) return std::nullopt;
    errno = 0;
    const long long v = std::strtoll(text.c_str(), nullptr, 10);
    if (errno == ERANGE) return std::nullopt;
    return v;
}

std::int32_t threshold(const std::string& name, const std::string& text) {
    const auto v = parse_int32(text);
    if (!v) usage_error(name + " " + text + ": expected a decimal integer");
    return *v;
}

options finish_single(options o) {
    if (!o.jsonl.empty() || o.jobs != 0) usage_error("--jsonl and -j are for many images, with --out-dir");
    if (o.output.empty() && o.edges.empty() && o.json.empty() && o.overlay.empty())
        usage_error("OUTPUT is required unless --json, --overlay or --edges is given");
    if (!o.output.empty()) o.output_format = image_output_format(o.output);
    if (!o.edges.empty()) o.edges_format = image_output_format(o.edges);
    if (!o.overlay.empty() && io::format_from_extension(o.overlay) != io::image_format::png &&
        !written_in_place(o.overlay))
        usage_error(o.overlay + ": the overlay is a colour image; name it .png");
    const std::string outputs[] = {o.output, o.edges, o.json, o.overlay};
    for (std::size_t i = 0; i < 4; ++i)
        for (std::size_t j = i + 1; j < 4; ++j)
            if (!outputs[i].empty() && outputs[i] == outputs[j])
                usage_error((outputs[i] == standard_output ? std::string("the standard output (-)") : outputs[i]) +
                            ": named for two outputs");
    return o;
}

options finish_batch(options o) {
    if (o.inputs.empty()) usage_error("--out-dir needs at least one INPUT");
    return o;
}

// Checks what CLI11 is not asked to: the numbers, the rectangle's form, the
// output names and that no two outputs have the same name (other spellings
// of one file are found once the outputs' folders are known).
// The verified mode's options: --verify, --min-coverage and --sobel auto.
struct verify_texts {
    bool verify = false;
    std::string min_coverage;
    CLI::Option* coverage_option = nullptr;  // tells an empty value from none
};

void add_verify_options(CLI::App& app, verify_texts& v) {
    app.add_flag("--verify", v.verify,
                 "Check every candidate against the edge map, refine it by a least-squares fit, merge duplicates "
                 "and search again among the edge pixels left; only the ellipses that pass are traced");
    char fallback[32];  // the detector's own default, as the plug-in and Python have it
    std::snprintf(fallback, sizeof fallback, "%g", hough::options_detection{}.min_coverage);
    v.coverage_option = app.add_option("--min-coverage", v.min_coverage,
                   "With --verify: the least share of the turn round an ellipse that its edges must support "
                   "(default " + std::string(fallback) + ")")
        ->type_name("F");
}

void finish_verify(options& o, const verify_texts& v, const std::string& sobel) {
    o.detection.verify = v.verify;
    o.detection.sobel_auto = sobel == "auto";
    if (v.coverage_option->count() == 0) return;
    if (!v.verify) usage_error("--min-coverage " + v.min_coverage + ": only with --verify");
    const auto share = parse_share(v.min_coverage);
    if (!share) usage_error("--min-coverage " + v.min_coverage + ": expected a number from 0 to 1");
    o.detection.min_coverage = *share;
}

options finish(options o, const std::string& sobel, const std::string& noise, const std::string& rect,
               const std::string& max_pixels) {
    if (sobel != "auto") o.vals.seuilSobel = threshold("--sobel", sobel);
    o.vals.seuilBruit = threshold("--noise", noise);
    if (!rect.empty()) {
        o.rect = parse_rectangle(rect);
        if (!o.rect) usage_error("--rect " + rect + ": expected X1,Y1,X2,Y2 (four integers)");
    }
    const auto limit = parse_int32(max_pixels);
    if (!limit || *limit < 1)
        usage_error("--max-pixels " + max_pixels + ": expected an integer from 1 to " + std::to_string(INT_MAX));
    o.max_pixels = *limit;
    return o.batch() ? finish_batch(std::move(o)) : finish_single(std::move(o));
}

// --threads: 1 to hough::max_threads. Without it, the cores this process
// may run on, or 1 with --out-dir, whose images already run at once, as many
// as there are cores. The detection gives the same result for every count.
int thread_count(const std::string& text, bool batch) {
    if (text.empty()) return batch ? 1 : hough::available_threads();
    const auto v = parse_int32(text);
    if (!v || *v < 1 || *v > hough::max_threads)
        usage_error("--threads " + text + ": expected an integer from 1 to " + std::to_string(hough::max_threads));
    return *v;
}

}  // namespace

std::optional<std::int32_t> parse_int32(const std::string& text) {
    const auto v = parse_decimal(text);
    if (!v || *v < INT32_MIN || *v > INT32_MAX) return std::nullopt;
    return static_cast<std::int32_t>(*v);
}

std::optional<double> parse_share(const std::string& text) {
    // digits with at most one point among them: no sign, exponent, blank,
    // "inf" or "nan", which strtod would take
    bool point = false, digit = false;
    for (char ch : text) {
        if (ch == '.' && !point) {
            point = true;
        } else if (std::isdigit(static_cast<unsigned char>(ch))) {
            digit = true;
        } else {
            return std::nullopt;
        }
    }
    if (!digit) return std::nullopt;
    const double v = std::strtod(text.c_str(), nullptr);
    if (!(v >= 0.0 && v <= 1.0)) return std::nullopt;
    return v;
}

std::optional<hough::rectangle> parse_rectangle(const std::string& text) {
    std::int32_t v[4];
    std::size_t start = 0;
    for (int i = 0; i < 4; ++i) {
        const std::size_t comma = text.find(',', start);
        // three commas exactly: none after the fourth number
        if ((i < 3) == (comma == std::string::npos)) return std::nullopt;
        const auto n = parse_int32(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (!n) return std::nullopt;
        v[i] = *n;
        start = comma + 1;
    }
    return hough::rectangle{v[0], v[1], v[2], v[3]};
}

namespace {

// Many images or one: decided before parsing, since --edges and --overlay
// take a file name with one image and none with --out-dir.
bool asks_for_out_dir(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--") break;
        if (a == "--out-dir" || a.rfind("--out-dir=", 0) == 0) return true;
    }
    return false;
}

}  // namespace

parse_result parse_command_line(int argc, const char* const* argv) {
    const bool batch = asks_for_out_dir(argc, argv);
    CLI::App app(description, "hough-ellipse");
    app.set_version_flag("--version", version_text);
    app.get_formatter()->column_width(30);

    // The numbers are taken as text and read by parse_decimal, so that every
    // one of them is a plain decimal integer and fails with the same message.
    options o;
    const hough::seuils defaults{};  // the detector's own defaults, as the plug-in's
    std::string sobel = std::to_string(defaults.seuilSobel), noise = std::to_string(defaults.seuilBruit), rect,
                max_pixels = std::to_string(io::default_max_pixels);
    app.add_option("--sobel", sobel,
                   "Edge threshold: a pixel is an edge when its Sobel gradient magnitude is above N; "
                   "auto: the 95th percentile of the magnitudes, at least 100")
        ->capture_default_str()->type_name("N|auto");
    app.add_option("--noise", noise, "Noise threshold: ellipses with N votes or fewer are not traced")
        ->capture_default_str()->type_name("N");
    app.add_option("--rect", rect,
                   "Work in the rectangle X1 <= x < X2, Y1 <= y < Y2 only (default: the whole image)")
        ->type_name("X1,Y1,X2,Y2");
    bool json_flag = false;
    if (!batch) {
        app.add_option("--edges", o.edges,
                       "Also write the image as it stands after edge detection: the edge map (255 on 0) "
                       "inside the rectangle, the original outside (.pgm or .png)")
            ->type_name("FILE");
        app.add_option("--json", o.json, "Also write the run's counts and the table of ellipses as JSON")
            ->type_name("FILE");
        app.add_option("--overlay", o.overlay, "Also write the input in grey with the traced ellipses in red (.png)")
            ->type_name("FILE");
    } else {
        app.add_flag("--edges", o.dir_edges, "Also write DIR/<name>_edges.pgm");
        app.add_flag("--json", json_flag, "DIR/<name>.json is always written");
        app.add_flag("--overlay", o.dir_overlay, "Also write DIR/<name>_overlay.png");
    }
    app.add_option("--max-pixels", max_pixels, "Refuse larger images before reading their pixels")
        ->capture_default_str()->type_name("N");
    verify_texts verify;
    add_verify_options(app, verify);

    // Many images in one run.
    std::string jobs;
    app.add_option("--out-dir", o.out_dir, "Search every INPUT (files, folders of images); the results go into DIR")
        ->type_name("DIR");
    app.add_option("--jsonl", o.jsonl, "With --out-dir: one JSON line per image into FILE (\"-\": standard output)")
        ->type_name("FILE");
    app.add_option("-j,--jobs", jobs, "With --out-dir: N images at once (default: the cores this process may use)")
        ->type_name("N");

    // Threads of each detection's random trials.
    std::string threads;
    app.add_option("--threads", threads,
                   "Threads for the random trials (default: the cores this process may use; with --out-dir, 1 "
                   "per image); every N gives the same result")
        ->type_name("N");

    if (!batch) {
        app.add_option("INPUT", o.input, "Image to search (PGM, PPM, PNG, JPEG or TIFF)")->required();
        app.add_option("OUTPUT", o.output, "Result image (.pgm or .png; \"-\": standard output)");
    } else {
        app.add_option("INPUT", o.inputs, "Images and folders of images to search")->required();
    }

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return {std::nullopt, app.exit(e)};
    } catch (const CLI::CallForVersion& e) {
        return {std::nullopt, app.exit(e)};
    } catch (const CLI::ParseError& e) {
        return {std::nullopt, report_usage_error(e.what())};
    }
    try {
        if (json_flag) usage_error("--json takes no file with --out-dir: DIR/<name>.json is always written");
        if (!jobs.empty()) {
            const auto n = parse_int32(jobs);
            if (!n || *n < 1 || *n > max_jobs) usage_error("-j " + jobs + ": expected an integer from 1 to " +
                                                           std::to_string(max_jobs));
            o.jobs = *n;
        }
        o.threads = thread_count(threads, batch);
        options done = finish(std::move(o), sobel, noise, rect, max_pixels);
        finish_verify(done, verify, sobel);
        return {std::move(done), 0};
    } catch (const usage_problem& e) {
        return {std::nullopt, report_usage_error(e.what())};
    }
}

}  // namespace cli
