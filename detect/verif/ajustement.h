#pragma once
// The direct least-squares ellipse fit: the conic through a set of points
// that minimises the algebraic distance under the constraint that makes it
// an ellipse, in its numerically stable form (the 6 x 6 constrained problem
// split into a 3 x 3 eigenproblem over the quadratic terms).

#include <optional>
#include <vector>

#include "detect/verif/support.h"

namespace hough {

struct point_image {
    double col, row;
};

// The ellipse nearest the points, or nothing when they do not determine one
// (fewer than 6 points, all on a line or a conic that is no ellipse).
std::optional<ellipse_geo> ajuste_ellipse(const std::vector<point_image>& pts);

}  // namespace hough
