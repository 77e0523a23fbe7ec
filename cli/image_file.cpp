#include "cli/image_file.h"

#include <png.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <stdexcept>

#include "cli/errors.h"

namespace cli {
namespace {

using file_ptr = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// The samples of an image as the file holds them, before grey conversion.
struct samples {
    int width = 0, height = 0, channels = 1;  // 1 grey, 2 grey+alpha, 3 RGB, 4 RGBA
    std::vector<std::uint8_t> data;
};

constexpr int png_signature_size = 8;

bool has_colour(int channels) { return channels >= 3; }
bool has_alpha(int channels) { return channels == 2 || channels == 4; }

// Refuses an empty image or one above the pixel limit, from the header's
// numbers alone, before any pixel buffer exists.
void check_size(const std::string& path, std::int64_t width, std::int64_t height,
                std::int64_t max_pixels) {
    const std::string size = std::to_string(width) + " x " + std::to_string(height);
    if (width <= 0 || height <= 0) throw input_error(path, "image has no pixels (" + size + ")");
    if (width > max_pixels || height > max_pixels || width * height > max_pixels)
        throw input_error(path, "image of " + size + " pixels exceeds the limit of " +
                                    std::to_string(max_pixels) + " pixels (--max-pixels)");
}

grey_image to_grey(const std::string& path, samples s, std::vector<std::string>& notes) {
    grey_image out{s.width, s.height, {}};
    if (s.channels == 1) {
        out.pixels = std::move(s.data);
        return out;
    }
    if (has_colour(s.channels))
        notes.push_back(path + ": colour image converted to grey (Rec. 601 luma)");
    if (has_alpha(s.channels)) notes.push_back(path + ": alpha channel dropped");
    const std::size_t n = static_cast<std::size_t>(s.width) * static_cast<std::size_t>(s.height);
    out.pixels.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t* p = &s.data[i * static_cast<std::size_t>(s.channels)];
        out.pixels[i] = has_colour(s.channels) ? luma(p[0], p[1], p[2]) : p[0];
    }
    return out;
}

// The bytes of a file after its first few, which were read ahead to tell
// its kind. The file may be a pipe, which cannot be wound back: those bytes
// are handed out again from here before the stream's own.
class byte_source {
public:
    byte_source(std::FILE* f, const unsigned char* ahead, std::size_t n)
        : f_(f), ahead_(std::make_reverse_iterator(ahead + n), std::make_reverse_iterator(ahead)) {}

    int get() {
        if (ahead_.empty()) return std::getc(f_);
        const int c = ahead_.back();
        ahead_.pop_back();
        return c;
    }
    // Puts one character back in front of the next one.
    void unget(int c) {
        if (c != EOF) ahead_.push_back(static_cast<unsigned char>(c));
    }

    std::size_t read(std::uint8_t* out, std::size_t count) {
        std::size_t done = 0;
        for (; done < count && !ahead_.empty(); ++done) out[done] = static_cast<std::uint8_t>(get());
        return done + std::fread(out + done, 1, count - done, f_);
    }

