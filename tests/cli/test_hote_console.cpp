// The command line's host: the detector's messages, each line behind the
// tool's prefix.

#include <gtest/gtest.h>

#include "cli/hote_console.h"
#include "common/pgm_fixture.h"

namespace {

TEST(PrefixedLines, EveryLineCarriesThePrefix) {
    struct {
        const char* text;
        const char* expected;
    } const cases[] = {
        {"one\n", "hough-ellipse: one\n"},
        {"one\ntwo\n", "hough-ellipse: one\nhough-ellipse: two\n"},
        {"no break", "hough-ellipse: no break\n"},
        {"a\n\nb\n", "hough-ellipse: a\nhough-ellipse: \nhough-ellipse: b\n"},
        {"", ""},
    };
    // A missing final line break is added, an empty line in the middle still gets its prefix, and
    // empty text gives no line at all. Each case has its own capture, so no output carries over to
    // the next.
    for (const auto& c : cases) {
        hough_test::console_capture out;
        cli::write_prefixed_lines(out.file(), c.text);
        EXPECT_EQ(out.text(), c.expected) << c.text;
    }
}

}  // namespace
