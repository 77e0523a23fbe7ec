// TIFF, through libtiff: grey, palette and RGB images of 1, 2, 4, 8 or 16
// bits per sample, in strips or tiles, any compression libtiff decodes.
//
// libtiff reads at any offset of the file. A regular file is read where it
// lies; a pipe is first taken in whole, up to the most bytes an image within
// the pixel limit can fill, since its offsets cannot be reached otherwise.

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "io/input_error.h"
#include "io/image_file.h"
#include "io/image_readers.h"

namespace io {
namespace {

// Room beyond the pixels for the directories and tags of a file that
// comes through a pipe.
constexpr std::int64_t slack_bytes = 16 << 20;
constexpr std::size_t first_piece = 1 << 12, pipe_chunk = 1 << 20;
// Colour, alpha and a few extra channels; a row buffer is allocated from
// this count before any sample is read, so it cannot be what the file says.
constexpr std::uint16_t max_samples_per_pixel = 8;
// A tile is allocated whole before its data is read. Real files use tiles of
// 256 x 256 or 512 x 512; this refuses only those whose one tile alone would
// cost more than a large photograph.
constexpr tmsize_t max_tile_bytes = tmsize_t{64} << 20;

// The file as libtiff sees it, and what libtiff has said about it.
struct tiff_input {
    byte_source* in = nullptr;
    bool regular = false;
    std::vector<std::uint8_t> whole;  // the stream's bytes when not a regular file
    std::int64_t size = 0, pos = 0;
    std::string error;
};

tmsize_t read_proc(thandle_t h, void* out, tmsize_t n) {
    auto& t = *static_cast<tiff_input*>(h);
    if (n <= 0 || t.pos >= t.size) return 0;
    const std::size_t count = static_cast<std::size_t>(std::min<std::int64_t>(n, t.size - t.pos));
    std::size_t got = count;
    if (t.regular)
        got = t.in->read_at(t.pos, static_cast<std::uint8_t*>(out), count);
    else
        std::memcpy(out, t.whole.data() + t.pos, count);
    t.pos += static_cast<std::int64_t>(got);
    return static_cast<tmsize_t>(got);
}

tmsize_t write_proc(thandle_t, void*, tmsize_t) { return -1; }

toff_t seek_proc(thandle_t h, toff_t offset, int whence) {
    auto& t = *static_cast<tiff_input*>(h);
    const std::int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? t.pos : t.size;
    if (offset > static_cast<toff_t>(INT64_MAX - base)) return static_cast<toff_t>(-1);
    t.pos = base + static_cast<std::int64_t>(offset);
    return static_cast<toff_t>(t.pos);
}

int close_proc(thandle_t) { return 0; }
toff_t size_proc(thandle_t h) { return static_cast<toff_t>(static_cast<tiff_input*>(h)->size); }
int map_proc(thandle_t, void**, toff_t*) { return 0; }
void unmap_proc(thandle_t, void*, toff_t) {}

// libtiff's errors are kept, the first one for the error line. Its warnings
// are mostly about tags the reader does not use, but those of the JPEG
// decoder say the pixels are damaged: those count as errors.
int on_error(TIFF*, void* user, const char* module, const char* format, va_list args) {
    auto& t = *static_cast<tiff_input*>(user);
    if (t.error.empty()) {
        char text[256];
        std::vsnprintf(text, sizeof text, format, args);
        t.error = (module && *module ? std::string(module) + ": " : std::string()) + text;
    }
    return 1;
}

int on_warning(TIFF* tif, void* user, const char* module, const char* format, va_list args) {
    if (module && std::strcmp(module, "JPEGLib") == 0) return on_error(tif, user, module, format, args);
    return 1;
}

using tiff_ptr = std::unique_ptr<TIFF, void (*)(TIFF*)>;
using options_ptr = std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions*)>;

// How the file's samples become ours.
struct tiff_layout {
    std::uint32_t width = 0, height = 0;
    std::uint16_t bits = 1, per_pixel = 1, photometric = 0;
    int colours = 1;  // samples that carry the grey, the colour or the palette index: 1 or 3
    bool palette = false, min_is_white = false;
    const std::uint16_t* map[3] = {};  // the palette: red, green, blue
    bool map_is_8_bit = false;
    std::uint16_t compression = 1;  // COMPRESSION_NONE
};

class tiff_reader {
public:
    tiff_reader(byte_source& in, const std::string& path, std::int64_t max_pixels)
        : path_(path), max_pixels_(max_pixels) {
        input_.in = &in;
        input_.size = in.regular_size();
        input_.regular = input_.size >= 0;
        if (!input_.regular) take_whole_stream(in);
    }

