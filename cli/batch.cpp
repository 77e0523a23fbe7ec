#include "cli/batch.h"

#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/batch_plan.h"
#include "cli/errors.h"
#include "cli/hote_console.h"
#include "cli/output_file.h"
#include "cli/progress.h"
#include "cli/run_image.h"
#include "cli/signals.h"
#include "detect/parallel.h"
#include "io/summary.h"

namespace cli {
namespace {

using clock_type = std::chrono::steady_clock;

// The files a folder contributes: those named as the readers' formats.
bool has_image_extension(const std::string& name) {
    static const char* const extensions[] = {".pgm", ".ppm", ".pnm", ".png", ".jpg", ".jpeg", ".tif", ".tiff"};
    std::string lower = name;
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* e : extensions) {
        const std::size_t n = std::strlen(e);
        if (lower.size() > n && lower.compare(lower.size() - n, n, e) == 0) return true;
    }
    return false;
}

std::vector<std::string> folder_images(const std::string& folder, std::string& refusal) {
    std::vector<std::string> names;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name[0] == '.' || !has_image_extension(name)) continue;
        // regular files only (through links): a FIFO or device found in a
        // folder would wait for a writer no one named
        std::error_code file_ec;
        if (!it->is_regular_file(file_ec)) continue;
        names.push_back(name);
    }
    if (ec) {
        refusal = "cannot read the folder: " + ec.message();
        return {};
    }
    if (names.empty()) refusal = "no image files in the folder (.pgm, .ppm, .pnm, .png, .jpg, .jpeg, .tif, .tiff)";
    std::sort(names.begin(), names.end());
    const std::string dir = folder.back() == '/' ? folder : folder + "/";
    for (auto& n : names) n = dir + n;
    return names;
}

// DIR and any of its parents that are missing, as mkdir -p makes them.
void make_out_dir(const std::string& dir) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return;
        throw input_error(dir, "not a folder");
    }
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) throw input_error(dir, "cannot make the folder: " + ec.message());
}

// A folder to write into must be one, or be missing (made later).
void check_out_dir(const std::string& dir) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) throw input_error(dir, "not a folder");
}

std::string in_dir(const std::string& dir, const std::string& name) {
    return (dir.back() == '/' ? dir : dir + "/") + name;
}

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The line of a failed image for --jsonl.
std::string error_row(const std::string& input, const std::string& reason) {
    nlohmann::ordered_json row = nlohmann::ordered_json::object();
    io::put_input(row, input);
    row["error"] = reason;
    return row.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

// ---------------------------------------------------------------------------
// What a person sees on the standard error stream: one line per image, or a
// live bar on a terminal; error lines either way.

class batch_display {
public:
    batch_display(std::size_t total, bool terminal) : total_(total), terminal_(terminal), start_(clock_type::now()) {}

    void image_done(const std::string& path, int ellipses, double seconds) {
        ++done_;
        if (terminal_) return draw_bar();
        std::fprintf(stderr, "[%zu/%zu] %s: %d ellipse%s, %.2f s\n", done_, total_, one_line(path).c_str(), ellipses,
                     ellipses == 1 ? "" : "s", seconds);
    }
    void image_failed(const std::string& lines) {
        ++done_;
        say(lines);
    }
    // Lines that stand above the bar.
    void say(const std::string& lines) {
        erase_bar();
        std::fputs(lines.c_str(), stderr);
        draw_bar();
    }
    void tick(std::size_t running) {
        running_ = running;
        draw_bar();
    }
    // `lost` tells what of the --jsonl lines did not reach their file.
    void summary(std::size_t written, std::size_t failed, std::size_t not_run, const std::string& lost) {
        erase_bar();
        const std::string skipped = not_run ? ", " + std::to_string(not_run) + " not run" : std::string();
        std::fprintf(stderr, "%s%zu image%s: %zu written, %zu failed%s, %.2f s%s\n", prefix, total_,
                     total_ == 1 ? "" : "s", written, failed, skipped.c_str(), seconds(), one_line(lost).c_str());
    }

private:
    double seconds() const { return std::chrono::duration<double>(clock_type::now() - start_).count(); }
    void draw_bar() {
        if (!terminal_) return;
        constexpr int width = 30;
        const int filled = total_ ? static_cast<int>(width * done_ / total_) : width;
        const std::string bar = std::string(filled, '#') + std::string(width - filled, '.');
        std::fprintf(stderr, "\r\033[K%s[%s] %zu/%zu, %zu running, %.1f s", prefix, bar.c_str(), done_, total_,
                     running_, seconds());
        shown_ = true;
    }
    void erase_bar() {
        if (shown_) std::fputs("\r\033[K", stderr);
        shown_ = false;
    }

    std::size_t total_, done_ = 0, running_ = 0;
    bool terminal_, shown_ = false;
    clock_type::time_point start_;
};

// ---------------------------------------------------------------------------
// One image's process.

struct child {
    pid_t pid = -1;
    int fd = -1;  // its standard error and output, read here
    std::size_t image = 0;
    std::string said;
    clock_type::time_point start;
    bool signalled = false;  // the run's interrupt was forwarded to it
};

}  // namespace

