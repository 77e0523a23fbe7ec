// The command line's description tables against what they describe: every
// reader has its format in --help and in the man page, every option the
// parser takes has its line there, and the other way round.

#include <gtest/gtest.h>
#include <zlib.h>

#include <cctype>
#include <string>
#include <vector>

#include "cli/manual.h"
#include "cli/options.h"
#include "io/image_readers.h"

namespace {

// Runs of white space as one blank, so that wrapped lines compare.
std::string flat(const std::string& text) {
    std::string out;
    for (char c : text) {
        const bool blank = std::isspace(static_cast<unsigned char>(c));
        if (blank && (out.empty() || out.back() == ' ')) continue;
        out += blank ? ' ' : c;
    }
    return out;
}

std::string help_of(std::vector<const char*> args) {
    args.insert(args.begin(), "hough-ellipse");
    args.push_back("--help");
    testing::internal::CaptureStdout();
    const auto r = cli::parse_command_line(static_cast<int>(args.size()), args.data());
    EXPECT_EQ(r.status, 0);
    return testing::internal::GetCapturedStdout();
}

TEST(Manual, EveryReaderHasItsFormatInTheHelp) {
    const std::string help = flat(help_of({}));
    for (const auto& reader : io::image_readers()) {
        bool described = false;
        for (const auto& f : cli::input_formats()) described |= f.reader == reader.name;
        EXPECT_TRUE(described) << reader.name << " has no entry in the table of formats";
    }
    for (const auto& f : cli::input_formats()) EXPECT_NE(help.find(flat(f.text)), std::string::npos) << f.text;
    EXPECT_NE(help.find("16-bit samples are scaled to 8 bits"), std::string::npos);
}

TEST(Manual, EveryOptionHasItsLineInBothModes) {
    for (const bool many : {false, true}) {
        const std::string help = many ? help_of({"--out-dir", "d"}) : help_of({});
        for (const auto& e : cli::option_table()) {
            const bool offered = e.mode == cli::option_mode::both || (e.mode == cli::option_mode::many_images) == many;
            EXPECT_EQ(help.find(e.help) != std::string::npos, offered) << e.flags << (many ? " with" : " without")
                                                                       << " --out-dir";
        }
        // and every option in the help is in the table: its lines start "  -"
        std::size_t at = 0;
        while ((at = help.find("\n  -", at)) != std::string::npos) {
            at += 3;
            const std::string flags = help.substr(at, help.find_first_of(" =\n", at) - at);
            if (flags == "-h,--help" || flags == "--version") continue;
            EXPECT_NO_THROW(cli::option_entry_for(flags, many)) << flags;
        }
    }
}

#ifdef HOUGH_MAN_PAGE_GZ
// The man page is made from --help by help2man; its text, font changes and
// escapes taken out, holds every format.
TEST(Manual, TheManPageListsEveryFormat) {
    gzFile in = gzopen(HOUGH_MAN_PAGE_GZ, "rb");
    ASSERT_NE(in, nullptr) << HOUGH_MAN_PAGE_GZ;
    std::string roff;
    char buf[4096];
    for (int n; (n = gzread(in, buf, sizeof buf)) > 0;) roff.append(buf, static_cast<std::size_t>(n));
    gzclose(in);
    std::string text;
    for (std::size_t i = 0; i < roff.size(); ++i) {
        if (roff[i] == '\n' && i + 1 < roff.size() && roff[i + 1] == '.') {  // a request line
            i = roff.find('\n', i + 1) - 1;
            text += ' ';
            continue;
        }
        if (roff[i] != '\\') {
            text += roff[i];
            continue;
        }
        if (roff.compare(i, 2, "\\-") == 0) text += '-', ++i;
        else if (roff.compare(i, 2, "\\f") == 0) i += 2;  // \fB, \fR, \fI
        else if (roff.compare(i, 2, "\\,") == 0 || roff.compare(i, 2, "\\/") == 0) ++i;
        else text += roff[i];
    }
    text = flat(text);
    for (const auto& f : cli::input_formats()) EXPECT_NE(text.find(flat(f.text)), std::string::npos) << f.text;
}
#endif

}  // namespace
