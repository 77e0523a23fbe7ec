#include "cli/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "cli/errors.h"
#include "detect/tirage.h"

namespace cli {
namespace {

// Back to the line's start, and clear it.
constexpr const char erase_line[] = "\r\033[K";
constexpr auto redraw_period = std::chrono::milliseconds(200);
// The account line the passes' counts follow, and the least room left on
// that row worth an indicator after them.
constexpr const char passes_line[] = "Parcours de l'arbre";
constexpr std::size_t min_room = 24;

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
    {passes_line, "searching the tree"},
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

namespace {

// The voting stage: how far the trial loop has gone, or before its first
// checkpoint the most trials it may make (from the edge count on the line).
std::string voting_text(const std::string& line, double seconds, const terminal_progress::heard& h) {
    char text[160];
    const std::string round = h.round > 1 ? ", round " + std::to_string(h.round) : std::string();
    const hough::trial_checkpoint& t = h.trials;
    if (t.done > 0 && t.limit > 0) {
        std::snprintf(text, sizeof text, "%svoting%s: %d of at most %d trials (%d%%), largest count %d: %.1f s", prefix,
                      round.c_str(), t.done, t.limit, static_cast<int>(100.0 * t.done / t.limit),
                      std::max(t.largest, 0), seconds);
        return text;
    }
    const auto colon = line.rfind(": ");
    if (colon == std::string::npos) return {};
    const int most = hough::tirages_au_plus(hough::budget_tirages(std::atoi(line.c_str() + colon + 2)));
    std::snprintf(text, sizeof text, "%svoting%s, at most %d trials: %.1f s", prefix, round.c_str(), most, seconds);
    return text;
}

}  // namespace

std::string terminal_progress::indicator(const std::string& line, double seconds, const heard& h) {
    for (const auto& s : stages) {
        if (line.rfind(s.line, 0) != 0) continue;
        if (std::strcmp(s.name, "voting") == 0) return voting_text(line, seconds, h);
        char text[160];
        const hough::extraction_pass& p = h.pass;
        if (std::strcmp(s.name, "searching the tree") == 0 && p.passes > 0)
            std::snprintf(text, sizeof text, "%s%s: pass %d, count %d (down to %d), %d found: %.1f s", prefix, s.name,
                          p.passes, p.count, p.noise + 1, p.found, seconds);
        else if (h.fraction > 0.5)
            std::snprintf(text, sizeof text, "%s%s: %.0f%%, %.1f s", prefix, s.name, (h.fraction - 0.5) * 200, seconds);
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
    try {
        redraws_ = std::thread(&terminal_progress::redraw_loop, this);
    } catch (const std::system_error&) {
        // No thread to redraw with (a process limit): the run goes on
        // without the indicator, its account written as usual.
        std::fclose(stream_);
        stream_ = nullptr;
    }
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
    // mid-line, the passes draw it themselves once they have told theirs
    if (line_start_) draw();
}

void terminal_progress::progress(double value) {
    std::lock_guard<std::mutex> lock(mutex_);
    heard_.fraction = value;
}

void terminal_progress::trials(const hough::trial_checkpoint& c) {
    std::lock_guard<std::mutex> lock(mutex_);
    // a loop run again counts from its first checkpoint
    if (heard_.trials.done > 0 && c.done <= heard_.trials.done) ++heard_.round;
    heard_.trials = c;
    if (shown_) draw();
}

void terminal_progress::pass(const hough::extraction_pass& p) {
    std::lock_guard<std::mutex> lock(mutex_);
    heard_.pass = p;
    draw();
}

void terminal_progress::detection_done() {
    std::lock_guard<std::mutex> lock(mutex_);
    done_ = true;
    erase();
}

void terminal_progress::draw() {
    if (done_) return;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - stage_start_).count();
    std::string text = indicator(last_line_, seconds, heard_);
    if (text.empty()) return;
    const std::size_t columns = static_cast<std::size_t>(terminal_columns(fd_));
    if (line_start_) {
        // one row, or erasing it would leave the wrapped part behind
        if (text.size() > columns - 1) text.resize(columns - 1);
        const std::string out = erase_line + text;
        write_fully(fd_, out.data(), out.size());
        shown_ = true;
        back_ = 0;
        return;
    }
    // Mid-line only on the line of the passes, whose counts grow as each
    // pass ends: the indicator follows them on the same row and is taken
    // back by moving left over it, which leaves the counts in place. The
    // line's bytes are one column each; at the row's very end (where the
    // cursor may wait to wrap) or with too little room it is not shown.
    if (heard_.pass.passes == 0 || last_line_.rfind(passes_line, 0) != 0) return;
    const std::size_t column = partial_.size() % columns;
    if (column == 0 && !partial_.empty()) return;
    text = "  " + text;
    const std::size_t room = columns - 1 - column;
    if (room < min_room) return;
    if (text.size() > room) text.resize(room);
    erase();
    write_fully(fd_, text.data(), text.size());
    shown_ = true;
    back_ = text.size();
}

void terminal_progress::erase() {
    if (!shown_) return;
    if (back_ > 0) {
        const std::string out = "\033[" + std::to_string(back_) + "D\033[K";
        write_fully(fd_, out.data(), out.size());
    } else {
        write_fully(fd_, erase_line, sizeof erase_line - 1);
    }
    shown_ = false;
    back_ = 0;
}

void terminal_progress::redraw_loop() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        wake_.wait_for(lock, redraw_period);
        if (!stopping_ && shown_) draw();
    }
}

}  // namespace cli
