#pragma once
// A virtual X server for one test, on a display number that the server picks
// itself (-displayfd), so that tests can run side by side.

#include <sys/types.h>

#include <string>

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

private:
    pid_t pid_ = -1;
    std::string display_;
};

}  // namespace hough_gimp_test
