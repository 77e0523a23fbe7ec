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

#include "io/errors.h"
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

// Expands palettes and low bit depths to 8-bit samples (16-bit ones stay),
// reads every row (every pass of an interlaced file) into `rows`, then the
// file's end. `rows` grows as rows arrive: pass 1 of an interlaced file
// already reaches the last rows, but only holds one row in eight.
bool png_read_pixels(png_session& s, const png_header& h, std::vector<std::uint8_t>& rows,
                     std::vector<std::uint8_t>& skipped_row, int& channels) {
    if (setjmp(png_jmpbuf(s.png))) return false;
    png_set_expand(s.png);
    const int passes = png_set_interlace_handling(s.png);
    png_read_update_info(s.png, s.info);
    channels = png_get_channels(s.png, s.info);
    const std::size_t stride = png_get_rowbytes(s.png, s.info);
    const std::size_t full = stride * h.height;
    skipped_row.resize(stride);
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 row = 0; row < h.height; ++row) {
            const bool in_pass = h.interlace == PNG_INTERLACE_NONE || PNG_ROW_IN_INTERLACE_PASS(row, pass);
            if (in_pass && rows.size() < (row + 1) * stride) grow(rows, (row + 1) * stride, full);
            // libpng leaves the row alone outside its pass.
            png_read_row(s.png, in_pass ? rows.data() + row * stride : skipped_row.data(), nullptr);
        }
    png_read_end(s.png, nullptr);
    return true;
}

}  // namespace

samples read_png(byte_source& in, const std::string& path, std::int64_t max_pixels,
                 std::vector<std::string>& notes) {
    png_session session;
    if (!session.png || !session.info) throw std::bad_alloc();
    png_header h;
    if (!png_read_header(session, in, h)) throw input_error(path, std::string("damaged PNG: ") + session.message);
    check_size(path, h.width, h.height, max_pixels);

    samples s;
    s.width = static_cast<int>(h.width);
    s.height = static_cast<int>(h.height);
    std::vector<std::uint8_t> rows, skipped_row;
    if (!png_read_pixels(session, h, rows, skipped_row, s.channels))
        throw input_error(path, std::string("truncated or damaged PNG: ") + session.message);
    if (s.channels < 1 || s.channels > 4) throw input_error(path, "unsupported PNG sample layout");
    if (h.bit_depth <= 8) {
        s.data = std::move(rows);
        return s;
    }
    // 16-bit samples, the most significant byte first.
    s.data.resize(rows.size() / 2);
    for (std::size_t i = 0; i < s.data.size(); ++i) s.data[i] = scale16(rows[2 * i] << 8 | rows[2 * i + 1]);
    notes.push_back(note_16_bit(path));
    return s;
}

}  // namespace io