    // Bytes left before the end of a regular file; -1 when the stream has no
    // known end (a pipe, a terminal).
    std::int64_t bytes_left() const {
        struct stat st {};
        if (fstat(fileno(f_), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
        const long pos = std::ftell(f_);
        if (pos < 0) return -1;
        return std::max<std::int64_t>(0, static_cast<std::int64_t>(st.st_size) - pos) +
               static_cast<std::int64_t>(ahead_.size());
    }

private:
    std::FILE* f_;
    std::vector<unsigned char> ahead_;  // in reverse: the next byte is the last
};

// ---- Netpbm (P2, P3, P5, P6) ------------------------------------------

// Reads the header and samples of a Netpbm grey or colour map. Header
// numbers are decimal, at most nine digits, separated by white space and
// '#' comments that run to the end of the line.
class pnm_reader {
public:
    pnm_reader(byte_source& in, const std::string& path) : in_(in), path_(path) {}

    samples read(char kind, std::int64_t max_pixels, std::vector<std::string>& notes) {
        const bool plain = kind == '2' || kind == '3';
        samples s;
        s.channels = (kind == '3' || kind == '6') ? 3 : 1;
        const unsigned width = header_number("width");
        const unsigned height = header_number("height");
        check_size(path_, width, height, max_pixels);
        int after_maxval = EOF;
        const unsigned maxval = header_number("maxval", &after_maxval);
        if (maxval == 0 || maxval > 65535) throw input_error(path_, "invalid maxval " + std::to_string(maxval));
        if (maxval > 255)
            throw input_error(path_, "16-bit samples (maxval " + std::to_string(maxval) +
                                         ") are not supported; convert the image to 8 bits");
        if (!plain && after_maxval != EOF && !std::isspace(after_maxval))
            throw input_error(path_, "bad PNM header: expected one white-space character after maxval");
        s.width = static_cast<int>(width);
        s.height = static_cast<int>(height);
        const std::size_t count = static_cast<std::size_t>(width) * height * static_cast<std::size_t>(s.channels);
        if (plain)
            read_plain(s, count, maxval);
        else
            read_raw(s, count, maxval);
        if (maxval < 255) {
            for (auto& v : s.data) v = rescale(v, maxval);
            notes.push_back(path_ + ": samples rescaled from 0.." + std::to_string(maxval) + " to 0..255");
        }
        return s;
    }

private:
    // The first character of the next token; white space and comments skipped.
    int next_token_char() {
        for (;;) {
            int c = in_.get();
            if (c == '#')
                while (c != '\n' && c != '\r' && c != EOF) c = in_.get();
            if (c == EOF || !std::isspace(c)) return c;
        }
    }

    // A decimal number; `terminator` receives the character that ended it.
    bool number(unsigned& value, int& terminator) {
        int c = next_token_char();
        if (c == EOF) return false;
        if (!std::isdigit(c)) throw input_error(path_, "bad PNM data: expected a decimal number");
        value = 0;
        int digits = 0;
        for (; c != EOF && std::isdigit(c); c = in_.get()) {
            if (++digits > 9) throw input_error(path_, "bad PNM data: number too long");
            value = value * 10 + static_cast<unsigned>(c - '0');
        }
        if (c != EOF && c != '#' && !std::isspace(c))
            throw input_error(path_, "bad PNM data: expected white space after a number");
        terminator = c;
        return true;
    }

    // A header number. The raster of a raw map starts right after the one
    // white-space character that ends maxval, so that character is consumed
    // and handed back in `after`; a comment sign is put back to be skipped.
    unsigned header_number(const char* what, int* after = nullptr) {
        unsigned value = 0;
        int terminator = EOF;
        if (!number(value, terminator)) throw input_error(path_, std::string("truncated header: no ") + what);
        if (terminator == '#') in_.unget(terminator);
        if (after) *after = terminator;
        return value;
    }

    // The raster's size is known from the header: a file too short for it
    // is refused before the buffer is allocated.
    void read_raw(samples& s, std::size_t count, unsigned maxval) {
        const std::int64_t left = in_.bytes_left();
        if (left >= 0 && static_cast<std::uint64_t>(left) < count) throw truncated(count, left);
        s.data.resize(count);
        const std::size_t got = in_.read(s.data.data(), count);
        if (got != count) throw truncated(count, static_cast<std::int64_t>(got));
        check_samples(s, maxval);
    }

    void read_plain(samples& s, std::size_t count, unsigned maxval) {
        s.data.resize(count);
        for (std::size_t i = 0; i < count; ++i) {
            unsigned v = 0;
            int terminator = EOF;
            if (!number(v, terminator))
                throw input_error(path_, "truncated: " + std::to_string(count) + " samples expected, " +
                                             std::to_string(i) + " found");
            if (terminator == '#') in_.unget(terminator);
            if (v > maxval) throw sample_error(v, maxval);
            s.data[i] = static_cast<std::uint8_t>(v);
        }
    }

    void check_samples(const samples& s, unsigned maxval) const {
        const auto it = std::find_if(s.data.begin(), s.data.end(), [maxval](std::uint8_t v) { return v > maxval; });
        if (it != s.data.end()) throw sample_error(*it, maxval);
    }

    input_error truncated(std::size_t expected, std::int64_t found) const {
        return input_error(path_, "truncated: " + std::to_string(expected) + " bytes of pixels expected, " +
                                      std::to_string(found) + " found");
    }

    input_error sample_error(unsigned v, unsigned maxval) const {
        return input_error(path_, "sample " + std::to_string(v) + " exceeds maxval " + std::to_string(maxval));
    }

    byte_source& in_;
    const std::string& path_;
};

// ---- PNG, through libpng ------------------------------------------------
//
// libpng reports a fault by a long jump back to the setjmp of the function
// that made the call. The two reading steps below hold no object with a
// destructor of their own and change no local that is read after the jump,
// so the jump skips nothing; everything that owns memory lives in the
// caller. The samples are taken as stored: gamma and colour-profile chunks
// are not applied, so that a grey file reads back the values written into it.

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

struct png_header {
    png_uint_32 width = 0, height = 0;
    int bit_depth = 0, colour_type = 0;
};

// The signature has been read already, to tell the kind of file.
bool png_read_header(png_session& s, std::FILE* f, png_header& h) {
    if (setjmp(png_jmpbuf(s.png))) return false;
    png_init_io(s.png, f);
    png_set_sig_bytes(s.png, png_signature_size);
    // Our own pixel limit speaks for the size, not libpng's default one.
    png_set_user_limits(s.png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    png_read_info(s.png, s.info);
    h.width = png_get_image_width(s.png, s.info);
    h.height = png_get_image_height(s.png, s.info);
    h.bit_depth = png_get_bit_depth(s.png, s.info);
    h.colour_type = png_get_color_type(s.png, s.info);
    return true;
}

// Expands palettes and low bit depths to 8-bit samples, reads every row
// (every pass of an interlaced file) into `out`, then the file's end.
bool png_read_pixels(png_session& s, samples& out) {
    if (setjmp(png_jmpbuf(s.png))) return false;
    png_set_expand(s.png);
    const int passes = png_set_interlace_handling(s.png);
    png_read_update_info(s.png, s.info);
    out.channels = png_get_channels(s.png, s.info);
    out.data.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height) *
                    static_cast<std::size_t>(out.channels));
    const std::size_t stride = static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.channels);
    for (int pass = 0; pass < passes; ++pass)
        for (int row = 0; row < out.height; ++row)
            png_read_row(s.png, out.data.data() + static_cast<std::size_t>(row) * stride, nullptr);
    png_read_end(s.png, nullptr);
    return true;
}

samples read_png(std::FILE* f, const std::string& path, std::int64_t max_pixels) {
    png_session session;
    if (!session.png || !session.info) throw std::bad_alloc();
    png_header h;
    if (!png_read_header(session, f, h)) throw input_error(path, std::string("damaged PNG: ") + session.message);
    if (h.bit_depth > 8)
        throw input_error(path, "16-bit PNG images are not supported; convert the image to 8 bits");
    check_size(path, h.width, h.height, max_pixels);

    samples s;
    s.width = static_cast<int>(h.width);
    s.height = static_cast<int>(h.height);
    if (!png_read_pixels(session, s))
        throw input_error(path, std::string("truncated or damaged PNG: ") + session.message);
    if (s.channels < 1 || s.channels > 4) throw input_error(path, "unsupported PNG sample layout");
    return s;
}

bool is_pnm_kind(unsigned char c) { return c == '2' || c == '3' || c == '5' || c == '6'; }

}  // namespace

