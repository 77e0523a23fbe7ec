#pragma once
// A thread that writes bytes into a named pipe, for reading the pipe as an
// input; it is joined when it goes out of scope. A reader that stops early
// ends the writing (the write fails) rather than the test: SIGPIPE is
// ignored from the first writer on.

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <string>
#include <thread>

namespace cli_test {

class fifo_writer {
public:
    fifo_writer(std::string path, std::string bytes) {
        std::signal(SIGPIPE, SIG_IGN);
        thread_ = std::thread([path = std::move(path), bytes = std::move(bytes)] {
            const int fd = ::open(path.c_str(), O_WRONLY);
            for (std::size_t done = 0; fd >= 0 && done < bytes.size();) {
                const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
                if (n <= 0) break;
                done += static_cast<std::size_t>(n);
            }
            if (fd >= 0) ::close(fd);
        });
    }
    ~fifo_writer() { join(); }
    fifo_writer(const fifo_writer&) = delete;
    fifo_writer& operator=(const fifo_writer&) = delete;

    // Waits until every byte is written or the reader has gone.
    void join() {
        if (thread_.joinable()) thread_.join();
    }

private:
    std::thread thread_;
};

}  // namespace cli_test
