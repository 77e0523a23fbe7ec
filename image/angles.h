#pragma once
// The angle scales of the detector, here below the edge detector that is the
// first to use one, so that the edge detector and the stages above it share
// one name per constant.

namespace hough {

// Degrees and radians are converted with 3.14 for pi, never the exact value:
// the edge detector's gradient directions (a vertical step reads 180.09129
// degrees, not 180), the orientation of an estimated major axis, and the
// angle at which an ellipse is traced all use it.
constexpr double pi_approche = 3.14;

// The one conversion that uses 3.141 instead: gradient directions (made in
// degrees with 3.14) into tangent angles in radians, before sampling.
constexpr double pi_tangente = 3.141;

// The verified mode measures the image's real geometry (perimeters, normals,
// refined orientations in true degrees): there, pi is pi.
constexpr double pi_exact = 3.14159265358979323846;

}  // namespace hough
