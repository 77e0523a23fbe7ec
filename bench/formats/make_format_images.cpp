// Writes one image of W x H pixels in each layout the readers take, a row at
// a time (no buffer of the whole image, so that images at the pixel limit
// can be made on a small machine): the inputs of the memory figures per
// format (scripts/format_memory.sh, docs/formats.md).
// Usage: make_format_images W H DIR

#include <stdio.h>  // jpeglib.h needs FILE and size_t first

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using file_ptr = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// A grey level: a slow gradient with three bright ellipse outlines, so that
// the detection finds edges and ellipses as in a real picture.
int level(int x, int y, int w, int h) {
    // Both coordinates are fractions below 1, so the picture keeps its proportions at any W and H,
    // and the background runs from 60 to at most 129, well under the 230 of the outlines.
    const double u = static_cast<double>(x) / w, v = static_cast<double>(y) / h;
    int g = static_cast<int>(60 + 40 * u + 30 * v);
    // Centre x, centre y and the two semi-axes of each ellipse, as fractions of the width and the
    // height.
    const double rings[3][4] = {{0.3, 0.3, 0.15, 0.1}, {0.7, 0.4, 0.12, 0.2}, {0.5, 0.75, 0.2, 0.1}};
    for (const auto& r : rings) {
        const double dx = (u - r[0]) / r[2], dy = (v - r[1]) / r[3], d = std::sqrt(dx * dx + dy * dy);
        // d is 1 on the ellipse, so |d - 1| times the shorter semi-axis in pixels approximates the
        // distance to it. At 1000 x 1000 the first ring has semi-axes of 150 and 100 pixels: the
        // test passes for |d - 1| < 0.02, a band reaching 2 pixels to each side at the ends of the
        // short axis and 3 at the ends of the long one.
        if (std::fabs(d - 1) * std::min(r[2] * w, r[3] * h) < 2) g = 230;
    }
    return g;
}

// One row of `channels` samples of `bits` (8 or 16, the most significant
// byte first), colour made of the grey level.
void fill_row(std::vector<std::uint8_t>& row, int y, int w, int h, int channels, int bits) {
    const int bytes = bits / 8;
    // The width is widened before the products, which could overflow an int. The callers pass the
    // same vector for every row, so its storage is reused after the first.
    row.assign(static_cast<std::size_t>(w) * channels * bytes, 0);
    for (int x = 0; x < w; ++x) {
        const int g = level(x, y, w, h);
        for (int c = 0; c < channels; ++c) {
            // The fourth channel is alpha, fully opaque. The colour channels step by 10, so that a
            // level of 230 gives 230, 240, 250 and the pixel is not plain grey.
            const int v = c == 3 ? 255 : std::min(255, g + 10 * c);
            std::uint8_t* p = &row[(static_cast<std::size_t>(x) * channels + c) * bytes];
            p[0] = static_cast<std::uint8_t>(v);
            // Repeating the byte multiplies the value by 257, which maps 255 to 65535: full scale
            // stays full scale, and alpha stays opaque.
            if (bytes == 2) p[1] = static_cast<std::uint8_t>(v);
        }
    }
}

bool write_pnm(const std::string& path, int w, int h, int channels) {
    file_ptr f(std::fopen(path.c_str(), "wb"), std::fclose);
    if (!f) return false;
    // P5 is binary grey and P6 binary RGB. The maximum of 255 means one byte per sample, so the
    // rows follow the header as fill_row leaves them, without padding.
    std::fprintf(f.get(), "P%d\n%d %d\n255\n", channels == 1 ? 5 : 6, w, h);
    std::vector<std::uint8_t> row;
    for (int y = 0; y < h; ++y) {
        fill_row(row, y, w, h, channels, 8);
        std::fwrite(row.data(), 1, row.size(), f.get());
    }
    return true;
}

