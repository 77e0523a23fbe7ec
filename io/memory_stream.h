#pragma once
// A stream whose bytes stay in memory: a detection's account kept apart from
// the process's standard error stream, for a log file or for a caller that
// takes the account as text. Each one is its own, so that detections in
// several threads never mix their accounts.

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

namespace io {

class memory_stream {
public:
    // Throws std::bad_alloc when the stream cannot be opened.
    memory_stream() : file_(open_memstream(&data_, &size_)) {
        if (file_ == nullptr) throw std::bad_alloc();
    }
    ~memory_stream() {
        std::fclose(file_);
        std::free(data_);
    }
    memory_stream(const memory_stream&) = delete;
    memory_stream& operator=(const memory_stream&) = delete;

    std::FILE* file() const { return file_; }

    // Everything written so far. A write that failed for want of memory
    // fails here, rather than handing back a shortened text.
    std::string text() {
        if (std::fflush(file_) != 0 || std::ferror(file_) != 0) throw std::bad_alloc();
        return std::string(data_ == nullptr ? "" : data_, size_);
    }

private:
    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::FILE* file_;
};

}  // namespace io
