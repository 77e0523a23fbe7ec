// hough-ellipse end to end, many images in one run (--out-dir): every
// image's outputs are those of a run on it alone, a bad input is one error
// line and never stops the others, and the lines people read and pipe.

#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "common/pgm_fixture.h"
#include "scratch_dir.h"
#include "tool_run.h"

namespace {

namespace fs = std::filesystem;
using cli_test::run_result;
using cli_test::run_tool;
using cli_test::scratch_dir;

const std::string data = HOUGH_TEST_DATA;

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// A folder of three images (one of them not an image at all) and a file
// given on its own; two jobs at once.
TEST(Batch, EachImageAsIfRunAloneAndABadOneStopsNothing) {
    scratch_dir in, out;
    in.write("b_two.pgm", hough_test::read_file(data + "/e64_two.pgm"));
    in.write("a_one.pgm", hough_test::read_file(data + "/e48_one.pgm"));
    in.write("c_bad.png", "not a picture");
    in.write("notes.txt", "not an image name: left out");
    in.write(".hidden.pgm", "left out");
    const std::string lone = data + "/u32.pgm";
    const run_result r = run_tool({"--out-dir", out.path(), "-j", "2", "--edges", "--overlay", "--jsonl", "-",
                                   in.path(), lone});
    EXPECT_EQ(r.status, 2) << r.err;

    // the outputs of each image, and nothing for the bad one
    std::vector<std::string> expected_names;
    for (const char* stem : {"a_one", "b_two", "u32"})
        for (const char* suffix : {".json", ".log", ".pgm", "_edges.pgm", "_overlay.png"})
            expected_names.push_back(std::string(stem) + suffix);
    std::sort(expected_names.begin(), expected_names.end());
    EXPECT_EQ(out.names(), expected_names);

    // the same bytes as a run on the image alone: result, edges, overlay,
    // the account (with the messages) in the log, and the summary but for
    // the input's name
    const std::vector<std::pair<std::string, std::string>> images = {
        {"a_one", in.file("a_one.pgm")}, {"b_two", in.file("b_two.pgm")}, {"u32", lone}};
    for (const auto& [stem, path] : images) {
        scratch_dir alone;
        const run_result single = run_tool({"--edges", alone.file("e.pgm"), "--overlay", alone.file("o.png"),
                                            "--json", alone.file("r.json"), path, alone.file("r.pgm")});
        ASSERT_EQ(single.status, 0) << single.err;
        EXPECT_EQ(hough_test::read_file(out.file(stem + ".pgm")), hough_test::read_file(alone.file("r.pgm"))) << stem;
        EXPECT_EQ(hough_test::read_file(out.file(stem + "_edges.pgm")), hough_test::read_file(alone.file("e.pgm")));
        EXPECT_EQ(hough_test::read_file(out.file(stem + "_overlay.png")), hough_test::read_file(alone.file("o.png")));
        EXPECT_EQ(hough_test::read_file(out.file(stem + ".log")), single.err) << stem;
        EXPECT_EQ(hough_test::read_file(out.file(stem + ".json")), hough_test::read_file(alone.file("r.json")));
    }
    // the detector's messages stand in the log, as on the standard error stream
    EXPECT_NE(hough_test::read_file(out.file("u32.log")).find("hough-ellipse: Peu de contours"), std::string::npos);

    // one JSON line per image, in the inputs' order, the bad one as an error row
    const auto rows = lines_of(r.out);
    ASSERT_EQ(rows.size(), 4u) << r.out;
    const std::vector<std::string> order = {in.file("a_one.pgm"), in.file("b_two.pgm"), in.file("c_bad.png"), lone};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto row = nlohmann::json::parse(rows[i]);
        EXPECT_EQ(row["input"], order[i]);
        EXPECT_EQ(row.contains("error"), i == 2) << rows[i];
    }
    EXPECT_EQ(nlohmann::json::parse(rows[0]), nlohmann::json::parse(hough_test::read_file(out.file("a_one.json"))));

    // standard error: one line per image as each ends, the error line, the summary
    const auto err = lines_of(r.err);
    ASSERT_EQ(err.size(), 5u) << r.err;
    auto count = [&](const std::string& part) {
        return std::count_if(err.begin(), err.end() - 1, [&](const std::string& l) {
            return l.rfind("[", 0) == 0 && l.find("/4] " + part) != std::string::npos;
        });
    };
    EXPECT_EQ(count(in.file("a_one.pgm") + ": 1 ellipse, "), 1) << r.err;
    EXPECT_EQ(count(in.file("b_two.pgm") + ": 3 ellipses, "), 1) << r.err;
    EXPECT_EQ(count(lone + ": 0 ellipses, "), 1) << r.err;
    EXPECT_EQ(std::count(err.begin(), err.end(),
                         "hough-ellipse: error: " + in.file("c_bad.png") + ": not a PGM, PPM, PNG, JPEG or TIFF image"), 1)
        << r.err;
    EXPECT_EQ(err.back().rfind("hough-ellipse: 4 images: 3 written, 1 failed, ", 0), 0u) << r.err;
}

