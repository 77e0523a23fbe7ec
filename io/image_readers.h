#pragma once
// The image readers behind read_image: one per file format, all behind one
// small interface, chosen by the file's first bytes.
//
// Every reader checks the size in the header against the pixel limit before
// it allocates a pixel buffer, grows its buffers as samples arrive rather
// than at once from the header's word, and reports every fault of the file
// as an input_error naming it. Readers hand back 8-bit samples; a reader of
// deeper samples scales them and adds its own note.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace io {

// The samples of an image as the file holds them, brought to 8 bits, before
// grey conversion.
struct samples {
    int width = 0, height = 0, channels = 1;  // 1 grey, 2 grey+alpha, 3 RGB, 4 RGBA
    std::vector<std::uint8_t> data;
};

// The bytes of a file from its very first one. The first few were read
// ahead to tell the file's kind; the file may be a pipe, which cannot be
// wound back, so those bytes are handed out again from here before the
// stream's own.
class byte_source {
public:
    byte_source(std::FILE* f, const unsigned char* ahead, std::size_t n);

    int get();
    // Puts one character back in front of the next one.
    void unget(int c);
    std::size_t read(std::uint8_t* out, std::size_t count);

    // Bytes left before the end of a regular file; -1 when the stream has no
    // known end (a pipe, a terminal, a stream in memory).
    std::int64_t bytes_left() const;

    // The size of the file from its first byte on when it is a regular one,
    // which can then be read at any offset with read_at; -1 otherwise.
    std::int64_t regular_size() const;
    // `count` bytes at `offset` from the first byte of a regular file; the
    // number read.
    std::size_t read_at(std::int64_t offset, std::uint8_t* out, std::size_t count) const;

private:
    std::FILE* f_;
    std::int64_t start_ = 0;  // where the first byte stands in a regular file
    std::vector<unsigned char> ahead_;  // in reverse: the next byte is the last
};

using read_function = samples (*)(byte_source& in, const std::string& path, std::int64_t max_pixels,
                                  std::vector<std::string>& notes);

struct image_reader {
    const char* name;
    std::size_t magic_size;                                // bytes `claims` needs
    bool (*claims)(const unsigned char* head);             // the file's first bytes
    read_function read;
};

// Every reader, in the order they are asked.
const std::vector<image_reader>& image_readers();

samples read_pnm(byte_source& in, const std::string& path, std::int64_t max_pixels, std::vector<std::string>& notes);
samples read_png(byte_source& in, const std::string& path, std::int64_t max_pixels, std::vector<std::string>& notes);
samples read_jpeg(byte_source& in, const std::string& path, std::int64_t max_pixels, std::vector<std::string>& notes);
samples read_tiff(byte_source& in, const std::string& path, std::int64_t max_pixels, std::vector<std::string>& notes);

// ---- Shared by the readers ---------------------------------------------

// The reason given for a file no reader claims.
inline constexpr const char* not_an_image = "not a PGM, PPM, PNG, JPEG or TIFF image";

// Refuses an empty image or one above the pixel limit, from the header's
// numbers alone, before any pixel buffer exists.
void check_size(const std::string& path, std::int64_t width, std::int64_t height, std::int64_t max_pixels);

// Makes `v` hold `needed` bytes. Capacity doubles as data arrives, never
// past `full`, the size the header announces: a file that stops early has
// cost memory in proportion to what it held, not to what it promised.
void grow(std::vector<std::uint8_t>& v, std::size_t needed, std::size_t full);

// A 16-bit sample brought to 8 bits, rounded to nearest.
inline std::uint8_t scale16(unsigned v) { return static_cast<std::uint8_t>((v * 255u + 32767u) / 65535u); }

// The one note of a reader that scaled 16-bit samples.
std::string note_16_bit(const std::string& path);

}  // namespace io
