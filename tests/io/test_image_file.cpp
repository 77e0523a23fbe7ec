// Reading and writing image files: every fault of a file
// is an input_error naming it, found before a pixel buffer is allocated
// where the header already tells.

#include <gtest/gtest.h>
#include <png.h>
#include <tiffio.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include <optional>
#include <string>
#include <vector>

#include "cli/fifo_writer.h"
#include "cli/scratch_dir.h"
#include "image_fixtures.h"
#include "io/input_error.h"
#include "io/image_file.h"

namespace {

using namespace std::string_literals;
using io::grey_image;

constexpr std::int64_t limit = 100'000'000;

struct read_case {
    const char* name;
    std::string bytes;
    int width = 0, height = 0;
    std::vector<std::uint8_t> pixels;  // expected; unused when `error` is set
    const char* error = nullptr;       // part of the reason when the file is refused
    const char* note = nullptr;        // part of the one expected note
    const char* second_note = nullptr; // part of a second one
};

std::ostream& operator<<(std::ostream& os, const read_case& c) { return os << c.name; }

class ReadImage : public testing::TestWithParam<read_case> {};

void expect_read(const read_case& c, const std::string& path) {
    std::vector<std::string> notes;
    if (c.error) {
        try {
            io::read_image(path, limit, notes);
            FAIL() << "accepted";
        } catch (const io::input_error& e) {
            EXPECT_EQ(e.file(), path);
            EXPECT_NE(e.reason().find(c.error), std::string::npos) << e.reason();
        }
        return;
    }
    const grey_image im = io::read_image(path, limit, notes);
    EXPECT_EQ(im.width, c.width);
    EXPECT_EQ(im.height, c.height);
    EXPECT_EQ(im.pixels, c.pixels);
    if (c.note) {
        ASSERT_EQ(notes.size(), c.second_note ? 2u : 1u);
        EXPECT_NE(notes[0].find(c.note), std::string::npos) << notes[0];
        if (c.second_note) {
            EXPECT_NE(notes[1].find(c.second_note), std::string::npos) << notes[1];
        }
        for (const auto& note : notes) EXPECT_EQ(note.rfind(path + ": ", 0), 0u) << "a note names its file";
    } else {
        EXPECT_TRUE(notes.empty());
    }
}

TEST_P(ReadImage, PixelsOrError) {
    cli_test::scratch_dir dir;
    expect_read(GetParam(), dir.write("in", GetParam().bytes));
}

// The same file through a pipe, which cannot be wound back or measured: the
// bytes read to tell its kind are not lost.
TEST_P(ReadImage, PixelsOrErrorThroughAPipe) {
    cli_test::scratch_dir dir;
    const std::string path = dir.file("pipe");
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    cli_test::fifo_writer writer(path, GetParam().bytes);
    expect_read(GetParam(), path);
}

// luma(255, 0, 0) = (299 * 255 + 500) / 1000 = 76; luma(v, v, v) = v.
INSTANTIATE_TEST_SUITE_P(
    Netpbm, ReadImage,
    testing::Values(
        read_case{"p5", "P5\n2 2\n255\n\x00\x40\x80\xff"s, 2, 2, {0, 64, 128, 255}},
        read_case{"p5_comments", "P5 # a comment\n2 # width\n1\n255\n\x01\x02"s, 2, 1, {1, 2}},
        read_case{"p2", "P2\n3 1\n255\n0 100\n255\n", 3, 1, {0, 100, 255}},
        read_case{"p2_maxval_15", "P2 2 1 15 0 15 ", 2, 1, {0, 255}, nullptr, "rescaled"},
        read_case{"p6_red", "P6 1 1 255\n\xff\x00\x00"s, 1, 1, {76}, nullptr, "colour image converted"},
        read_case{"p3_grey_levels", "P3 2 1 255 7 7 7 200 200 200", 2, 1, {7, 200}, nullptr, "colour"},
        read_case{"one_pixel", "P5 1 1 255\n\x09"s, 1, 1, {9}},
        read_case{"truncated_raster", "P5 4 4 255\n0123456789", 0, 0, {}, "truncated"},
        read_case{"truncated_plain", "P2 2 2 255 1 2 3", 0, 0, {}, "truncated"},
        read_case{"truncated_header", "P5\n4", 0, 0, {}, "truncated header"},
        read_case{"magic_only", "P5", 0, 0, {}, "truncated header"},
        // 16 bits: v * 255 / 65535 = v / 257, rounded; 128 / 257 is just below
        // one half, 129 / 257 just above, 65406 / 257 = 254.49.
        read_case{"p5_16bit", "P5 5 1 65535\n\x00\x00\x00\x80\x00\x81\xff\x7e\xff\xff"s, 5, 1, {0, 0, 1, 254, 255},
                  nullptr, "16-bit samples scaled to 8 bits"},
        read_case{"p2_16bit", "P2 3 1 65535 129 65406 65535", 3, 1, {1, 254, 255}, nullptr, "16-bit"},
        read_case{"p6_16bit_red", "P6 1 1 65535\n\xff\xff\x00\x00\x00\x00"s, 1, 1, {76}, nullptr, "16-bit",
                  "colour image converted"},
        // Any maxval up to 65535: 2 * 255 / 1000 = 0.51 rounds up.
        read_case{"p5_maxval_1000", "P5 3 1 1000\n\x00\x00\x00\x02\x03\xe8"s, 3, 1, {0, 1, 255}, nullptr,
                  "samples rescaled from 0..1000 to 0..255"},
        read_case{"raw_16bit_above_maxval", "P5 1 1 1000\n\x03\xe9"s, 0, 0, {}, "sample 1001 exceeds maxval 1000"},
        read_case{"truncated_16bit", "P5 2 1 65535\n\x00\x01\x02"s, 0, 0, {}, "truncated: 4 bytes"},
        read_case{"maxval_above_16bit", "P5 1 1 65536\n\x00"s, 0, 0, {}, "invalid maxval"},
        // A comment may stand wherever white space may, right after the
        // magic number too; but not without end.
        read_case{"comment_after_magic", "P5#comment\n2 1\n255\n\x01\x02"s, 2, 1, {1, 2}},
        read_case{"comment_after_magic_plain", "P2#\n1 1 9 9", 1, 1, {255}, nullptr, "rescaled"},
        read_case{"endless_comment", "P5 #" + std::string(70000, '\0'), 0, 0, {}, "bytes of white space and comments"},
        read_case{"endless_white_space", "P2 1 1 255" + std::string(70000, ' '), 0, 0, {}, "white space and comments"},
        read_case{"letter_after_magic", "P5x 1 1 255\n\x00"s, 0, 0, {}, "not a PGM"},
        read_case{"maxval_zero", "P5 1 1 0\n\x00"s, 0, 0, {}, "invalid maxval"},
        read_case{"zero_width", "P5 0 4 255\n", 0, 0, {}, "no pixels"},
        read_case{"zero_height", "P2 4 0 255\n", 0, 0, {}, "no pixels"},
        read_case{"huge_header", "P5 100000 100000 255\n", 0, 0, {}, "exceeds the limit"},
        read_case{"negative_width", "P5 -4 4 255\n", 0, 0, {}, "expected a decimal number"},
        read_case{"number_too_long", "P5 1234567890 1 255\n", 0, 0, {}, "number too long"},
        read_case{"letter_in_number", "P5 4x 4 255\n", 0, 0, {}, "expected white space"},
        read_case{"plain_sample_above_maxval", "P2 1 1 10 11", 0, 0, {}, "exceeds maxval"},
        read_case{"raw_sample_above_maxval", "P5 1 1 10\n\x0b"s, 0, 0, {}, "exceeds maxval"},
        read_case{"pam", "P7\nWIDTH 1\nHEIGHT 1\n", 0, 0, {}, "not a PGM"},
        read_case{"text", "hello, world\n", 0, 0, {}, "not a PGM"},
        read_case{"empty", "", 0, 0, {}, "empty file"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- PNG ------------------------------------------------------------------

std::string png_bytes(int width, int height, png_uint_32 format, const std::vector<std::uint8_t>& pixels) {
    return cli_test::bytes_text(io::encode_png_as(width, height, format, pixels));
}

std::string without_last(const std::string& bytes, std::size_t n) { return bytes.substr(0, bytes.size() - n); }

// The header chunk of a PNG, with a width and height of our choosing and
// its check sum made right, so that only the size is wrong with the file.
std::string with_size(std::string png, std::uint32_t width, std::uint32_t height) {
    auto put = [&png](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) png[at + i] = static_cast<char>((v >> (24 - 8 * i)) & 0xff);
    };
    put(16, width);  // 8 signature bytes, 4 length, 4 "IHDR", then the data
    put(20, height);
    const auto* chunk = reinterpret_cast<const Bytef*>(png.data() + 12);
    put(29, static_cast<std::uint32_t>(crc32(crc32(0, nullptr, 0), chunk, 17)));
    return png;
}

const std::vector<std::uint8_t> pattern = {0, 10, 20, 30, 40, 250};

// 16-bit samples as libpng's simplified writer takes them: in the
// machine's byte order.
std::vector<std::uint8_t> native16(const std::vector<std::uint16_t>& values) {
    std::vector<std::uint8_t> bytes(2 * values.size());
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

// A chunk of `type` declaring `length` bytes right after the header chunk:
// with its data (zeros, check sum right) when that is short, cut short
// after three bytes when it is not.
std::string with_chunk_after_header(const std::string& png, const char* type, std::uint32_t length) {
    std::string chunk;
    for (int i = 0; i < 4; ++i) chunk += static_cast<char>((length >> (24 - 8 * i)) & 0xff);
    chunk += type;
    if (length > 100) return png.substr(0, 33) + chunk + "abc";
    chunk += std::string(length, '\0');
    const std::uint32_t crc = static_cast<std::uint32_t>(
        crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(chunk.data() + 4), 4 + length));
    for (int i = 0; i < 4; ++i) chunk += static_cast<char>((crc >> (24 - 8 * i)) & 0xff);
    return png.substr(0, 33) + chunk + png.substr(33);
}

// The layouts libpng's simplified writer does not make: palettes, grey of
// 1, 2 or 4 bits, interlacing. `samples` holds one value per pixel (an index
// for a palette), packed to the bit depth by libpng.
struct png_layout {
    int bit_depth = 8;
    int colour_type = PNG_COLOR_TYPE_GRAY;
    bool interlaced = false;
    std::vector<png_color> palette;
    std::vector<png_byte> alphas;  // tRNS: the alpha of the first palette entries
};

void append_bytes(png_structp png, png_bytep data, png_size_t n) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), n);
}