// Refusals of the run as a whole, or of single inputs before any detection.
TEST(Batch, InputsRefusedOneByOne) {
    scratch_dir in, out;
    in.write("same.pgm", hough_test::read_file(data + "/e48_one.pgm"));
    in.write("same.png", "P5 1 1 255\n\x01");
    fs::create_directory(in.file("empty"));
    const run_result r = run_tool({"--out-dir", out.path(), in.file("same.pgm"), in.file("same.png"), in.file("empty"),
                                   in.file("missing.pgm")});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(out.names(), (std::vector<std::string>{"same.json", "same.log", "same.pgm"}));
    const auto err = lines_of(r.err);
    auto has = [&](const std::string& line) { return std::find(err.begin(), err.end(), line) != err.end(); };
    EXPECT_TRUE(has("hough-ellipse: error: " + in.file("same.png") + ": its outputs would replace those of " +
                    in.file("same.pgm") + " (" + out.file("same") + ".pgm ...); rename one"))
        << r.err;
    EXPECT_TRUE(has("hough-ellipse: error: " + in.file("empty") +
                    ": no image files in the folder (.pgm, .ppm, .pnm, .png, .jpg, .jpeg, .tif, .tiff)"))
        << r.err;
    EXPECT_TRUE(has("hough-ellipse: error: " + in.file("missing.pgm") + ": No such file or directory")) << r.err;
    EXPECT_EQ(err.back().rfind("hough-ellipse: 4 images: 1 written, 3 failed", 0), 0u) << r.err;

    // an output folder that cannot be: nothing runs
    const run_result none = run_tool({"--out-dir", in.file("same.pgm"), in.file("same.pgm")});
    EXPECT_EQ(none.status, 2);
    EXPECT_EQ(none.err, "hough-ellipse: error: " + in.file("same.pgm") + ": not a folder\n");
}

// --jsonl - whose reader is gone: the run ends with a clear error and
// status 2, not by SIGPIPE.
TEST(Batch, JsonlReaderGone) {
    scratch_dir out;
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    ::close(p[0]);
    const run_result r = run_tool({"--out-dir", out.path(), "-j", "1", "--jsonl", "-", data + "/e48_one.pgm",
                                   data + "/u32.pgm"},
                                  {p[1], -1});
    ::close(p[1]);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("hough-ellipse: error: standard output: cannot write: the reading end of the pipe was closed\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(lines_of(r.err).back().rfind("hough-ellipse: 2 images: 1 written, 0 failed, 1 not run, ", 0), 0u)
        << "no image starts after the reader is gone: " << r.err;
}

// A --jsonl file that takes nothing: every image is written, but the run
// is not whole, and its summary says which lines are missing.
TEST(Batch, JsonlThatCannotBeWrittenCounts) {
    scratch_dir out;
    const run_result r = run_tool({"--out-dir", out.path(), "--jsonl", "/dev/full", data + "/e48_one.pgm"});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("hough-ellipse: error: /dev/full: cannot write: No space left on device\n"), std::string::npos)
        << r.err;
    const std::string last = lines_of(r.err).back();
    EXPECT_EQ(last.rfind("hough-ellipse: 1 image: 1 written, 0 failed, ", 0), 0u) << r.err;
    EXPECT_NE(last.find(" s; /dev/full: the lines from " + data + "/e48_one.pgm on not written"), std::string::npos)
        << r.err;
}

// The verified mode, its coverage and the automatic threshold reach every
// image of a run over many, two at once, with the bytes of a run on each
// image alone.
TEST(Batch, VerifiedModeForEveryImage) {
    scratch_dir out;
    const std::string sample = std::string(HOUGH_SAMPLE_DATA) + "/sample_three.pgm";
    const std::vector<std::string> mode = {"--verify", "--sobel", "auto", "--min-coverage", "0.8"};
    std::vector<std::string> args = {"--out-dir", out.path(), "-j", "2"};
    args.insert(args.end(), mode.begin(), mode.end());
    args.insert(args.end(), {sample, data + "/e48_one.pgm", data + "/e64_two.pgm"});
    const run_result r = run_tool(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::pair<std::string, std::string>> images = {
        {"sample_three", sample}, {"e48_one", data + "/e48_one.pgm"}, {"e64_two", data + "/e64_two.pgm"}};
    for (const auto& [stem, path] : images) {
        const auto j = nlohmann::json::parse(hough_test::read_file(out.file(stem + ".json")));
        EXPECT_EQ(j["verified"], true) << stem;
        EXPECT_EQ(j["thresholds"]["sobel"], "auto") << stem;
        EXPECT_GE(j["sobel_used"].get<int>(), 100) << stem;
        for (const auto& e : j["ellipses"]) EXPECT_TRUE(e.contains("refined")) << stem;

        scratch_dir alone;
        std::vector<std::string> single_args = mode;
        single_args.insert(single_args.end(), {"--json", alone.file("r.json"), path, alone.file("r.pgm")});
        const run_result single = run_tool(single_args);
        ASSERT_EQ(single.status, 0) << single.err;
        EXPECT_EQ(hough_test::read_file(out.file(stem + ".pgm")), hough_test::read_file(alone.file("r.pgm"))) << stem;
        EXPECT_EQ(hough_test::read_file(out.file(stem + ".log")), single.err) << stem;
        EXPECT_EQ(hough_test::read_file(out.file(stem + ".json")), hough_test::read_file(alone.file("r.json")));
    }
    EXPECT_EQ(nlohmann::json::parse(hough_test::read_file(out.file("sample_three.json")))["ellipses"].size(), 3u);
}

}  // namespace
