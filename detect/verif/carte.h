#pragma once
// The edge map as the verification stage reads it: for every pixel of the
// rectangle, whether it is an edge pixel and which way its gradient points.
// The stage keeps its own directions (one byte a pixel) instead of reading
// the detector's float images, which are the trial loop's business.

#include <cstdint>
#include <vector>

#include "detect/tirage.h"
#include "image/raw_io.h"

namespace hough {

// The direction byte of a pixel that is not an edge.
constexpr std::uint8_t hors_contour = 255;

struct carte_contours {
    int nlig = 0, ncol = 0;
    int nbcont = 0;  // edge pixels
    // Row-major, one byte a pixel: the gradient's direction modulo a half
    // turn in whole degrees 0..179 (columns to the right, rows down), or
    // hors_contour. A degree is far finer than the tolerance of the support.
    std::vector<std::uint8_t> dir;

    std::uint8_t at(int r, int c) const { return dir[static_cast<std::size_t>(r) * ncol + c]; }
    // Share of the rectangle's pixels that are edge pixels.
    double densite() const;
};

// The directions, from the Sobel differences of the grey image, at the
// pixels that imacont marks with 255.
carte_contours carte(const image_nb& grey, const image_nb& imacont, int nlig, int ncol);

// The edge threshold chosen from the gradient histogram: the 95th
// percentile of the Sobel magnitude over the pixels where it is computed,
// and never below 100 (the usual threshold), so that about one pixel in
// twenty or fewer is an edge however busy the picture.
int seuil_sobel_auto(const image_nb& grey, int nlig, int ncol);

// The edge pixels of pts whose Sobel magnitude is above `seuil`, in their
// order: what the trials draw from when the edge map is too busy.
contours plus_forts(const image_nb& grey, const contours& pts, int nlig, int seuil);

}  // namespace hough
