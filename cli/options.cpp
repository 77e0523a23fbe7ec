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
#include "cli/manual.h"
#include "cli/output_file.h"
#include "detect/parallel.h"

namespace cli {
namespace {

constexpr const char* version_text = "hough-ellipse " HOUGH_VERSION;

// A command line that cannot run; reported by parse_command_line.
struct usage_problem : std::runtime_error {
    using std::runtime_error::runtime_error;
};

[[noreturn]] void usage_error(const std::string& what) { throw usage_problem(what); }

// An option as the manual's table describes it: its help line, the name of
// its value and the default shown.
// Every option is taken once at most; CLI11 is told to take the last one so
// that the repetition is reported here, in the tool's words.
CLI::Option* add_option(CLI::App& app, const std::string& flags, std::string& value, bool many) {
    const option_entry& e = option_entry_for(flags, many);
    CLI::Option* option = app.add_option(e.flags, value, e.help)->type_name(e.value);
    option->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    if (!e.fallback.empty()) option->default_str(e.fallback);
    return option;
}

CLI::Option* add_flag(CLI::App& app, const std::string& flags, bool& value, bool many) {
    const option_entry& e = option_entry_for(flags, many);
    return app.add_flag(e.flags, value, e.help)->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

void refuse_repeated(const CLI::App& app) {
    for (const CLI::Option* option : app.get_options())
        if (option->get_name() != "INPUT" && option->count() > 1)
            usage_error(option->get_name() + ": given " + std::to_string(option->count()) + " times; give it once");
}

// The parser's refusals in the tool's own words.
std::string own_wording(const CLI::ParseError& e) {
    const std::string what = e.what();
    if (dynamic_cast<const CLI::ExtrasError*>(&e)) {
        const auto colon = what.find(": ");
        const std::string args = colon == std::string::npos ? what : what.substr(colon + 2);
        if (!args.empty() && args[0] == '-') return args + ": unknown option";
        return args + ": one argument too many (INPUT, then OUTPUT at most; many images need --out-dir)";
    }
    if (dynamic_cast<const CLI::RequiredError*>(&e)) {
        const auto is = what.find(" is required");
        if (is != std::string::npos) return "no " + what.substr(0, is) + " given";
    }
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&e)) {
        const auto colon = what.find(": ");
        if (colon != std::string::npos) return what.substr(0, colon) + ": needs a value";
    }
    return what;
}

int report_usage_error(const std::string& what) {
    std::fprintf(stderr, "%serror: %s (see --help)\n", prefix, one_line(what).c_str());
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
    if (o.output.empty() && o.edges.empty() && o.json.empty() && o.overlay.empty() && o.svg.empty() && o.csv.empty())
        usage_error("OUTPUT is required unless --json, --overlay, --edges, --svg or --csv is given");
    if (!o.output.empty()) o.output_format = image_output_format(o.output);
    if (!o.edges.empty()) o.edges_format = image_output_format(o.edges);
    if (!o.overlay.empty() && io::format_from_extension(o.overlay) != io::image_format::png &&
        !written_in_place(o.overlay))
        usage_error(o.overlay + ": the overlay is a colour image; name it .png");
    const std::string outputs[] = {o.output, o.edges, o.json, o.overlay, o.svg, o.csv};
    constexpr std::size_t n = sizeof outputs / sizeof outputs[0];
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = i + 1; j < n; ++j)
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

void add_verify_options(CLI::App& app, verify_texts& v, bool many) {
    add_flag(app, "--verify", v.verify, many);
    v.coverage_option = add_option(app, "--min-coverage", v.min_coverage, many);
}

void finish_verify(options& o, const verify_texts& v, const std::string& sobel, bool sobel_given) {
    o.detection.verify = v.verify;
    o.detection.sobel_auto = sobel == "auto";
    // a threshold the user gives holds for the verified stage's map too
    if (sobel_given && !o.detection.sobel_auto) o.detection.verify_sobel_auto = false;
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
    CLI::App app(help_description(), "hough-ellipse");
    app.set_version_flag("--version", version_text);
    app.get_formatter()->column_width(30);

    // The numbers are taken as text and read by parse_decimal, so that every
    // one of them is a plain decimal integer and fails with the same message.
    options o;
    const hough::seuils defaults{};  // the detector's own defaults, as the plug-in's
    std::string sobel = std::to_string(defaults.seuilSobel), noise = std::to_string(defaults.seuilBruit), rect,
                max_pixels = std::to_string(io::default_max_pixels);
    CLI::Option* sobel_option = add_option(app, "--sobel", sobel, batch);
    add_option(app, "--noise", noise, batch);
    CLI::Option* rect_option = add_option(app, "--rect", rect, batch);
    bool json_flag = false;
    if (!batch) {
        add_option(app, "--edges", o.edges, batch);
        add_option(app, "--json", o.json, batch);
        add_option(app, "--overlay", o.overlay, batch);
        add_option(app, "--svg", o.svg, batch);
        add_option(app, "--csv", o.csv, batch);
    } else {
        add_flag(app, "--edges", o.dir_edges, batch);
        add_flag(app, "--json", json_flag, batch);
        add_flag(app, "--overlay", o.dir_overlay, batch);
        add_flag(app, "--svg", o.dir_svg, batch);
        add_flag(app, "--csv", o.dir_csv, batch);
    }
    add_option(app, "--max-pixels", max_pixels, batch);
    verify_texts verify;
    add_verify_options(app, verify, batch);

    // Many images in one run.
    std::string jobs;
    add_option(app, "--out-dir", o.out_dir, batch);
    add_option(app, "--jsonl", o.jsonl, batch);
    add_option(app, "-j,--jobs", jobs, batch);

    // Threads of each detection's random trials.
    std::string threads;
    add_option(app, "--threads", threads, batch);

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
        return {std::nullopt, report_usage_error(own_wording(e))};
    }
    try {
        refuse_repeated(app);
        // an empty value is not the whole image: that is no --rect at all
        if (rect_option->count() > 0 && rect.empty()) usage_error("--rect '': expected X1,Y1,X2,Y2 (four integers)");
        if (json_flag) usage_error("--json takes no file with --out-dir: DIR/<name>.json is always written");
        if (!jobs.empty()) {
            const auto n = parse_int32(jobs);
            if (!n || *n < 1 || *n > max_jobs) usage_error("-j " + jobs + ": expected an integer from 1 to " +
                                                           std::to_string(max_jobs));
            o.jobs = *n;
        }
        o.threads = thread_count(threads, batch);
        options done = finish(std::move(o), sobel, noise, rect, max_pixels);
        finish_verify(done, verify, sobel, sobel_option->count() > 0);
        return {std::move(done), 0};
    } catch (const usage_problem& e) {
        return {std::nullopt, report_usage_error(e.what())};
    }
}

}  // namespace cli
