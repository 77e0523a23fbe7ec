#include "cli/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "cli/errors.h"
#include "detect/tirage.h"

namespace cli {
namespace {

// Back to the line's start, and clear it.
constexpr const char erase_line[] = "\r\033[K";
constexpr auto redraw_period = std::chrono::milliseconds(200);

void write_fully(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // the terminal went away: the account is lost with it
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

// The stage each account line opens, by the line's start.
struct stage {
    const char* line;
    const char* name;
};
constexpr stage stages[] = {
    {"Extraction des contours", "edge detection"},
    {"Nombre de pixels de contours", "voting"},
    {" max ", "counting the cells"},
    {"nombre de cellules", "searching the tree"},
    {"Parcours de l'arbre", "searching the tree"},
    {"nb ellipses trouvees", "tracing"},
};

int terminal_columns(int fd) {
    winsize ws{};
    return ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 ? ws.ws_col : 80;
}

}  // namespace

bool wants_terminal_progress(int fd) {
    const char* term = std::getenv("TERM");
    return isatty(fd) && !(term && std::strcmp(term, "dumb") == 0);
}

std::string terminal_progress::indicator(const std::string& line, double seconds, double fraction) {
    for (const auto& s : stages) {
        if (line.rfind(s.line, 0) != 0) continue;
        char text[128];
        const auto colon = line.rfind(": ");
        if (std::strcmp(s.name, "voting") == 0 && colon != std::string::npos) {
            // the edge count on that line sets the loop's budget
            const int trials = hough::budget_tirages(std::atoi(line.c_str() + colon + 2));
            std::snprintf(text, sizeof text, "%svoting, at most %d trials: %.1f s", prefix, trials, seconds);
        } else if (fraction > 0.5)
            std::snprintf(text, sizeof text, "%s%s: %.0f%%, %.1f s", prefix, s.name, (fraction - 0.5) * 200, seconds);
        else
            std::snprintf(text, sizeof text, "%s%s: %.1f s", prefix, s.name, seconds);
        return text;
    }
    return {};
}

terminal_progress::terminal_progress(int fd) : fd_(fd), stage_start_(std::chrono::steady_clock::now()) {
    cookie_io_functions_t io{};
    io.write = &terminal_progress::on_write;
    stream_ = fopencookie(this, "w", io);
    if (!stream_) return;
    std::setvbuf(stream_, nullptr, _IONBF, 0);
    redraws_ = std::thread(&terminal_progress::redraw_loop, this);
}

terminal_progress::~terminal_progress() {
    if (!stream_) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    redraws_.join();
    std::fclose(stream_);
    std::lock_guard<std::mutex> lock(mutex_);
    erase();
}

ssize_t terminal_progress::on_write(void* self, const char* data, std::size_t size) {
    static_cast<terminal_progress*>(self)->account(data, size);
    return static_cast<ssize_t>(size);
}

void terminal_progress::account(const char* data, std::size_t size) {
    std::lock_guard<std::mutex> lock(mutex_);
    erase();
    write_fully(fd_, data, size);
    if (size == 0) return;
    // the last line completed by these bytes opens the next stage
    const std::string bytes(data, size);
    const auto last_break = bytes.rfind('\n');
    if (last_break != std::string::npos) {
        const auto before = last_break == 0 ? std::string::npos : bytes.rfind('\n', last_break - 1);
        const std::string tail = before == std::string::npos ? partial_ + bytes.substr(0, last_break)
                                                             : bytes.substr(before + 1, last_break - before - 1);
        if (!tail.empty()) {
            last_line_ = tail;
            stage_start_ = std::chrono::steady_clock::now();
        }
        partial_ = bytes.substr(last_break + 1);
    } else {
        partial_ += bytes;
    }
    line_start_ = bytes.back() == '\n';
    draw();
}

void terminal_progress::progress(double value) {
    std::lock_guard<std::mutex> lock(mutex_);
    fraction_ = value;
}

void terminal_progress::detection_done() {
    std::lock_guard<std::mutex> lock(mutex_);
    done_ = true;
    erase();
}

void terminal_progress::draw() {
    if (done_ || !line_start_) return;  // mid-line: the account's own text shows progress
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - stage_start_).count();
    std::string text = indicator(last_line_, seconds, fraction_);
    if (text.empty()) return;
    // one row, or erasing it would leave the wrapped part behind
    const std::size_t room = static_cast<std::size_t>(terminal_columns(fd_) - 1);
    if (text.size() > room) text.resize(room);
    const std::string out = erase_line + text;
    write_fully(fd_, out.data(), out.size());
    shown_ = true;
}

void terminal_progress::erase() {
    if (!shown_) return;
    write_fully(fd_, erase_line, sizeof erase_line - 1);
    shown_ = false;
}

void terminal_progress::redraw_loop() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        wake_.wait_for(lock, redraw_period);
        if (!stopping_ && shown_) draw();
    }
}

}  // namespace cli
