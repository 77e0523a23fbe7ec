#pragma once
// The sampling stage: random triples of edge pixels and the votes of the
// ellipses they determine, on one thread or several.

#include "detect/contours.h"
#include "detect/etat.h"
#include "image/raw_io.h"

namespace hough {

// The shortest checkpoint period: the serial loop's chunk of trials, which
// every period is a multiple of.
constexpr int periode_min = 2000;

// The most trials the loop makes with a budget: the stop test runs every
// `periode` trials (100000 on the standard path), so the loop ends at the
// first checkpoint past the budget (with 3000000, at 3100000), or earlier
// when a bin passes 100 votes.
int tirages_au_plus(int nbtiragesmax, int periode = periode_controle);

// The trial loop: votes into e's tree until a bin passes 100 votes or the
// budget is spent, checked every 100000 trials. Creates the root cell first.
// Returns the number of trials made. Each call starts a new tree and the
// random sequence afresh, so it may be called again on another list.
// The tangent angles are pts.tancont.
//
// `plancher` is the floor the tree records its leaves' counts against as it
// grows (arbre::suit): the extraction's gathering walk then goes only where
// bins above that floor lie. The trial loop itself never reads it; the
// driver hands the noise threshold, and 0 follows nothing.
int tirages(etat_detection& e, const contours& pts, int plancher = 0);

// The same with a budget of the caller's instead of the standard one for the
// list's length (the loop still ends at the first checkpoint past it, or
// when a bin passes 100 votes), and checkpoints `periode` trials apart,
// rounded up to a multiple of periode_min, at most periode_controle. A
// short budget is thus not stretched to 100000 trials. Any period but the
// standard one runs the serial loop whatever e.threads (the batches of the
// parallel loop are one standard period long), so the trials made and the
// tree never depend on the threads.
int tirages_limites(etat_detection& e, const contours& pts, int nbtiragesmax, int plancher = 0,
                    int periode = periode_controle);

// The same, with the tangent angles read from an image of them (radians,
// as angles_tangentes leaves them) at the edge pixels.
int tirages(etat_detection& e, const contours& pts, const image_float& tangentes, int plancher = 0);

}  // namespace hough
