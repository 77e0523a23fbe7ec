/*
 * Hands each detector event to the in-memory host, then shows messages as prefixed lines and
 * passes progress to a listener.
 */
#include "cli/hote_console.h"

#include "cli/errors.h"

namespace cli {

void write_prefixed_lines(std::FILE* out, const std::string& text) {
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        const std::size_t stop = end == std::string::npos ? text.size() : end;
        std::fprintf(out, "%s%.*s\n", prefix, static_cast<int>(stop - start), text.data() + start);
        // Without a final break end is npos, and npos + 1 would wrap start to 0 and loop forever.
        if (end == std::string::npos) break;
        start = end + 1;
    }
}

void hote_console::log_message(const std::string& text) {
    hote_memoire::log_message(text);
    write_prefixed_lines(messages_, text);
}

void hote_console::progress_update(double value) {
    hote_memoire::progress_update(value);
    // Calling an empty std::function throws.
    if (listener_) listener_(value);
}

}  // namespace cli