options image_options(const options& o, const batch_image& image) {
    options c;
    c.vals = o.vals;
    c.rect = o.rect;
    c.max_pixels = o.max_pixels;
    c.detection = o.detection;  // --verify, --min-coverage, --sobel auto reach every image
    c.input = image.path;
    c.output = in_dir(o.out_dir, image.stem + ".pgm");
    c.json = in_dir(o.out_dir, image.stem + ".json");
    c.log = in_dir(o.out_dir, image.stem + ".log");
    if (o.dir_edges) c.edges = in_dir(o.out_dir, image.stem + "_edges.pgm");
    if (o.dir_overlay) c.overlay = in_dir(o.out_dir, image.stem + "_overlay.png");
    if (o.dir_svg) c.svg = in_dir(o.out_dir, image.stem + ".svg");
    if (o.dir_csv) c.csv = in_dir(o.out_dir, image.stem + ".csv");
    return c;
}

namespace {

// Starts the single-image run of `c` in a new process whose two output
// streams come back through a pipe; false if no process could be made.
bool start(const options& c, child& ch) {
    int p[2];
    if (::pipe(p) != 0) return false;
    std::fflush(nullptr);  // nothing buffered here is written twice
    // An interrupt waits until the new process has its own handler, which
    // removes its staged files, and this one has it in its list to forward to.
    const interrupts_blocked quiet;
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(p[0]);
        ::close(p[1]);
        return false;
    }
    if (pid == 0) {
        forget_all_temporaries();
        remove_temporaries_on_interrupt();
        quiet.restore();
        ::close(p[0]);
        ::dup2(p[1], STDOUT_FILENO);
        ::dup2(p[1], STDERR_FILENO);
        ::close(p[1]);
        const int status = run_image(c, stderr);
        std::fflush(nullptr);
        ::_exit(status);
    }
    ::close(p[1]);
    ch.pid = pid;
    ch.fd = p[0];
    ch.start = clock_type::now();
    return true;
}

// What became of one image.
struct outcome {
    bool finished = false, written = false, fatal = false;
    std::string row;  // its --jsonl line
};

class batch_run {
public:
    batch_run(const options& o, std::vector<batch_image> images, pending_file* jsonl)
        : o_(o), images_(std::move(images)), outcomes_(images_.size()),
          display_(images_.size(), wants_terminal_progress(STDERR_FILENO)), jsonl_(jsonl) {
        jobs_ = static_cast<std::size_t>(o.jobs > 0 ? o.jobs : default_jobs(o.threads));
    }

