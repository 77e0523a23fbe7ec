// hough-ellipse end to end, the outputs: the standard output, devices,
// FIFOs and links as targets, never a rename over anything but a regular
// file; a reader that goes away; the indicator on a terminal. Nothing here
// touches the real /dev/stdout: links and FIFOs live in scratch folders.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/pgm_fixture.h"
#include "scratch_dir.h"
#include "tool_run.h"

namespace {

namespace fs = std::filesystem;
using cli_test::run_result;
using cli_test::run_tool;
using cli_test::scratch_dir;

const std::string data = HOUGH_TEST_DATA;
const std::string input = data + "/e48_one.pgm";
const std::string expected_result = hough_test::read_file(data + "/e48_one_s100_b5_drawable.pgm");

// The summary a plain run writes into a regular file, to compare others to.
std::string json_of_a_plain_run() {
    scratch_dir work;
    const run_result r = run_tool({"--json", work.file("run.json"), input});
    return r.status == 0 ? hough_test::read_file(work.file("run.json")) : "failed: " + r.err;
}

// Everything a FIFO receives, read by a thread until its writer closes it.
class fifo_reader {
public:
    explicit fifo_reader(const std::string& path)
        : thread_([this, path] {
              const int fd = ::open(path.c_str(), O_RDONLY);
              char buf[4096];
              for (ssize_t n; fd >= 0 && (n = ::read(fd, buf, sizeof buf)) > 0;) got_.append(buf, n);
              if (fd >= 0) ::close(fd);
          }) {}
    std::string join() {
        thread_.join();
        return got_;
    }

private:
    std::string got_;
    std::thread thread_;
};

// Each target kind, given as --json TARGET with no result image: what the
// target receives, and that a link or special file is still what it was.
struct target_case {
    const char* name;
    std::function<std::string(const scratch_dir& work, const scratch_dir& other)> make;  // returns the target
    std::function<void(const scratch_dir& work, const scratch_dir& other, const std::string& json)> check;
};

std::ostream& operator<<(std::ostream& os, const target_case& c) { return os << c.name; }

class OutputTarget : public testing::TestWithParam<target_case> {};

TEST_P(OutputTarget, WrittenWithoutReplacingWhatIsThere) {
    const target_case& c = GetParam();
    scratch_dir work, other;
    const std::string target = c.make(work, other);
    const run_result r = run_tool({"--json", target, input});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    c.check(work, other, json_of_a_plain_run());
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, OutputTarget,
    testing::Values(
        target_case{"link_to_dev_null",
                    [](const scratch_dir& w, const scratch_dir&) {
                        fs::create_symlink("/dev/null", w.file("null"));
                        return w.file("null");
                    },
                    [](const scratch_dir& w, const scratch_dir&, const std::string&) {
                        EXPECT_TRUE(fs::is_symlink(w.file("null")));
                        EXPECT_EQ(fs::read_symlink(w.file("null")), "/dev/null");
                        EXPECT_TRUE(fs::is_character_file("/dev/null"));
                        EXPECT_EQ(w.names(), std::vector<std::string>{"null"});
                    }},
        target_case{"link_to_a_file_in_another_folder",
                    [](const scratch_dir& w, const scratch_dir& o) {
                        o.write("run.json", "old");
                        fs::create_symlink(o.file("run.json"), w.file("run.json"));
                        return w.file("run.json");
                    },
                    [](const scratch_dir& w, const scratch_dir& o, const std::string& json) {
                        EXPECT_TRUE(fs::is_symlink(w.file("run.json")));
                        EXPECT_EQ(hough_test::read_file(o.file("run.json")), json);
                        EXPECT_EQ(w.names(), std::vector<std::string>{"run.json"});
                        EXPECT_EQ(o.names(), std::vector<std::string>{"run.json"}) << "no temporary file left";
                    }},
        target_case{"relative_link_to_a_file_not_made_yet",
                    [](const scratch_dir& w, const scratch_dir&) {
                        fs::create_directory(w.file("sub"));
                        fs::create_symlink("sub/new.json", w.file("run.json"));
                        return w.file("run.json");
                    },
                    [](const scratch_dir& w, const scratch_dir&, const std::string& json) {
                        EXPECT_TRUE(fs::is_symlink(w.file("run.json")));
                        EXPECT_EQ(hough_test::read_file(w.file("sub/new.json")), json);
                    }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OutputTarget, FifoIsWrittenInPlace) {
    std::signal(SIGPIPE, SIG_IGN);
    scratch_dir work;
    const std::string fifo = work.file("pipe.json");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    fifo_reader reader(fifo);
    const run_result r = run_tool({"--json", fifo, input});
    const std::string got = reader.join();
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(got, json_of_a_plain_run());
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_EQ(work.names(), std::vector<std::string>{"pipe.json"});
}

// The tool's standard output through a pipe, read as it comes.
std::pair<run_result, std::string> through_a_pipe(const std::vector<std::string>& args) {
    std::signal(SIGPIPE, SIG_IGN);
    int p[2];
    if (::pipe(p) != 0) return {};
    std::string got;
    std::thread reader([&] {
        char buf[4096];
        for (ssize_t n; (n = ::read(p[0], buf, sizeof buf)) > 0;) got.append(buf, n);
    });
    const run_result r = run_tool(args, {p[1], -1});
    ::close(p[1]);
    reader.join();
    ::close(p[0]);
    return {r, got};
}

// "-" through a pipe: the result image, as PGM, on the standard output; the
// account stays on the standard error stream.
TEST(StandardOutput, ResultThroughAPipe) {
    const auto [r, got] = through_a_pipe({input, "-"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(got, expected_result);
    EXPECT_NE(r.err.find("\n Fin \n"), std::string::npos);
}

// A link to the process's own standard output, as /dev/stdout is: the pipe
// behind it gets the content and the link stays (the system's /dev/stdout
// itself is never named in a test).
TEST(StandardOutput, LinkToTheProcessStandardOutput) {
    scratch_dir work;
    fs::create_symlink("/proc/self/fd/1", work.file("stdout"));
    const auto [r, got] = through_a_pipe({"--json", work.file("stdout"), input});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(got, json_of_a_plain_run());
    EXPECT_TRUE(fs::is_symlink(work.file("stdout")));
    EXPECT_EQ(work.names(), std::vector<std::string>{"stdout"});
}

// A reader that is gone before the tool writes: a clear error and status
// 2, not death by SIGPIPE; the files already in place are named.
TEST(StandardOutput, ClosedPipeIsAnErrorNotASignal) {
    scratch_dir work;
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    ::close(p[0]);
    const run_result r = run_tool({"--json", "-", input, work.file("out.pgm")}, {p[1], -1});
    ::close(p[1]);
    EXPECT_EQ(r.status, 2) << r.err;
    const auto own = cli_test::split_stderr(r.err).own;
    EXPECT_EQ(own, (std::vector<std::string>{
                       "hough-ellipse: note: " + work.file("out.pgm") + ": written",
                       "hough-ellipse: error: standard output: cannot write: the reading end of the pipe was closed"}));
}

// Refusals of targets, each one line, status 2, nothing written.
TEST(OutputTarget, RefusedTargets) {
    scratch_dir work;
    const std::string in = work.write("in.pgm", hough_test::read_file(input));
    fs::create_symlink("in.pgm", work.file("link.pgm"));
    fs::create_hard_link(in, work.file("hard.pgm"));
    {
        const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const std::string path = work.file("sock.pgm");
        ASSERT_LT(path.size(), sizeof addr.sun_path);
        path.copy(addr.sun_path, path.size());
        ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ::close(s);
    }
    const auto before = work.names();
    struct {
        std::vector<std::string> args;
        std::string error;
    } const cases[] = {
        {{in, work.file("link.pgm")}, work.file("link.pgm") + ": is the input file " + in + "; name another output"},
        {{in, work.file("hard.pgm")}, work.file("hard.pgm") + ": is the input file " + in + "; name another output"},
        {{in, work.file("sock.pgm")}, work.file("sock.pgm") + ": is a socket; name a file, a FIFO or a device"},
        {{"--json", "-", in, "-"}, "the standard output (-): named for two outputs (see --help)"},
        {{in}, "OUTPUT is required unless --json, --overlay, --edges, --svg or --csv is given (see --help)"},
    };
    for (const auto& c : cases) {
        const run_result r = run_tool(c.args);
        EXPECT_EQ(r.status, 2) << c.error;
        EXPECT_EQ(r.err, "hough-ellipse: error: " + c.error + "\n");
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(work.names(), before);
    }
    EXPECT_EQ(hough_test::read_file(in), hough_test::read_file(input));
}

// An output name of the longest length a folder takes still gets its
// temporary file beside it.
TEST(OutputTarget, NameOfTheLongestLength) {
    scratch_dir work;
    const std::string name = std::string(251, 'a') + ".pgm";
    const run_result r = run_tool({input, work.file(name)});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(work.names(), std::vector<std::string>{name});
    EXPECT_EQ(hough_test::read_file(work.file(name)), expected_result);
}

// ---------------------------------------------------------------------------
// The indicator on a terminal: drawn there, always erased, and once it is
// taken out the terminal shows exactly the bytes a file gets.

// What the terminal shows once everything is written, as text: a small
// terminal that knows the moves the indicator makes. A line break starts a
// new line (as a terminal's usual output processing makes it), "\r" goes
// back to the line's start, "\033[<n>D" n columns left, and "\033[K"
// clears the rest of the line. Each clearing that takes text away takes an
// indicator: it is counted and must be the tool's.
constexpr std::size_t terminal_columns = 80;

std::string on_screen(const std::string& shown, int& drawn) {
    std::vector<std::string> lines(1);
    std::size_t column = 0;
    drawn = 0;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        std::string& line = lines.back();
        const char ch = shown[i];
        if (ch == '\n') {
            lines.emplace_back();
            column = 0;
        } else if (ch == '\r') {
            column = 0;
        } else if (ch == '\033') {
            std::size_t j = i + 1;
            EXPECT_EQ(shown[j], '[') << "at " << i;
            std::size_t n = 0;
            bool digits = false;
            while (++j < shown.size() && std::isdigit(static_cast<unsigned char>(shown[j]))) {
                n = 10 * n + static_cast<std::size_t>(shown[j] - '0');
                digits = true;
            }
            if (j < shown.size() && shown[j] == 'D') {
                // back along the row it was written on (80 columns: the
                // pseudo-terminal tells no size), never past its start
                const std::size_t back = digits ? n : 1;
                EXPECT_GE(column % terminal_columns, back) << "at " << i;
                column -= std::min(column, back);
            } else if (j < shown.size() && shown[j] == 'K') {
                if (column < line.size()) {
                    const std::string gone = line.substr(column);
                    const auto text = gone.find_first_not_of(' ');
                    EXPECT_NE(text, std::string::npos) << "only spaces cleared";
                    if (text != std::string::npos) {
                        EXPECT_EQ(gone.rfind(cli_test::tool_prefix, text), text) << gone;
                    }
                    ++drawn;
                    line.resize(column);
                }
            } else {
                ADD_FAILURE() << "an escape the indicator does not use, at " << i;
            }
            i = j;
        } else {
            if (column >= line.size()) line.resize(column + 1, ' ');
            line[column++] = ch;
        }
    }
    std::string out;
    for (std::size_t k = 0; k < lines.size(); ++k) out += (k ? "\n" : "") + lines[k];
    return out;
}

// A pseudo-terminal in raw mode (no line-break translation: the bytes as
// written), with everything written to it caught.
class terminal {
public:
    terminal() {
        if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) return;
        termios raw{};
        tcgetattr(slave_, &raw);
        cfmakeraw(&raw);
        tcsetattr(slave_, TCSANOW, &raw);
        reader_ = std::thread([this] {
            char buf[4096];
            for (ssize_t n; (n = ::read(master_, buf, sizeof buf)) > 0;) shown_.append(buf, n);
        });
    }
    ~terminal() {
        if (reader_.joinable()) shown();
    }
    int fd() const { return slave_; }
    // Everything it got; the reader ends on EIO once no one holds it.
    std::string shown() {
        ::close(slave_);
        reader_.join();
        ::close(master_);
        return shown_;
    }

private:
    int master_ = -1, slave_ = -1;
    std::string shown_;
    std::thread reader_;
};

TEST(TerminalProgress, ErasedSoTheAccountReadsTheSame) {
    terminal tty;
    ASSERT_GE(tty.fd(), 0);
    scratch_dir work;
    const run_result r = run_tool({input, work.file("out.pgm")}, {-1, tty.fd()});
    const std::string shown = tty.shown();
    ASSERT_EQ(r.status, 0);
    const run_result plain = run_tool({input, work.file("plain.pgm")});
    int drawn = 0;
    EXPECT_EQ(on_screen(shown, drawn), plain.err);
    EXPECT_GT(drawn, 0) << "an indicator was shown";
    // the trial loop's checkpoint, and a pass behind the passes' counts
    EXPECT_NE(shown.find(cli_test::tool_prefix + "voting: 100000 of at most "), std::string::npos) << shown;
    EXPECT_NE(shown.find(" - 180  " + cli_test::tool_prefix + "searching the tree: pass 1, count 180 (down to 6), "),
              std::string::npos)
        << shown;
    EXPECT_EQ(plain.err.find('\r'), std::string::npos) << "a file gets the account alone";
    EXPECT_EQ(hough_test::read_file(work.file("out.pgm")), expected_result);
}

}  // namespace

namespace {

// An image to a standard output that is a terminal is refused before the
// detection; the JSON text is not.
TEST(StandardOutput, NoImageOntoATerminal) {
    for (const bool image : {true, false}) {
        terminal tty;
        ASSERT_GE(tty.fd(), 0);
        const run_result r = run_tool(image ? std::vector<std::string>{input, "-"}
                                            : std::vector<std::string>{"--json", "-", input},
                                      {tty.fd(), -1});
        const std::string shown = tty.shown();
        if (image) {
            EXPECT_EQ(r.status, 2);
            EXPECT_EQ(r.err, "hough-ellipse: error: standard output: is a terminal; send the image to a file or a pipe\n");
            EXPECT_EQ(shown, "");
        } else {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_NE(shown.find("\"ellipses\""), std::string::npos);
        }
    }
}

}  // namespace
