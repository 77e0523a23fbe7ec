#pragma once
// Small helpers for tests: binary PGM files (the reference fixtures) and
// capture of a console stream.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace hough_test {

struct pgm {
    int width = 0, height = 0;
    std::vector<std::uint8_t> pixels;
};

// Reads a P5 file with maxval 255; fails the calling test on error.
pgm read_pgm(const std::string& path);

std::string read_file(const std::string& path);

// A temporary FILE* whose whole content can be read back as a string.
class console_capture {
public:
    console_capture();
    ~console_capture();
    console_capture(const console_capture&) = delete;
    console_capture& operator=(const console_capture&) = delete;
    std::FILE* file() { return f_; }
    std::string text();

private:
    std::FILE* f_;
};

}  // namespace hough_test
