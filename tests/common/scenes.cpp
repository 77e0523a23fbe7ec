/*
 * Renders a scene pixel by pixel from the number of ellipses covering each one; the generator
 * restarts per call, so repeated calls give the same image.
 */
#include "common/scenes.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace hough_test {

namespace {

// Rows grow downward, hence yc - r. With angle 90, a 20 and centre (50, 50), pixel (50, 35) gives
// u = 15, w = 0: inside.
bool inside(const scene_ellipse& e, int c, int r) {
    const double t = e.angle * M_PI / 180.0, dx = c - e.xc, dy = e.yc - r;
    const double u = dx * std::cos(t) + dy * std::sin(t), w = -dx * std::sin(t) + dy * std::cos(t);
    return (u / e.a) * (u / e.a) + (w / e.b) * (w / e.b) <= 1.0;
}

}  // namespace

std::vector<std::uint8_t> draw_scene(const scene& s) {
    std::mt19937 gen(7);
    std::normal_distribution<double> noise(0.0, s.sigma > 0 ? s.sigma : 1.0);
    std::vector<std::uint8_t> px(static_cast<std::size_t>(s.width) * s.height);
    for (int r = 0; r < s.height; ++r)
        for (int c = 0; c < s.width; ++c) {
            int inside_count = 0;
            for (const scene_ellipse& e : s.ellipses) inside_count += inside(e, c, r);
            const bool bright = s.nested ? inside_count % 2 == 1 : inside_count > 0;
            double v = bright ? 200 : 40;
            if (s.sigma > 0) v += noise(gen);
            // Clamped first, since a noisy 260 would wrap to 4.
            px[static_cast<std::size_t>(r) * s.width + c] =
                static_cast<std::uint8_t>(std::lround(std::min(255.0, std::max(0.0, v))));
        }
    return px;
}

}  // namespace hough_test
