#pragma once
// The image readers behind read_image: one per file format, all behind one
// small interface, chosen by the file's first bytes.
//
// Every reader checks the size in the header against the pixel limit before
// it allocates a pixel buffer, grows its buffers as samples arrive rather
// than at once from the header's word, sizes no row or block buffer beyond
// what the data still in the file could fill, and reports every fault of the
// file as an input_error naming it. Readers turn each row grey as it
// arrives, so that only the grey image grows with the file: a reader of
// colour, alpha or deep samples holds no more than a row or a block of them.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "io/image_file.h"

namespace io {

// An image read: its grey pixels, one byte each, row-major, and what the
// file held before they were made grey (for the notes of the conversions).
struct samples {
    int width = 0, height = 0, channels = 1;  // the file's: 1 grey, 2 grey+alpha, 3 RGB, 4 RGBA
    std::vector<std::uint8_t> data;           // grey
};

// The grey level of one pixel of `channels` 8-bit samples: the luma of a
// colour one, the alpha channel dropped.
inline std::uint8_t grey_of(const std::uint8_t* p, int channels) {
    return channels >= 3 ? luma(p[0], p[1], p[2]) : p[0];
}

// `count` pixels of `channels` 8-bit samples made grey into `out`; `out`
// may be `in` itself, since each grey byte lands at or before its pixel.
void grey_row(const std::uint8_t* in, std::size_t count, int channels, std::uint8_t* out);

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

    // Whether at least `count` more bytes are there to be read. A stream of
    // no known end is read ahead by up to `count` bytes to tell, which it
    // hands out again in order: the look-ahead costs what the stream held.
    bool holds(std::size_t count);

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

// Deflate codes at most 258 bytes in two bits, and zlib's streams and PNG's
// chunks only add to that: no compressed data expands more than this.
inline constexpr std::size_t deflate_max_ratio = 1032;

// A 16-bit sample brought to 8 bits, rounded to nearest.
inline std::uint8_t scale16(unsigned v) { return static_cast<std::uint8_t>((v * 255u + 32767u) / 65535u); }

// The one note of a reader that scaled 16-bit samples.
std::string note_16_bit(const std::string& path);

}  // namespace io
