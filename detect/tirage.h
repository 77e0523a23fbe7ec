#pragma once
// Random sampling of edge-pixel triples and the votes of the ellipses they
// determine.

#include <vector>

#include "detect/etat.h"
#include "image/raw_io.h"

namespace hough {

// The edge pixels in raster order, in the y-up frame: x = column,
// y = nlig - row.
struct contours {
    std::vector<int> xcont, ycont;
    int nbcont() const { return static_cast<int>(xcont.size()); }
};

// Turns gradient directions (degrees) into tangent angles (radians, y up).
void angles_tangentes(image_float& imadir, int nlig, int ncol);

contours liste_contours(const image_nb& imacont, int nlig, int ncol);

// Trials allowed for a given number of edge pixels.
int budget_tirages(int nbcont);

// The trial loop: votes into e's tree until a bin passes 100 votes or the
// budget is spent, checked every 100000 trials. Creates the root cell first.
// Returns the number of trials made.
int tirages(etat_detection& e, const contours& pts, const image_float& tangentes);

}  // namespace hough
