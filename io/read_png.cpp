// PNG, through libpng.
//
// libpng reports a fault by a long jump back to the setjmp of the function
// that made the call. The two reading steps below hold no object with a
// destructor of their own and change no local that is read after the jump,
// so the jump skips nothing; everything that owns memory lives in the
// caller. The samples are taken as stored: gamma and colour-profile chunks
// are not applied, so that a grey file reads back the values written into it.

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <new>
#include <string>

#include "io/input_error.h"
#include "io/image_file.h"
#include "io/image_readers.h"

namespace io {
namespace {

// The ancillary chunks the reader has no use for. libpng is told to skip
// them unread, so that no declared length, however large, costs memory: the
// text, profile and metadata chunks are what a hostile file would inflate.
// tRNS stays: it says whether there is an alpha channel to report dropped.
constexpr png_byte skipped_chunks[] = "bKGD\0cHRM\0eXIf\0gAMA\0hIST\0iCCP\0iTXt\0oFFs\0pCAL\0pHYs\0"
                                      "sBIT\0sCAL\0sPLT\0sRGB\0tEXt\0tIME\0zTXt";
constexpr int skipped_chunk_count = static_cast<int>(sizeof skipped_chunks / 5);

struct png_session {
    png_structp png = nullptr;
    png_infop info = nullptr;
    char message[200] = "";

    png_session() {
        png = png_create_read_struct(PNG_LIBPNG_VER_STRING, this, on_error, on_warning);
        if (png) info = png_create_info_struct(png);
    }
    ~png_session() {
        if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    }
    png_session(const png_session&) = delete;
    png_session& operator=(const png_session&) = delete;

