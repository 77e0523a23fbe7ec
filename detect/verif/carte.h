#pragma once
// The edge map as the verification stage reads it: for every pixel of the
// rectangle, whether it is an edge pixel and which way its gradient points.
// The stage keeps its own map, one curve thick and at its own threshold,
// beside the trial loop's, which stays as the standard detection makes it.

#include <cstdint>
#include <vector>

#include "detect/contours.h"
#include "image/raw_io.h"

namespace hough {

// The direction byte of a pixel that is not an edge.
constexpr std::uint8_t hors_contour = 255;
// Degrees a direction byte stands for: a whole turn in 180 steps.
constexpr double degres_par_pas = 2.0;

struct carte_contours {
    int nlig = 0, ncol = 0;
    int nbcont = 0;  // edge pixels
    // Row-major, one byte a pixel: the direction the gradient points to
    // (toward the brighter side) over a whole turn, in steps of
    // degres_par_pas (columns to the right, rows down), or hors_contour.
    // Two degrees are far finer than the tolerance of the support; the
    // whole turn tells a bright ellipse's outline from a dark one's.
    std::vector<std::uint8_t> dir;
    int seuil = 100;  // the edge threshold of the map
    // Its edge pixels as the trials read them (raster order, y up, with the
    // angles of the standard edge detector's convention): what the later
    // rounds draw from.
    contours pts;

    std::uint8_t at(int r, int c) const { return dir[static_cast<std::size_t>(r) * ncol + c]; }
    // Share of the rectangle's pixels that are edge pixels.
    double densite() const;
};

// The map at the pixels that imacont marks with 255, directions from the
// Sobel differences of the grey image: a map as thick as the edge
// detector's own.
carte_contours carte(const image_nb& grey, const image_nb& imacont, int nlig, int ncol);

// The verification's own map: the pixels whose Sobel magnitude is above
// `seuil` and at least that of both neighbours along the gradient (the
// ridge of the edge band, one pixel thick however blurred or thick the
// outline), with their edge list.
carte_contours carte_fine(const image_nb& grey, int nlig, int ncol, int seuil);

// The edge threshold chosen from the gradient histogram: the 95th
// percentile of the Sobel magnitude over the pixels where it is computed,
// and never below 100 (the usual threshold), so that about one pixel in
// twenty or fewer is an edge however busy the picture.
int seuil_sobel_auto(const image_nb& grey, int nlig, int ncol);

// The verification's threshold, chosen both ways: seuil_sobel_auto's, and
// at least bruit_haut times the median magnitude (the ground's: noise or
// texture; the magnitude of Gaussian noise has its median at 1.18 sigma, and
// 3.5 times that leaves about one such pixel in five thousand above it); but
// on a quiet picture, where fewer than one pixel in a hundred is above 100,
// lowered toward the faint structure it may hold, never below a few times
// the noise's own magnitude (the median) nor below seuil_bas_min.
constexpr int seuil_bas_min = 40;
constexpr double bruit_haut = 3.5;
int seuil_verification_auto(const image_nb& grey, int nlig, int ncol);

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
