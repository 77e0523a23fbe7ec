#include "detect/grille.h"

#include <cmath>

namespace hough {

namespace {

// The lower bound of case k's start cells: (k - 1) t.
double borne(const grille& g, std::size_t k) { return (static_cast<double>(k) - 1.0) * g.pas; }

}  // namespace

grille quadrille(const arbre& A, cell_id tete, float t, double etendue) {
    grille g;
    g.pas = t;
    // Two cases more than the values covered: the case of x and the one
    // after it are read.
    g.cases.resize(static_cast<std::size_t>(std::ceil(etendue / g.pas)) + 2, jalon{0.0f, aucune});
    cell_id c = tete;
    jalon dernier{0.0f, aucune};
    for (std::size_t k = 0; k < g.cases.size(); ++k) {
        for (; c != aucune && static_cast<double>(A[c].valeur) < borne(g, k); c = A[c].suivant)
            dernier = jalon{A[c].valeur, c};
        g.cases[k] = dernier;
    }
    return g;
}

void inscrit(grille& g, float v, cell_id c) noexcept {
    const double vd = v;
    // No case's bound lies above a value past the last one (nor above NaN).
    if (g.cases.size() < 2 || !(vd < borne(g, g.cases.size() - 1))) return;
    // The cases whose bound lies above v and whose start cell lies below v:
    // from the first case past v up to the one of the next cell.
    std::size_t k = vd < 0.0 ? 0 : g.case_de(vd) + 1;
    for (; k < g.cases.size(); ++k) {
        if (!(borne(g, k) > vd)) continue;
        const jalon j = g.cases[k];
        if (j.id != aucune && !(static_cast<double>(j.valeur) < vd)) break;
        g.cases[k] = jalon{v, c};
    }
}

}  // namespace hough
