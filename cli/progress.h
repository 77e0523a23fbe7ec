#pragma once
// A one-line indicator under the detector's account, for a person watching
// a terminal: what the detection is doing and for how long, how far the
// trial loop has gone and which extraction pass it is at. The account goes
// through stream(); before each of its writes the indicator is erased, and
// it is drawn again once the account stands at the start of a line (or,
// after each pass, behind the passes' counts on their line), so that the
// account reads the same as without it. Files and pipes never get one: see
// wants_terminal_progress.

#include <condition_variable>
#include <cstdio>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "cli/run_image.h"

namespace cli {

// The stream on `fd` is a terminal that can erase a line.
bool wants_terminal_progress(int fd);

class terminal_progress : public run_listener {
public:
    explicit terminal_progress(int fd);
    ~terminal_progress() override;  // erases the indicator
    terminal_progress(const terminal_progress&) = delete;
    terminal_progress& operator=(const terminal_progress&) = delete;

    // What the detector has said so far.
    struct heard {
        double fraction = 0.0;             // its last progress value
        hough::trial_checkpoint trials{};  // the last checkpoint (done 0: none yet)
        int round = 1;                     // runs of the trial loop so far
        hough::extraction_pass pass{};     // the last pass (passes 0: none yet)
    };

    // The account's stream, unbuffered; null if it could not be made.
    std::FILE* stream() const { return stream_; }
    void progress(double value) override;
    void trials(const hough::trial_checkpoint& c) override;
    void pass(const hough::extraction_pass& p) override;
    void detection_done() override;

    // The indicator's text after the account line `line` (without its line
    // break), `seconds` into the stage, with what the detector has said;
    // empty when the line opens no stage worth showing.
    static std::string indicator(const std::string& line, double seconds, const heard& h);

private:
    static ssize_t on_write(void* self, const char* data, std::size_t size);
    void account(const char* data, std::size_t size);
    void draw();   // mutex held
    void erase();  // mutex held
    void redraw_loop();

    int fd_;
    std::FILE* stream_ = nullptr;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::thread redraws_;
    bool stopping_ = false;
    bool done_ = false;           // the detection has ended: no more drawing
    bool shown_ = false;          // the indicator is on the screen
    std::size_t back_ = 0;        // ... after the account's text on its row: columns to go back
    bool line_start_ = true;      // the account's last byte was a line break
    std::string partial_, last_line_;
    std::chrono::steady_clock::time_point stage_start_;
    heard heard_;
};

}  // namespace cli
