#pragma once
// Random sampling of edge-pixel triples and the votes of the ellipses they
// determine.

#include <vector>

#include "detect/etat.h"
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

// The most trials the loop makes with a budget: the stop test runs every
// 100000 trials, so the loop ends at the first checkpoint past the budget
// (with 3000000, at 3100000), or earlier when a bin passes 100 votes.
int tirages_au_plus(int nbtiragesmax);

// The trial loop: votes into e's tree until a bin passes 100 votes or the
// budget is spent, checked every 100000 trials. Creates the root cell first.
// Returns the number of trials made. Each call starts a new tree and the
// random sequence afresh, so it may be called again on another list.
// The tangent angles are pts.tancont.
int tirages(etat_detection& e, const contours& pts);

// The same, with the tangent angles read from an image of them (radians,
// as angles_tangentes leaves them) at the edge pixels.
int tirages(etat_detection& e, const contours& pts, const image_float& tangentes);

}  // namespace hough
