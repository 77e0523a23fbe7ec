#pragma once
// Runs the real hough-ellipse executable as a user runs it, for the end to
// end tests.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "common/pgm_fixture.h"
#include "scratch_dir.h"

extern char** environ;

namespace cli_test {

inline const std::string tool_prefix = "hough-ellipse: ";

struct run_result {
    int status = -1;  // the exit status; 128 + the signal for a crash
    std::string out, err;
};

// Where the tool's streams go: by default files of a folder of their own,
// read back into run_result, so that the folder under test holds only what
// the tool wrote there; a descriptor given here is used instead.
struct streams {
    int out = -1, err = -1;
};

inline run_result run_tool(const std::vector<std::string>& args, streams given = {}) {
    scratch_dir logs;
    const std::string out = logs.file("stdout"), err = logs.file("stderr");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (given.out >= 0)
        posix_spawn_file_actions_adddup2(&actions, given.out, 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (given.err >= 0)
        posix_spawn_file_actions_adddup2(&actions, given.err, 2);
    else
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> argv;
    std::string program = HOUGH_CLI;
    argv.push_back(program.data());
    std::vector<std::string> copies = args;
    for (auto& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    run_result r;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return r;
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    if (given.out < 0) r.out = hough_test::read_file(out);
    if (given.err < 0) r.err = hough_test::read_file(err);
    return r;
}

// The tool's standard error stream, taken apart: its own prefixed lines,
// and the detector's account with those lines removed.
struct stderr_parts {
    std::vector<std::string> own;
    std::string account;
};

inline stderr_parts split_stderr(const std::string& err) {
    stderr_parts p;
    std::size_t start = 0;
    while (start < err.size()) {
        std::size_t end = err.find('\n', start);
        end = end == std::string::npos ? err.size() : end + 1;
        const std::string line = err.substr(start, end - start);
        if (line.rfind(tool_prefix, 0) == 0)
            p.own.push_back(line.substr(0, line.size() - (line.back() == '\n')));
        else
            p.account += line;
        start = end;
    }
    return p;
}

}  // namespace cli_test
