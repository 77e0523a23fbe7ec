/*
 * Turns a detection's result into ellipses in image coordinates, one per recorded ellipse and in
 * the same order, and formats numbers for path names.
 */
#include "plugin/ellipse_list.h"

#include <charconv>
#include <cmath>

#include "image/angles.h"

namespace hough_plugin {

std::vector<ellipse_params> found_ellipses(const hough::bilan& b, double origin_x, double origin_y) {
    std::vector<ellipse_params> out;
    out.reserve(b.ellipses.size());
    for (const hough::ellipse_trouvee& e : b.ellipses) {
        if (e.verifiee) {
            const auto& v = e.verifiee->affinee;
            out.push_back({origin_x + v[0], origin_y + v[1], v[2], v[3], v[4], v[4] * M_PI / 180.0});
        } else {
            // With 3.14 for pi, a bin's 90 degrees give 1.57 radians, not 1.5708.
            const float* v = e.valeurs;
            out.push_back({origin_x + v[0], origin_y + v[1], v[2], v[3], v[4], v[4] * hough::pi_approche / 180.0});
        }
    }
    return out;
}

std::string one_decimal(double v) {
    char text[64];
    // Fixed notation spells out every integer digit, so a value such as 1e70 overruns the 64
    // characters and yields "?".
    const auto r = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, 1);
    if (r.ec != std::errc()) return "?";
    // -0.04 rounds to "-0.0": a name shows it as 0.0.
    std::string s(text, r.ptr);
    if (s == "-0.0") s = "0.0";
    return s;
}

}  // namespace hough_plugin
