#pragma once
// A virtual X server for one test, on a display number that the server picks
// itself (-displayfd), so that tests can run side by side.

#include <sys/types.h>

#include <string>
#include <utility>

namespace hough_gimp_test {

class xvfb {
public:
    xvfb();  // throws when no server comes up within a bounded wait
    ~xvfb();
    xvfb(const xvfb&) = delete;
    xvfb& operator=(const xvfb&) = delete;

    const std::string& display() const { return display_; }

    // Runs an X client (xdotool ...) on this display; its standard output,
    // or nothing when it fails or outlives `timeout_s`.
    std::string run(const std::string& args, int timeout_s = 10) const;

    // The process that shows `window` (from its _NET_WM_PID), or "".
    std::string window_pid(const std::string& window) const;

private:
    pid_t pid_ = -1;
    std::string display_;
};

// Types into the windows of processes that run the widget module with a key
// log (widget_dump.cpp, HOUGH_WIDGET_KEYS): one key at a time, each typed
// again when its process went round its loop for a second without receiving
// it (a key sent before the window could take it is lost, not late), until
// it arrives or the patience runs out. A key is never typed again once it
// arrived, so that what the process got is exactly what was asked for.
class typist {
public:
    typist(const xvfb& x, std::string log) : x_(x), log_(std::move(log)) {}

    // The assignment that makes the module keep the log.
    std::string env() const;

    // Gives `window` the focus and types `chords` (xdotool key names such as
    // "Up" or "alt+o", separated by spaces) into it; false when one of them
    // did not arrive in time.
    bool keys(const std::string& window, const std::string& chords) const;
    // The same with `text`, one character at a time.
    bool text(const std::string& window, const std::string& text) const;
    // Waits until the process of `window` has gone round its loop `turns`
    // more times, so that what the keys started is done; false on a process
    // that stopped.
    bool settle(const std::string& window, int turns) const;

private:
    bool press(const std::string& window, const std::string& pid, const std::string& xdotool_args) const;
    int keys_received(const std::string& pid) const;
    long ticks(const std::string& pid) const;

    const xvfb& x_;
    std::string log_;
};

}  // namespace hough_gimp_test
