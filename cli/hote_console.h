#pragma once
// The host that prints the detector's messages on the command line.

#include <cstdio>
#include <functional>
#include <string>

#include "image/hote_memoire.h"

namespace cli {

// Writes `text` line by line, each line behind the tool's prefix; a final
// line break ends the last line and opens no empty one.
void write_prefixed_lines(std::FILE* out, const std::string& text);

// The in-memory drawable, with the detector's messages to the user shown on
// the stream of its account (the standard error stream unless told
// otherwise) as they come, between the lines of the account.
class hote_console : public hough::hote_memoire {
public:
    using hote_memoire::hote_memoire;
    void show_messages_on(std::FILE* out) { messages_ = out; }
    // Hears each progress value the detector reports.
    void report_progress_to(std::function<void(double)> listener) { listener_ = std::move(listener); }

    void log_message(const std::string& text) override;
    void progress_update(double value) override;

private:
    std::FILE* messages_ = stderr;
    std::function<void(double)> listener_;
};

}  // namespace cli
