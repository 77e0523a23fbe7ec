#pragma once
// The accumulator's operations: adding a vote, counting the cells, the two
// searches over the vote counts, the ellipse search that records the bins of
// one count, and the tracing of an ellipse into a byte image.
//
// Parameter vectors are indexed from 1: a vote reads entries 1..5 (centre
// column, centre row, semi-major axis, semi-minor axis, angle in degrees);
// the search path has entries 1..6, the count last.

#include <array>
#include <vector>

#include "detect/arbre.h"
#include "detect/etat.h"
#include "image/raw_io.h"

namespace hough {

// Tolerance of each tree level, index 1..5 (index 0 unused). Two cells of one
// list are at least this far apart; a vote merges into a cell only strictly
// inside it. Every bin of the detector depends on these values.
constexpr float tolerances[6] = {0.0f, 2.0f, 2.0f, 2.0f, 2.0f, 4.0f};

// The leaf level: cells below level 5 hold vote counts.
constexpr int niveau_feuille = 6;

// Adds the vote vote[1..5] to the list of `level` that starts at c, and below
// it. The driver calls ajoute(e, e.addacc, vote, 1); a new first cell of the
// level-1 list becomes e.addacc.
void ajoute(etat_detection& e, cell_id c, const float* vote, int level);

// Adds to e.nbcells the cells of the list that starts at c and everything
// below it.
void cmptcell(etat_detection& e, cell_id c);

// Raises e.max to the largest leaf count under the list that starts at c.
void cherche_max2(etat_detection& e, cell_id c, int level);

// Raises e.maxcourant to the largest leaf count strictly below e.oldmax.
void updatmaxcourant(etat_detection& e, cell_id c, int level);

// One extraction pass: records in e.tabel (and e.trouvees) every bin whose count
// equals e.maxcourant and whose centre lies at least e.seuil from every
// recorded centre, and traces it into e.imael. path[1..6] is scratch.
void cherche_ellipse(etat_detection& e, cell_id c, int level, float* path);

// A bin as the ellipse search meets it at its leaf: entries 1..6 of the
// search path (entry 0 unused), the count last.
using chemin = std::array<float, 7>;

// The bins whose count is above `plancher`, in the order in which
// cherche_ellipse meets their leaves: one walk, after which the passes of
// the extraction need not walk the whole tree again and again.
std::vector<chemin> bins_au_dessus(const etat_detection& e, int plancher);

// One extraction pass over such bins. When they are all the bins of the tree
// with a count above some plancher below e.maxcourant, it records exactly
// what cherche_ellipse(e, e.addacc, 1, path) records.
void cherche_ellipse_bins(etat_detection& e, const std::vector<chemin>& bins);

// updatmaxcourant over such bins: the same result as the walk whenever that
// result is above their plancher, and 0 otherwise.
void updatmaxcourant_bins(etat_detection& e, const std::vector<chemin>& bins);

// Traces the ellipse params[1..5] into ima (nlig rows, ncol columns) with 255.
void dessine_ellipse(image_nb& ima, const float* params, int nlig, int ncol);

namespace detail {

// The next position along the major axis of a traced ellipse: half a pixel
// at the centre, shrinking toward a tenth of a pixel at the ends.
float pas_suivant(float t, float a);

// A float truncated toward zero as the detector's integers are; a value with
// no int (NaN, out of range) gives INT_MIN, as the x86 conversion does.
int tronque(float v);

}  // namespace detail

}  // namespace hough
