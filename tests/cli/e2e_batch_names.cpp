// hough-ellipse end to end, many images in one run: every name the run will
// write is checked before the first detection. Two outputs on one file, an
// output or the --jsonl file on an input, and a file in DIR that an earlier
// run did not write for that image each refuse the whole run with one error
// line, leaving every file as it was.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <algorithm>
#include <functional>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/pgm_fixture.h"
#include "scratch_dir.h"
#include "tool_run.h"

namespace {

namespace fs = std::filesystem;
using cli_test::run_result;
using cli_test::run_tool;
using cli_test::scratch_dir;

const std::string data = HOUGH_TEST_DATA;

// Every file under `root` (links as the text they hold), with its bytes.
std::map<std::string, std::string> contents(const std::string& root) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const std::string name = e.path().lexically_relative(root).string();
        if (e.is_symlink())
            out[name] = "-> " + fs::read_symlink(e.path()).string();
        else if (e.is_regular_file())
            out[name] = hough_test::read_file(e.path().string());
        else
            out[name] = "(folder)";
    }
    return out;
}

struct collision {
    const char* name;
    // Makes the files of the case under the root and returns the arguments.
    std::function<std::vector<std::string>(const std::string& root)> setup;
    std::string file;    // the file the error line names, under the root
    std::string reason;  // how its reason starts, with ROOT for the root
    bool stdout_into = false;  // the standard output redirected into root/in/b.pgm
};

std::string replace_root(std::string text, const std::string& root) {
    for (std::size_t at; (at = text.find("ROOT")) != std::string::npos;) text.replace(at, 4, root);
    return text;
}

TEST(BatchNames, EveryCollisionRefusesTheRunBeforeAnyOutput) {
    const std::string one = hough_test::read_file(data + "/e48_one.pgm");
    const std::string two = hough_test::read_file(data + "/e64_two.pgm");
    const std::vector<collision> cases = {
        {"stem and stem_edges",
         [&](const std::string& r) {
             return std::vector<std::string>{"--out-dir", r + "/out", "--edges", r + "/in"};
         },
         "out/a_edges.pgm", "the edge map of ROOT/in/a.pgm and the result of ROOT/in/a_edges.pgm would be the same file"},
        {"overlay onto an input (DIR holds the inputs)",
         [&](const std::string& r) {
             fs::rename(r + "/in/a.pgm", r + "/in/a.png");  // the first bytes tell the format, not the name
             fs::rename(r + "/in/a_edges.pgm", r + "/in/a_overlay.png");
             return std::vector<std::string>{"--out-dir", r + "/in", "--overlay", r + "/in/a.png",
                                             r + "/in/a_overlay.png"};
         },
         "in/a_overlay.png", "the overlay of ROOT/in/a.png would replace the input ROOT/in/a_overlay.png"},
        {"--jsonl onto an input",
         [&](const std::string& r) {
             return std::vector<std::string>{"--out-dir", r + "/out", "--jsonl", r + "/in/b.pgm", r + "/in"};
         },
         "in/b.pgm", "the --jsonl file would replace the input ROOT/in/b.pgm"},
        {"--jsonl onto a result",
         [&](const std::string& r) {
             return std::vector<std::string>{"--out-dir", r + "/out", "--jsonl", r + "/out/b.pgm", r + "/in/b.pgm"};
         },
         "out/b.pgm", "the result of ROOT/in/b.pgm and the --jsonl file would be the same file"},
        {"--jsonl onto a log, spelt another way",
         [&](const std::string& r) {
             fs::create_directory(r + "/out");
             return std::vector<std::string>{"--out-dir", r + "/out", "--jsonl", r + "/out/../out/./b.log",
                                             r + "/in/b.pgm"};
         },
         "out/../out/./b.log", "the log of ROOT/in/b.pgm and the --jsonl file would be the same file"},
        {"--jsonl through a symbolic link onto a summary",
         [&](const std::string& r) {
             fs::create_directory(r + "/out");
             fs::create_symlink(r + "/out/b.json", r + "/all.jsonl");  // dangling until b.json is written
             return std::vector<std::string>{"--out-dir", r + "/out", "--jsonl", r + "/all.jsonl", r + "/in/b.pgm"};
         },
         "all.jsonl", "the summary of ROOT/in/b.pgm and the --jsonl file would be the same file"},
        {"a result through a symbolic link onto an input",
         [&](const std::string& r) {
             fs::create_directory(r + "/out");
             fs::create_symlink(r + "/in/a.pgm", r + "/out/b.pgm");
             return std::vector<std::string>{"--out-dir", r + "/out", r + "/in/a.pgm", r + "/in/b.pgm"};
         },
         "out/b.pgm", "the result of ROOT/in/b.pgm would replace the input ROOT/in/a.pgm"},
        {"a result that is a hard link of an input",
         [&](const std::string& r) {
             fs::create_directory(r + "/out");
             fs::create_hard_link(r + "/in/a.pgm", r + "/out/b.pgm");
             return std::vector<std::string>{"--out-dir", r + "/out", r + "/in/a.pgm", r + "/in/b.pgm"};
         },
         "out/b.pgm", "the result of ROOT/in/b.pgm would replace the input ROOT/in/a.pgm"},
        {"--jsonl - redirected into an input",
         [&](const std::string& r) {
             return std::vector<std::string>{"--out-dir", r + "/out", "--jsonl", "-", r + "/in"};
         },
         "", "standard output: the --jsonl file would replace the input ROOT/in/b.pgm", true},
        {"a file in DIR that no earlier run wrote for that image",
         [&](const std::string& r) {
             fs::create_directory(r + "/out");
             std::ofstream(r + "/out/b.log") << "my own notes\n";
             return std::vector<std::string>{"--out-dir", r + "/out", r + "/in/b.pgm"};
         },
         "out/b.log", "is already there and was not written for ROOT/in/b.pgm by an earlier run"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scratch_dir root;
        const std::string r = root.path();
        fs::create_directory(r + "/in");
        root.write("in/a.pgm", one);
        root.write("in/a_edges.pgm", two);
        root.write("in/b.pgm", two);
        const std::vector<std::string> args = c.setup(r);
        const auto before = contents(r);
        int fd = -1;
        if (c.stdout_into) fd = ::open((r + "/in/b.pgm").c_str(), O_WRONLY | O_APPEND);
        const run_result res = run_tool(args, {fd, -1});
        if (fd >= 0) ::close(fd);
        EXPECT_EQ(res.status, 2) << res.err;
        const std::string named = c.file.empty() ? "" : r + "/" + c.file + ": ";
        const std::string start = "hough-ellipse: error: " + named + replace_root(c.reason, r);
        EXPECT_EQ(res.err.rfind(start, 0), 0u) << res.err;
        EXPECT_EQ(std::count(res.err.begin(), res.err.end(), '\n'), 1) << res.err;
        EXPECT_EQ(contents(r), before) << "no file made, changed or removed";
    }
}

// What an earlier run wrote for an image is its own to replace: the same
// command again runs, and so does one from another folder naming the same
// image another way.
TEST(BatchNames, AnEarlierRunsOutputsAreReplaced) {
    scratch_dir root;
    const std::string r = root.path();
    fs::create_directory(r + "/in");
    root.write("in/a.pgm", hough_test::read_file(data + "/e48_one.pgm"));
    const std::vector<std::string> args = {"--out-dir", r + "/out/deeper", "--edges", r + "/in"};
    const run_result first = run_tool(args);
    ASSERT_EQ(first.status, 0) << "the missing parents are made: " << first.err;
    const auto written = contents(r + "/out");
    const run_result again = run_tool(args);
    EXPECT_EQ(again.status, 0) << again.err;
    const run_result other = run_tool({"--out-dir", r + "/out/deeper", "--edges", r + "/out/../in/a.pgm"});
    EXPECT_EQ(other.status, 0) << other.err;
    auto now = contents(r + "/out");
    now.erase("deeper/a.json");  // names the input as this run gave it
    auto was = written;
    was.erase("deeper/a.json");
    EXPECT_EQ(now, was);
}

}  // namespace

