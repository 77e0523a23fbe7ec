// JPEG, through libjpeg (libjpeg-turbo).
//
// libjpeg reports a fault through its error manager, which must not return:
// ours jumps back to the setjmp of the reading step that made the call. As
// with libpng, the steps hold no object with a destructor and read no local
// changed before the jump; the session and the samples live in the caller.
//
// The reader is strict where libjpeg is lenient: a file that ends early or
// holds corrupt data is only warned about by the library, which then fills
// the rest of the image with grey. Here every warning is a fault, so that
// a damaged file is refused rather than half read.

#include <stdio.h>  // jpeglib.h needs FILE and size_t first

#include <jerror.h>
#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "io/input_error.h"
#include "io/image_file.h"
#include "io/image_readers.h"

namespace io {
namespace {

// A progressive file may hold any number of scans, each one a pass over the
// whole image: a few hundred bytes of empty scans would cost minutes. Real
// files have about ten. The scans allowed fall as the pixels grow, so that
// the passes over all of them together stay within a fixed budget, never
// below a floor that every real file stays under.
constexpr int max_scans = 500;
constexpr int min_scans = 32;
constexpr std::int64_t scan_pixel_budget = std::int64_t{1} << 26;

// Every block of every component takes at least one bit of Huffman code
// (its DC difference) in some scan. Arithmetic coding has no such floor (a
// blank image may take a few bytes in all), but the same bit is asked of it:
// only a nearly blank arithmetic-coded file, a rare make, is refused for it.
constexpr std::int64_t blocks_per_byte = 8;

// How much compressed data a stream may hold, so that one from a pipe that
// never ends (fill bytes, skipped markers) stops: before the frame header,
// room for metadata; after it, more than any coding of the image needs.
constexpr std::int64_t max_header_bytes = 64 << 20;
constexpr std::int64_t max_bytes_per_sample = 64;

constexpr std::size_t input_chunk = 1 << 16;

struct jpeg_session {
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    jpeg_source_mgr source{};
    jpeg_progress_mgr progress{};
    std::jmp_buf jump{};
    char message[JMSG_LENGTH_MAX] = "";
    byte_source* in = nullptr;
    std::int64_t bytes_read = 0, byte_limit = max_header_bytes;
    int scans_allowed = max_scans;
    JOCTET buffer[input_chunk];

    explicit jpeg_session(byte_source& input) : in(&input) {
        info.err = jpeg_std_error(&errors);
        errors.error_exit = on_error;
        errors.emit_message = on_message;
        info.client_data = this;
    }
    ~jpeg_session() { jpeg_destroy_decompress(&info); }
    jpeg_session(const jpeg_session&) = delete;
    jpeg_session& operator=(const jpeg_session&) = delete;

    static jpeg_session& of(j_common_ptr c) { return *static_cast<jpeg_session*>(c->client_data); }

    [[noreturn]] static void fail(j_common_ptr c, const char* text) {
        jpeg_session& self = of(c);
        std::snprintf(self.message, sizeof self.message, "%s", text);
        std::longjmp(self.jump, 1);
    }
    [[noreturn]] static void on_error(j_common_ptr c) {
        char text[JMSG_LENGTH_MAX];
        c->err->format_message(c, text);
        fail(c, text);
    }
    // Level -1 is a warning; the others are trace messages. Only the
    // warnings about metadata the reader does not use leave the pixels
    // whole; every other one says they are not what the file meant.
    static void on_message(j_common_ptr c, int level) {
        if (level >= 0) return;
        const int code = c->err->msg_code;
        if (code == JWRN_ADOBE_XFORM || code == JWRN_JFIF_MAJOR || code == JWRN_BOGUS_ICC) return;
        on_error(c);
    }

    static void init_source(j_decompress_ptr) {}
    static boolean fill_input_buffer(j_decompress_ptr d) {
        jpeg_session& self = of(reinterpret_cast<j_common_ptr>(d));
        const std::size_t got = self.in->read(self.buffer, input_chunk);
        if (got == 0) ERREXIT(d, JERR_INPUT_EOF);
        self.bytes_read += static_cast<std::int64_t>(got);
        if (self.bytes_read > self.byte_limit)
            fail(reinterpret_cast<j_common_ptr>(d), "more data than the image can hold");
        d->src->next_input_byte = self.buffer;
        d->src->bytes_in_buffer = got;
        return TRUE;
    }
    static void skip_input_data(j_decompress_ptr d, long count) {
        while (count > 0) {
            if (d->src->bytes_in_buffer == 0) fill_input_buffer(d);
            const std::size_t step = std::min(static_cast<std::size_t>(count), d->src->bytes_in_buffer);
            d->src->next_input_byte += step;
            d->src->bytes_in_buffer -= step;
            count -= static_cast<long>(step);
        }
    }
    static void term_source(j_decompress_ptr) {}

