#pragma once
// The edge list the trials draw from: the edge pixels in raster order, their
// directions and tangent angles, and the trials they allow.

#include <vector>

#include "image/raw_io.h"

namespace hough {

// The edge pixels in raster order, in the y-up frame: x = column,
// y = nlig - row. When listed with the direction image, each pixel also
// keeps its gradient direction (degrees, as the edge detector gives it) and
// its tangent angle (radians, y up), so that a trial reads its three angles
// beside its three positions instead of far apart in a whole image.
struct contours {
    std::vector<int> xcont, ycont;
    std::vector<float> dircont;   // gradient direction, degrees
    std::vector<float> tancont;   // tangent angle, radians
    int nbcont() const { return static_cast<int>(xcont.size()); }
};

// The tangent angle (radians, y up) of a gradient direction (degrees).
float angle_tangente(float direction);

// Turns gradient directions (degrees) into tangent angles (radians, y up).
void angles_tangentes(image_float& imadir, int nlig, int ncol);

contours liste_contours(const image_nb& imacont, int nlig, int ncol);

// The same list, with each pixel's direction of imadir (degrees) and its
// tangent angle.
contours liste_contours(const image_nb& imacont, const image_float& imadir, int nlig, int ncol);

// The same, from the directions of the edge pixels alone, in raster order
// (as sobel_contours gives them).
contours liste_contours(const image_nb& imacont, std::vector<float> directions, int nlig, int ncol);

// The same for the rows [r0, r1) alone, with the directions of their edge
// pixels: bands listed apart and joined in band order give the whole list.
contours liste_contours(const image_nb& imacont, std::vector<float> directions, int nlig, int ncol, int r0, int r1);

// Trials allowed for a given number of edge pixels.
int budget_tirages(int nbcont);

}  // namespace hough
