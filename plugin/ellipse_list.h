#pragma once
// The ellipses of a detection as the paths procedure shows, draws and
// returns them: five numbers each, in the image's own coordinates.

#include <string>
#include <vector>

#include "detect/detecteur.h"

namespace hough_plugin {

struct ellipse_params {
    double x, y;      // centre: column and row in the image
    double a, b;      // semi-major and semi-minor axes, pixels
    double angle;     // orientation of the major axis, degrees, counter-clockwise on screen
    double rotation;  // the same orientation in radians, as GIMP turns a path
};

// The one source of the parameter sets, moved by (origin_x, origin_y), the
// rectangle's top left corner in image coordinates: in the verified mode the
// refined ellipses, otherwise the untruncated values of each recorded bin.
// A bin's degrees were made with 3.14 for pi, the refined ones with pi
// itself; `rotation` undoes each with its own pi.
std::vector<ellipse_params> found_ellipses(const hough::bilan& b, double origin_x, double origin_y);

// `v` with one decimal and a full stop whatever the locale, so that a path
// name reads the same in every language ("500.4").
std::string one_decimal(double v);

}  // namespace hough_plugin