bool write_png(const std::string& path, int w, int h, int channels, int bits, bool interlaced) {
    file_ptr f(std::fopen(path.c_str(), "wb"), std::fclose);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!f || !info || setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, f.get());
    const int type = channels == 1 ? PNG_COLOR_TYPE_GRAY : channels == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA;
    png_set_IHDR(png, info, w, h, bits, type, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // An interlaced image takes seven passes, each of which must be given every row at full width;
    // libpng picks out the pixels of the current pass. The rows are therefore computed again in
    // each pass rather than kept.
    const int passes = interlaced ? png_set_interlace_handling(png) : 1;
    std::vector<std::uint8_t> row;
    for (int pass = 0; pass < passes; ++pass)
        for (int y = 0; y < h; ++y) {
            fill_row(row, y, w, h, channels, bits);
            png_write_row(png, row.data());
        }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

bool write_jpeg(const std::string& path, int w, int h, int channels, bool progressive) {
    file_ptr f(std::fopen(path.c_str(), "wb"), std::fclose);
    if (!f) return false;
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    // The error manager must be in place before jpeg_create_compress, which may already report
    // through it. The standard one prints its message and exits the process, so a libjpeg error
    // does not come back as false.
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, f.get());
    c.image_width = static_cast<JDIMENSION>(w);
    c.image_height = static_cast<JDIMENSION>(h);
    c.input_components = channels;
    c.in_color_space = channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
    // The defaults depend on the input colour space, set just above, and would overwrite the
    // quality and the scan script, which therefore come after.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 90, TRUE);
    // Several scans over the same data make libjpeg hold the coefficients of the whole image,
    // although the rows still arrive one by one.
    if (progressive) jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    std::vector<std::uint8_t> row;
    // jpeg_write_scanlines advances next_scanline, which serves as both the row number and the
    // loop's end.
    while (c.next_scanline < c.image_height) {
        fill_row(row, static_cast<int>(c.next_scanline), w, h, channels, 8);
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    return true;
}

bool write_tiff(const std::string& path, int w, int h, int channels, int bits, int compression) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (!tif) return false;
    // TIFFSetField is variadic and converts nothing, so each value is cast to the type its tag
    // reads.
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(w));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(h));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, static_cast<std::uint16_t>(bits));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, static_cast<std::uint16_t>(channels));
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, channels == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, static_cast<std::uint16_t>(compression));
    // Strips of 16 rows bound what is compressed at once; 1000 rows make 63 strips, the last of 8
    // rows.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 16u);
    std::vector<std::uint8_t> row;
    for (int y = 0; y < h; ++y) {
        fill_row(row, y, w, h, channels, bits);
        if (bits == 16)  // libtiff takes samples in the machine's order
            for (std::size_t i = 0; i + 1 < row.size(); i += 2) std::swap(row[i], row[i + 1]);
        // Rows must go in order, since a compressed strip cannot be filled at random. On failure
        // the comma expression closes the file, then returns false.
        if (TIFFWriteScanline(tif, row.data(), static_cast<std::uint32_t>(y), 0) < 0) return TIFFClose(tif), false;
    }
    TIFFClose(tif);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: make_format_images W H DIR\n");
        return 2;
    }
    const int w = std::atoi(argv[1]), h = std::atoi(argv[2]);
    const std::string dir = argv[3];
    // The chain stops at the first writer that returns false, leaving the files already made in
    // place. DIR must exist, as no writer creates it.
    bool ok = write_pnm(dir + "/grey.pgm", w, h, 1) && write_pnm(dir + "/colour.ppm", w, h, 3) &&
              write_png(dir + "/grey.png", w, h, 1, 8, false) && write_png(dir + "/rgb.png", w, h, 3, 8, false) &&
              write_png(dir + "/rgba16.png", w, h, 4, 16, false) &&
              write_png(dir + "/rgba16_interlaced.png", w, h, 4, 16, true) &&
              write_jpeg(dir + "/grey.jpg", w, h, 1, false) && write_jpeg(dir + "/colour.jpg", w, h, 3, false) &&
              write_jpeg(dir + "/colour_progressive.jpg", w, h, 3, true) &&
              write_tiff(dir + "/rgb_lzw.tif", w, h, 3, 8, COMPRESSION_LZW) &&
              write_tiff(dir + "/rgba16_deflate.tif", w, h, 4, 16, COMPRESSION_ADOBE_DEFLATE);
    return ok ? 0 : 1;
}