    int run() {
        while (next_ < images_.size() || !running_.empty()) {
            forward_interrupt();
            while (!stopped_ && running_.size() < jobs_ && next_ < images_.size()) launch(next_++);
            if (stopped_) next_ = images_.size();
            if (!running_.empty()) wait_for_children();
            write_rows();
        }
        if (interrupt_) {
            // Every image's process has ended; a --jsonl file not yet
            // written stays as it was, since the run is not whole.
            summarise();
            end_by_signal(interrupt_);
        }
        if (!stopped_ && jsonl_ && !jsonl_->direct()) {
            try {
                jsonl_->stage({held_rows_.begin(), held_rows_.end()});
                jsonl_->commit();
            } catch (const input_error& e) {
                report(e.what());
                jsonl_lost_ = "; " + jsonl_->shown() + " not written";
            }
        }
        // An interrupt during the last writes: those are whole, and the run
        // still ends by it, as asked.
        if (const int sig = interrupt_received()) {
            interrupt_ = sig;
            summarise();
            end_by_signal(sig);
        }
        const std::size_t written = summarise();
        // The summary line is the run's last word; a standard error stream
        // that took none of it is a failure too.
        const bool said = std::fflush(stderr) == 0 && !std::ferror(stderr);
        const bool fatal = std::any_of(outcomes_.begin(), outcomes_.end(), [](const outcome& r) { return r.fatal; });
        if (fatal) return 1;
        return written == images_.size() && !stopped_ && jsonl_lost_.empty() && said ? 0 : exit_bad_input;
    }

private:
    // The summary line; returns the number of images written.
    std::size_t summarise() {
        std::size_t written = 0, failed = 0;
        for (const auto& r : outcomes_) {
            written += r.written;
            failed += r.finished && !r.written;
        }
        std::string lost = jsonl_lost_;
        if (interrupt_) lost += "; interrupted by signal " + std::to_string(interrupt_) + " (" + strsignal(interrupt_) + ")";
        display_.summary(written, failed, images_.size() - written - failed, lost);
        return written;
    }

    // An interrupt noted by the handler: no image starts any more, and every
    // running one hears it too, so that each removes its staged files and
    // ends before this process does.
    void forward_interrupt() {
        const int sig = interrupt_received();
        if (!sig) return;
        stopped_ = true;
        interrupt_ = sig;
        for (const auto& ch : running_)
            if (!ch.signalled) ::kill(ch.pid, sig);
        for (auto& ch : running_) ch.signalled = true;
    }

    void report(const std::string& what) { display_.say(std::string(prefix) + "error: " + one_line(what) + "\n"); }

    void refuse(std::size_t i, const std::string& reason) {
        const std::string what = images_[i].path + ": " + reason;
        display_.image_failed(std::string(prefix) + "error: " + one_line(what) + "\n");
        outcomes_[i] = {true, false, false, error_row(images_[i].path, what)};
    }

    void launch(std::size_t i) {
        if (!images_[i].refusal.empty()) return refuse(i, images_[i].refusal);
        child ch;
        ch.image = i;
        // No process to be had: wait for a running one to end and try again.
        while (!start(image_options(o_, images_[i]), ch)) {
            if (running_.empty()) return refuse(i, std::string("cannot start its process: ") + std::strerror(errno));
            wait_for_children();
        }
        running_.push_back(std::move(ch));
    }

    void wait_for_children() {
        std::vector<pollfd> fds;
        for (const auto& ch : running_) fds.push_back({ch.fd, POLLIN, 0});
        display_.tick(running_.size());
        const int n = ::poll(fds.data(), fds.size(), 250);
        if (n <= 0) return;
        for (std::size_t k = fds.size(); k-- > 0;) {
            if (!(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buf[4096];
            const ssize_t got = ::read(fds[k].fd, buf, sizeof buf);
            if (got < 0 && errno == EINTR) continue;
            if (got > 0) {
                running_[k].said.append(buf, static_cast<std::size_t>(got));
                continue;
            }
            child ch = std::move(running_[k]);
            running_.erase(running_.begin() + static_cast<std::ptrdiff_t>(k));
            ::close(ch.fd);
            int wstatus = 0;
            while (::waitpid(ch.pid, &wstatus, 0) < 0 && errno == EINTR) {
            }
            finish(ch, wstatus);
        }
    }

    void finish(const child& ch, int wstatus) {
        const batch_image& image = images_[ch.image];
        const double seconds = std::chrono::duration<double>(clock_type::now() - ch.start).count();
        const bool exited = WIFEXITED(wstatus);
        const int status = exited ? WEXITSTATUS(wstatus) : -1;
        if (status == 0) {
            try {
                const auto summary = nlohmann::ordered_json::parse(read_text(image_options(o_, image).json));
                if (!ch.said.empty()) display_.say(ch.said);
                display_.image_done(image.path, static_cast<int>(summary["ellipses"].size()), seconds);
                outcomes_[ch.image] = {true, true, false,
                                       summary.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) +
                                           "\n"};
                return;
            } catch (const nlohmann::json::exception&) {
                return refuse(ch.image, "its summary could not be read back");
            }
        }
        if (status == exit_bad_input) {
            // the child's own error line names the input and the reason
            display_.image_failed(ch.said);
            const std::string own = std::string(prefix) + "error: ";
            const auto at = ch.said.rfind(own);
            std::string reason = at == std::string::npos ? ch.said : ch.said.substr(at + own.size());
            if (!reason.empty() && reason.back() == '\n') reason.pop_back();
            outcomes_[ch.image] = {true, false, false, error_row(image.path, reason)};
            return;
        }
        // A fatal fault of the detector (status 1) or a signal: what it said,
        // then one error line.
        const std::string why = exited ? "the detector ended on a fatal fault (exit status " + std::to_string(status) + ")"
                                       : "its process ended on signal " + std::to_string(WTERMSIG(wstatus)) + " (" +
                                             strsignal(WTERMSIG(wstatus)) + ")";
        display_.image_failed(prefixed(ch.said) + prefix + "error: " + one_line(image.path) + ": " + why + "\n");
        outcomes_[ch.image] = {true, false, exited, error_row(image.path, image.path + ": " + why)};
    }

    static std::string prefixed(const std::string& text) {
        std::string out;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) out += std::string(prefix) + line + "\n";
        return out;
    }

