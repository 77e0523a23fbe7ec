#pragma once
// The command line's own description, in one place: its options, the image
// formats it reads and its exit statuses. --help is made from these tables
// (and the man page from --help, by help2man), and so is the generated part
// of the manual, docs/cli.md, which a test compares with them: the three
// cannot tell different stories.

#include <string>
#include <vector>

namespace cli {

// Where an option is offered: with one image, with --out-dir, or both.
enum class option_mode { both, one_image, many_images };

struct option_entry {
    std::string flags;     // as CLI11 takes them: "--sobel", "-j,--jobs"
    std::string value;     // the value's name; empty for a flag
    std::string fallback;  // the default as --help shows it; empty for none
    option_mode mode;
    std::string help;      // the line of --help and of the man page
    std::string more;      // what the manual adds to that line
};

// Every option, in the order --help lists them.
const std::vector<option_entry>& option_table();

// The entry of `flags` in the given mode; throws std::logic_error for an
// option the table does not describe.
const option_entry& option_entry_for(const std::string& flags, bool many_images);

// One reader's files: `reader` is its name among io::image_readers().
struct format_entry {
    std::string reader, text;
};
const std::vector<format_entry>& input_formats();

struct exit_entry {
    int status;
    std::string meaning;
};
const std::vector<exit_entry>& exit_statuses();

// The text of --help above the options.
std::string help_description();

// The generated part of docs/cli.md: input formats, options, exit status,
// between the two marker lines that frame it there.
std::string manual_markdown();
inline constexpr const char* manual_begin = "<!-- generated from cli/manual.cpp: begin -->";
inline constexpr const char* manual_end = "<!-- generated from cli/manual.cpp: end -->";

}  // namespace cli
