// The command line: what each option turns into, and the one-line refusal of
// every command line that cannot run.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/options.h"
#include "detect/parallel.h"

namespace {

using hough::rectangle;

// Callers pass only the arguments proper. The program name goes in front here because the parser
// expects it at index 0, and the insertion touches only this by-value copy. Whatever the parser
// writes to standard error is captured, then handed back through `err`, or dropped when `err` is
// null.
cli::parse_result parse(std::vector<const char*> args, std::string* err = nullptr) {
    args.insert(args.begin(), "hough-ellipse");
    // GoogleTest allows one capture of a stream at a time, so each capture has to be ended by its
    // matching Get call before the next parse starts.
    testing::internal::CaptureStderr();
    cli::parse_result r = cli::parse_command_line(static_cast<int>(args.size()), args.data());
    const std::string text = testing::internal::GetCapturedStderr();
    if (err) *err = text;
    return r;
}

TEST(Options, DefaultsAreTheDetectorsOwn) {
    const auto r = parse({"in.pgm", "out.png"});
    // ASSERT rather than EXPECT: the next line dereferences the optional, so the test must stop
    // here if the command line was refused.
    ASSERT_TRUE(r.opts);
    const cli::options& o = *r.opts;
    EXPECT_EQ(o.input, "in.pgm");
    EXPECT_EQ(o.output, "out.png");
    EXPECT_EQ(o.output_format, io::image_format::png);
    EXPECT_EQ(o.vals.seuilSobel, 100);
    EXPECT_EQ(o.vals.seuilBruit, 5);
    EXPECT_FALSE(o.rect);
    EXPECT_TRUE(o.edges.empty() && o.json.empty() && o.overlay.empty());
    EXPECT_EQ(o.max_pixels, 100'000'000);
    // The expected count depends on the machine, so it is asked of the detector's own function
    // instead of being written as a number.
    EXPECT_EQ(o.threads, hough::available_threads());
    EXPECT_FALSE(o.detection.verify);
    EXPECT_FALSE(o.detection.sobel_auto);
    EXPECT_EQ(o.detection.min_coverage, 0.5);
}

// Two command lines cover both forms of --sobel, the word auto and a number, and --verify with and
// without its own coverage.
TEST(Options, VerifiedModeAndAutomaticThreshold) {
    const auto r = parse({"--verify", "--min-coverage", "0.35", "--sobel", "auto", "a.pgm", "b.pgm"});
    ASSERT_TRUE(r.opts);
    EXPECT_TRUE(r.opts->detection.verify);
    // 0.35 has no exact binary form, so this equality holds only if the parser rounds the text to
    // the same double as the compiler rounds the literal.
    EXPECT_EQ(r.opts->detection.min_coverage, 0.35);
    EXPECT_TRUE(r.opts->detection.sobel_auto);
    EXPECT_EQ(r.opts->vals.seuilSobel, 100);  // the record keeps its default; the detector chooses
    // A numeric threshold must leave the automatic mode off, and --verify alone must leave the
    // coverage at its default of 0.5.
    const auto plain = parse({"--verify", "--sobel", "250", "a.pgm", "b.pgm"});
    ASSERT_TRUE(plain.opts);
    EXPECT_FALSE(plain.opts->detection.sobel_auto);
    EXPECT_EQ(plain.opts->vals.seuilSobel, 250);
    EXPECT_EQ(plain.opts->detection.min_coverage, 0.5);
}

// The thresholds, the rectangle, the file names and the pixel limit all differ from their
// defaults, so an ignored option shows up. Both ways of giving a value appear, as the next
// argument and after an equals sign, and both with a negative number: the leading minus of -7 must
// not make it look like an option.
TEST(Options, EveryOptionReachesItsField) {
    const auto r = parse({"--sobel", "-7", "--noise=-1", "--rect", "1,2,30,40", "--edges", "e.PNG", "--json",
                          "r.json", "--overlay", "o.png", "--max-pixels", "4096", "--threads", "3", "a.png", "b.pgm"});
    ASSERT_TRUE(r.opts);
    const cli::options& o = *r.opts;
    EXPECT_EQ(o.vals.seuilSobel, -7);  // negative thresholds go to the detector unchanged
    EXPECT_EQ(o.vals.seuilBruit, -1);
    ASSERT_TRUE(o.rect);
    // Four different numbers, so that two swapped coordinates cannot pass unnoticed.
    EXPECT_EQ(o.rect->x1, 1);
    EXPECT_EQ(o.rect->y1, 2);
    EXPECT_EQ(o.rect->x2, 30);
    EXPECT_EQ(o.rect->y2, 40);
    EXPECT_EQ(o.edges, "e.PNG");
    // The upper-case extension of e.PNG must be recognised too.
    EXPECT_EQ(o.edges_format, io::image_format::png);
    EXPECT_EQ(o.json, "r.json");
    EXPECT_EQ(o.overlay, "o.png");
    EXPECT_EQ(o.max_pixels, 4096);
    EXPECT_EQ(o.threads, 3);
    // The format follows the output name b.pgm; the input, a.png, has no say in it.
    EXPECT_EQ(o.output_format, io::image_format::pgm);
}

// One refused command line. `args` leaves out the program name, which parse() adds. `name` becomes
// the last part of the test's name, so it must be unique in the table and hold only letters,
// digits and underscores.
struct bad_case {
    const char* name;
    std::vector<const char*> args;
    const char* reason;  // part of the message
};

// GoogleTest uses this to print the parameter; without it a failure would show the raw bytes of
// the struct.
std::ostream& operator<<(std::ostream& os, const bad_case& c) { return os << c.name; }

class BadCommandLine : public testing::TestWithParam<bad_case> {};

// The contract shared by all refusals: no options, status 2, and a single prefixed line on
// standard error that contains the row's reason.
TEST_P(BadCommandLine, OneLineAndStatusTwo) {
    std::string err;
    const auto r = parse(GetParam().args, &err);
    EXPECT_FALSE(r.opts);
    EXPECT_EQ(r.status, 2);
    // Searching backwards from position 0 can match only at the very start, so this tests for a
    // prefix.
    EXPECT_EQ(err.rfind("hough-ellipse: error: ", 0), 0u) << err;
    // The first line break must also be the last character. On empty text both sides wrap to the
    // same value, npos, and this check would pass; the prefix check above is the one that catches
    // a missing message.
    EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line: " << err;
    EXPECT_NE(err.find(GetParam().reason), std::string::npos) << err;
}

// Numeric rows sit just past a limit where there is one: 2147483648 is one more than the largest
// int32, and 1025 threads one more than the 1024 allowed. The value with a line break must come
// back escaped, or the message would take two lines. In jobs_twice, -j and --jobs count as one
// option, reported under its long name, whereas a bad value is reported with the spelling that was
// typed, as in "-j 0". Several rows check how options combine: -j and --jsonl need --out-dir, and
// --min-coverage needs --verify.
INSTANTIATE_TEST_SUITE_P(
    Cli, BadCommandLine,
    testing::Values(bad_case{"no_arguments", {}, "INPUT"},
                    bad_case{"no_output", {"in.pgm"}, "OUTPUT"},
                    bad_case{"extra_argument", {"a.pgm", "b.pgm", "c.pgm"}, "c.pgm: one argument too many"},
                    bad_case{"unknown_option", {"--bogus", "a.pgm", "b.pgm"}, "--bogus: unknown option"},
                    bad_case{"sobel_not_a_number", {"--sobel", "abc", "a.pgm", "b.pgm"}, "--sobel abc"},
                    bad_case{"sobel_hexadecimal", {"--sobel", "0x10", "a.pgm", "b.pgm"}, "--sobel 0x10"},
                    bad_case{"noise_fraction", {"--noise", "2.5", "a.pgm", "b.pgm"}, "--noise 2.5"},
                    bad_case{"noise_too_large", {"--noise", "2147483648", "a.pgm", "b.pgm"}, "--noise"},
                    bad_case{"rect_three_numbers", {"--rect", "1,2,3", "a.pgm", "b.pgm"}, "--rect 1,2,3"},
                    bad_case{"rect_words", {"--rect", "a,b,c,d", "a.pgm", "b.pgm"}, "--rect"},
                    bad_case{"max_pixels_zero", {"--max-pixels", "0", "a.pgm", "b.pgm"}, "--max-pixels 0"},
                    bad_case{"threads_zero", {"--threads", "0", "a.pgm", "b.pgm"}, "--threads 0: expected an integer from 1 to 1024"},
                    bad_case{"threads_negative", {"--threads", "-2", "a.pgm", "b.pgm"}, "--threads -2"},
                    bad_case{"threads_too_many", {"--threads", "1025", "a.pgm", "b.pgm"}, "--threads 1025"},
                    bad_case{"threads_word", {"--threads", "all", "a.pgm", "b.pgm"}, "--threads all"},
                    bad_case{"output_format", {"a.pgm", "b.jpg"}, "b.jpg: unknown image format"},
                    bad_case{"edges_format", {"--edges", "e", "a.pgm", "b.pgm"}, "e: unknown image format"},
                    bad_case{"overlay_not_png", {"--overlay", "o.pgm", "a.pgm", "b.pgm"}, "o.pgm"},
                    bad_case{"same_file_twice", {"--edges", "b.pgm", "a.pgm", "b.pgm"}, "named for two outputs"},
                    bad_case{"standard_output_twice", {"--edges", "-", "a.pgm", "-"}, "standard output (-): named for two"},
                    bad_case{"jsonl_for_one_image", {"--jsonl", "-", "a.pgm", "b.pgm"}, "with --out-dir"},
                    bad_case{"jobs_for_one_image", {"-j", "2", "a.pgm", "b.pgm"}, "with --out-dir"},
                    bad_case{"out_dir_without_inputs", {"--out-dir", "d"}, "INPUT"},
                    bad_case{"out_dir_json_file", {"--out-dir", "d", "--json", "a.pgm"}, "--json takes no file"},
                    bad_case{"jobs_zero", {"--out-dir", "d", "-j", "0", "a.pgm"}, "-j 0: expected an integer"},
                    bad_case{"jobs_word", {"--out-dir", "d", "-j", "all", "a.pgm"}, "-j all"},
                    bad_case{"sobel_auto_misspelt", {"--sobel", "Auto", "a.pgm", "b.pgm"}, "--sobel Auto"},
                    bad_case{"coverage_without_verify", {"--min-coverage", "0.5", "a.pgm", "b.pgm"}, "only with --verify"},
                    bad_case{"coverage_above_one", {"--verify", "--min-coverage", "1.5", "a.pgm", "b.pgm"}, "--min-coverage 1.5"},
                    bad_case{"coverage_negative", {"--verify", "--min-coverage", "-0.1", "a.pgm", "b.pgm"}, "from 0 to 1"},
                    bad_case{"coverage_nan", {"--verify", "--min-coverage", "nan", "a.pgm", "b.pgm"}, "--min-coverage nan"},
                    bad_case{"value_with_a_line_break", {"--sobel", "1\n2\x1b[2J", "a.pgm", "b.pgm"},
                             "--sobel 1\\n2\\x1b[2J: expected a decimal integer"},
                    bad_case{"rect_empty", {"--rect", "", "a.pgm", "b.pgm"}, "--rect '': expected X1,Y1,X2,Y2"},
                    // the tool's own words, not the parser's
                    bad_case{"option_twice", {"--sobel", "1", "--sobel", "2", "a.pgm", "b.pgm"},
                             "--sobel: given 2 times; give it once"},
                    bad_case{"flag_twice", {"--verify", "--verify", "a.pgm"}, "--verify: given 2 times"},
                    bad_case{"jobs_twice", {"--out-dir", "d", "-j", "1", "--jobs", "2", "a.pgm"}, "--jobs: given 2 times"},
                    bad_case{"value_missing", {"a.pgm", "b.pgm", "--noise"}, "--noise: needs a value"},
                    bad_case{"svg_twice_the_same", {"--svg", "x", "--csv", "x", "a.pgm"}, "x: named for two outputs"}),
    [](const auto& info) { return std::string(info.param.name); });

// With --out-dir every positional argument is an input, and --edges and
// --overlay take no file name, so that they never swallow one.
TEST(Options, ManyImages) {
    const auto r = parse({"--edges", "a.png", "--out-dir", "out", "--overlay", "-j", "3", "--jsonl", "-", "dir"});
    ASSERT_TRUE(r.opts);
    const cli::options& o = *r.opts;
    EXPECT_TRUE(o.batch());
    EXPECT_EQ(o.out_dir, "out");
    // a.png stands right after --edges and still counts as an input; the order of the command line
    // is kept.
    EXPECT_EQ(o.inputs, (std::vector<std::string>{"a.png", "dir"}));
    EXPECT_TRUE(o.dir_edges && o.dir_overlay);
    EXPECT_EQ(o.jobs, 3);
    EXPECT_EQ(o.jsonl, "-");
    // The images already run at once: one trial thread each unless asked.
    EXPECT_EQ(o.threads, 1);
    // An explicit --threads wins over the single thread that batch mode would otherwise choose.
    const auto asked = parse({"--out-dir", "out", "--threads", "4", "dir"});
    ASSERT_TRUE(asked.opts);
    EXPECT_EQ(asked.opts->threads, 4);
}

// Outputs that need no result image, and the standard output by its name.
TEST(Options, OutputsWithoutTheResultImage) {
    // The lone positional argument is the input. The same line without --json and --edges is the
    // no_output row above, refused for want of an OUTPUT.
    const auto r = parse({"--json", "-", "--edges", "e.pgm", "in.pgm"});
    ASSERT_TRUE(r.opts);
    EXPECT_EQ(r.opts->output, "");
    EXPECT_EQ(r.opts->json, "-");
    // "-" has no extension to tell the format, so PGM is expected for the standard output.
    const auto piped = parse({"in.pgm", "-"});
    ASSERT_TRUE(piped.opts);
    EXPECT_EQ(piped.opts->output_format, io::image_format::pgm);
}

// As with a refusal there are no options to run with; only status 0 instead of 2 tells the two
// apart, so a caller has to pass the status on.
TEST(Options, HelpAndVersionEndAtOnceWithSuccess) {
    for (const char* flag : {"--help", "--version"}) {
        // This capture may enclose the one inside parse() because they take different streams.
        testing::internal::CaptureStdout();
        const auto r = parse({flag});
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_FALSE(r.opts);
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(out.find("hough-ellipse"), std::string::npos) << flag;
    }
}

// `value` is the number expected, or nullopt where the text must be refused.
struct number_case {
    const char* text;
    std::optional<std::int32_t> value;
};

// Leading zeros do not mean octal: 010 is 10, not 8. Both ends of the int32 range are accepted and
// the next value up is refused, as is a number of twenty digits that would not fit 64 bits either.
// Blanks on either side are refused, not skipped.
TEST(ParseInt32, PlainDecimalOnly) {
    const number_case cases[] = {{"0", 0},           {"-5", -5},          {"+12", 12},
                                 {"010", 10},        {"2147483647", INT32_MAX},
                                 {"-2147483648", INT32_MIN},              {"2147483648", std::nullopt},
                                 {"", std::nullopt}, {"-", std::nullopt}, {" 1", std::nullopt},
                                 {"1 ", std::nullopt}, {"0x1", std::nullopt}, {"1e3", std::nullopt},
                                 {"99999999999999999999", std::nullopt}};
    // Comparing whole optionals checks acceptance and value at once. The quotes in the message
    // make blanks and the empty text visible.
    for (const auto& c : cases) EXPECT_EQ(cli::parse_int32(c.text), c.value) << '"' << c.text << '"';
}

// Stricter than the usual reading of a floating-point number: a sign is refused even on -0 and
// +0.5, and so are exponents and inf. The dot may come first or last, but needs a digit on one
// side.
TEST(ParseShare, DecimalFromZeroToOne) {
    const struct {
        const char* text;
        std::optional<double> value;
    } cases[] = {{"0", 0.0},          {"1", 1.0},          {"0.5", 0.5},         {".25", 0.25},
                 {"1.", 1.0},         {"1.0001", std::nullopt}, {"-0", std::nullopt}, {"+0.5", std::nullopt},
                 {"", std::nullopt},  {".", std::nullopt}, {"0.5.1", std::nullopt}, {"1e-1", std::nullopt},
                 {"inf", std::nullopt}, {" 0.5", std::nullopt}};
    for (const auto& c : cases) EXPECT_EQ(cli::parse_share(c.text), c.value) << '"' << c.text << '"';
}

// The parser judges the form alone; it has no image size to compare with.
TEST(ParseRectangle, FourIntegersAndNothingElse) {
    const auto r = cli::parse_rectangle("8,4,56,52");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->x1, 8);
    EXPECT_EQ(r->y1, 4);
    EXPECT_EQ(r->x2, 56);
    EXPECT_EQ(r->y2, 52);
    EXPECT_TRUE(cli::parse_rectangle("-1,0,0,-3"));  // outside the image: refused later, against its size
    // In turn: nothing at all, too few numbers, a trailing comma, too many numbers, an empty
    // field, the wrong separator and a field that is no number.
    for (const char* bad : {"", "1,2,3", "1,2,3,4,", "1,2,3,4,5", "1,,3,4", "1;2;3;4", "1,2,3,x"})
        EXPECT_FALSE(cli::parse_rectangle(bad)) << bad;
}

}  // namespace
