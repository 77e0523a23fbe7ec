// Reading and writing the command line's image files: every fault of a file
// is an input_error naming it, found before a pixel buffer is allocated
// where the header already tells.

#include <gtest/gtest.h>
#include <png.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <csignal>
#include <thread>

#include <optional>
#include <string>
#include <vector>

#include "cli/errors.h"
#include "cli/image_file.h"
#include "fifo_writer.h"
#include "scratch_dir.h"

namespace {

using namespace std::string_literals;
using cli::grey_image;

// The pixel limit for the cases not about the limit itself. The huge_header cases claim 100000 x
// 100000 = 10^10 pixels, a hundred times more.
constexpr std::int64_t limit = 100'000'000;

// One file's bytes and what reading them must give. With `error` set only the refusal is checked;
// otherwise size, pixels and notes are, and a null `note` means that no note may appear.
// `second_note` is looked at only when `note` is set.
struct read_case {
    const char* name;
    std::string bytes;
    int width = 0, height = 0;
    std::vector<std::uint8_t> pixels;  // expected; unused when `error` is set
    const char* error = nullptr;       // part of the reason when the file is refused
    const char* note = nullptr;        // part of the one expected note
    const char* second_note = nullptr; // part of a second one
};

// GoogleTest prints a failing parameter through this operator; it must stay in the namespace of
// read_case to be found.
std::ostream& operator<<(std::ostream& os, const read_case& c) { return os << c.name; }

// Both TEST_P bodies run for the Netpbm and the Png cases alike, so a new case is read from a
// plain file and from a pipe.
class ReadImage : public testing::TestWithParam<read_case> {};

// Shared by the file and the pipe test. It calls read_image exactly once on either branch, which
// matters for a pipe, whose bytes can be read only once.
void expect_read(const read_case& c, const std::string& path) {
    std::vector<std::string> notes;
    if (c.error) {
        try {
            cli::read_image(path, limit, notes);
            // Reached only if nothing was thrown. FAIL returns from this function, not from the
            // test that called it.
            FAIL() << "accepted";
        } catch (const cli::input_error& e) {
            EXPECT_EQ(e.file(), path);
            EXPECT_NE(e.reason().find(c.error), std::string::npos) << e.reason();
        }
        return;
    }
    const grey_image im = cli::read_image(path, limit, notes);
    EXPECT_EQ(im.width, c.width);
    EXPECT_EQ(im.height, c.height);
    EXPECT_EQ(im.pixels, c.pixels);
    if (c.note) {
        // The exact count is asserted first because notes[0] and notes[1] are indexed below.
        ASSERT_EQ(notes.size(), c.second_note ? 2u : 1u);
        EXPECT_NE(notes[0].find(c.note), std::string::npos) << notes[0];
        if (c.second_note) {
            EXPECT_NE(notes[1].find(c.second_note), std::string::npos) << notes[1];
        }
        // rfind from position 0 can match only at the start, so this is a prefix test.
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
    // The pipe must exist before the writer starts, as the writer's open does not create it.
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    // The writer's open blocks in its own thread until read_image opens the other end. Declared
    // after `dir`, the writer is destroyed first, so its thread is joined before the folder is
    // removed.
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
        read_case{"sixteen_bit", "P5 2 2 65535\n01234567", 0, 0, {}, "16-bit"},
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
    // Goes through the tool's own encoder, with `format` one of the PNG_FORMAT_ values of libpng's
    // simplified interface; layouts beyond that come from png_written.
    return cli_test::bytes_text(cli::encode_png_as(width, height, format, pixels));
}

// `n` must not exceed the size: the subtraction would wrap around and substr would return the
// whole text.
std::string without_last(const std::string& bytes, std::size_t n) { return bytes.substr(0, bytes.size() - n); }

// The header chunk of a PNG, with a width and height of our choosing and
// its check sum made right, so that only the size is wrong with the file.
std::string with_size(std::string png, std::uint32_t width, std::uint32_t height) {
    // PNG stores its integers with the high byte first: 100000 is 0x000186a0, written as 00 01 86
    // a0.
    auto put = [&png](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) png[at + i] = static_cast<char>((v >> (24 - 8 * i)) & 0xff);
    };
    put(16, width);  // 8 signature bytes, 4 length, 4 "IHDR", then the data
    put(20, height);
    // The check sum covers the 4 type bytes and the 13 data bytes, 17 from offset 12, and is
    // stored right behind them at 12 + 17 = 29. It has to be computed after both sizes are in
    // place.
    const auto* chunk = reinterpret_cast<const Bytef*>(png.data() + 12);
    put(29, static_cast<std::uint32_t>(crc32(crc32(0, nullptr, 0), chunk, 17)));
    return png;
}

// Six values, used as a 3 x 2 grey image.
const std::vector<std::uint8_t> pattern = {0, 10, 20, 30, 40, 250};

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

// libpng's write callback: the pointer it gets back is the string that png_written handed to
// png_set_write_fn.
void append_bytes(png_structp png, png_bytep data, png_size_t n) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), n);
}