std::string png_written(int width, int height, const png_layout& l, std::vector<std::uint8_t> samples) {
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    std::vector<png_bytep> rows;
    for (int y = 0; y < height; ++y) rows.push_back(samples.data() + static_cast<std::size_t>(y) * width);
    if (info && !setjmp(png_jmpbuf(png))) {
        png_set_write_fn(png, &out, append_bytes, nullptr);
        png_set_IHDR(png, info, width, height, l.bit_depth, l.colour_type,
                     l.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        if (!l.palette.empty()) png_set_PLTE(png, info, l.palette.data(), static_cast<int>(l.palette.size()));
        if (!l.alphas.empty()) png_set_tRNS(png, info, l.alphas.data(), static_cast<int>(l.alphas.size()), nullptr);
        png_write_info(png, info);
        if (l.bit_depth < 8) png_set_packing(png);
        png_write_image(png, rows.data());  // every pass of an interlaced file
        png_write_end(png, nullptr);
    } else {
        out.clear();
    }
    png_destroy_write_struct(&png, &info);
    return out;
}

png_layout grey_bits(int bit_depth, bool interlaced = false) {
    return {bit_depth, PNG_COLOR_TYPE_GRAY, interlaced, {}, {}};
}

// `on` at every third pixel, 0 elsewhere.
std::vector<std::uint8_t> every_third(std::size_t n, std::uint8_t on) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; i += 3) v[i] = on;
    return v;
}