    samples read(std::vector<std::string>& notes) {
        options_ptr options(TIFFOpenOptionsAlloc(), TIFFOpenOptionsFree);
        if (!options) throw std::bad_alloc();
        TIFFOpenOptionsSetErrorHandlerExtR(options.get(), on_error, &input_);
        TIFFOpenOptionsSetWarningHandlerExtR(options.get(), on_warning, &input_);
        TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), static_cast<tmsize_t>(byte_bound()));
        tiff_ptr tif(TIFFClientOpenExt(path_.c_str(), "rm", &input_, read_proc, write_proc, seek_proc, close_proc,
                                       size_proc, map_proc, unmap_proc, options.get()),
                     TIFFClose);
        if (!tif) throw fault("damaged TIFF");
        const tiff_layout l = layout(tif.get());
        samples s;
        s.width = static_cast<int>(l.width);
        s.height = static_cast<int>(l.height);
        s.channels = (l.palette ? 3 : l.colours) + (l.per_pixel > l.colours ? 1 : 0);
        read_blocks(tif.get(), l, s);
        if (l.bits == 16 && !l.palette) notes.push_back(note_16_bit(path_));
        return s;
    }

private:
    // The most bytes an image within the pixel limit can take: 16-bit
    // samples, four per pixel, uncompressed.
    std::int64_t byte_bound() const { return 8 * max_pixels_ + slack_bytes; }

    void take_whole_stream(byte_source& in) {
        const auto bound = static_cast<std::size_t>(byte_bound());
        for (std::size_t done = 0;;) {
            if (done >= bound)
                throw input_error(path_, "TIFF stream longer than an image within the pixel limit can be");
            // Pieces that double up to a ceiling: a small file costs a small
            // buffer, a large one few reads.
            const std::size_t want = std::min({std::max(first_piece, done), pipe_chunk, bound - done});
            grow(input_.whole, done + want, bound);
            const std::size_t got = in.read(input_.whole.data() + done, want);
            done += got;
            if (got < want) {
                input_.whole.resize(done);
                break;
            }
        }
        input_.size = static_cast<std::int64_t>(input_.whole.size());
    }

    tiff_layout layout(TIFF* tif) {
        tiff_layout l;
        std::uint16_t planar = PLANARCONFIG_CONTIG, format = SAMPLEFORMAT_UINT, compression = COMPRESSION_NONE;
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &l.width);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &l.height);
        check_size(path_, l.width, l.height, max_pixels_);
        TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &l.bits);
        TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &l.per_pixel);
        TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
        TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
        TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
        if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &l.photometric))
            throw input_error(path_, "TIFF without a photometric interpretation");
        if (format != SAMPLEFORMAT_UINT && format != SAMPLEFORMAT_VOID)
            throw input_error(path_, "TIFF samples that are not unsigned integers are not supported");
        if (l.per_pixel == 0 || l.per_pixel > max_samples_per_pixel)
            throw input_error(path_, "TIFF of " + std::to_string(l.per_pixel) + " samples per pixel is not supported");
        if (l.bits != 1 && l.bits != 2 && l.bits != 4 && l.bits != 8 && l.bits != 16)
            throw input_error(path_, "TIFF of " + std::to_string(l.bits) + " bits per sample is not supported");

        switch (l.photometric) {
        case PHOTOMETRIC_MINISWHITE: l.min_is_white = true; break;
        case PHOTOMETRIC_MINISBLACK: break;
        case PHOTOMETRIC_RGB: l.colours = 3; break;
        case PHOTOMETRIC_PALETTE: palette(tif, l); break;
        case PHOTOMETRIC_YCBCR:
            // The JPEG decoder gives RGB itself; other YCbCr files are rare.
            if (compression != COMPRESSION_JPEG)
                throw input_error(path_, "YCbCr TIFF without JPEG compression is not supported");
            if (!TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB)) throw fault("damaged TIFF");
            l.colours = 3;
            break;
        default:
            throw input_error(path_, "TIFF of photometric interpretation " + std::to_string(l.photometric) +
                                         " (CMYK, Lab...) is not supported");
        }
        if (l.per_pixel < l.colours)
            throw input_error(path_, "TIFF of " + std::to_string(l.per_pixel) + " samples per pixel is not " +
                                         (l.colours == 3 ? "RGB" : "grey"));
        if (l.per_pixel > 1 && planar == PLANARCONFIG_SEPARATE)
            throw input_error(path_, "TIFF with separate colour planes is not supported");
        l.compression = compression;
        return l;
    }

    void palette(TIFF* tif, tiff_layout& l) {
        if (l.per_pixel != 1 || l.bits > 8) throw input_error(path_, "unsupported TIFF palette layout");
        if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &l.map[0], &l.map[1], &l.map[2]))
            throw input_error(path_, "palette TIFF without a colour map");
        l.palette = true;
        // Some writers store 8-bit entries in the 16-bit map; libtiff's own
        // RGBA reader takes a map of no entry above 255 as such.
        const std::size_t entries = std::size_t{1} << l.bits;
        l.map_is_8_bit = true;
        for (const auto* m : l.map)
            for (std::size_t i = 0; i < entries; ++i) l.map_is_8_bit = l.map_is_8_bit && m[i] < 256;
    }

    void read_blocks(TIFF* tif, const tiff_layout& l, samples& s) {
        check_whole(tif, l);
        if (TIFFIsTiled(tif))
            read_tiles(tif, l, s);
        else
            read_strips(tif, l, s);
    }

    // The most a strip or tile can expand when decoded: not at all when
    // stored plain; PackBits repeats a byte 128 times from 2; deflate's
    // bound; for the others (LZW's 12-bit codes of strings of up to 4096
    // bytes, JPEG's 8 x 8 blocks of one value in two bits, the rest) a bound
    // no real file comes near for one row.
    static std::uint64_t max_expansion(std::uint16_t compression) {
        switch (compression) {
        case COMPRESSION_NONE: return 1;
        case COMPRESSION_PACKBITS: return 64;
        case COMPRESSION_ADOBE_DEFLATE:
        case COMPRESSION_DEFLATE: return deflate_max_ratio;
        default: return 4096;
        }
    }

    // A buffer of `bytes` to be filled from strip or tile `block` is refused
    // when what the block holds in the file, decoded, could not fill it: the
    // header's sizes are then not what the data holds, and the buffer would
    // cost memory the file does not justify.
    void check_block(TIFF* tif, const tiff_layout& l, std::uint32_t block, std::uint64_t bytes, const char* what) {
        const std::uint64_t offset = TIFFGetStrileOffset(tif, block), count = TIFFGetStrileByteCount(tif, block);
        const auto size = static_cast<std::uint64_t>(input_.size);
        const std::uint64_t stored = offset >= size ? 0 : std::min(count, size - offset);
        if (stored * max_expansion(l.compression) < bytes)
            throw input_error(path_, "truncated or damaged TIFF: too little data for " + std::to_string(l.width) +
                                         " x " + std::to_string(l.height) + " pixels (" + what + " of " +
                                         std::to_string(bytes) + " bytes from " + std::to_string(stored) + " stored)");
    }

    // The whole file, decoded, must cover the image's samples: strips or
    // tiles that all point at the same few bytes would otherwise make a
    // large image, and as much work, out of a small file.
    void check_whole(TIFF* tif, const tiff_layout& l) {
        const std::uint64_t decoded =
            TIFFIsTiled(tif) ? static_cast<std::uint64_t>(std::max<tmsize_t>(TIFFTileSize(tif), 0)) * TIFFNumberOfTiles(tif)
                             : static_cast<std::uint64_t>(std::max<tmsize_t>(TIFFScanlineSize(tif), 0)) * l.height;
        const auto size = static_cast<std::uint64_t>(input_.size);
        if (size * max_expansion(l.compression) < decoded)
            throw input_error(path_, "truncated or damaged TIFF: too little data for " + std::to_string(l.width) +
                                         " x " + std::to_string(l.height) + " pixels (" + std::to_string(decoded) +
                                         " bytes of samples from a file of " + std::to_string(size) + ")");
    }

    // Strips are decoded a row at a time, in order, each row made grey as it
    // arrives: a file that stops early has cost one row and the rows it held.
    void read_strips(TIFF* tif, const tiff_layout& l, samples& s) {
        const std::size_t row_bytes = (static_cast<std::size_t>(l.width) * l.per_pixel * l.bits + 7) / 8;
        const tmsize_t line_size = TIFFScanlineSize(tif);
        if (line_size <= 0 || static_cast<std::size_t>(line_size) < row_bytes) throw fault("damaged TIFF");
        check_block(tif, l, 0, static_cast<std::uint64_t>(line_size), "a row");
        const std::size_t width = l.width;
        std::vector<std::uint8_t> line(static_cast<std::size_t>(line_size));
        std::vector<std::uint8_t> row(width * static_cast<std::size_t>(s.channels));
        for (std::uint32_t y = 0; y < l.height; ++y) {
            if (TIFFReadScanline(tif, line.data(), y, 0) < 0 || !input_.error.empty())
                throw fault("truncated or damaged TIFF");
            grow(s.data, (y + 1) * width, width * l.height);
            unpack_row(l, line.data(), l.width, row.data());
            grey_row(row.data(), width, s.channels, s.data.data() + y * width);
        }
    }

    // Tiles are read row of tiles by row of tiles, the grey image growing as
    // rows are filled.
    void read_tiles(TIFF* tif, const tiff_layout& l, samples& s) {
        std::uint32_t bw = 0, bh = 0;
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &bw);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &bh);
        if (bw == 0 || bh == 0) throw input_error(path_, "TIFF of empty tiles");
        const std::size_t row_bytes = (static_cast<std::size_t>(bw) * l.per_pixel * l.bits + 7) / 8;
        const tmsize_t tile_size = TIFFTileSize(tif);
        if (tile_size <= 0 || static_cast<std::size_t>(tile_size) < row_bytes * bh) throw fault("damaged TIFF");
        if (tile_size > max_tile_bytes)
            throw input_error(path_, "TIFF tiles of more than " + std::to_string(max_tile_bytes >> 20) +
                                         " MiB are not supported");
        check_block(tif, l, 0, static_cast<std::uint64_t>(tile_size), "a tile");
        const std::size_t width = l.width;
        std::vector<std::uint8_t> tile(static_cast<std::size_t>(tile_size));
        std::vector<std::uint8_t> row(static_cast<std::size_t>(bw) * static_cast<std::size_t>(s.channels));
        for (std::uint32_t by = 0; by < l.height; by += bh) {
            const std::uint32_t rows = std::min(bh, l.height - by);
            grow(s.data, (by + rows) * width, width * l.height);
            for (std::uint32_t bx = 0; bx < l.width; bx += bw) {
                const tmsize_t got = TIFFReadEncodedTile(tif, TIFFComputeTile(tif, bx, by, 0, 0), tile.data(), tile_size);
                if (got < 0 || static_cast<std::size_t>(got) < row_bytes * rows || !input_.error.empty())
                    throw fault("truncated or damaged TIFF");
                const std::uint32_t count = std::min(bw, l.width - bx);
                for (std::uint32_t r = 0; r < rows; ++r) {
                    unpack_row(l, tile.data() + r * row_bytes, count, row.data());
                    grey_row(row.data(), count, s.channels, s.data.data() + (by + r) * width + bx);
                }
            }
        }
    }

    // The samples of `count` pixels of one row of a block, brought to 8 bits.
    static void unpack_row(const tiff_layout& l, const std::uint8_t* in, std::uint32_t count, std::uint8_t* out) {
        const unsigned top = (1u << l.bits) - 1;
        auto eight_bit = [&l, top](unsigned v) -> std::uint8_t {
            return l.bits == 16 ? scale16(v) : l.bits == 8 ? static_cast<std::uint8_t>(v) : rescale(v, top);
        };
        for (std::uint32_t x = 0; x < count; ++x) {
            const std::size_t first = static_cast<std::size_t>(x) * l.per_pixel;
            if (l.palette) {
                const unsigned index = sample(in, first, l.bits);
                for (int c = 0; c < 3; ++c)
                    *out++ = l.map_is_8_bit ? static_cast<std::uint8_t>(l.map[c][index]) : scale16(l.map[c][index]);
                continue;
            }
            for (int c = 0; c < l.colours; ++c) {
                const unsigned v = sample(in, first + c, l.bits);
                *out++ = eight_bit(l.min_is_white ? top - v : v);
            }
            if (l.per_pixel > l.colours) *out++ = eight_bit(sample(in, first + l.colours, l.bits));
        }
    }

    // Sample `i` of a row: bytes in the machine's order for 16 bits (libtiff
    // has swapped them), packed from the most significant bit below 8.
    static unsigned sample(const std::uint8_t* row, std::size_t i, int bits) {
        if (bits == 8) return row[i];
        if (bits == 16) {
            std::uint16_t v;
            std::memcpy(&v, row + 2 * i, 2);
            return v;
        }
        const std::size_t bit = i * static_cast<std::size_t>(bits);
        const int shift = 8 - bits - static_cast<int>(bit % 8);
        return (row[bit / 8] >> shift) & ((1u << bits) - 1);
    }

    input_error fault(const std::string& what) const {
        return input_error(path_, input_.error.empty() ? what : what + ": " + input_.error);
    }

    const std::string& path_;
    std::int64_t max_pixels_;
    tiff_input input_;
};

}  // namespace

samples read_tiff(byte_source& in, const std::string& path, std::int64_t max_pixels,
                  std::vector<std::string>& notes) {
    return tiff_reader(in, path, max_pixels).read(notes);
}

}  // namespace io
