#pragma once
// A start-cell grid over a long list of the tree (the level-1 list): where a
// vote's search of the list may start, found with two neighbouring loads
// instead of a binary search.
//
// The search of a list steps past exactly the cells that the value x lies
// above by more than the tolerance t (x > v + t); a scan may start at the
// last of them and takes the same decisions as from the head (see
// place_indexee). The grid cuts the values into cases of width t: case k
// keeps the last cell whose value lies below (k - 1) t. For an x of case k
// (k t <= x < (k + 1) t), every such cell is passed (v + t < k t <= x), and
// every cell from k t on is not (x - t < k t <= v); between the two lies at
// most one cell, as two cells of one list are at least t apart, and that
// cell is the last one below k t, kept by case k + 1. So the start cell is
// that one when x passes it, else case k's: the very cell of the binary
// search, read from two neighbouring cases.
//
// All the bounds are exact: a float plus or minus t, and k t, are exact in
// double for the values a grid covers. A grid covers the values [0, limite)
// only; outside them (negative, too large, not a number) the list's index
// answers. Like the index, the grid only speeds the search up: its cells
// are the list's own cells with their values, which never change, so a
// start it gives is always one that x passes, even if a cell was made in
// the list without it.

#include "detect/arbre.h"

namespace hough {

// The grid of the list whose first cell is tete, at the tolerance t, over
// the values [0, etendue) at least. Throws std::bad_alloc.
grille quadrille(const arbre& A, cell_id tete, float t, double etendue);

// The cell c, of value v, was made in the grid's list. Throws nothing.
void inscrit(grille& g, float v, cell_id c) noexcept;

// The start of the search of x, for an x the grid covers: the last cell of
// the list that x lies above by more than t, aucune when there is none
// (the search starts at the head).
inline cell_id depart(const grille& g, double x) {
    const std::size_t k = g.case_de(x);
    const jalon a = g.cases[k];
    const jalon b = g.cases[k + 1];
    return b.id != a.id && x > static_cast<double>(b.valeur) + g.pas ? b.id : a.id;
}

}  // namespace hough
