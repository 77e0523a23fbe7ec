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

// ajoute(e, e.addacc, vote, 1) in two halves, for the subtrees of different
// level-1 cells to grow on different threads: ajoute_niveau1 places the vote
// in the level-1 list (on the loop's own thread, in trial order) and gives
// the level-1 cell that takes it (aucune when the vote is lost there);
// ajoute_dessous then adds it below that cell, making cells in w and
// keeping the largest count in max_atteint. Subtrees of different level-1
// cells share no cell, so each may grow on its own thread as long as it gets
// its votes in trial order, and w is only ever used for the subtrees of that
// thread. Both throw std::bad_alloc when the tree cannot grow, for the
// caller to report.
cell_id ajoute_niveau1(etat_detection& e, const float* vote);
void ajoute_dessous(arbre& A, atelier& w, cell_id c, const float* vote, int& max_atteint);

}  // namespace hough
