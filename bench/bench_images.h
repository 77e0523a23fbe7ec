#pragma once
// The images the detection benches run on: the noisy 1024 x 768 scene of
// bench_detection, then the binary PGM files (maxval 255) that
// HOUGH_BENCH_IMAGES names, separated by ':'.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/scenes.h"

namespace hough_bench {

struct image {
    std::string name;
    int width = 0, height = 0;
    std::vector<std::uint8_t> pixels;
};

// A binary PGM file of maxval 255, named after the file; throws on any other.
inline image read_pgm(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) throw std::runtime_error("cannot open " + path);
    image im;
    int maxval = 0;
    if (std::fscanf(f, "P5 %d %d %d", &im.width, &im.height, &maxval) != 3 || maxval != 255 || std::fgetc(f) == EOF) {
        std::fclose(f);
        throw std::runtime_error("not a P5 file of maxval 255: " + path);
    }
    im.pixels.resize(static_cast<std::size_t>(im.width) * static_cast<std::size_t>(im.height));
    const bool short_file = std::fread(im.pixels.data(), 1, im.pixels.size(), f) != im.pixels.size();
    std::fclose(f);
    if (short_file) throw std::runtime_error("short file: " + path);
    const std::size_t slash = path.find_last_of('/');
    im.name = path.substr(slash == std::string::npos ? 0 : slash + 1);
    return im;
}

inline std::vector<image> bench_images() {
    std::vector<image> v;
    const hough_test::scene s{1024, 768, 8, {{200, 200, 120, 70, 10}, {520, 180, 100, 60, -35},
                                            {830, 220, 110, 80, 60}, {250, 560, 130, 60, 100},
                                            {600, 540, 90, 90, 0}, {870, 580, 100, 50, -70}}};
    v.push_back({"1024x768 noisy", s.width, s.height, hough_test::draw_scene(s)});
    if (const char* env = std::getenv("HOUGH_BENCH_IMAGES")) {
        const std::string list = env;
        for (std::size_t a = 0; a <= list.size();) {
            const std::size_t b = std::min(list.find(':', a), list.size());
            if (b > a) v.push_back(read_pgm(list.substr(a, b - a)));
            a = b + 1;
        }
    }
    return v;
}

}  // namespace hough_bench
