#pragma once
// The edge map as the verification stage reads it: for every pixel of the
// rectangle, whether it is an edge pixel and which way its gradient points.
// The stage keeps its own directions (one byte a pixel) instead of reading
// the detector's float images, which are the trial loop's business.

#include <cstdint>
#include <vector>

#include "detect/contours.h"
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
    // The Sobel magnitude of each edge pixel, in raster order (the order of
    // the edge list), and the automatic threshold of the whole rectangle:
    // what the rounds on a busy map draw their strongest edges by.
    std::vector<float> norme;
    int seuil_auto = 100;

    std::uint8_t at(int r, int c) const { return dir[static_cast<std::size_t>(r) * ncol + c]; }
    // Share of the rectangle's pixels that are edge pixels.
    double densite() const;
};

// The directions and magnitudes, from the Sobel differences of the grey
// image, at the pixels that imacont marks with 255; and the automatic
// threshold of the grey image. The driver makes it while it still has the
// grey image, which then becomes the result image.
carte_contours carte(const image_nb& grey, const image_nb& imacont, int nlig, int ncol);

// The edge threshold chosen from the gradient histogram: the 95th
// percentile of the Sobel magnitude over the pixels where it is computed,
// and never below 100 (the usual threshold), so that about one pixel in
// twenty or fewer is an edge however busy the picture.
int seuil_sobel_auto(const image_nb& grey, int nlig, int ncol);

// The edge pixels of pts (the edge list of m, in raster order) whose Sobel
// magnitude is above `seuil`, in their order, with their angles: what the
// trials draw from when the edge map is too busy.
contours plus_forts(const carte_contours& m, const contours& pts, int seuil);

// The pixels of pts for which garde(k) holds, with their angles.
template <typename F>
contours sous_liste(const contours& pts, F&& garde) {
    contours l;
    const bool angles = pts.dircont.size() == pts.xcont.size() && pts.tancont.size() == pts.xcont.size();
    for (std::size_t k = 0; k < pts.xcont.size(); ++k) {
        if (!garde(k)) continue;
        l.xcont.push_back(pts.xcont[k]);
        l.ycont.push_back(pts.ycont[k]);
        if (!angles) continue;
        l.dircont.push_back(pts.dircont[k]);
        l.tancont.push_back(pts.tancont[k]);
    }
    return l;
}

}  // namespace hough