// Needs width * height samples, one byte each whatever the bit depth. They are taken by value
// because libpng wants rows it could write to. Any libpng error gives an empty string.
std::string png_written(int width, int height, const png_layout& l, std::vector<std::uint8_t> samples) {
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    std::vector<png_bytep> rows;
    // The rows are filled before setjmp, so a jump back from a libpng error finds the vector
    // unchanged.
    for (int y = 0; y < height; ++y) rows.push_back(samples.data() + static_cast<std::size_t>(y) * width);
    // With no error handlers given, libpng reports an error by jumping back here with a nonzero
    // value, which leads into the else branch.
    if (info && !setjmp(png_jmpbuf(png))) {
        png_set_write_fn(png, &out, append_bytes, nullptr);
        png_set_IHDR(png, info, width, height, l.bit_depth, l.colour_type,
                     l.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        // The palette goes in before the transparency, whose entries refer to it, and both before
        // png_write_info, which writes them out.
        if (!l.palette.empty()) png_set_PLTE(png, info, l.palette.data(), static_cast<int>(l.palette.size()));
        if (!l.alphas.empty()) png_set_tRNS(png, info, l.alphas.data(), static_cast<int>(l.alphas.size()), nullptr);
        png_write_info(png, info);
        // Makes libpng take one byte per pixel and pack it: ten 1-bit samples become a row of 2
        // bytes. Without it the rows would be read as already packed.
        if (l.bit_depth < 8) png_set_packing(png);
        png_write_image(png, rows.data());  // every pass of an interlaced file
        png_write_end(png, nullptr);
    } else {
        // Drops what was written before the error, so that half a PNG is not mistaken for a
        // fixture.
        out.clear();
    }
    // Reached on both paths, after success as well as after an error.
    png_destroy_write_struct(&png, &info);
    return out;
}

png_layout grey_bits(int bit_depth, bool interlaced = false) {
    return {bit_depth, PNG_COLOR_TYPE_GRAY, interlaced, {}, {}};
}

// `on` at every third pixel, 0 elsewhere.
std::vector<std::uint8_t> every_third(std::size_t n, std::uint8_t on) {
    // The vector starts out zeroed. For 27 values in rows of 9 the set pixels are columns 0, 3 and
    // 6 of each row.
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; i += 3) v[i] = on;
    return v;
}

// Entry 1 is red: luma 76; the others are grey.
const std::vector<png_color> four_colours = {{0, 0, 0}, {255, 0, 0}, {9, 9, 9}, {255, 255, 255}};

// Two bits per pixel are just enough for the indexes 0 to 3 of the four colours. `alphas` may be
// shorter than the palette; PNG takes the entries beyond it as opaque.
png_layout palette(std::vector<png_byte> alphas = {}) {
    return {2, PNG_COLOR_TYPE_PALETTE, false, four_colours, std::move(alphas)};
}

std::vector<std::uint8_t> ramp(std::size_t n, unsigned step) {
    std::vector<std::uint8_t> v(n);
    // The cast would wrap above 255; ramp(81, 3) ends at 240, so its values all differ and a pixel
    // put in the wrong place by deinterlacing shows.
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i * step);
    return v;
}

// Low bit depths must be stretched to 0..255: 2-bit steps are 255 / 3 = 85, 4-bit steps 255 / 15 =
// 17, so 7 gives 119. In palette_trns red is fully transparent yet still reads as 76, since alpha
// is dropped, not blended. truncated_header ends behind the width; truncated_data loses the
// 12-byte end chunk and 8 bytes before it. bad_checksum changes a width byte and leaves the check
// sum as it was.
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
        read_case{"sixteen_bit", png_bytes(1, 1, PNG_FORMAT_LINEAR_Y, {0, 0}), 0, 0, {}, "16-bit"},
        read_case{"huge_header", with_size(png_bytes(1, 1, PNG_FORMAT_GRAY, {0}), 100000, 100000), 0, 0, {},
                  "exceeds the limit"},
        read_case{"zero_width", with_size(png_bytes(1, 1, PNG_FORMAT_GRAY, {0}), 0, 1), 0, 0, {}, "PNG"},
        read_case{"bad_checksum", png_bytes(1, 1, PNG_FORMAT_GRAY, {0}).replace(17, 1, "\x07"), 0, 0, {}, "PNG"}),
    [](const auto& info) { return std::string(info.param.name); });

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
        // 33 bytes are the signature (8) and the whole header chunk (4 + 4 + 13 + 4). This also
        // stops at the empty string of a failed png_written before it is indexed.
        ASSERT_GT(c.png.size(), 33u);
        // The header's data starts at 16 with 8 bytes of width and height, so bit depth is at 24
        // and colour type at 25; compression and filter follow, then interlace at 28.
        EXPECT_EQ(c.png[24], c.bit_depth);
        EXPECT_EQ(c.png[25], c.colour_type);
        EXPECT_EQ(c.png[28], c.interlace);
    }
    // Transparency has a chunk of its own, which the header bytes do not reveal.
    EXPECT_NE(png_written(5, 1, palette({255, 0}), std::vector<std::uint8_t>(5)).find("tRNS"), std::string::npos);
}

