#include "io/image_file.h"

#include <png.h>
#include <zlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "io/input_error.h"
#include "io/image_readers.h"

namespace io {

// ---- byte_source ----------------------------------------------------------

byte_source::byte_source(std::FILE* f, const unsigned char* ahead, std::size_t n)
    : f_(f), ahead_(std::make_reverse_iterator(ahead + n), std::make_reverse_iterator(ahead)) {
    const long pos = std::ftell(f);
    start_ = pos >= static_cast<long>(n) ? pos - static_cast<long>(n) : 0;
}

int byte_source::get() {
    if (ahead_.empty()) return std::getc(f_);
    const int c = ahead_.back();
    ahead_.pop_back();
    return c;
}

void byte_source::unget(int c) {
    if (c != EOF) ahead_.push_back(static_cast<unsigned char>(c));
}

std::size_t byte_source::read(std::uint8_t* out, std::size_t count) {
    std::size_t done = 0;
    for (; done < count && !ahead_.empty(); ++done) out[done] = static_cast<std::uint8_t>(get());
    return done + std::fread(out + done, 1, count - done, f_);
}

std::int64_t byte_source::regular_size() const {
    struct stat st {};
    const int fd = fileno(f_);
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return std::max<std::int64_t>(0, static_cast<std::int64_t>(st.st_size) - start_);
}

std::int64_t byte_source::bytes_left() const {
    const std::int64_t size = regular_size();
    if (size < 0) return -1;
    const long pos = std::ftell(f_);
    if (pos < 0) return -1;
    return std::max<std::int64_t>(0, size + start_ - pos) + static_cast<std::int64_t>(ahead_.size());
}

bool byte_source::holds(std::size_t count) {
    if (ahead_.size() >= count) return true;
    const std::int64_t left = bytes_left();
    if (left >= 0) return static_cast<std::uint64_t>(left) >= count;
    // Read ahead into the reversed store: the new bytes come after those
    // already there, so they go in front, last byte first.
    std::vector<unsigned char> more(count - ahead_.size());
    const std::size_t got = std::fread(more.data(), 1, more.size(), f_);
    ahead_.insert(ahead_.begin(), std::make_reverse_iterator(more.begin() + static_cast<std::ptrdiff_t>(got)),
                  more.rend());
    return ahead_.size() >= count;
}

std::size_t byte_source::read_at(std::int64_t offset, std::uint8_t* out, std::size_t count) const {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::pread(fileno(f_), out + done, count - done, static_cast<off_t>(start_ + offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

// ---- Shared by the readers ------------------------------------------------

void check_size(const std::string& path, std::int64_t width, std::int64_t height, std::int64_t max_pixels) {
    const std::string size = std::to_string(width) + " x " + std::to_string(height);
    if (width <= 0 || height <= 0) throw input_error(path, "image has no pixels (" + size + ")");
    if (width > max_pixels || height > max_pixels || width * height > max_pixels)
        throw input_error(path, "image of " + size + " pixels exceeds the limit of " +
                                    std::to_string(max_pixels) + " pixels (--max-pixels)");
}

void grow(std::vector<std::uint8_t>& v, std::size_t needed, std::size_t full) {
    if (needed > v.capacity()) v.reserve(std::min(full, std::max(needed, 2 * v.capacity())));
    v.resize(needed);
}

void grey_row(const std::uint8_t* in, std::size_t count, int channels, std::uint8_t* out) {
    if (channels == 1) {
        if (out != in) std::memmove(out, in, count);
        return;
    }
    const auto step = static_cast<std::size_t>(channels);
    for (std::size_t i = 0; i < count; ++i) out[i] = grey_of(in + i * step, channels);
}

std::string note_16_bit(const std::string& path) { return path + ": 16-bit samples scaled to 8 bits"; }

namespace {

using file_ptr = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

bool has_colour(int channels) { return channels >= 3; }
bool has_alpha(int channels) { return channels == 2 || channels == 4; }

// The readers made the pixels grey; the notes say what they were.
grey_image with_notes(const std::string& path, samples s, std::vector<std::string>& notes) {
    if (has_colour(s.channels))
        notes.push_back(path + ": colour image converted to grey (Rec. 601 luma)");
    if (has_alpha(s.channels)) notes.push_back(path + ": alpha channel dropped");
    return {s.width, s.height, std::move(s.data)};
}

bool is_pnm(const unsigned char* h) {
    return h[0] == 'P' && (h[1] == '2' || h[1] == '3' || h[1] == '5' || h[1] == '6');
}
bool is_png(const unsigned char* h) { return png_sig_cmp(h, 0, 8) == 0; }
bool is_jpeg(const unsigned char* h) { return h[0] == 0xFF && h[1] == 0xD8 && h[2] == 0xFF; }
// Classic TIFF (42) and BigTIFF (43), in either byte order.
bool is_tiff(const unsigned char* h) {
    return (h[0] == 'I' && h[1] == 'I' && (h[2] == 42 || h[2] == 43) && h[3] == 0) ||
           (h[0] == 'M' && h[1] == 'M' && h[2] == 0 && (h[3] == 42 || h[3] == 43));
}

// The most bytes any reader needs to claim a file.
constexpr std::size_t magic_buffer_size = 8;

}  // namespace

const std::vector<image_reader>& image_readers() {
    static const std::vector<image_reader> table = {
        {"PNM", 2, is_pnm, read_pnm},
        {"PNG", 8, is_png, read_png},
        {"JPEG", 3, is_jpeg, read_jpeg},
        {"TIFF", 4, is_tiff, read_tiff},
    };
    return table;
}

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

grey_image read_image(std::FILE* file, const std::string& name, std::int64_t max_pixels,
                      std::vector<std::string>& notes) {
    // The kind of file is told by its first bytes, not by its name. The
    // file is not wound back to read it whole: a pipe cannot be.
    unsigned char magic[magic_buffer_size] = {};
    const std::size_t got = std::fread(magic, 1, sizeof magic, file);
    if (got == 0) throw input_error(name, "empty file");
    for (const auto& reader : image_readers()) {
        if (got < reader.magic_size || !reader.claims(magic)) continue;
        byte_source in(file, magic, got);
        return with_notes(name, reader.read(in, name, max_pixels, notes), notes);
    }
    throw input_error(name, not_an_image);
}

grey_image read_image(const std::string& path, std::int64_t max_pixels, std::vector<std::string>& notes) {
    file_ptr f(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!f) throw input_error(path, std::strerror(errno));
    struct stat st {};
    if (fstat(fileno(f.get()), &st) == 0 && S_ISDIR(st.st_mode)) throw input_error(path, "is a directory");
    return read_image(f.get(), path, max_pixels, notes);
}

std::string pgm_header(int width, int height) {
    return "P5\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
}

std::vector<std::uint8_t> encode_pgm(int width, int height, const std::vector<std::uint8_t>& pixels) {
    const std::string header = pgm_header(width, height);
    std::vector<std::uint8_t> bytes;
    bytes.reserve(header.size() + pixels.size());
    bytes.assign(header.begin(), header.end());
    bytes.insert(bytes.end(), pixels.begin(), pixels.end());
    return bytes;
}

std::vector<std::uint8_t> encode_pgm(const grey_image& image) {
    return encode_pgm(image.width, image.height, image.pixels);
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

namespace {

// libpng's writer, its output appended to a buffer as it comes. It makes
// the same file as the simplified writer of encode_png_as (the same header,
// sRGB chunk, filters and compression), but compresses once: that one
// measures the file with a first full compression before the second.
struct png_writer {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::vector<std::uint8_t> bytes;
    char message[200] = "";

    png_writer() {
        png = png_create_write_struct(PNG_LIBPNG_VER_STRING, this, on_error, on_warning);
        if (png) info = png_create_info_struct(png);
    }
    ~png_writer() {
        if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
    }
    png_writer(const png_writer&) = delete;
    png_writer& operator=(const png_writer&) = delete;

    static void on_error(png_structp png, png_const_charp text) {
        auto* self = static_cast<png_writer*>(png_get_error_ptr(png));
        std::snprintf(self->message, sizeof self->message, "%s", text);
        png_longjmp(png, 1);
    }
    static void on_warning(png_structp, png_const_charp) {}
    static void append(png_structp png, png_bytep data, png_size_t n) {
        auto& bytes = static_cast<png_writer*>(png_get_io_ptr(png))->bytes;
        bytes.insert(bytes.end(), data, data + n);
    }
    static void flush(png_structp) {}
};

// The rows of `pixels`, `channels` bytes per pixel, into w.bytes. Holds no
// object with a destructor of its own: a libpng error jumps back here.
//
// With `filters` (one PNG filter type a row), each row from the second on is
// written with its own filter alone instead of libpng trying all five; the
// first row keeps them all, so that libpng sets up its compression as it
// does for a file filtered its own way.
bool write_png(png_writer& w, int width, int height, int channels, const std::uint8_t* pixels,
               const std::uint8_t* filters = nullptr) {
    if (setjmp(png_jmpbuf(w.png))) return false;
    png_set_write_fn(w.png, &w, png_writer::append, png_writer::flush);
    png_set_IHDR(w.png, w.info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 channels == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_set_sRGB(w.png, w.info, PNG_sRGB_INTENT_PERCEPTUAL);
    png_write_info(w.png, w.info);
    const std::size_t stride = static_cast<std::size_t>(width) * static_cast<std::size_t>(channels);
    static const int masque[5] = {PNG_FILTER_NONE, PNG_FILTER_SUB, PNG_FILTER_UP, PNG_FILTER_AVG, PNG_FILTER_PAETH};
    for (int y = 0; y < height; ++y) {
        if (filters && y > 0) png_set_filter(w.png, PNG_FILTER_TYPE_BASE, masque[filters[y] % 5]);
        png_write_row(w.png, pixels + static_cast<std::size_t>(y) * stride);
    }
    png_write_end(w.png, w.info);
    return true;
}

// The filter type libpng's writer gives each of the rows [r0, r1) of a
// grey image, into filters[r0 .. r1 - 1]. Its choice for a row depends on
// that row and the one above only: a writer of its own, over the rows from
// r0 - 1 on and storing them uncompressed, makes the same choices, which the
// filter bytes of its stream then tell.
bool choose_filters(int width, int r0, int r1, const std::uint8_t* pixels, std::uint8_t* filters) {
    const int first = r0 > 0 ? r0 - 1 : 0;
    const int rows = r1 - first;
    png_writer w;
    if (!w.png || !w.info) return false;
    png_set_compression_level(w.png, Z_NO_COMPRESSION);
    const std::size_t stride = static_cast<std::size_t>(width);
    if (!write_png(w, width, rows, 1, pixels + static_cast<std::size_t>(first) * stride)) return false;

    // The IDAT chunks' data, one zlib stream, inflated: a filter byte and
    // then the row, row after row.
    std::vector<std::uint8_t> stream;
    for (std::size_t at = 8; at + 12 <= w.bytes.size();) {
        const std::uint8_t* c = w.bytes.data() + at;
        const std::size_t n = static_cast<std::size_t>(c[0]) << 24 | static_cast<std::size_t>(c[1]) << 16 |
                              static_cast<std::size_t>(c[2]) << 8 | c[3];
        if (at + 12 + n > w.bytes.size()) return false;
        if (std::memcmp(c + 4, "IDAT", 4) == 0) stream.insert(stream.end(), c + 8, c + 8 + n);
        at += 12 + n;
    }
    std::vector<std::uint8_t> rows_out(static_cast<std::size_t>(rows) * (stride + 1));
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return false;
    z.next_in = stream.data();
    z.avail_in = static_cast<uInt>(stream.size());
    z.next_out = rows_out.data();
    z.avail_out = static_cast<uInt>(rows_out.size());
    const int status = inflate(&z, Z_FINISH);
    inflateEnd(&z);
    if (status != Z_STREAM_END || z.avail_out != 0) return false;
    for (int y = r0; y < r1; ++y) filters[y] = rows_out[static_cast<std::size_t>(y - first) * (stride + 1)];
    return true;
}

std::vector<std::uint8_t> encode_png_8bit(int width, int height, int channels, const std::vector<std::uint8_t>& pixels) {
    if (pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * channels)
        throw std::invalid_argument("PNG encoder: the pixels do not match the size");
    png_writer w;
    if (!w.png || !w.info) throw std::bad_alloc();
    // Most results are mostly black: a small start, grown as the data comes.
    w.bytes.reserve(pixels.size() / 16 + 4096);
    if (!write_png(w, width, height, channels, pixels.data()))
        throw std::runtime_error(std::string("PNG encoder: ") + w.message);
    return std::move(w.bytes);
}

}  // namespace

std::vector<std::uint8_t> encode_png(int width, int height, const std::vector<std::uint8_t>& pixels) {
    return encode_png_8bit(width, height, 1, pixels);
}

std::vector<std::uint8_t> encode_png(int width, int height, const std::vector<std::uint8_t>& pixels, int threads) {
    // libpng takes some 40 ns a pixel to try the five filters: from 64 rows
    // a band and this many pixels on, the threads pay for themselves.
    constexpr long long pixels_partages = 1 << 16;
    const int n = std::min(threads, height / 64);
    if (n < 2 || static_cast<long long>(width) * height < pixels_partages) return encode_png(width, height, pixels);
    if (pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height))
        throw std::invalid_argument("PNG encoder: the pixels do not match the size");

    std::vector<std::uint8_t> filters(static_cast<std::size_t>(height));
    std::vector<char> done(static_cast<std::size_t>(n), 0);
    {
        std::vector<std::thread> bands;
        bands.reserve(static_cast<std::size_t>(n));
        try {
            for (int k = 0; k < n; ++k) {
                const int r0 = static_cast<int>(static_cast<long long>(height) * k / n);
                const int r1 = static_cast<int>(static_cast<long long>(height) * (k + 1) / n);
                bands.emplace_back([&, k, r0, r1] {
                    try {
                        done[static_cast<std::size_t>(k)] = choose_filters(width, r0, r1, pixels.data(), filters.data());
                    } catch (const std::bad_alloc&) {
                    }
                });
            }
        } catch (const std::system_error&) {
            // No thread to be had (a process or user limit): the bands not
            // started stay not done, and libpng chooses on its own below.
        }
        for (auto& t : bands) t.join();
    }
    // A band that failed leaves the whole to libpng's own choices.
    if (std::find(done.begin(), done.end(), 0) != done.end()) return encode_png(width, height, pixels);

    png_writer w;
    if (!w.png || !w.info) throw std::bad_alloc();
    w.bytes.reserve(pixels.size() / 16 + 4096);
    if (!write_png(w, width, height, 1, pixels.data(), filters.data()))
        throw std::runtime_error(std::string("PNG encoder: ") + w.message);
    return std::move(w.bytes);
}

std::vector<std::uint8_t> encode(int width, int height, const std::vector<std::uint8_t>& pixels, image_format format,
                                 int threads) {
    return format == image_format::png ? encode_png(width, height, pixels, threads)
                                       : encode_pgm(width, height, pixels);
}

std::vector<std::uint8_t> encode_png(const grey_image& image) { return encode_png(image.width, image.height, image.pixels); }

std::vector<std::uint8_t> encode(int width, int height, const std::vector<std::uint8_t>& pixels, image_format format) {
    return format == image_format::png ? encode_png(width, height, pixels) : encode_pgm(width, height, pixels);
}

std::vector<std::uint8_t> encode(const grey_image& image, image_format format) {
    return encode(image.width, image.height, image.pixels, format);
}

std::vector<std::uint8_t> encode_png_rgb(int width, int height, const std::vector<std::uint8_t>& rgb) {
    return encode_png_8bit(width, height, 3, rgb);
}

}  // namespace io