namespace {

// A file name is bytes: one that is not UTF-8 and holds a line break is
// written back exactly in the summary ("input_bytes"), escaped in every
// one-line message, and known again by the next run over many images.
TEST(BatchNames, ANameAsTheUserGaveIt) {
    scratch_dir root;
    const std::string name = "bad\xff\nname.pgm", shown = "bad\xff\\nname.pgm";
    root.write(name, hough_test::read_file(data + "/e48_one.pgm"));
    const std::string path = root.file(name);

    const run_result one = run_tool({"--json", root.file("one.json"), path});
    ASSERT_EQ(one.status, 0) << one.err;
    const auto j = nlohmann::json::parse(hough_test::read_file(root.file("one.json")));
    std::string bytes;
    for (const auto& b : j["input_bytes"]) bytes.push_back(static_cast<char>(b.get<int>()));
    EXPECT_EQ(bytes, path);
    EXPECT_EQ(j["input"], root.file("bad\xef\xbf\xbd\nname.pgm")) << "readable, the replacement said so by input_bytes";

    const run_result refused = run_tool({"--rect", "0,0,99,99", path, root.file("r.pgm")});
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.err, "hough-ellipse: error: " + root.file(shown) +
                               ": rectangle 0,0,99,99 reaches outside the 48 x 48 image\n");

    for (int run = 0; run < 2; ++run) {
        const run_result many = run_tool({"--out-dir", root.file("out"), path});
        EXPECT_EQ(many.status, 0) << "run " << run << ": " << many.err;
        EXPECT_EQ(std::count(many.err.begin(), many.err.end(), '\n'), 2) << many.err;
        EXPECT_EQ(many.err.rfind("[1/1] " + root.file(shown) + ": 1 ellipse, ", 0), 0u) << many.err;
    }
}

}  // namespace
