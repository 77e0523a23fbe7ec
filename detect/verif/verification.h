#pragma once
// The verified mode: every bin above the noise threshold checked against the
// edge map, the meaningful ones refitted on their edge pixels, duplicates
// merged, and further rounds of trials on the edge pixels no accepted
// ellipse explains. Off by default; the standard detection never calls it.

#include <cstdio>

#include "detect/etat.h"
#include "detect/render.h"
#include "detect/contours.h"
#include "detect/verif/carte.h"
#include "image/raw_io.h"

namespace hough {

// What the stage reads: its own edge map (made by carte while the driver
// still holds the grey image) and the edge list the trials drew from.
struct entree_verification {
    const carte_contours& m;
    const contours& pts;
};

// Bounds of the rounds: a round that accepts nothing ends them sooner.
constexpr int tours_max = 32;

// Runs after the standard extraction of e (its first round). Fills
// b.verifiees and b.ellipses with the accepted ellipses, retraces e.imael
// with them alone, and adds its lines to the console account: one per round
// after the first, and the count accepted. `tours` bounds the rounds below
// tours_max (1: the first round's candidates only, as the benchmark times
// the checks apart from the trials of later rounds).
void verification(etat_detection& e, const entree_verification& in, const options_detection& opt, bilan& b,
                  std::FILE* console, int tours = tours_max);

}  // namespace hough
