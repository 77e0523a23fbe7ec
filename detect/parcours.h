#pragma once
// The walks over the finished tree: the leaves in walk order, the cell count,
// the largest count and the next count down, and the gathering of the bins
// above a count that the extraction's passes go over instead of the tree.

#include <array>
#include <vector>

#include "detect/arbre.h"
#include "detect/arrondi.h"
#include "detect/etat.h"

namespace hough {

// A bin as the ellipse search meets it at its leaf: entries 1..6 of the
// search path (entry 0 unused), the count last.
using chemin = std::array<float, 7>;

// Calls f(path) at every leaf under the list that starts at c, path[1..6]
// holding the values along the way to it. Each cell's whole subtree comes
// before its suivant and every list is ascending, so the leaves come in
// ascending order of their bins' parameters. Along suivant by iteration (a
// list may be very long); down fils by recursion, at most six levels deep.
//
// The cells of a large tree lie far apart in memory: the next cell of the
// list is asked for as soon as it is known, so that fetching it overlaps
// the walk of the current cell's subtree.
//
// feuilles_sous goes down only below the cells c for which descend(c) holds:
// the leaves below the others are skipped, the rest come in the same order.
template <typename F, typename D>
void feuilles_sous(const arbre& A, cell_id c, int level, float* path, F&& f, D&& descend) {
    while (c != aucune) {
        const cell& x = A[c];
        if (x.suivant != aucune) __builtin_prefetch(&A[x.suivant]);
        path[level] = x.valeur;
        if (level == niveau_feuille) f(static_cast<const float*>(path));
        if (x.fils != aucune && descend(c)) feuilles_sous(A, x.fils, level + 1, path, f, descend);
        c = x.suivant;
    }
}

template <typename F>
void feuilles(const arbre& A, cell_id c, int level, float* path, F&& f) {
    feuilles_sous(A, c, level, path, f, [](cell_id) { return true; });
}

// The searches' comparisons of a leaf count with an integer, on exact
// values: both widened to double.

// Raises m to the count v when v is larger (the largest count).
inline void releve_max(int& m, float v) {
    if (dbl(v) > dbl(m)) m = detail::tronque(v);
}

// Raises maxcourant to v when v lies below oldmax and is not below it (the
// largest count below oldmax).
inline void releve_maxcourant(etat_detection& e, float v) {
    if (dbl(e.oldmax) > dbl(v) && dbl(v) >= dbl(e.maxcourant)) e.maxcourant = detail::tronque(v);
}

// Adds to e.nbcells the cells of the list that starts at c and everything
// below it.
void cmptcell(etat_detection& e, cell_id c);

// Raises e.max to the largest leaf count under the list that starts at c.
void cherche_max2(etat_detection& e, cell_id c, int level);

// Raises e.maxcourant to the largest leaf count strictly below e.oldmax.
void updatmaxcourant(etat_detection& e, cell_id c, int level);

// The bins whose count is above `plancher`, in the order in which
// cherche_ellipse meets their leaves: one walk, after which the passes of
// the extraction need not walk the whole tree again and again.
// When sous_plancher is given, the same walk leaves there the largest count
// at or below plancher (truncated), or 0 when there is none: what
// updatmaxcourant finds once the passes have gone below every count above
// plancher. A tree the trial loop built while following the counts against
// plancher, or against a lower floor (arbre::suit), is walked only along the
// paths to the bins above that floor; the bins and the count left below are
// the same.
std::vector<chemin> bins_au_dessus(const etat_detection& e, int plancher, int* sous_plancher = nullptr);

// updatmaxcourant over such bins: the same result as the walk whenever that
// result is above their plancher, and 0 otherwise.
void updatmaxcourant_bins(etat_detection& e, const std::vector<chemin>& bins);

}  // namespace hough
