// The whole detection on a tiny image: the first four bytes are the two
// thresholds and the choice of mode, the rest is an image file of any
// format the readers take, at most 576 pixels (24 x 24) so that one
// execution stays short: the trial budget grows as the cube of the edge
// pixels, up to 3000000 trials from 767 of them; at most 576 edges allow
// 637000. The detection's account goes nowhere.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "detect/detecteur.h"
#include "image/hote_memoire.h"
#include "io/input_error.h"
#include "io/image_file.h"

namespace {

constexpr std::int64_t max_pixels = 24 * 24;

std::FILE* nowhere() {
    static std::FILE* f = std::fopen("/dev/null", "w");
    return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return -1;
    hough::seuils vals;
    vals.seuilSobel = static_cast<std::int8_t>(data[0]) * 8;  // -1024 .. 1016: below, around and above the gradients
    vals.seuilBruit = static_cast<std::int8_t>(data[1]);
    hough::options_detection opt;
    opt.verify = data[2] & 1;
    opt.sobel_auto = data[2] & 2;
    opt.min_coverage = data[3] / 255.0;
    std::FILE* f = fmemopen(const_cast<std::uint8_t*>(data + 4), size - 4, "rb");
    if (!f) return 0;
    std::vector<std::string> notes;
    try {
        const io::grey_image im = io::read_image(f, "fuzz", max_pixels, notes);
        hough::hote_memoire drawable(im.width, im.height, im.pixels);
        const hough::bilan result = hough::render(drawable, vals, nowhere(), opt);
        if (result.fin == hough::statut::refusee || result.nbcont < 0 || result.nbtirages < 0) std::abort();
    } catch (const io::input_error&) {
    }
    std::fclose(f);
    return 0;
}
