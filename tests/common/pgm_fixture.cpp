/*
 * Loads whole files and P5 images for tests, and reads back what was written to a temporary
 * stream, with read_pgm parsing an in-memory copy from read_file.
 */
#include "pgm_fixture.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace hough_test {

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

pgm read_pgm(const std::string& path) {
    std::istringstream in(read_file(path));
    // The header: magic, width, height, maxval, with '#' comments between
    // (GIMP writes one).
    auto next = [&in]() {
        std::string token;
        while (in >> token && token[0] == '#') std::getline(in, token);
        return token;
    };
    pgm p;
    const std::string magic = next();
    // Declarators are evaluated left to right, so the three calls take the header fields in file
    // order.
    const std::string width = next(), height = next(), maxval = next();
    if (magic != "P5" || maxval != "255") throw std::runtime_error("not a P5/255 file: " + path);
    p.width = std::stoi(width);
    p.height = std::stoi(height);
    if (p.width < 0 || p.height < 0) throw std::runtime_error("bad size: " + path);
    // Exactly one byte is dropped: a first pixel of 10 or 32 looks like whitespace, and skipping
    // more would shift the image.
    in.get();  // the single whitespace after maxval
    p.pixels.resize(static_cast<std::size_t>(p.width) * p.height);
    in.read(reinterpret_cast<char*>(p.pixels.data()), static_cast<std::streamsize>(p.pixels.size()));
    if (!in) throw std::runtime_error("truncated file: " + path);
    return p;
}

console_capture::console_capture() : f_(std::tmpfile()) {
    if (!f_) throw std::runtime_error("tmpfile failed");
}

console_capture::~console_capture() { std::fclose(f_); }

std::string console_capture::text() {
    std::fflush(f_);
    std::rewind(f_);
    std::string s;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f_)) > 0) s.append(buf, n);
    // C requires a reposition between reading and writing; from the end, later output appends, and
    // the next call returns old and new text together.
    std::fseek(f_, 0, SEEK_END);
    return s;
}

}  // namespace hough_test
