// Output files appear whole or not at all, and an unwritable one is found
// before any work is done.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cli/errors.h"
#include "cli/output_file.h"
#include "common/pgm_fixture.h"
#include "scratch_dir.h"

namespace {

const std::vector<std::uint8_t> content = {'a', 'b', 'c'};

TEST(PendingFile, CommitReplacesTheTargetAndLeavesNothingElse) {
    cli_test::scratch_dir dir;
    dir.write("out.pgm", "old");
    {
        cli::pending_file f(dir.file("out.pgm"));
        EXPECT_EQ(dir.names(), std::vector<std::string>{"out.pgm"}) << "the check leaves no trial file";
        f.stage(content);
        EXPECT_EQ(dir.names().size(), 2u) << "the content waits beside the target";
        EXPECT_EQ(hough_test::read_file(dir.file("out.pgm")), "old");
        f.commit();
    }
    EXPECT_EQ(dir.names(), std::vector<std::string>{"out.pgm"});
    EXPECT_EQ(hough_test::read_file(dir.file("out.pgm")), "abc");
}

TEST(PendingFile, PartsAreWrittenOneAfterTheOther) {
    cli_test::scratch_dir dir;
    const std::string header = "P5\n2 1\n255\n";
    const std::vector<std::uint8_t> pixels = {0, 255};
    {
        cli::pending_file f(dir.file("out.pgm"));
        f.stage_parts({{reinterpret_cast<const std::uint8_t*>(header.data()), header.size()},
                       {pixels.data(), 0},
                       {pixels.data(), pixels.size()}});
        f.commit();
    }
    EXPECT_EQ(hough_test::read_file(dir.file("out.pgm")), header + std::string("\0\xff", 2));
}

TEST(PendingFile, WithoutCommitNothingIsWritten) {
    cli_test::scratch_dir dir;
    {
        cli::pending_file f(dir.file("out.pgm"));
        f.stage(content);
    }
    EXPECT_TRUE(dir.names().empty());
}

TEST(PendingFile, UnwritablePathsAreRefusedAtOnce) {
    cli_test::scratch_dir dir;
    dir.write("plain", "");
    const auto before = dir.names();
    for (const std::string& path :
         {dir.file("missing/out.pgm"), dir.path(), dir.path() + "/", std::string(), dir.file("plain/out.pgm")}) {
        try {
            cli::pending_file f(path);
            FAIL() << path << " accepted";
        } catch (const cli::input_error& e) {
            EXPECT_EQ(e.file(), path);
            EXPECT_FALSE(e.reason().empty());
        }
    }
    EXPECT_EQ(dir.names(), before);
}

// A rename that fails after others succeeded: the error names its file,
// the files before it are in place and listed, the ones after it are not
// written, and no temporary file is left.
TEST(CommitAll, StopsAtTheFirstFailedRenameAndListsTheWrittenOnes) {
    cli_test::scratch_dir dir;
    std::vector<std::string> written;
    {
        cli::pending_file a(dir.file("a.pgm")), b(dir.file("b.pgm")), c(dir.file("c.pgm"));
        for (auto* f : {&a, &b, &c}) f->stage(content);
        // a folder that is not empty cannot be renamed over
        std::filesystem::create_directories(dir.file("b.pgm/full"));
        try {
            cli::commit_all({&a, &b, &c}, written);
            FAIL() << "the rename over a folder succeeded";
        } catch (const cli::input_error& e) {
            EXPECT_EQ(e.file(), dir.file("b.pgm"));
            EXPECT_NE(e.reason().find("cannot write"), std::string::npos) << e.reason();
        }
    }
    EXPECT_EQ(written, std::vector<std::string>{dir.file("a.pgm")});
    EXPECT_EQ(hough_test::read_file(dir.file("a.pgm")), "abc");
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"a.pgm", "b.pgm"}));
}

// Names of one target in other spellings are the same output; the input
// may not be an output's target either. The folder holds in.pgm, a link
// lin.pgm to it, a second hard link hard.pgm, a sub-folder sub and a link
// here to the folder itself.
struct shared_case {
    const char* name;
    std::vector<std::string> outputs;
    const char* input;
    const char* refused;  // the output named in the error; null: accepted
    const char* reason;
};

std::ostream& operator<<(std::ostream& os, const shared_case& c) { return os << c.name; }

class SharedTargets : public testing::TestWithParam<shared_case> {};

TEST_P(SharedTargets, RefusedByLocation) {
    const shared_case& c = GetParam();
    cli_test::scratch_dir dir;
    dir.write("in.pgm", "P5 1 1 255\n\x01");
    std::filesystem::create_symlink("in.pgm", dir.file("lin.pgm"));
    std::filesystem::create_hard_link(dir.file("in.pgm"), dir.file("hard.pgm"));
    std::filesystem::create_directory(dir.file("sub"));
    std::filesystem::create_directory_symlink(".", dir.file("here"));
    std::vector<std::unique_ptr<cli::pending_file>> files;
    std::vector<const cli::pending_file*> outputs;
    for (const auto& name : c.outputs) {
        files.push_back(std::make_unique<cli::pending_file>(dir.file(name)));
        outputs.push_back(files.back().get());
    }
    try {
        cli::refuse_shared_targets(outputs, dir.file(c.input));
        EXPECT_EQ(c.refused, nullptr) << "accepted";
    } catch (const cli::input_error& e) {
        ASSERT_NE(c.refused, nullptr) << e.what();
        EXPECT_EQ(e.file(), dir.file(c.refused));
        EXPECT_NE(e.reason().find(c.reason), std::string::npos) << e.reason();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SharedTargets,
    testing::Values(
        shared_case{"distinct", {"a.pgm", "b.pgm", "sub/a.pgm"}, "in.pgm", nullptr, ""},
        shared_case{"dot", {"a.pgm", "./a.pgm"}, "in.pgm", "./a.pgm", "the same file as"},
        shared_case{"double_slash", {"a.pgm", "b.pgm", "/b.pgm"}, "in.pgm", "/b.pgm", "named for two outputs"},
        shared_case{"dot_dot", {"sub/../a.pgm", "a.pgm"}, "in.pgm", "a.pgm", "named for two outputs"},
        shared_case{"folder_link", {"here/a.pgm", "a.pgm"}, "in.pgm", "a.pgm", "named for two outputs"},
        shared_case{"input_itself", {"in.pgm"}, "in.pgm", "in.pgm", "is the input file"},
        shared_case{"input_other_spelling", {"a.pgm", "here/in.pgm"}, "./in.pgm", "here/in.pgm", "is the input file"},
        shared_case{"input_behind_a_link", {"in.pgm"}, "lin.pgm", "in.pgm", "is the input file"},
        shared_case{"input_link_itself", {"./lin.pgm"}, "lin.pgm", "./lin.pgm", "is the input file"},
        // a link is followed to the input; a hard link is the input's own file
        shared_case{"link_to_the_input", {"lin.pgm"}, "in.pgm", "lin.pgm", "is the input file"},
        shared_case{"hard_link_to_the_input", {"hard.pgm"}, "in.pgm", "hard.pgm", "is the input file"},
        shared_case{"hard_links_to_one_file", {"in.pgm", "hard.pgm"}, "other.pgm", "hard.pgm", "named for two outputs"},
        shared_case{"input_unresolved", {"a.pgm"}, "../no/such/input", nullptr, ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
