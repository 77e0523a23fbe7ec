#pragma once
// The ellipses of a detection as the paths procedure shows, draws and
// returns them: five numbers each, in the image's own coordinates.

#include <string>
#include <vector>

#include "detect/render.h"

namespace hough_plugin {

struct ellipse_params {
    double x, y;      // centre: column and row in the image
    double a, b;      // semi-major and semi-minor axes, pixels
    double angle;     // orientation of the major axis, degrees, counter-clockwise on screen
};

// The one source of the parameter sets: the untruncated values of each
// recorded bin, relative to the working rectangle, moved by (origin_x,
// origin_y), the rectangle's top left corner in image coordinates.
std::vector<ellipse_params> found_ellipses(const hough::bilan& b, double origin_x, double origin_y);

// `v` with one decimal and a full stop whatever the locale, so that a path
// name reads the same in every language ("500.4").
std::string one_decimal(double v);

}  // namespace hough_plugin
