#pragma once
// Two accepted ellipses that describe the same curve.

#include <vector>

#include "detect/verif/support.h"

namespace hough {

// An ellipse as the duplicate test sees it: the sorted pixel indices of its
// support (within a pixel of the curve) and of the band round it that a
// round takes away (the whole two-pixel-wide outline).
struct trace_pixels {
    const std::vector<int>& support;
    const std::vector<int>& bande;
};

// Share of a support, above which lying inside the other's band makes two
// ellipses one curve. Two bins of one outline, or its two rims, share most
// of it; concentric ellipses of clearly different sizes share none.
constexpr double part_commune_doublon = 0.5;

// Share of the pixels of `support` that `bande` holds too; 0 for an empty
// support. Both sorted.
double part_dans(const std::vector<int>& support, const std::vector<int>& bande);

bool meme_courbe(const trace_pixels& a, const trace_pixels& b);

// Two curves nowhere more than this many pixels apart are one outline: the
// two rims of a line a few pixels thick, or two fits of one edge band,
// whose pixels the one-pixel support does not share.
constexpr double ecart_meme_contour = 5.0;

// A bound on how far apart two ellipses' curves get: the centres' distance,
// plus the larger change of a semi-axis, plus how far a turn of the major
// axis moves its ends beyond the minor one (nothing for a circle).
double ecart_contours(const ellipse_geo& u, const ellipse_geo& v);

bool meme_contour(const ellipse_geo& u, const ellipse_geo& v, double ecart = ecart_meme_contour);

}  // namespace hough
