#include "xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "gimp_session.h"

namespace hough_gimp_test {

namespace {
constexpr int startup_timeout_ms = 120000;  // the server says when it is up; this only bounds a hung one
// A key is taken for lost once its process went round its loop this many
// times (100 ms each) after it was sent; a loaded machine slows the loop,
// which makes the test wait longer, not type again.
constexpr long lost_after_ticks = 10;
// How long one key may take to arrive, retries included: on a machine so
// loaded that this runs out, the test says so rather than wait for ever.
constexpr auto key_patience = std::chrono::seconds(120);
constexpr auto key_poll = std::chrono::milliseconds(50);
}  // namespace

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

std::string xvfb::window_pid(const std::string& window) const {
    std::istringstream out(run(HOUGH_XDOTOOL " getwindowpid " + window));
    std::string pid;
    out >> pid;
    return pid;
}

std::string typist::env() const { return "HOUGH_WIDGET_KEYS=" + quote(log_); }

int typist::keys_received(const std::string& pid) const {
    std::ifstream in(log_);
    int n = 0;
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, pid.size() + 1, pid + " ") == 0) ++n;
    return n;
}

long typist::ticks(const std::string& pid) const {
    std::ifstream in(log_ + "." + pid + ".ticks");
    long n = -1;
    in >> n;
    return in ? n : -1;
}

bool typist::press(const std::string& window, const std::string& pid, const std::string& xdotool_args) const {
    const int before = keys_received(pid);
    const auto deadline = std::chrono::steady_clock::now() + key_patience;
    while (std::chrono::steady_clock::now() < deadline) {
        x_.run(HOUGH_XDOTOOL " windowfocus --sync " + window);
        const long sent_at = ticks(pid);
        x_.run(HOUGH_XDOTOOL " " + xdotool_args);
        while (true) {
            if (keys_received(pid) > before) return true;
            if (std::chrono::steady_clock::now() >= deadline) return false;
            const long now = ticks(pid);
            if (sent_at >= 0 && now >= sent_at + lost_after_ticks) break;  // lost: type it again
            std::this_thread::sleep_for(key_poll);
        }
    }
    return false;
}

bool typist::keys(const std::string& window, const std::string& chords) const {
    const std::string pid = x_.window_pid(window);
    if (pid.empty()) return false;
    std::istringstream in(chords);
    for (std::string chord; in >> chord;)
        if (!press(window, pid, "key --clearmodifiers " + chord)) return false;
    return true;
}

bool typist::text(const std::string& window, const std::string& text) const {
    const std::string pid = x_.window_pid(window);
    if (pid.empty()) return false;
    for (const char c : text)
        if (!press(window, pid, "type --clearmodifiers -- " + quote(std::string(1, c)))) return false;
    return true;
}

bool typist::settle(const std::string& window, int turns) const {
    const std::string pid = x_.window_pid(window);
    const long from = ticks(pid);
    if (pid.empty() || from < 0) return false;
    const auto deadline = std::chrono::steady_clock::now() + key_patience;
    while (std::chrono::steady_clock::now() < deadline) {
        if (ticks(pid) >= from + turns) return true;
        std::this_thread::sleep_for(key_poll);
    }
    return false;
}

}  // namespace hough_gimp_test
