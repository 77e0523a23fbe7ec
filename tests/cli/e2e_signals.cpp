// hough-ellipse end to end, interrupts: SIGINT, SIGTERM or SIGHUP while the
// outputs are staged leaves no temporary file and no output; a run over
// many images hands the interrupt to every image's process and waits for
// them, so that none runs on after it; an image whose process a signal ends
// is that image's failure; a --jsonl file lost at the end counts too. The
// tool's test hook holds a run at the point where its outputs are staged,
// for as long as a file exists.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/pgm_fixture.h"
#include "scratch_dir.h"
#include "tool_run.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using cli_test::scratch_dir;

const std::string data = HOUGH_TEST_DATA;

// The tool started in a process group of its own, held at its staged
// outputs while `hold` exists; its streams go to `logs`.
pid_t start_held(const std::vector<std::string>& args, const std::string& hold, const scratch_dir& logs) {
    std::ofstream(hold) << "hold\n";
    std::vector<std::string> env_text = {"HOUGH_ELLIPSE_TEST_HOLD_STAGED=" + hold};
    for (char** e = environ; *e; ++e) env_text.push_back(*e);
    std::vector<char*> env;
    for (auto& e : env_text) env.push_back(e.data());
    env.push_back(nullptr);
    std::string program = HOUGH_CLI;
    std::vector<std::string> copies = args;
    std::vector<char*> argv = {program.data()};
    for (auto& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, logs.file("stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, logs.file("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), env.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    return pid;
}

std::size_t temporaries(const std::string& folder) {
    std::size_t n = 0;
    for (const auto& e : fs::directory_iterator(folder))
        n += e.path().filename().string().rfind(".hough-ellipse-", 0) == 0;
    return n;
}

// Waits until `folder` holds `count` staged files (a bound on the wait, not
// a timing under test: a run that never gets there fails the test).
bool staged(const std::string& folder, std::size_t count) {
    for (int i = 0; i < 12'000; ++i) {
        if (temporaries(folder) >= count) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

int wait_status(pid_t pid) {
    int wstatus = 0;
    while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    return wstatus;
}

// No process of the group is left (none running on as an orphan).
bool group_gone(pid_t group) { return ::kill(-group, 0) != 0 && errno == ESRCH; }

// The processes whose parent is `parent`, from /proc.
std::vector<pid_t> children_of(pid_t parent) {
    std::vector<pid_t> out;
    for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(e.path() / "stat");
        std::string line;
        std::getline(stat, line);
        const auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        int ppid = 0;
        if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == parent)
            out.push_back(std::stoi(name));
    }
    return out;
}

TEST(Interrupts, OneImageLeavesNoTemporary) {
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        scratch_dir out, logs;
        const pid_t pid = start_held({"--edges", out.file("e.pgm"), "--json", out.file("r.json"), "--overlay",
                                      out.file("o.png"), data + "/e48_one.pgm", out.file("r.pgm")},
                                     logs.file("hold"), logs);
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(staged(out.path(), 4)) << hough_test::read_file(logs.file("stderr"));
        ::kill(pid, sig);
        const int wstatus = wait_status(pid);
        EXPECT_TRUE(WIFSIGNALED(wstatus) && WTERMSIG(wstatus) == sig) << "ends by the signal, as without a handler";
        EXPECT_EQ(out.names(), std::vector<std::string>{}) << "no output, no temporary";
    }
}

TEST(Interrupts, ManyImagesForwardedAndWaitedFor) {
    scratch_dir in, out, logs;
    in.write("a.pgm", hough_test::read_file(data + "/e48_one.pgm"));
    in.write("b.pgm", hough_test::read_file(data + "/e64_two.pgm"));
    const pid_t pid = start_held({"--out-dir", out.path(), "-j", "2", "--jsonl", out.file("all.jsonl"), in.path()},
                                 logs.file("hold"), logs);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(staged(out.path(), 6)) << "both images staged: " << hough_test::read_file(logs.file("stderr"));
    ::kill(pid, SIGTERM);  // the main process only, as a service manager would
    const int wstatus = wait_status(pid);
    EXPECT_TRUE(WIFSIGNALED(wstatus) && WTERMSIG(wstatus) == SIGTERM);
    EXPECT_TRUE(group_gone(pid)) << "no image's process outlives the run";
    EXPECT_EQ(out.names(), std::vector<std::string>{});
    const std::string err = hough_test::read_file(logs.file("stderr"));
    EXPECT_NE(err.find("hough-ellipse: 2 images: 0 written, 2 failed, "), std::string::npos) << err;
    EXPECT_NE(err.find("; interrupted by signal 15 (Terminated)\n"), std::string::npos) << err;
}

TEST(Interrupts, AnImageEndedByASignalIsThatImagesFailure) {
    scratch_dir in, out, logs;
    in.write("a.pgm", hough_test::read_file(data + "/e48_one.pgm"));
    in.write("b.pgm", hough_test::read_file(data + "/e64_two.pgm"));
    const pid_t pid = start_held({"--out-dir", out.path(), "-j", "2", in.path()}, logs.file("hold"), logs);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(staged(out.path(), 6)) << hough_test::read_file(logs.file("stderr"));
    const auto children = children_of(pid);
    ASSERT_EQ(children.size(), 2u);
    ::kill(children[0], SIGTERM);
    for (int i = 0; i < 12'000 && children_of(pid).size() != 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    fs::remove(logs.file("hold"));  // the other image goes on
    const int wstatus = wait_status(pid);
    ASSERT_TRUE(WIFEXITED(wstatus));
    EXPECT_EQ(WEXITSTATUS(wstatus), 2);
    const std::string err = hough_test::read_file(logs.file("stderr"));
    EXPECT_NE(err.find(": its process ended on signal 15 (Terminated)\n"), std::string::npos) << err;
    EXPECT_NE(err.find("hough-ellipse: 2 images: 1 written, 1 failed, "), std::string::npos) << err;
    EXPECT_EQ(temporaries(out.path()), 0u);
    const auto names = out.names();
    EXPECT_EQ(names.size(), 3u) << "one image's result, summary and log";
}

}  // namespace

namespace {

// A --jsonl file whose folder is gone by the end: every image is written,
// but the run is not whole; status 2, and the summary names what was lost.
TEST(WriteFailures, AJsonlFileThatCannotBeWrittenAtTheEnd) {
    scratch_dir in, out, logs, lines;
    in.write("a.pgm", hough_test::read_file(data + "/e48_one.pgm"));
    fs::create_directory(lines.file("sub"));
    const std::string jsonl = lines.file("sub/all.jsonl");
    const pid_t pid = start_held({"--out-dir", out.path(), "--jsonl", jsonl, in.file("a.pgm")}, logs.file("hold"), logs);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(staged(out.path(), 3)) << hough_test::read_file(logs.file("stderr"));
    fs::remove_all(lines.file("sub"));
    fs::remove(logs.file("hold"));
    const int wstatus = wait_status(pid);
    ASSERT_TRUE(WIFEXITED(wstatus));
    EXPECT_EQ(WEXITSTATUS(wstatus), 2);
    const std::string err = hough_test::read_file(logs.file("stderr"));
    EXPECT_NE(err.find("hough-ellipse: error: " + jsonl + ": cannot create: "), std::string::npos) << err;
    EXPECT_NE(err.find("hough-ellipse: 1 image: 1 written, 0 failed, "), std::string::npos) << err;
    EXPECT_NE(err.find(" s; " + jsonl + " not written\n"), std::string::npos) << err;
    EXPECT_EQ(out.names(), (std::vector<std::string>{"a.json", "a.log", "a.pgm"}));
}

}  // namespace
