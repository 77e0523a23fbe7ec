#pragma once
// The first step of the accumulator: a vote goes into the tree. The vote
// vector is indexed from 1: entries 1..5 are the centre column, centre row,
// semi-major axis, semi-minor axis and angle in degrees.

#include "detect/arbre.h"
#include "detect/constantes.h"
#include "detect/etat.h"

namespace hough {

// Adds the vote vote[1..5] to the list of `level` that starts at c, and below
// it; a new first cell of the level-1 list becomes e.addacc. The detector
// only ever calls ajoute(e, e.addacc, vote, 1), on the root. A start inside
// a list, or at a lower level, is kept because the routine is defined for
// any list; the tests cover it, and such a scan works without the side
// indexes.
void ajoute(etat_detection& e, cell_id c, const float* vote, int level);

}  // namespace hough
