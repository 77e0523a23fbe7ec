#pragma once
// The third step: the bins of one count become recorded ellipses (the table
// tabel and the records of etat_detection::trouvees), kept apart by the
// centre distance, and are traced into the result image.

#include <vector>

#include "detect/arbre.h"
#include "detect/etat.h"
#include "detect/parcours.h"

namespace hough {

// The bin path[1..6] as a record: its five values truncated toward zero as
// the table holds them, untruncated, and its count.
ellipse_trouvee releve(const float* path);

// One extraction pass: records in e.tabel (and e.trouvees) every bin whose
// count equals e.maxcourant and whose centre lies at least e.seuil from every
// recorded centre, and traces it into e.imael. path[1..6] is scratch.
// Reference only: this plain walk over the whole tree is what the tests and
// benchmarks hold the detector's passes (cherche_ellipse_bins) against.
void cherche_ellipse(etat_detection& e, cell_id c, int level, float* path);

// One extraction pass over bins gathered by bins_au_dessus. When they are all the bins of the tree
// with a count above some plancher below e.maxcourant, it records exactly
// what cherche_ellipse(e, e.addacc, 1, path) records.
void cherche_ellipse_bins(etat_detection& e, const std::vector<chemin>& bins);

}  // namespace hough