// Entry 1 is red: luma 76; the others are grey.
const std::vector<png_color> four_colours = {{0, 0, 0}, {255, 0, 0}, {9, 9, 9}, {255, 255, 255}};

png_layout palette(std::vector<png_byte> alphas = {}) {
    return {2, PNG_COLOR_TYPE_PALETTE, false, four_colours, std::move(alphas)};
}

std::vector<std::uint8_t> ramp(std::size_t n, unsigned step) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i * step);
    return v;
}

INSTANTIATE_TEST_SUITE_P(
    Png, ReadImage,
    testing::Values(
        read_case{"grey", png_bytes(3, 2, PNG_FORMAT_GRAY, pattern), 3, 2, pattern},
        read_case{"grey_alpha", png_bytes(1, 1, PNG_FORMAT_GA, {90, 17}), 1, 1, {90}, nullptr, "alpha channel dropped"},
        read_case{"rgb", png_bytes(2, 1, PNG_FORMAT_RGB, {255, 0, 0, 3, 3, 3}), 2, 1, {76, 3}, nullptr,
                  "colour image converted"},
        read_case{"grey_1bit", png_written(10, 1, grey_bits(1), {0, 1, 1, 0, 1, 0, 0, 0, 1, 1}), 10, 1,
                  {0, 255, 255, 0, 255, 0, 0, 0, 255, 255}},
        read_case{"grey_2bit", png_written(5, 1, grey_bits(2), {0, 1, 2, 3, 2}), 5, 1, {0, 85, 170, 255, 170}},
        read_case{"grey_4bit", png_written(3, 2, grey_bits(4), {0, 1, 7, 8, 14, 15}), 3, 2,
                  {0, 17, 119, 136, 238, 255}},
        read_case{"palette", png_written(5, 1, palette(), {2, 1, 0, 3, 2}), 5, 1, {9, 76, 0, 255, 9}, nullptr,
                  "colour image converted"},
        read_case{"palette_trns", png_written(5, 1, palette({255, 0}), {2, 1, 0, 3, 2}), 5, 1, {9, 76, 0, 255, 9},
                  nullptr, "colour image converted", "alpha channel dropped"},
        read_case{"interlaced", png_written(9, 9, grey_bits(8, true), ramp(81, 3)), 9, 9, ramp(81, 3)},
        read_case{"interlaced_1bit", png_written(9, 3, grey_bits(1, true), every_third(27, 1)), 9, 3,
                  every_third(27, 255)},
        read_case{"truncated_header", png_bytes(3, 2, PNG_FORMAT_GRAY, pattern).substr(0, 20), 0, 0, {}, "PNG"},
        read_case{"truncated_data", without_last(png_bytes(3, 2, PNG_FORMAT_GRAY, pattern), 20), 0, 0, {},
                  "truncated or damaged PNG"},
        read_case{"grey_16bit", png_bytes(4, 1, PNG_FORMAT_LINEAR_Y, native16({0, 128, 129, 65535})), 4, 1,
                  {0, 0, 1, 255}, nullptr, "16-bit samples scaled to 8 bits"},
        read_case{"rgb_16bit", png_bytes(2, 1, PNG_FORMAT_LINEAR_RGB, native16({65535, 0, 0, 2313, 2313, 2313})), 2, 1,
                  {76, 9}, nullptr, "16-bit", "colour image converted"},
        read_case{"grey_alpha_16bit", png_bytes(1, 1, PNG_FORMAT_LINEAR_Y_ALPHA, native16({65535, 65535})), 1, 1, {255},
                  nullptr, "16-bit", "alpha channel dropped"},
        // Metadata chunks are skipped unread, whatever length they declare.
        read_case{"text_chunk_2gb", with_chunk_after_header(png_bytes(1, 1, PNG_FORMAT_GRAY, {7}), "tEXt", 0x7ffffff0),
                  0, 0, {}, "damaged PNG"},
        read_case{"text_chunk", with_chunk_after_header(png_bytes(1, 1, PNG_FORMAT_GRAY, {7}), "tEXt", 5), 1, 1, {7}},
        read_case{"huge_header", with_size(png_bytes(1, 1, PNG_FORMAT_GRAY, {0}), 100000, 100000), 0, 0, {},
                  "exceeds the limit"},
        read_case{"zero_width", with_size(png_bytes(1, 1, PNG_FORMAT_GRAY, {0}), 0, 1), 0, 0, {}, "PNG"},
        read_case{"bad_checksum", png_bytes(1, 1, PNG_FORMAT_GRAY, {0}).replace(17, 1, "\x07"), 0, 0, {}, "PNG"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- JPEG -----------------------------------------------------------------
//
// At quality 100, without chroma subsampling, an 8 x 8 block of one value
// decodes to that value exactly, and a grey RGB pixel stays grey.

// `n` blocks of 8 x 8 side by side, block k of value `values[k]`.
std::vector<std::uint8_t> flat_blocks(const std::vector<std::uint8_t>& values, int channels = 1) {
    const int width = 8 * static_cast<int>(values.size());
    std::vector<std::uint8_t> v;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < width; ++x) v.insert(v.end(), static_cast<std::size_t>(channels), values[x / 8]);
    return v;
}

// The frame header's height and width replaced (baseline or progressive).
std::string with_jpeg_size(std::string jpeg, std::uint16_t width, std::uint16_t height) {
    for (std::size_t i = 0; i + 8 < jpeg.size(); ++i)
        if (jpeg[i] == '\xff' && (jpeg[i + 1] == '\xc0' || jpeg[i + 1] == '\xc2')) {
            jpeg[i + 5] = static_cast<char>(height >> 8), jpeg[i + 6] = static_cast<char>(height & 0xff);
            jpeg[i + 7] = static_cast<char>(width >> 8), jpeg[i + 8] = static_cast<char>(width & 0xff);
            break;
        }
    return jpeg;
}

const std::string grey_jpeg = fixtures::jpeg_bytes(16, 8, 1, flat_blocks({40, 200}));

INSTANTIATE_TEST_SUITE_P(
    Jpeg, ReadImage,
    testing::Values(
        read_case{"grey", grey_jpeg, 16, 8, flat_blocks({40, 200})},
        read_case{"grey_progressive", fixtures::jpeg_bytes(16, 8, 1, flat_blocks({40, 200}), true), 16, 8,
                  flat_blocks({40, 200})},
        read_case{"rgb", fixtures::jpeg_bytes(8, 8, 3, flat_blocks({90}, 3)), 8, 8, flat_blocks({90}), nullptr,
                  "colour image converted"},
        read_case{"rgb_progressive", fixtures::jpeg_bytes(16, 8, 3, flat_blocks({90, 7}, 3), true), 16, 8,
                  flat_blocks({90, 7}), nullptr, "colour image converted"},
        read_case{"cmyk", fixtures::jpeg_bytes(8, 8, 4, flat_blocks({90}, 4)), 0, 0, {}, "CMYK"},
        // Each scan is a pass over the whole image: 1 + 63 x 7 = 442 are
        // read, 1 + 63 x 8 = 505 are too many.
        read_case{"442_scans", fixtures::jpeg_bytes(16, 8, 1, flat_blocks({40, 200}), true, 6), 16, 8,
                  flat_blocks({40, 200})},
        read_case{"505_scans", fixtures::jpeg_bytes(16, 8, 1, flat_blocks({40, 200}), true, 7), 0, 0, {},
                  "too many progressive scans"},
        read_case{"huge_header", with_jpeg_size(grey_jpeg, 60000, 60000), 0, 0, {}, "exceeds the limit"},
        read_case{"zero_height", with_jpeg_size(grey_jpeg, 16, 0), 0, 0, {}, "damaged JPEG"},
        // libjpeg itself would only warn and fill the rest with grey.
        read_case{"truncated_data", grey_jpeg.substr(0, grey_jpeg.size() - 3), 0, 0, {}, "truncated or damaged JPEG"},
        read_case{"no_end_marker", grey_jpeg.substr(0, grey_jpeg.size() - 2), 0, 0, {}, "truncated or damaged JPEG"},
        read_case{"header_only", grey_jpeg.substr(0, 20), 0, 0, {}, "damaged JPEG"},
        read_case{"magic_only", "\xff\xd8\xff"s, 0, 0, {}, "damaged JPEG"}),
    [](const auto& info) { return std::string(info.param.name); });

// Every scan is a pass over the image: the scans a file may hold fall as its
// pixels grow, so that the decoding work stays bounded at any size. 127
// scans are read at 16 x 8, refused at 1024 x 1024; the usual 6 of a
// progressive grey file are read at both.
TEST(ProgressiveJpeg, ScansAllowedFallAsThePixelsGrow) {
    cli_test::scratch_dir dir;
    for (const int side : {8, 1024}) {
        const int width = side == 8 ? 16 : side;
        const std::vector<std::uint8_t> flat(static_cast<std::size_t>(width) * side, 90);
        std::vector<std::string> notes;
        const grey_image usual = io::read_image(dir.write("usual", fixtures::jpeg_bytes(width, side, 1, flat, true)),
                                                 limit, notes);
        EXPECT_EQ(usual.pixels, flat) << side;
        const std::string many = dir.write("many", fixtures::jpeg_bytes(width, side, 1, flat, true, 1));
        if (side == 8) {
            EXPECT_EQ(io::read_image(many, limit, notes).pixels, flat);
            continue;
        }
        try {
            io::read_image(many, limit, notes);
            ADD_FAILURE() << "127 scans read at 1024 x 1024";
        } catch (const io::input_error& e) {
            EXPECT_NE(e.reason().find("too many progressive scans for 1024 x 1024 pixels (at most 64)"),
                      std::string::npos)
                << e.reason();
        }
    }
}

// ---- TIFF -----------------------------------------------------------------

using fixtures::big_endian;
using fixtures::compressed;
using fixtures::strips_of;
using fixtures::tiff;
using fixtures::tiled;
using fixtures::with_map;

std::vector<std::uint16_t> values16(const std::vector<std::uint8_t>& v, unsigned factor = 1) {
    std::vector<std::uint16_t> out;
    for (auto x : v) out.push_back(static_cast<std::uint16_t>(x * factor));
    return out;
}

// A little-endian file's first directory entry of `tag`, its value
// replaced by a 32-bit one.
std::string with_tiff_tag(std::string tif, std::uint16_t tag, std::uint32_t value) {
    auto u16 = [&tif](std::size_t at) { return static_cast<unsigned>(static_cast<unsigned char>(tif[at]) | static_cast<unsigned char>(tif[at + 1]) << 8); };
    auto u32 = [&u16](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
    const std::size_t dir = u32(4);
    for (std::size_t e = dir + 2; e + 12 <= tif.size() && e < dir + 2 + 12 * u16(dir); e += 12)
        if (u16(e) == tag) {
            tif[e + 2] = 4, tif[e + 3] = 0;  // LONG
            for (int i = 0; i < 4; ++i) tif[e + 8 + i] = static_cast<char>((value >> (8 * i)) & 0xff);
        }
    return tif;
}

// 20 x 18: one full 16 x 16 tile and the edges of three more.
std::vector<std::uint8_t> grey_20x18 = ramp(360, 7);

// Palette entries: black, red, grey 9 (9 * 257 in 16 bits), white.
const std::vector<std::uint16_t> map16 = {0, 65535, 2313, 65535, 0, 0, 2313, 65535, 0, 0, 2313, 65535};
const std::vector<std::uint16_t> map8 = {0, 255, 9, 255, 0, 0, 9, 255, 0, 0, 9, 255};

INSTANTIATE_TEST_SUITE_P(
    Tiff, ReadImage,
    testing::Values(
        read_case{"grey_strips", fixtures::tiff_bytes(tiff(3, 2, 8, 1, PHOTOMETRIC_MINISBLACK), values16(pattern)), 3, 2,
                  pattern},
        read_case{"grey_one_strip_big_endian",
                  fixtures::tiff_bytes(big_endian(strips_of(tiff(3, 2, 8, 1, PHOTOMETRIC_MINISBLACK), 2)), values16(pattern)),
                  3, 2, pattern},
        read_case{"grey_tiled", fixtures::tiff_bytes(tiled(tiff(20, 18, 8, 1, PHOTOMETRIC_MINISBLACK)), values16(grey_20x18)),
                  20, 18, grey_20x18},
        read_case{"grey_16bit_tiled_big_endian",
                  fixtures::tiff_bytes(big_endian(tiled(tiff(20, 18, 16, 1, PHOTOMETRIC_MINISBLACK))), values16(grey_20x18, 257)),
                  20, 18, grey_20x18, nullptr, "16-bit samples scaled to 8 bits"},
        read_case{"grey_16bit_rounding", fixtures::tiff_bytes(tiff(4, 1, 16, 1, PHOTOMETRIC_MINISBLACK), {0, 128, 129, 65535}),
                  4, 1, {0, 0, 1, 255}, nullptr, "16-bit"},
        read_case{"grey_4bit", fixtures::tiff_bytes(tiff(3, 1, 4, 1, PHOTOMETRIC_MINISBLACK), {0, 7, 15}), 3, 1, {0, 119, 255}},
        read_case{"bilevel_min_is_white", fixtures::tiff_bytes(compressed(tiff(9, 1, 1, 1, PHOTOMETRIC_MINISWHITE), COMPRESSION_PACKBITS),
                                                               {0, 1, 1, 0, 0, 0, 0, 0, 1}),
                  9, 1, {255, 0, 0, 255, 255, 255, 255, 255, 0}},
        read_case{"rgb_lzw", fixtures::tiff_bytes(compressed(tiff(2, 1, 8, 3, PHOTOMETRIC_RGB), COMPRESSION_LZW), {255, 0, 0, 9, 9, 9}),
                  2, 1, {76, 9}, nullptr, "colour image converted"},
        read_case{"rgb_16bit_deflate",
                  fixtures::tiff_bytes(compressed(tiff(1, 1, 16, 3, PHOTOMETRIC_RGB), COMPRESSION_ADOBE_DEFLATE), {65535, 0, 0}),
                  1, 1, {76}, nullptr, "16-bit", "colour image converted"},
        read_case{"grey_alpha", fixtures::tiff_bytes(tiff(2, 1, 8, 2, PHOTOMETRIC_MINISBLACK), {5, 0, 6, 255}), 2, 1, {5, 6},
                  nullptr, "alpha channel dropped"},
        read_case{"palette", fixtures::tiff_bytes(with_map(tiff(4, 1, 2, 1, PHOTOMETRIC_PALETTE), map16), {0, 1, 2, 3}), 4, 1,
                  {0, 76, 9, 255}, nullptr, "colour image converted"},
        read_case{"palette_8bit_entries", fixtures::tiff_bytes(with_map(tiff(4, 1, 2, 1, PHOTOMETRIC_PALETTE), map8), {0, 1, 2, 3}),
                  4, 1, {0, 76, 9, 255}, nullptr, "colour image converted"},
        read_case{"grey_jpeg", fixtures::tiff_bytes(compressed(strips_of(tiff(16, 8, 8, 1, PHOTOMETRIC_MINISBLACK), 8), COMPRESSION_JPEG),
                                                    values16(flat_blocks({40, 200}))),
                  16, 8, flat_blocks({40, 200})},
        read_case{"ycbcr_jpeg", fixtures::tiff_bytes(compressed(strips_of(tiff(16, 16, 8, 3, PHOTOMETRIC_YCBCR), 16), COMPRESSION_JPEG),
                                                     std::vector<std::uint16_t>(16 * 16 * 3, 90)),
                  16, 16, std::vector<std::uint8_t>(256, 90), nullptr, "colour image converted"},
        read_case{"cmyk", fixtures::tiff_bytes(tiff(1, 1, 8, 4, PHOTOMETRIC_SEPARATED), {1, 2, 3, 4}), 0, 0, {}, "photometric"},
        read_case{"huge_header",
                  with_tiff_tag(with_tiff_tag(fixtures::tiff_bytes(tiff(1, 1, 8, 1, 1), {0}), TIFFTAG_IMAGEWIDTH, 100000),
                                TIFFTAG_IMAGELENGTH, 100000),
                  0, 0, {}, "exceeds the limit"},
        read_case{"samples_per_pixel_65535",
                  with_tiff_tag(fixtures::tiff_bytes(tiff(1, 1, 8, 1, 1), {0}), TIFFTAG_SAMPLESPERPIXEL, 65535), 0, 0, {},
                  "TIFF"},
        read_case{"strip_beyond_the_end",
                  with_tiff_tag(fixtures::tiff_bytes(tiff(1, 1, 8, 1, 1), {0}), TIFFTAG_STRIPOFFSETS, 1 << 30), 0, 0, {},
                  "truncated or damaged TIFF"},
        read_case{"header_only", "II*\0\x08\0\0\0"s, 0, 0, {}, "damaged TIFF"}),
    [](const auto& info) { return std::string(info.param.name); });

// Every file cut short, at every length, is refused: no reader takes a
// prefix for the whole, whether it comes from a file or a stream.
TEST(ReadImage, EveryCutOfABinaryFileIsRefused) {
    const std::vector<std::pair<const char*, std::string>> files = {
        {"p5", "P5 3 2 255\n\x01\x02\x03\x04\x05\x06"s},
        {"p6_16bit", "P6 1 1 65535\n\x01\x02\x03\x04\x05\x06"s},
        {"png", png_bytes(3, 2, PNG_FORMAT_GRAY, pattern)},
        {"png_interlaced", png_written(9, 9, grey_bits(8, true), ramp(81, 3))},
        {"png_16bit", png_bytes(2, 1, PNG_FORMAT_LINEAR_RGB, native16({1, 2, 3, 4, 5, 6}))},
        {"jpeg", grey_jpeg},
        {"jpeg_progressive", fixtures::jpeg_bytes(16, 8, 3, flat_blocks({90, 7}, 3), true)},
        {"tiff_strips", fixtures::tiff_bytes(tiff(3, 2, 8, 1, PHOTOMETRIC_MINISBLACK), values16(pattern))},
        {"tiff_tiled_16bit", fixtures::tiff_bytes(big_endian(tiled(tiff(20, 18, 16, 1, 1))), values16(grey_20x18, 257))},
        {"tiff_lzw_rgb", fixtures::tiff_bytes(compressed(tiff(2, 1, 8, 3, PHOTOMETRIC_RGB), COMPRESSION_LZW), {255, 0, 0, 9, 9, 9})},
    };
    cli_test::scratch_dir dir;
    for (const auto& [name, bytes] : files) {
        std::vector<std::string> notes;
        ASSERT_NO_THROW(io::read_image(dir.write("whole", bytes), limit, notes)) << name;
        for (std::size_t n = 1; n < bytes.size(); ++n) {
            const std::string cut = bytes.substr(0, n);
            EXPECT_THROW(io::read_image(dir.write("cut", cut), limit, notes), io::input_error) << name << " cut at " << n;
            std::FILE* stream = fmemopen(const_cast<char*>(cut.data()), cut.size(), "rb");
            ASSERT_NE(stream, nullptr);
            EXPECT_THROW(io::read_image(stream, "stream", limit, notes), io::input_error) << name << " cut at " << n;
            std::fclose(stream);
        }
    }
}

// ---- Memory bounded by what the file holds ----------------------------------
//
// A header may promise any size within the pixel limit; a file that holds
// far less must be refused having cost memory in proportion to what it held.
// Not under AddressSanitizer, whose shadow memory counts against a limit of
// the data segment and whose own bookkeeping against the memory touched.

#if defined(__SANITIZE_ADDRESS__)
constexpr bool address_sanitizer = true;
#else
constexpr bool address_sanitizer = false;
#endif

// A line "Key: N kB" of /proc/self/status, in bytes.
std::size_t status_bytes(const char* key) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(key, 0) == 0) return std::stoul(line.substr(std::strlen(key))) * 1024;
    return 0;
}

std::size_t data_segment_bytes() { return status_bytes("VmData:"); }

// The peak of the resident memory since the last reset_peak_memory().
void reset_peak_memory() { std::ofstream("/proc/self/clear_refs") << "5"; }
std::size_t peak_memory() { return status_bytes("VmHWM:"); }

// Lowers the soft limit of the data segment while it lives.
class data_limit {
public:
    explicit data_limit(std::size_t more_bytes) {
        getrlimit(RLIMIT_DATA, &saved_);
        rlimit lower = saved_;
        lower.rlim_cur = data_segment_bytes() + more_bytes;
        setrlimit(RLIMIT_DATA, &lower);
    }
    ~data_limit() { setrlimit(RLIMIT_DATA, &saved_); }
    data_limit(const data_limit&) = delete;
    data_limit& operator=(const data_limit&) = delete;

private:
    rlimit saved_{};
};

struct short_file_case {
    const char* name;
    std::string bytes;
    const char* error;
};

TEST(ReadImageMemory, FileShorterThanItsHeaderCostsWhatItHolds) {
    if (address_sanitizer) GTEST_SKIP() << "the data segment limit would count the sanitizer's shadow";
    // 30000 x 30000 pixels: 900 MB of samples, or 2.7 GB of colour ones.
    constexpr std::uint32_t side = 30000;
    const short_file_case cases[] = {
        {"p2", "P2 30000 30000 255 1 2 3", "truncated"},
        {"p3", "P3 30000 30000 255 1 2 3", "truncated"},
        {"p5", "P5 30000 30000 255\n\x01\x02\x03"s, "truncated"},
        {"p5_16bit", "P5 30000 30000 65535\n\x01\x02\x03"s, "truncated"},
        {"png", with_size(png_bytes(1, 1, PNG_FORMAT_GRAY, {0}), side, side), "truncated or damaged PNG"},
        {"png_rgb", with_size(png_bytes(1, 1, PNG_FORMAT_RGB, {0, 0, 0}), side, side), "truncated or damaged PNG"},
        {"png_interlaced", with_size(png_written(9, 9, grey_bits(8, true), ramp(81, 3)), side, side),
         "truncated or damaged PNG"},
        {"png_text_chunk_2gb", with_chunk_after_header(png_bytes(1, 1, PNG_FORMAT_GRAY, {7}), "tEXt", 0x7ffffff0),
         "damaged PNG"},
        {"png_profile_chunk_2gb", with_chunk_after_header(png_bytes(1, 1, PNG_FORMAT_GRAY, {7}), "iCCP", 0x7ffffff0),
         "damaged PNG"},
        {"jpeg", with_jpeg_size(grey_jpeg, side, side), "JPEG"},
        // libjpeg holds the coefficients of every block of a progressive
        // file, sized from its header: 1.8 GB here.
        {"jpeg_progressive", with_jpeg_size(fixtures::jpeg_bytes(16, 8, 1, flat_blocks({40, 200}), true), side, side),
         "truncated or damaged JPEG: too little data for 30000 x 30000 pixels"},
        {"tiff", with_tiff_tag(with_tiff_tag(fixtures::tiff_bytes(tiff(1, 1, 8, 1, 1), {0}), TIFFTAG_IMAGEWIDTH, side),
                               TIFFTAG_IMAGELENGTH, side),
         "TIFF"},
        // One row of 800 MB, and one of 1.6 GB, declared by files of a few
        // hundred bytes: libpng's own row buffers and the TIFF scanline are
        // sized from the width before any pixel is read.
        {"png_wide_row", fixtures::wide_row_png(), "truncated or damaged PNG: too little data for 100000000 x 1 pixels"},
        {"tiff_wide_row", fixtures::wide_row_tiff(), "truncated or damaged TIFF: too little data for 100000000 x 1 pixels"},
    };
    for (const auto& c : cases) {
        // Both a stream of unknown length (a pipe) and a regular file; with
        // the data segment limited, so that no allocation for the whole image
        // succeeds, then without, the memory touched measured.
        cli_test::scratch_dir dir;
        const std::string path = dir.write("in", c.bytes);
        for (const bool from_file : {false, true})
            for (const bool limited : {true, false}) {
                const std::string what = std::string(c.name) + (from_file ? " (file" : " (stream") +
                                         (limited ? ", limited)" : ")");
                std::vector<std::string> notes;
                std::FILE* stream = fmemopen(const_cast<char*>(c.bytes.data()), c.bytes.size(), "rb");
                ASSERT_NE(stream, nullptr);
                reset_peak_memory();
                const std::size_t before = peak_memory();
                try {
                    std::optional<data_limit> limit;
                    if (limited) limit.emplace(256u << 20);
                    if (from_file)
                        io::read_image(path, std::int64_t{1} << 31, notes);
                    else
                        io::read_image(stream, "stream", std::int64_t{1} << 31, notes);
                    ADD_FAILURE() << what << " accepted";
                } catch (const io::input_error& e) {
                    EXPECT_NE(e.reason().find(c.error), std::string::npos) << what << ": " << e.reason();
                } catch (const std::bad_alloc&) {
                    ADD_FAILURE() << what << ": allocated for the whole image";
                }
                EXPECT_LT(peak_memory(), before + (64u << 20)) << what;
                std::fclose(stream);
            }
    }
}

// Inputs the fuzzers once found faults with: each is read, or refused as an
// input error, and nothing else, at the tool's own pixel limit and without
// a buffer of the size their header declares.
TEST(ReadImage, FuzzingRegressions) {
    std::size_t count = 0;
    for (const auto& target : std::filesystem::directory_iterator(HOUGH_FUZZ_REGRESSIONS))
        for (const auto& file : std::filesystem::directory_iterator(target.path())) {
            ++count;
            std::vector<std::string> notes;
            reset_peak_memory();
            const std::size_t before = peak_memory();
            try {
                std::optional<data_limit> limit;
                if (!address_sanitizer) limit.emplace(64u << 20);
                const grey_image im = io::read_image(file.path().string(), io::default_max_pixels, notes);
                EXPECT_EQ(im.pixels.size(), static_cast<std::size_t>(im.width) * static_cast<std::size_t>(im.height));
            } catch (const io::input_error&) {
            } catch (const std::exception& e) {
                ADD_FAILURE() << file.path() << ": " << e.what();
            }
            if (!address_sanitizer) {
                EXPECT_LT(peak_memory(), before + (64u << 20)) << file.path();
            }
        }
    EXPECT_GT(count, 0u);
}

// The fixtures above are the layouts they are named for: the header chunk's
// bit depth, colour type and interlace method.
TEST(PngFixtures, HeaderSaysTheLayout) {
    struct {
        std::string png;
        int bit_depth, colour_type, interlace;
    } const cases[] = {
        {png_written(10, 1, grey_bits(1), std::vector<std::uint8_t>(10)), 1, PNG_COLOR_TYPE_GRAY, 0},
        {png_written(5, 1, palette({255, 0}), std::vector<std::uint8_t>(5)), 2, PNG_COLOR_TYPE_PALETTE, 0},
        {png_written(9, 9, grey_bits(8, true), std::vector<std::uint8_t>(81)), 8, PNG_COLOR_TYPE_GRAY, 1},
    };
    for (const auto& c : cases) {
        ASSERT_GT(c.png.size(), 33u);
        EXPECT_EQ(c.png[24], c.bit_depth);
        EXPECT_EQ(c.png[25], c.colour_type);
        EXPECT_EQ(c.png[28], c.interlace);
    }
    EXPECT_NE(png_written(5, 1, palette({255, 0}), std::vector<std::uint8_t>(5)).find("tRNS"), std::string::npos);
}

TEST(ReadImageFile, MissingFileAndFolderAreNamed) {
    cli_test::scratch_dir dir;
    std::vector<std::string> notes;
    for (const std::string& path : {dir.file("absent.pgm"), dir.path()}) {
        try {
            io::read_image(path, limit, notes);
            FAIL() << path << " accepted";
        } catch (const io::input_error& e) {
            EXPECT_EQ(e.file(), path);
            EXPECT_FALSE(e.reason().empty());
        }
    }
}

// An open stream is read from where it stands: a TIFF's offsets count from
// its own first byte, a raw PGM's length check from there too.
TEST(ReadImageFile, OpenStreamReadFromWhereItStands) {
    const std::string junk = "some bytes before the image";
    const std::vector<std::pair<const char*, std::string>> images = {
        {"tiff", fixtures::tiff_bytes(tiff(3, 2, 8, 1, PHOTOMETRIC_MINISBLACK), values16(pattern))},
        {"p5", "P5 3 2 255\n"s + std::string(pattern.begin(), pattern.end())},
    };
    cli_test::scratch_dir dir;
    for (const auto& [name, bytes] : images) {
        const std::string path = dir.write(name, junk + bytes);
        std::FILE* f = std::fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fseek(f, static_cast<long>(junk.size()), SEEK_SET), 0);
        std::vector<std::string> notes;
        EXPECT_EQ(io::read_image(f, name, limit, notes).pixels, pattern) << name;
        std::fclose(f);
    }
}

