// Writes the fuzzing seeds: a few small files of each layout the readers
// take, made by the same encoders as the reader tests' fixtures, and a few
// command lines. Usage: make_fuzz_corpus DIR (DIR/<target>/<seed>).

#include <png.h>
#include <tiffio.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "io/image_file.h"
#include "image_fixtures.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// Seeds already in DIR are overwritten under the same name, and creating a directory that exists
// is no error. Binary mode keeps every byte as given, so a 0x0a inside an image is not turned into
// a platform line ending.
void put(const fs::path& dir, const std::string& name, const std::string& bytes) {
    fs::create_directories(dir);
    std::ofstream(dir / name, std::ios::binary) << bytes;
}

// Built from the iterator range, the string keeps its zero bytes, which abound in encoded images.
std::string text(const std::vector<std::uint8_t>& v) { return {v.begin(), v.end()}; }

// Values wrap at 256: ramp(384, 1) runs 0 to 255, then 0 to 127.
std::vector<std::uint8_t> ramp(std::size_t n, unsigned step) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i * step);
    return v;
}

// The modulus keeps each sample within its bit depth: with top 1 the samples alternate 0, 1, and
// with top 255 sample 256 of step 1 is 0 again.
std::vector<std::uint16_t> ramp16(std::size_t n, unsigned step, unsigned top) {
    std::vector<std::uint16_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint16_t>((i * step) % (top + 1));
    return v;
}