TEST(ReadImageFile, MissingFileAndFolderAreNamed) {
    cli_test::scratch_dir dir;
    std::vector<std::string> notes;
    // A folder is refused with the same exception as a missing file, not read as an empty one.
    for (const std::string& path : {dir.file("absent.pgm"), dir.path()}) {
        try {
            cli::read_image(path, limit, notes);
            FAIL() << path << " accepted";
        } catch (const cli::input_error& e) {
            EXPECT_EQ(e.file(), path);
            EXPECT_FALSE(e.reason().empty());
        }
    }
}

TEST(ReadImageFile, PixelLimitIsInclusive) {
    cli_test::scratch_dir dir;
    const std::string path = dir.write("in.pgm", "P5 3 2 255\n012345");
    std::vector<std::string> notes;
    // The image has 3 * 2 = 6 pixels: a limit of 6 accepts it and 5 refuses it.
    EXPECT_EQ(cli::read_image(path, 6, notes).pixels.size(), 6u);
    EXPECT_THROW(cli::read_image(path, 5, notes), cli::input_error);
}

TEST(WriteImage, PgmAndPngReadBackTheSamePixels) {
    const grey_image im{3, 2, pattern};
    // The raster is `pattern` in hex, from 0x00 to 0xfa = 250. The s suffix keeps the leading zero
    // byte, at which a plain C string would end.
    EXPECT_EQ(cli_test::bytes_text(cli::encode_pgm(im)), "P5\n3 2\n255\n"s + "\x00\x0a\x14\x1e\x28\xfa"s);
    cli_test::scratch_dir dir;
    for (const auto format : {cli::image_format::pgm, cli::image_format::png}) {
        // Both formats use the same name without an extension, so reading back has to tell the
        // kind from the bytes.
        const std::string path = dir.write("out", cli_test::bytes_text(cli::encode(im, format)));
        std::vector<std::string> notes;
        const grey_image back = cli::read_image(path, limit, notes);
        EXPECT_EQ(back.width, 3);
        EXPECT_EQ(back.height, 2);
        EXPECT_EQ(back.pixels, pattern);
        EXPECT_TRUE(notes.empty());
    }
}

TEST(WriteImage, OverlayPngIsColour) {
    cli_test::scratch_dir dir;
    const std::string path =
        dir.write("o.png", cli_test::bytes_text(cli::encode_png_rgb(2, 1, {255, 0, 0, 9, 9, 9})));
    std::vector<std::string> notes;
    // Red becomes luma 76 and the grey pixel stays 9. A grey file could hold these same pixels, so
    // the one note, that of a converted colour image, is what shows that the file has colour.
    EXPECT_EQ(cli::read_image(path, limit, notes).pixels, (std::vector<std::uint8_t>{76, 9}));
    EXPECT_EQ(notes.size(), 1u);
}

struct extension_case {
    const char* path;
    std::optional<cli::image_format> format;
};

TEST(FormatFromExtension, ByTheLastDotOfTheFileName) {
    // Case does not matter, only the last dot counts, and neither a dot in a folder's name nor a
    // bare "pgm" makes an extension. An unknown one gives no value rather than an error.
    const extension_case cases[] = {{"a.pgm", cli::image_format::pgm},
                                    {"dir/A.PNG", cli::image_format::png},
                                    {"a.png.pgm", cli::image_format::pgm},
                                    {"a.jpg", std::nullopt},
                                    {"x.png/out", std::nullopt},
                                    {"pgm", std::nullopt}};
    for (const auto& c : cases) EXPECT_EQ(cli::format_from_extension(c.path), c.format) << c.path;
}

}  // namespace
