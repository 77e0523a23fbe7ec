#pragma once
// The verified mode: every bin above the noise threshold checked against the
// edge map, the meaningful ones refitted on their edge pixels, duplicates
// merged, and further rounds of trials on the edge pixels no accepted
// ellipse explains. Off by default; the standard detection never calls it.

#include <cstdio>
#include <vector>

#include "detect/contours.h"
#include "detect/ellipse_trouvee.h"
#include "detect/etat.h"
#include "detect/verif/carte.h"
#include "image/raw_io.h"

namespace hough {

// What the stage reads: its own edge map (made by carte_verification while
// the driver still holds the grey image; its later rounds draw from its edge
// list), the edge list the standard trials drew from, and the least share of
// the turn an accepted ellipse's support spans.
struct entree_verification {
    const carte_contours& m;
    const contours& pts;
    double min_coverage;
    // The trials the standard loop made on pts (-1: not known). A short list
    // makes many times its budget there, and its first round's candidates
    // need votes in proportion, as a later round's do.
    int nbtirages = -1;
};

// The stage's own edge map, from the grey image: one pixel thick, at a
// threshold chosen from the image (`choisi`) or at `seuil`.
carte_contours carte_verification(const image_nb& grey, int nlig, int ncol, bool choisi, int seuil);

// The floor above which the standard tree's bins may be the first round's
// candidates: the noise threshold, or lower.
int plancher_candidats(int seuilbruit);

// Bounds of the rounds: a round that accepts nothing ends them sooner.
constexpr int tours_max = 32;

// What the stage found: the accepted ellipses, each with its verified part,
// in the order accepted, and the rounds it ran.
struct resultat_verification {
    std::vector<ellipse_trouvee> ellipses;
    int tours = 0;
};

// Runs after the standard extraction of e (its first round). Returns the
// accepted ellipses and its rounds;
// retraces e.imael with them alone, and adds its lines to the console
// account: one per round after the first, and the count accepted. `tours`
// bounds the rounds below tours_max (1: the first round's candidates only,
// as the benchmark times the checks apart from the trials of later rounds).
resultat_verification verification(etat_detection& e, const entree_verification& in, std::FILE* console,
                                   int tours = tours_max);

}  // namespace hough