    static void on_progress(j_common_ptr c) {
        const auto* d = reinterpret_cast<j_decompress_ptr>(c);
        const int allowed = of(c).scans_allowed;
        if (d->progressive_mode && d->input_scan_number > allowed) {
            char text[JMSG_LENGTH_MAX];  // no object with a destructor: fail jumps
            std::snprintf(text, sizeof text, "too many progressive scans for %u x %u pixels (at most %d)",
                          static_cast<unsigned>(d->image_width), static_cast<unsigned>(d->image_height), allowed);
            fail(c, text);
        }
    }
};

struct jpeg_header {
    JDIMENSION width = 0, height = 0;
    J_COLOR_SPACE colour_space = JCS_UNKNOWN;
};

bool jpeg_read_header_step(jpeg_session& s, jpeg_header& h) {
    if (setjmp(s.jump)) return false;
    jpeg_create_decompress(&s.info);
    s.source.init_source = jpeg_session::init_source;
    s.source.fill_input_buffer = jpeg_session::fill_input_buffer;
    s.source.skip_input_data = jpeg_session::skip_input_data;
    s.source.resync_to_restart = jpeg_resync_to_restart;
    s.source.term_source = jpeg_session::term_source;
    s.info.src = &s.source;
    s.progress.progress_monitor = jpeg_session::on_progress;
    s.info.progress = &s.progress;
    jpeg_read_header(&s.info, TRUE);
    h.width = s.info.image_width;
    h.height = s.info.image_height;
    h.colour_space = s.info.jpeg_color_space;
    return true;
}

// Decodes to grey or RGB samples a row at a time, each row turned grey into
// `out` as it arrives.
bool jpeg_read_pixels_step(jpeg_session& s, samples& out, std::vector<std::uint8_t>& row) {
    if (setjmp(s.jump)) return false;
    s.info.out_color_space = out.channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
    s.byte_limit = s.bytes_read + max_header_bytes +
                   max_bytes_per_sample * out.width * static_cast<std::int64_t>(out.height) * out.channels;
    jpeg_start_decompress(&s.info);
    if (s.info.output_components != out.channels)
        jpeg_session::fail(reinterpret_cast<j_common_ptr>(&s.info), "unexpected sample layout");
    const std::size_t width = static_cast<std::size_t>(out.width);
    const std::size_t full = width * static_cast<std::size_t>(out.height);
    row.resize(width * static_cast<std::size_t>(out.channels));
    while (s.info.output_scanline < s.info.output_height) {
        const std::size_t y = s.info.output_scanline;
        grow(out.data, (y + 1) * width, full);
        // A grey row is decoded in place.
        JSAMPROW rows[1] = {out.channels == 1 ? out.data.data() + y * width : row.data()};
        if (jpeg_read_scanlines(&s.info, rows, 1) != 1) continue;
        if (out.channels != 1) grey_row(row.data(), width, out.channels, out.data.data() + y * width);
    }
    jpeg_finish_decompress(&s.info);
    return true;
}

// The blocks of every component, each of which the data codes in at least a
// bit: a file that holds fewer bytes than that after its header is refused
// before libjpeg sizes its buffers (a progressive file's, for every block of
// the image) from the header.
void check_data(const std::string& path, jpeg_session& s) {
    std::int64_t blocks = 0;
    for (int c = 0; c < s.info.num_components; ++c)
        blocks += static_cast<std::int64_t>(s.info.comp_info[c].width_in_blocks) * s.info.comp_info[c].height_in_blocks;
    const auto needed = static_cast<std::size_t>(blocks / blocks_per_byte);
    const std::size_t buffered = s.info.src->bytes_in_buffer;
    if (needed > buffered && !s.in->holds(needed - buffered))
        throw input_error(path, "truncated or damaged JPEG: too little data for " +
                                    std::to_string(s.info.image_width) + " x " + std::to_string(s.info.image_height) +
                                    " pixels (at least " + std::to_string(needed) + " bytes needed)");
}

}  // namespace

samples read_jpeg(byte_source& in, const std::string& path, std::int64_t max_pixels,
                  std::vector<std::string>&) {
    // The session holds the input buffer: kept off the stack.
    auto session = std::make_unique<jpeg_session>(in);
    jpeg_header h;
    if (!jpeg_read_header_step(*session, h)) throw input_error(path, std::string("damaged JPEG: ") + session->message);
    check_size(path, h.width, h.height, max_pixels);

    samples s;
    s.width = static_cast<int>(h.width);
    s.height = static_cast<int>(h.height);
    switch (h.colour_space) {
    case JCS_GRAYSCALE: s.channels = 1; break;
    case JCS_YCbCr:
    case JCS_RGB: s.channels = 3; break;
    default: throw input_error(path, "CMYK and other four-channel JPEG images are not supported");
    }
    check_data(path, *session);
    const std::int64_t pixels = s.width * static_cast<std::int64_t>(s.height);
    session->scans_allowed = static_cast<int>(std::clamp<std::int64_t>(scan_pixel_budget / pixels, min_scans, max_scans));
    std::vector<std::uint8_t> row;
    if (!jpeg_read_pixels_step(*session, s, row))
        throw input_error(path, std::string("truncated or damaged JPEG: ") + session->message);
    return s;
}

}  // namespace io
