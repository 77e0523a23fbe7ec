#pragma once
// Synthetic grey scenes for the tests that compare whole detections: filled
// bright ellipses on a dark ground (nested ones alternate), optionally under
// Gaussian noise from a fixed seed. Drawn here, so such tests need no files.

#include <cstdint>
#include <vector>

namespace hough_test {

struct scene_ellipse {
    double xc, yc, a, b, angle;  // column, row, semi-axes, degrees (y up)
};

struct scene {
    int width, height;
    double sigma;  // noise; 0 for none
    std::vector<scene_ellipse> ellipses;
    bool nested = false;  // each ellipse flips the grey level inside it
};

std::vector<std::uint8_t> draw_scene(const scene& s);

}  // namespace hough_test
