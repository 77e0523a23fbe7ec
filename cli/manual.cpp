/*
 * Keeps the wording of the command line in tables and renders it twice: as plain text for the
 * parser's help and as Markdown for the manual. parse_command_line takes the opening text from
 * help_description and looks up each option's line with option_entry_for, while manual_markdown
 * walks the tables itself. Help lines, format texts and exit meanings are stored without a closing
 * full stop, because the renderers add the punctuation that suits their place. The tables are
 * built on first use and not changed afterwards, so the functions can be called in any order.
 */
#include "cli/manual.h"

#include <cctype>
#include <cstdio>
#include <stdexcept>

#include "detect/detecteur.h"
#include "detect/parallel.h"
#include "io/image_file.h"

namespace cli {
namespace {

// "%g" drops trailing zeros: 0.5 gives "0.5", where std::to_string would give "0.500000". Six
// significant digits with sign and exponent stay far below 32 characters.
std::string shown(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

// The defaults shown come from value-initialised detector structures, so a default changed there
// reaches the help text without an edit here. parse_command_line starts its own threshold texts
// from the same hough::seuils; `fallback` is for display only.
std::vector<option_entry> make_option_table() {
    const hough::seuils vals{};                 // the detector's own defaults
    const hough::options_detection choices{};
    using m = option_mode;
    // An option that takes a file with one image and none with --out-dir has two entries, the
    // second with an empty value name, matching add_option and add_flag in the parser. --jsonl and
    // -j are marked `both` although they need --out-dir: they are then registered for one image
    // too, and finish_single can refuse them with its own message. `help` is also printed raw in a
    // terminal, so Markdown belongs in `more`, which only the manual shows. The order of --help
    // follows the registrations in parse_command_line, so a moved entry has to be moved there as
    // well.
    return {
        {"--sobel", "N|auto", std::to_string(vals.seuilSobel), m::both,
         "Edge threshold: a pixel is an edge when its Sobel gradient magnitude is above N; auto: the 95th "
         "percentile of the magnitudes, at least 100",
         "A decimal integer (`010` is ten, `0x10` is refused), negative values allowed; with `auto` a note gives "
         "the value chosen."},
        {"--noise", "N", std::to_string(vals.seuilBruit), m::both,
         "Noise threshold: ellipses with N votes or fewer are not traced",
         "A decimal integer, negative values allowed (`--noise -1` or `--noise=-1`)."},
        {"--rect", "X1,Y1,X2,Y2", "", m::both,
         "Work in the rectangle X1 <= x < X2, Y1 <= y < Y2 only (default: the whole image)",
         "Like the bounding box of a selection in GIMP; it must be non-empty and lie inside the image, and "
         "`--rect ''` is refused."},
        {"--edges", "FILE", "", m::one_image,
         "Also write the image as it stands after edge detection: the edge map (255 on 0) inside the "
         "rectangle, the original outside (.pgm or .png)",
         ""},
        {"--json", "FILE", "", m::one_image, "Also write the run's counts and the table of ellipses as JSON",
         "See [Outputs](#outputs)."},
        {"--overlay", "FILE", "", m::one_image,
         "Also write the input in grey with the traced ellipses in red (.png)", ""},
        {"--svg", "FILE", "", m::one_image,
         "Also write the ellipses as SVG over the input image, each an ellipse element with its parameters as title", ""},
        {"--csv", "FILE", "", m::one_image,
         "Also write the table of ellipses as CSV, one row per ellipse, a header row first", ""},
        {"--edges", "", "", m::many_images, "Also write DIR/<name>_edges.pgm", ""},
        {"--json", "", "", m::many_images, "DIR/<name>.json is always written", "`--json FILE` is refused here."},
        {"--overlay", "", "", m::many_images, "Also write DIR/<name>_overlay.png", ""},
        {"--svg", "", "", m::many_images, "Also write DIR/<name>.svg", ""},
        {"--csv", "", "", m::many_images, "Also write DIR/<name>.csv", ""},
        {"--max-pixels", "N", std::to_string(io::default_max_pixels), m::both,
         "Refuse larger images before reading their pixels", "At most 2147483647; see [Pixel limit](#pixel-limit)."},
        {"--verify", "", "", m::both,
         "Check every candidate against the edge map, refine it by a least-squares fit, merge duplicates and "
         "search again among the edge pixels left; only the ellipses that pass are traced. Its edge map's "
         "threshold is chosen from the image unless --sobel N is given",
         "The [verified mode](verified-mode.md)."},
        {"--min-coverage", "F", "", m::both,
         "With --verify: the least share of the full turn that an ellipse's supporting edges must cover, both "
         "round its centre and in their normal directions (default " +
             shown(choices.min_coverage) + ")",
         "From 0 to 1."},
        {"--out-dir", "DIR", "", m::both,
         "Search every INPUT (files, folders of images); the results go into DIR, made with its parents if "
         "missing",
         "See [Many images](#many-images)."},
        {"--jsonl", "FILE", "", m::both, "With --out-dir: one JSON line per image into FILE (\"-\": standard output)",
         ""},
        {"-j,--jobs", "N", "", m::both, "With --out-dir: N images at once (default: the cores this process may use)",
         "Divided by `--threads` when that is given."},
        {"--threads", "N", "", m::both,
         "Threads for the random trials (default: the cores this process may use; with --out-dir, 1 per image); "
         "every N gives the same result",
         "1 to " + std::to_string(hough::max_threads) +
             "; the result is the same to the byte; 1 runs the trials one after another on the main thread."},
    };
}

// For an entry tied to one mode, both sides of the comparison are booleans: a one_image entry
// gives false == many_images, so it is offered exactly when many_images is false.
bool offered(const option_entry& e, bool many_images) {
    return e.mode == option_mode::both || (e.mode == option_mode::many_images) == many_images;
}

// A table cell: a bar would end it.
std::string cell(const std::string& text) {
    std::string out;
    for (char c : text) {
        // Unescaped, the <name> in "DIR/<name>.json" would be read as an HTML tag and not shown.
        // Inside backticks Markdown shows an entity as written, so flags and value names, which
        // `spelled` puts there, should contain neither sign.
        if (c == '<') {
            out += "&lt;";
        } else if (c == '>') {
            out += "&gt;";
        } else {
            // A table needs the backslash even within backticks: "N|auto" becomes "N\|auto".
            if (c == '|') out += '\\';
            out += c;
        }
    }
    return out;
}

// Splits the flags at commas and repeats the value after each spelling: "-j,--jobs" with value N
// gives `-j N`, `--jobs N`. An entry without a value gives the bare flag.
std::string spelled(const option_entry& e) {
    std::string names;
    std::size_t start = 0;
    for (std::size_t comma; start <= e.flags.size(); start = comma + 1) {
        comma = e.flags.find(',', start);
        // Without this, comma + 1 would wrap from npos to 0 and the loop would start over. With
        // it, the last pass sets start to size + 1, which ends the loop: for "-j,--jobs" start
        // goes 0, 3, 10 against a size of 9.
        if (comma == std::string::npos) comma = e.flags.size();
        if (!names.empty()) names += ", ";
        names += "`" + cell(e.flags.substr(start, comma - start) + (e.value.empty() ? "" : " " + e.value)) + "`";
    }
    return names;
}

// `text` in lines of at most 79 columns, each behind `indent`, the first
// behind `first` instead.
std::string wrapped(const std::string& first, const std::string& indent, const std::string& text) {
    std::string out, line = first;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(' ', start);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(start, end - start);
        // The 1 is the space before the word: a line of 70 takes a word of 8 (79 in all) but not
        // one of 9. The first test keeps a word too long for any line from leaving a line of bare
        // indent before it; such a word is put down whole.
        if (line.size() > indent.size() && line.size() + 1 + word.size() > 79) {
            out += line + "\n";
            line = indent;
        }
        // No space goes before the first word of a line. The comparison with `first` covers a
        // prefix longer than the indent, which the size test alone would take for text.
        if (line.size() > indent.size() && line != first) line += ' ';
        line += word;
        start = end + 1;
    }
    // The last line is still pending when the loop ends. Empty text therefore gives `first` and a
    // newline.
    return out + line + "\n";
}

}  // namespace

// The static table lives until the program ends, so the references that option_entry_for hands out
// stay valid.
const std::vector<option_entry>& option_table() {
    static const std::vector<option_entry> table = make_option_table();
    return table;
}

// `flags` must equal the entry's whole string: "-j,--jobs" is found, "-j" alone is not. The mode
// is needed because --edges, --json, --overlay, --svg and --csv each have two entries. The parser
// makes these lookups before its try blocks, so a failed one is not reported as a usage error.
const option_entry& option_entry_for(const std::string& flags, bool many_images) {
    for (const auto& e : option_table())
        if (e.flags == flags && offered(e, many_images)) return e;
    throw std::logic_error("the option table does not describe " + flags);
}

// `text` must read well both in a running sentence, where help_description puts a semicolon after
// it, and as a list item of its own in the manual.
const std::vector<format_entry>& input_formats() {
    static const std::vector<format_entry> table = {
        {"PNM", "PGM (P2 plain, P5 raw) and PPM (P3, P6), 8 or 16 bits per sample (any maxval up to 65535)"},
        {"PNG", "PNG: grey, grey and alpha, palette, RGB or RGBA, 1, 2, 4, 8 or 16 bits per sample"},
        {"JPEG", "JPEG: baseline and progressive, grey or colour (not CMYK)"},
        {"TIFF", "TIFF: strips or tiles, any compression libtiff decodes, grey, palette or RGB samples of 1, 2, 4, "
                 "8 or 16 bits, the first image of the file"},
    };
    return table;
}

const std::vector<exit_entry>& exit_statuses() {
    static const std::vector<exit_entry> table = {
        {0, "success, including a run that finds no ellipse"},
        {1, "a fatal fault inside the detector (its \"crash memoire\" or the numerical routines' report); no "
            "output is written"},
        {2, "bad input or usage: a file that cannot be read or written, a bad option value, an output that is an "
            "input or another output; with --out-dir, any image refused or ended by a signal, or a --jsonl line "
            "lost. Nothing is written but what the error lines name"},
    };
    return table;
}

// Fixed paragraphs are broken into lines by hand; those made from tables go through `wrapped`,
// since their length changes with the entries.
std::string help_description() {
    std::string s =
        "Finds ellipses in a grey image by a randomised Hough transform.\n"
        "\n"
        "Inside the rectangle (the whole image by default) it marks the edge pixels\n"
        "with a Sobel operator, votes for the centre, semi-axes and orientation of\n"
        "ellipses through random triples of edge pixels, and traces every ellipse\n"
        "that gathers more than --noise votes. OUTPUT receives the image with the\n"
        "rectangle replaced by the traced ellipses (255 on black); the rest of the\n"
        "image is kept as it was.\n"
        "\n"
        "";
    // one paragraph, which help2man keeps as one in the man page
    std::string formats = "Input, recognised by its first bytes:";
    for (const auto& f : input_formats()) formats += " " + f.text + ";";
    s += wrapped("", "", formats + " colour is turned to grey (Rec. 601 luma), alpha is dropped, 16-bit samples are "
                                   "scaled to 8 bits.");
    // `wrapped` has ended its last line already, so this newline makes the blank line between the
    // paragraphs.
    s += "\n"
         "Outputs are PGM or PNG by their extension (.pgm, .png), written whole or\n"
         "not at all; no two of them may be the same file, and none may be the input.\n"
         "OUTPUT may be left out when another output is asked for. \"-\" names the\n"
         "standard output (one output at most; images there are PGM, the overlay PNG);\n"
         "a device or FIFO is written in place; a link is followed to its target.\n"
         "\n"
         "The detector's account (edge count, vote counts, one line per ellipse:\n"
         "centre column and row, semi-axes, angle in degrees) is written to standard\n"
         "error as the detector prints it; every other line there starts with\n"
         "\"hough-ellipse: \".\n"
         "\n"
         "Many images: hough-ellipse [OPTIONS] --out-dir DIR INPUT...\n"
         "Each INPUT is an image or a folder (its image files, by name). DIR gets\n"
         "<name>.pgm, <name>.json and the account in <name>.log for each, and\n"
         "<name>_edges.pgm, <name>_overlay.png, <name>.svg, <name>.csv with --edges,\n"
         "--overlay, --svg, --csv (no file name then). Every name is checked before\n"
         "the first image: none may be another's, an input, or a file an earlier run\n"
         "did not write for that image. A failed image does not stop the others.\n"
         "\n"
         "Exit status:\n";
    // Prefix and indent are both five columns wide for a one-digit status, which lines up the
    // continuation lines; a status of two digits would need a wider indent.
    for (const auto& e : exit_statuses()) s += wrapped("  " + std::to_string(e.status) + "  ", "     ", e.meaning + ".");
    s += "An interrupt (SIGINT, SIGTERM, SIGHUP) removes the staged files and ends the\n"
         "run by that signal.\n";
    return s;
}

std::string manual_markdown() {
    // The first operand is made a std::string because a character pointer and a literal cannot be
    // added.
    std::string s = std::string(manual_begin) +
                    "\n<!-- Made from cli/manual.cpp, as --help and the man page are; edit it there and run "
                    "scripts/cli-manual.sh. -->\n\n### Input formats\n\nThe file's first bytes decide how it "
                    "is read, not its name:\n\n";
    for (const auto& f : input_formats()) s += "- " + f.text + ".\n";
    s += "\n### Options\n\n| Option | Default | Meaning |\n|---|---|---|\n";
    for (const auto& e : option_table()) {
        // The prefix tells apart the two rows of an option that has an entry for each mode.
        const std::string where = e.mode == option_mode::one_image     ? "With one image: "
                                  : e.mode == option_mode::many_images ? "With `--out-dir`: "
                                                                       : "";
        // A copy, since the table is shared and --help needs the capital. Behind a prefix "Also
        // write" becomes "also write", as its second letter is lower case; "DIR/<name>.json" has a
        // capital there and is left alone. The size test guards help[1].
        std::string help = e.help;
        // "Also write" after the mode, but "DIR" stays a name
        if (!where.empty() && help.size() > 1 && std::islower(static_cast<unsigned char>(help[1])))
            help[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(help[0])));
        // The --csv entry for many images becomes: | `--csv` |  | With `--out-dir`: also write
        // DIR/&lt;name&gt;.csv. | The full stop after `help` is added here, so `more` has to bring
        // its own.
        s += "| " + spelled(e) + " | " + (e.fallback.empty() ? "" : cell(e.fallback)) + " | " + where +
             cell(help) + "." + (e.more.empty() ? "" : " " + cell(e.more)) + " |\n";
    }
    // These two have no table entry, because CLI11 handles them itself and not through add_option
    // or add_flag; their row is written by hand.
    s += "| `--help`, `--version` | | Print and exit with status 0. |\n";
    s += "\n### Exit status\n\n| Status | Meaning |\n|---|---|\n";
    for (const auto& e : exit_statuses()) {
        // Meanings start in lower case because --help sets them behind the status number; in a
        // table cell "success" becomes "Success".
        std::string meaning = e.meaning;
        meaning[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(meaning[0])));
        s += "| " + std::to_string(e.status) + " | " + cell(meaning) + ". |\n";
    }
    return s + manual_end + "\n";
}

}  // namespace cli