    static void on_error(png_structp png, png_const_charp text) {
        auto* self = static_cast<png_session*>(png_get_error_ptr(png));
        std::snprintf(self->message, sizeof self->message, "%s", text);
        png_longjmp(png, 1);
    }
    // libpng would print its warnings on the standard error stream, where
    // every line of ours carries the tool's prefix; a warning is no fault.
    static void on_warning(png_structp, png_const_charp) {}
};

// libpng's input: the byte source, from the signature on. A short read is
// the end of a truncated file.
void read_bytes(png_structp png, png_bytep out, png_size_t count) {
    auto* in = static_cast<byte_source*>(png_get_io_ptr(png));
    if (in->read(out, count) != count) png_error(png, "unexpected end of file");
}

struct png_header {
    png_uint_32 width = 0, height = 0;
    int bit_depth = 0, colour_type = 0, interlace = 0;
};

bool png_read_header(png_session& s, byte_source& in, png_header& h) {
    if (setjmp(png_jmpbuf(s.png))) return false;
    png_set_read_fn(s.png, &in, read_bytes);
    // Our own pixel limit speaks for the size, not libpng's default one.
    png_set_user_limits(s.png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    png_set_keep_unknown_chunks(s.png, PNG_HANDLE_CHUNK_NEVER, skipped_chunks, skipped_chunk_count);
    png_read_info(s.png, s.info);
    h.width = png_get_image_width(s.png, s.info);
    h.height = png_get_image_height(s.png, s.info);
    h.bit_depth = png_get_bit_depth(s.png, s.info);
    h.colour_type = png_get_color_type(s.png, s.info);
    h.interlace = png_get_interlace_type(s.png, s.info);
    return true;
}

// The layout of the rows libpng hands out once palettes and low bit depths
// are expanded to 8-bit samples (16-bit ones stay).
struct png_rows {
    int channels = 0;
    std::size_t bytes = 0;  // of one full row
};

bool png_expand(png_session& s, png_rows& r) {
    if (setjmp(png_jmpbuf(s.png))) return false;
    png_set_expand(s.png);
    png_read_update_info(s.png, s.info);  // allocates libpng's own two rows
    r.channels = png_get_channels(s.png, s.info);
    r.bytes = png_get_rowbytes(s.png, s.info);
    return true;
}

// One row of the file's samples made grey, pixel `i` of it put at
// out[first + i * step]: a whole row, or one pass's pixels of a row of an
// interlaced file.
void put_grey(const std::uint8_t* row, std::size_t count, int channels, bool deep, std::uint8_t* out,
              std::size_t first, std::size_t step) {
    const auto n = static_cast<std::size_t>(channels);
    std::uint8_t pixel[4];
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* p = row + i * n * (deep ? 2 : 1);
        // 16-bit samples, the most significant byte first.
        if (deep)
            for (std::size_t c = 0; c < n; ++c) pixel[c] = scale16(p[2 * c] << 8 | p[2 * c + 1]);
        out[first + i * step] = grey_of(deep ? pixel : p, channels);
    }
}

// Reads every row, every pass of an interlaced file, through one row buffer,
// turning each grey into `grey` as it arrives; then the file's end. `grey`
// grows as rows arrive: pass 1 of an interlaced file already reaches the
// last rows, but only holds one row in eight.
bool png_read_pixels(png_session& s, const png_header& h, const png_rows& r, std::vector<std::uint8_t>& row,
                     std::vector<std::uint8_t>& grey) {
    if (setjmp(png_jmpbuf(s.png))) return false;
    const bool deep = h.bit_depth == 16;
    const std::size_t width = h.width, full = width * h.height;
    row.resize(r.bytes);
    if (h.interlace == PNG_INTERLACE_NONE) {
        for (png_uint_32 y = 0; y < h.height; ++y) {
            png_read_row(s.png, row.data(), nullptr);
            grow(grey, (y + 1) * width, full);
            put_grey(row.data(), width, r.channels, deep, grey.data(), y * width, 1);
        }
    } else {
        // Without libpng's interlace handling, each pass comes as the rows
        // of its own smaller image; empty passes are not in the file.
        for (int pass = 0; pass < PNG_INTERLACE_ADAM7_PASSES; ++pass) {
            const png_uint_32 columns = PNG_PASS_COLS(h.width, pass), rows = PNG_PASS_ROWS(h.height, pass);
            if (columns == 0 || rows == 0) continue;
            for (png_uint_32 pr = 0; pr < rows; ++pr) {
                png_read_row(s.png, row.data(), nullptr);
                const std::size_t y = PNG_ROW_FROM_PASS_ROW(pr, pass);
                if (grey.size() < (y + 1) * width) grow(grey, (y + 1) * width, full);
                put_grey(row.data(), columns, r.channels, deep, grey.data(),
                         y * width + PNG_PASS_START_COL(pass), PNG_PASS_COL_OFFSET(pass));
            }
        }
    }
    png_read_end(s.png, nullptr);
    return true;
}

// A row of the image takes at least its share of the compressed data, which
// deflate expands at most deflate_max_ratio times: a file that holds too
// little for the header's width and height is refused before libpng sizes
// its row buffers from them. libpng stands at the first image data chunk.
void check_data(const std::string& path, byte_source& in, const png_header& h) {
    const int samples = h.colour_type == PNG_COLOR_TYPE_GRAY || h.colour_type == PNG_COLOR_TYPE_PALETTE ? 1
                        : h.colour_type == PNG_COLOR_TYPE_GRAY_ALPHA                                 ? 2
                        : h.colour_type == PNG_COLOR_TYPE_RGB                                        ? 3
                                                                                                     : 4;
    const std::uint64_t bits = std::uint64_t{h.width} * h.height * static_cast<std::uint64_t>(samples * h.bit_depth);
    const std::uint64_t needed = bits / 8 / deflate_max_ratio;
    if (!in.holds(static_cast<std::size_t>(needed)))
        throw input_error(path, "truncated or damaged PNG: too little data for " + std::to_string(h.width) + " x " +
                                    std::to_string(h.height) + " pixels (at least " + std::to_string(needed) +
                                    " bytes needed)");
}

}  // namespace

samples read_png(byte_source& in, const std::string& path, std::int64_t max_pixels,
                 std::vector<std::string>& notes) {
    png_session session;
    if (!session.png || !session.info) throw std::bad_alloc();
    png_header h;
    if (!png_read_header(session, in, h)) throw input_error(path, std::string("damaged PNG: ") + session.message);
    check_size(path, h.width, h.height, max_pixels);
    check_data(path, in, h);

    samples s;
    s.width = static_cast<int>(h.width);
    s.height = static_cast<int>(h.height);
    png_rows rows;
    if (!png_expand(session, rows)) throw input_error(path, std::string("damaged PNG: ") + session.message);
    if (rows.channels < 1 || rows.channels > 4) throw input_error(path, "unsupported PNG sample layout");
    s.channels = rows.channels;
    std::vector<std::uint8_t> row;
    if (!png_read_pixels(session, h, rows, row, s.data))
        throw input_error(path, std::string("truncated or damaged PNG: ") + session.message);
    if (h.bit_depth == 16) notes.push_back(note_16_bit(path));
    return s;
}

}  // namespace io