TEST(ReadImageFile, PixelLimitIsInclusive) {
    cli_test::scratch_dir dir;
    const std::string path = dir.write("in.pgm", "P5 3 2 255\n012345");
    std::vector<std::string> notes;
    EXPECT_EQ(io::read_image(path, 6, notes).pixels.size(), 6u);
    EXPECT_THROW(io::read_image(path, 5, notes), io::input_error);
}

TEST(WriteImage, PgmAndPngReadBackTheSamePixels) {
    const grey_image im{3, 2, pattern};
    EXPECT_EQ(cli_test::bytes_text(io::encode_pgm(im)), "P5\n3 2\n255\n"s + "\x00\x0a\x14\x1e\x28\xfa"s);
    cli_test::scratch_dir dir;
    for (const auto format : {io::image_format::pgm, io::image_format::png}) {
        const std::string path = dir.write("out", cli_test::bytes_text(io::encode(im, format)));
        std::vector<std::string> notes;
        const grey_image back = io::read_image(path, limit, notes);
        EXPECT_EQ(back.width, 3);
        EXPECT_EQ(back.height, 2);
        EXPECT_EQ(back.pixels, pattern);
        EXPECT_TRUE(notes.empty());
    }
}

// The tool's PNG writer compresses once; its files are byte for byte those
// of libpng's simplified writer, which the results were first written with.
TEST(WriteImage, PngBytesAsTheSimplifiedWriters) {
    for (const auto& [width, height] : {std::pair{1, 1}, std::pair{3, 2}, std::pair{300, 211}}) {
        const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
        std::vector<std::uint8_t> grey(n), rgb(3 * n);
        for (std::size_t i = 0; i < n; ++i) grey[i] = static_cast<std::uint8_t>(i % 7 == 0 ? 255 : i * 13 / 5);
        for (std::size_t i = 0; i < 3 * n; ++i) rgb[i] = static_cast<std::uint8_t>(i * 31 / 7);
        EXPECT_EQ(io::encode_png(width, height, grey), io::encode_png_as(width, height, PNG_FORMAT_GRAY, grey))
            << width << " x " << height;
        EXPECT_EQ(io::encode_png_rgb(width, height, rgb), io::encode_png_as(width, height, PNG_FORMAT_RGB, rgb))
            << width << " x " << height;
    }
}

