// Output files appear whole or not at all, and an unwritable one is found
// before any work is done.

#include <gtest/gtest.h>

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
    for (const std::string& path :
         {dir.file("missing/out.pgm"), dir.path(), dir.path() + "/", std::string(), std::string("/dev/null")}) {
        try {
            cli::pending_file f(path);
            FAIL() << path << " accepted";
        } catch (const cli::input_error& e) {
            EXPECT_EQ(e.file(), path);
            EXPECT_FALSE(e.reason().empty());
        }
    }
    EXPECT_TRUE(dir.names().empty());
}

}  // namespace