// A ring of bright pixels in a dark 24 x 24 square, wide enough for three
// of its points to be more than the trials' spacing apart: something to
// detect in an image small enough for the detection target.
std::string ring_pgm() {
    std::string pixels(24 * 24, '\0');
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x) {
            // Scaled by 4900, this is dx²/100 + dy²/49, an ellipse of half-axes 10 and 7. The lit
            // band lies strictly between 4900 and 6370: at dy = 0, dx = 11 gives 5929 and is lit,
            // while dx = 10 gives exactly 4900 and stays dark.
            const int dx = x - 12, dy = y - 11, r = dx * dx * 49 + dy * dy * 100;
            if (r > 4900 && r < 4900 * 13 / 10) pixels[y * 24 + x] = '\xff';
        }
    return "P5 24 24 255\n" + pixels;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const fs::path root = argv[1];

    const fs::path pnm = root / "pnm";
    // The s suffix carries the literal's full length; as a plain C string the seed would end at
    // the first zero pixel. Seeds without a zero byte, such as the text ones, do without it.
    put(pnm, "p5", "P5\n3 2\n255\n\x00\x40\x80\xc0\xe0\xff"s);
    put(pnm, "p5_comment_after_magic", "P5#c\n2 1\n255\n\x01\x02"s);
    put(pnm, "p2_comments", "P2 # w\n3 1 # h\n15\n0 7 15\n");
    put(pnm, "p6", "P6 2 1 255\n\xff\x00\x00\x09\x09\x09"s);
    put(pnm, "p3", "P3 1 2 255 1 2 3 200 100 50\n");
    put(pnm, "p5_16bit", "P5 2 1 65535\n\x00\x00\xff\xff"s);
    put(pnm, "p2_maxval_1000", "P2 2 1 1000 0 1000\n");

    const fs::path png = root / "png";
    put(png, "grey", text(io::encode_png_as(3, 2, PNG_FORMAT_GRAY, ramp(6, 40))));
    put(png, "grey_alpha", text(io::encode_png_as(2, 1, PNG_FORMAT_GA, ramp(4, 60))));
    put(png, "rgb", text(io::encode_png_as(2, 2, PNG_FORMAT_RGB, ramp(12, 20))));
    put(png, "rgba", text(io::encode_png_as(1, 2, PNG_FORMAT_RGBA, ramp(8, 30))));
    // The linear formats take two bytes per component, so four grey pixels need 8 bytes, as does
    // the single four-channel pixel of the next seed.
    put(png, "grey_16bit", text(io::encode_png_as(2, 2, PNG_FORMAT_LINEAR_Y, ramp(8, 31))));
    put(png, "rgba_16bit", text(io::encode_png_as(1, 1, PNG_FORMAT_LINEAR_RGB_ALPHA, ramp(8, 31))));

    // A row of 800 MB declared by a few dozen bytes: refused from the data.
    put(png, "wide_row_rgba_16bit_interlaced", fixtures::wide_row_png());

    const fs::path jpeg = root / "jpeg";
    put(jpeg, "grey", fixtures::jpeg_bytes(8, 8, 1, ramp(64, 3)));
    put(jpeg, "rgb", fixtures::jpeg_bytes(8, 8, 3, ramp(192, 1)));
    put(jpeg, "grey_progressive", fixtures::jpeg_bytes(16, 8, 1, ramp(128, 2), true));
    put(jpeg, "rgb_progressive", fixtures::jpeg_bytes(8, 16, 3, ramp(384, 1), true));

    const fs::path tiff_dir = root / "tiff";
    using fixtures::tiff;
    // A TIFF colour map lists all reds, then all greens, then all blues: four of each for 2-bit
    // indices. The entries are black, red, green and a dark grey, and the palette seed's pixels 0
    // to 3 use each once.
    const std::vector<std::uint16_t> map = {0, 65535, 0, 4000, 0, 0, 65535, 4000, 0, 0, 0, 4000};
    put(tiff_dir, "grey_strips", fixtures::tiff_bytes(tiff(3, 2, 8, 1, PHOTOMETRIC_MINISBLACK), ramp16(6, 40, 255)));
    put(tiff_dir, "grey16_tiled_be", fixtures::tiff_bytes(fixtures::big_endian(fixtures::tiled(tiff(3, 2, 16, 1, 1))),
                                                          ramp16(6, 9000, 65535)));
    put(tiff_dir, "rgba_lzw", fixtures::tiff_bytes(fixtures::compressed(tiff(2, 2, 8, 4, PHOTOMETRIC_RGB), COMPRESSION_LZW),
                                                   ramp16(16, 15, 255)));
    put(tiff_dir, "rgb16_deflate",
        fixtures::tiff_bytes(fixtures::compressed(tiff(2, 2, 16, 3, PHOTOMETRIC_RGB), COMPRESSION_ADOBE_DEFLATE),
                             ramp16(12, 5000, 65535)));
    // Nine one-bit pixels need two bytes per row, so each row ends in seven padding bits.
    put(tiff_dir, "bilevel_packbits",
        fixtures::tiff_bytes(fixtures::compressed(tiff(9, 2, 1, 1, PHOTOMETRIC_MINISWHITE), COMPRESSION_PACKBITS),
                             ramp16(18, 1, 1)));
    put(tiff_dir, "palette_2bit", fixtures::tiff_bytes(fixtures::with_map(tiff(4, 1, 2, 1, PHOTOMETRIC_PALETTE), map), {0, 1, 2, 3}));
    put(tiff_dir, "grey_jpeg",
        fixtures::tiff_bytes(fixtures::compressed(fixtures::strips_of(tiff(8, 8, 8, 1, 1), 8), COMPRESSION_JPEG),
                             ramp16(64, 3, 255)));
    put(tiff_dir, "ycbcr_jpeg",
        fixtures::tiff_bytes(fixtures::compressed(fixtures::strips_of(tiff(16, 16, 8, 3, PHOTOMETRIC_YCBCR), 16), COMPRESSION_JPEG),
                             ramp16(768, 1, 255)));
    // A row of 1.6 GB declared by 228 bytes: refused from the data.
    put(tiff_dir, "wide_row_8_samples_16bit", fixtures::wide_row_tiff());

    const fs::path detect = root / "detect";
    // The fourth byte sets the least coverage, 128 / 255 or about 0.5. The suffix matters here:
    // cut at the zero mode byte, the prefix would lose two bytes and the image's first two would
    // be taken for them.
    const std::string thresholds = "\x0c\x05\x00\x80"s;  // sobel 96, noise 5, default mode
    put(detect, "ring_pgm", thresholds + ring_pgm());
    // Mode byte 3 sets both bits, the verified mode and the automatic Sobel threshold; the noise
    // threshold drops to 2.
    put(detect, "ring_pgm_verified_auto", "\x0c\x02\x03\x80"s + ring_pgm());
    put(detect, "grey_png", thresholds + text(io::encode_png_as(3, 2, PNG_FORMAT_GRAY, ramp(6, 40))));
    put(detect, "rgb_jpeg", thresholds + fixtures::jpeg_bytes(16, 16, 3, ramp(768, 1)));

    const fs::path options = root / "options";
    // Each literal is split where a digit follows a zero byte, since \060 would be read as one
    // octal escape, the character 0. No zero ends the list, because the options target adds
    // whatever follows the last separator as an argument; a final zero would add an empty one.
    put(options, "thresholds", "--sobel\0" "60\0--noise\0" "8\0in.pgm\0out.pgm"s);
    put(options, "rect_json", "--rect\0" "8,4,56,52\0--json\0run.json\0in.png\0out.png"s);
    put(options, "edges_overlay", "--edges=e.pgm\0--overlay\0o.png\0--max-pixels\0" "1000\0a\0b.pgm"s);
    put(options, "help", "--help"s);
    put(options, "bad_value", "--sobel\0x\0in\0out"s);
    put(options, "many_images", "--out-dir\0results\0--overlay\0--jsonl\0-\0-j\0" "4\0a.png\0photos/"s);
    put(options, "json_to_stdout", "--json\0-\0photo.png"s);
    return 0;
}