// The rows' filters chosen on threads ahead of libpng's writer: the same
// file to the byte, on pictures that make every filter win somewhere (a
// result's black ground and rings, noise, smooth ramps, a band of each),
// with bands of uneven heights.
TEST(WriteImage, PngWithFiltersChosenOnThreadsIsTheSameFile) {
    const struct {
        int width, height;
    } sizes[] = {{1024, 1024}, {1500, 701}, {4097, 257}, {300, 250}};
    for (const auto& z : sizes) {
        const std::size_t n = static_cast<std::size_t>(z.width) * static_cast<std::size_t>(z.height);
        std::vector<std::uint8_t> px(n);
        std::uint32_t hasard = 12345;
        for (int y = 0; y < z.height; ++y)
            for (int x = 0; x < z.width; ++x) {
                hasard = hasard * 1103515245u + 12345u;
                const double dx = x - z.width / 2.0, dy = y - z.height / 2.0;
                const double r = std::sqrt(dx * dx + dy * dy);
                std::uint8_t v = 0;
                switch ((y / 97) % 4) {
                    case 0: v = std::fmod(r, 40.0) < 1.5 ? 255 : 0; break;      // rings on black
                    case 1: v = static_cast<std::uint8_t>(hasard >> 24); break;  // noise
                    case 2: v = static_cast<std::uint8_t>((x + 2 * y) / 7); break;  // a ramp
                    default: v = static_cast<std::uint8_t>(x * y % 251); break;
                }
                px[static_cast<std::size_t>(y) * z.width + x] = v;
            }
        const std::vector<std::uint8_t> alone = io::encode_png(z.width, z.height, px);
        for (const int threads : {2, 3, 12})
            EXPECT_EQ(io::encode_png(z.width, z.height, px, threads), alone)
                << z.width << " x " << z.height << ", " << threads << " threads";
    }
}

TEST(WriteImage, OverlayPngIsColour) {
    cli_test::scratch_dir dir;
    const std::string path =
        dir.write("o.png", cli_test::bytes_text(io::encode_png_rgb(2, 1, {255, 0, 0, 9, 9, 9})));
    std::vector<std::string> notes;
    EXPECT_EQ(io::read_image(path, limit, notes).pixels, (std::vector<std::uint8_t>{76, 9}));
    EXPECT_EQ(notes.size(), 1u);
}

struct extension_case {
    const char* path;
    std::optional<io::image_format> format;
};

TEST(FormatFromExtension, ByTheLastDotOfTheFileName) {
    const extension_case cases[] = {{"a.pgm", io::image_format::pgm},
                                    {"dir/A.PNG", io::image_format::png},
                                    {"a.png.pgm", io::image_format::pgm},
                                    {"a.jpg", std::nullopt},
                                    {"x.png/out", std::nullopt},
                                    {"pgm", std::nullopt}};
    for (const auto& c : cases) EXPECT_EQ(io::format_from_extension(c.path), c.format) << c.path;
}

}  // namespace
