#pragma once
// The command line of hough-ellipse.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "detect/detecteur.h"
#include "io/image_file.h"

namespace cli {

// -j beyond this is a typing error rather than a machine.
inline constexpr int max_jobs = 1024;

struct options {
    std::string input, output;                // OUTPUT is empty when only other outputs are asked for
    io::image_format output_format = io::image_format::pgm;
    hough::seuils vals;                       // passed to the detector unchanged
    std::optional<hough::rectangle> rect;     // the whole image when absent
    std::string edges, json, overlay;         // empty: not asked for
    std::string svg, csv;                     // the ellipses for vector tools and spreadsheets
    io::image_format edges_format = io::image_format::pgm;
    std::int64_t max_pixels = io::default_max_pixels;
    std::string log;                          // the account into this file, not on standard error

    // Many images in one run: --out-dir DIR INPUT...
    std::string out_dir;                      // empty: one image
    std::vector<std::string> inputs;          // files and folders, as given
    bool dir_edges = false, dir_overlay = false;  // --edges, --overlay as bare flags
    bool dir_svg = false, dir_csv = false;        // --svg, --csv as bare flags
    std::string jsonl;                        // one JSON line per image; "-": standard output
    int jobs = 0;                             // images at once; 0: the cores this process may use
    bool batch() const { return !out_dir.empty(); }
    int threads = 1;                          // threads of each detection's trial loop
    hough::options_detection detection;      // --verify, --min-coverage, --sobel auto
};

// Either the options to run with, or the status to end with at once (after
// --help, --version or a usage error, already reported on standard error).
struct parse_result {
    std::optional<options> opts;
    int status = 0;
};

parse_result parse_command_line(int argc, const char* const* argv);

// A decimal integer, optionally signed, nothing else around it; nothing for
// any other text or a value outside the type. Hexadecimal and octal forms
// are not numbers here: "010" is ten.
std::optional<std::int32_t> parse_int32(const std::string& text);

// A decimal number from 0 to 1 (a share), nothing else around it.
std::optional<double> parse_share(const std::string& text);

// "X1,Y1,X2,Y2": four decimal integers; nothing if the text is not that.
std::optional<hough::rectangle> parse_rectangle(const std::string& text);

}  // namespace cli