    // The --jsonl lines in the inputs' order, each as soon as those before
    // it are there.
    void write_rows() {
        while (rows_written_ < outcomes_.size() && outcomes_[rows_written_].finished) {
            const std::string& row = outcomes_[rows_written_++].row;
            if (!jsonl_ || stopped_) continue;
            if (!jsonl_->direct()) {
                held_rows_ += row;
                continue;
            }
            try {
                jsonl_->append_now(row);
            } catch (const input_error& e) {
                // the reader went away: no image after this one starts
                report(e.what());
                stopped_ = true;
                jsonl_lost_ = "; " + jsonl_->shown() + ": the lines from " + images_[rows_written_ - 1].path +
                              " on not written";
            }
        }
    }

    const options& o_;
    std::vector<batch_image> images_;
    std::vector<outcome> outcomes_;
    batch_display display_;
    pending_file* jsonl_;  // null: no --jsonl
    std::string held_rows_;
    std::vector<child> running_;
    std::size_t jobs_ = 1, next_ = 0, rows_written_ = 0;
    bool stopped_ = false;
    int interrupt_ = 0;       // the interrupt that stopped the run
    std::string jsonl_lost_;  // what of the --jsonl lines was lost, for the summary
};

}  // namespace

std::string output_stem(const std::string& path) {
    const auto slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const auto dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return name;
}

std::vector<batch_image> batch_images(const std::vector<std::string>& inputs, const std::string& out_dir) {
    std::vector<batch_image> images;
    for (const auto& input : inputs) {
        struct stat st {};
        if (::stat(input.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            std::string refusal;
            const auto files = folder_images(input, refusal);
            if (!refusal.empty()) images.push_back({input, "", refusal});
            for (const auto& f : files) images.push_back({f, output_stem(f), ""});
        } else {
            images.push_back({input, output_stem(input), ""});
        }
    }
    // Two images whose outputs would have the same names: the later one is
    // refused, since it would replace the earlier one's results.
    std::map<std::string, std::string> taken;
    for (auto& image : images) {
        if (!image.refusal.empty()) continue;
        if (image.stem.empty() || image.stem == "." || image.stem == "..") {
            image.refusal = "no name for its outputs";
            continue;
        }
        const auto [at, fresh] = taken.emplace(image.stem, image.path);
        if (!fresh)
            image.refusal = "its outputs would replace those of " + at->second + " (" +
                            in_dir(out_dir, image.stem) + ".pgm ...); rename one";
    }
    return images;
}

int default_jobs(int threads_per_image) {
    return std::max(1, hough::available_threads() / std::max(1, threads_per_image));
}

int run_batch(const options& o) {
    try {
        // Every name is checked before anything is made or written.
        check_out_dir(o.out_dir);
        std::vector<batch_image> images = batch_images(o.inputs, o.out_dir);
        check_batch_plan(o, images);
        make_out_dir(o.out_dir);
        std::optional<pending_file> jsonl;
        if (!o.jsonl.empty()) jsonl.emplace(o.jsonl);
        batch_run run(o, std::move(images), jsonl ? &*jsonl : nullptr);
        return run.run();
    } catch (const input_error& e) {
        std::fprintf(stderr, "%serror: %s\n", prefix, one_line(e.what()).c_str());
    }
    return exit_bad_input;
}

}  // namespace cli
