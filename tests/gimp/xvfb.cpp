#include "xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <memory>
#include <stdexcept>

#include "gimp_session.h"

namespace hough_gimp_test {

namespace {
constexpr int startup_timeout_ms = 30000;
}

xvfb::xvfb() {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        const int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, 1);
        dup2(devnull, 2);
        execlp(HOUGH_XVFB, HOUGH_XVFB, "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24",
               "-nolisten", "tcp", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    // The server writes its display number once it accepts connections.
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    char c = 0;
    while (poll(&p, 1, startup_timeout_ms) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        throw std::runtime_error("Xvfb did not start");
    }
    display_ = ":" + number;
}

xvfb::~xvfb() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
}

std::string xvfb::run(const std::string& args, int timeout_s) const {
    const std::string cmd = "DISPLAY=" + quote(display_) + " timeout " + std::to_string(timeout_s) +
                            " " + args + " 2>/dev/null";
    std::unique_ptr<FILE, int (*)(FILE*)> out(popen(cmd.c_str(), "r"), pclose);
    if (!out) return {};
    std::string text;
    std::array<char, 256> buf;
    std::size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), out.get())) > 0) text.append(buf.data(), n);
    return text;
}

}  // namespace hough_gimp_test
