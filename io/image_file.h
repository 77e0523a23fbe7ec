#pragma once
// Image files, for every shell: 8-bit grey PGM and PNG out, colour PNG
// out for the overlay; PGM, PPM, PNG, JPEG and TIFF in, colour turned into
// grey and deep samples into 8-bit ones.
//
// Readers check the size in the header against a pixel limit before they
// allocate anything, and report every fault as an input_error naming the file.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace io {

// Images above this many pixels are refused from their header alone, before
// any buffer is allocated: a whole run needs about 4 bytes per pixel at this
// limit, up to 6 on images of a few megapixels, plus the accumulator
// (docs/formats.md has the figures per format).
inline constexpr std::int64_t default_max_pixels = 100'000'000;  // 100 megapixels

// An 8-bit grey image, row-major, one byte per pixel.
struct grey_image {
    int width = 0, height = 0;
    std::vector<std::uint8_t> pixels;
};

enum class image_format { pgm, png };

// The format a file name asks for, by its extension (.pgm or .png, in any
// case); nothing for any other name.
std::optional<image_format> format_from_extension(const std::string& path);

// Reads a PGM (P2, P5), PPM (P3, P6), PNG, JPEG or TIFF file, recognised by
// its first bytes. Samples are taken as stored (no gamma or colour profile
// applied); 16-bit ones are scaled to 8 bits. `notes` receives one line per
// conversion made on the way (colour to grey, alpha dropped, samples
// rescaled). Throws input_error for every fault of the file, std::bad_alloc
// when memory runs out.
grey_image read_image(const std::string& path, std::int64_t max_pixels,
                      std::vector<std::string>& notes);

// The same from a stream already open (a pipe, a file in memory), read from
// where it stands; `name` is the name its errors and notes carry.
grey_image read_image(std::FILE* file, const std::string& name, std::int64_t max_pixels,
                      std::vector<std::string>& notes);

// The grey level of a colour pixel: Rec. 601 luma in integers, rounded to
// nearest.
inline std::uint8_t luma(int r, int g, int b) {
    return static_cast<std::uint8_t>((299 * r + 587 * g + 114 * b + 500) / 1000);
}

// A sample of a file whose largest value is `maxval` (1..65535), brought to
// 0..255 as round(v * 255 / maxval), halves rounded up.
inline std::uint8_t rescale(unsigned v, unsigned maxval) {
    return static_cast<std::uint8_t>((2u * v * 255u + maxval) / (2u * maxval));
}

// A binary PGM's header, which its pixels follow byte for byte.
std::string pgm_header(int width, int height);
std::vector<std::uint8_t> encode_pgm(const grey_image& image);
std::vector<std::uint8_t> encode_png(const grey_image& image);
std::vector<std::uint8_t> encode(const grey_image& image, image_format format);

// The same from grey pixels held elsewhere (a drawable's), encoded where
// they lie rather than copied into an image first.
std::vector<std::uint8_t> encode_pgm(int width, int height, const std::vector<std::uint8_t>& pixels);
std::vector<std::uint8_t> encode_png(int width, int height, const std::vector<std::uint8_t>& pixels);
std::vector<std::uint8_t> encode(int width, int height, const std::vector<std::uint8_t>& pixels, image_format format);

// The same PNG, to the byte, with the rows' filters chosen on up to
// `threads` threads: libpng's writer spends most of a large grey image's
// time trying every filter on every row, which the threads do ahead of it
// for bands of rows, so that it then applies each row's filter and
// compresses the one stream alone.
std::vector<std::uint8_t> encode_png(int width, int height, const std::vector<std::uint8_t>& pixels, int threads);
std::vector<std::uint8_t> encode(int width, int height, const std::vector<std::uint8_t>& pixels, image_format format,
                                 int threads);

// A PNG of any layout of libpng's simplified interface (a PNG_FORMAT_*
// value): the tests make colour, alpha and 16-bit files with it.
std::vector<std::uint8_t> encode_png_as(int width, int height, std::uint32_t format,
                                        const std::vector<std::uint8_t>& pixels);

// A colour PNG from `rgb`, three bytes per pixel, row-major.
std::vector<std::uint8_t> encode_png_rgb(int width, int height, const std::vector<std::uint8_t>& rgb);

}  // namespace io