std::optional<image_format> format_from_extension(const std::string& path) {
    const auto dot = path.find_last_of('.');
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return std::nullopt;
    std::string ext = path.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (ext == "pgm") return image_format::pgm;
    if (ext == "png") return image_format::png;
    return std::nullopt;
}

grey_image read_image(const std::string& path, std::int64_t max_pixels, std::vector<std::string>& notes) {
    file_ptr f(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!f) throw input_error(path, std::strerror(errno));
    struct stat st {};
    if (fstat(fileno(f.get()), &st) == 0 && S_ISDIR(st.st_mode)) throw input_error(path, "is a directory");

    // The kind of file is told by its first bytes, not by its name.
    // The file is not wound back to read it whole: a pipe cannot be.
    unsigned char magic[png_signature_size] = {};
    const std::size_t got = std::fread(magic, 1, sizeof magic, f.get());
    if (got == sizeof magic && png_sig_cmp(magic, 0, sizeof magic) == 0)
        return to_grey(path, read_png(f.get(), path, max_pixels), notes);
    if (got >= 2 && magic[0] == 'P' && is_pnm_kind(magic[1])) {
        if (got == 2) throw input_error(path, "truncated header: no width");
        if (!std::isspace(magic[2])) throw input_error(path, "not a PGM, PPM or PNG image");
        byte_source rest(f.get(), magic + 2, got - 2);
        pnm_reader reader(rest, path);
        return to_grey(path, reader.read(static_cast<char>(magic[1]), max_pixels, notes), notes);
    }
    if (got == 0) throw input_error(path, "empty file");
    throw input_error(path, "not a PGM, PPM or PNG image");
}

std::vector<std::uint8_t> encode_pgm(const grey_image& image) {
    const std::string header =
        "P5\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n255\n";
    std::vector<std::uint8_t> bytes(header.begin(), header.end());
    bytes.insert(bytes.end(), image.pixels.begin(), image.pixels.end());
    return bytes;
}

std::vector<std::uint8_t> encode_png_as(int width, int height, std::uint32_t format,
                                        const std::vector<std::uint8_t>& pixels) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = format;
    png_alloc_size_t size = 0;
    // The first call only measures; the second one fills the buffer.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr))
        throw std::runtime_error(std::string("PNG encoder: ") + image.message);
    std::vector<std::uint8_t> bytes(size);
    if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, pixels.data(), 0, nullptr))
        throw std::runtime_error(std::string("PNG encoder: ") + image.message);
    bytes.resize(size);
    png_image_free(&image);
    return bytes;
}

std::vector<std::uint8_t> encode_png(const grey_image& image) {
    return encode_png_as(image.width, image.height, PNG_FORMAT_GRAY, image.pixels);
}

std::vector<std::uint8_t> encode(const grey_image& image, image_format format) {
    return format == image_format::png ? encode_png(image) : encode_pgm(image);
}

std::vector<std::uint8_t> encode_png_rgb(int width, int height, const std::vector<std::uint8_t>& rgb) {
    return encode_png_as(width, height, PNG_FORMAT_RGB, rgb);
}

}  // namespace cli
