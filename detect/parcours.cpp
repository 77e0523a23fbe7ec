#include "detect/parcours.h"

namespace hough {

void cmptcell(etat_detection& e, cell_id c) {
    const arbre& A = e.accumulateur;
    // Along suivant by iteration (a list may be very long); down fils by
    // recursion, at most six levels deep.
    for (; c != aucune; c = A[c].suivant) {
        ++e.nbcells;
        if (A[c].fils != aucune) cmptcell(e, A[c].fils);
    }
}

void cherche_max2(etat_detection& e, cell_id c, int level) {
    chemin path{};
    feuilles(e.accumulateur, c, level, path.data(), [&e](const float* p) { releve_max(e.max, p[niveau_feuille]); });
}

void updatmaxcourant(etat_detection& e, cell_id c, int level) {
    chemin path{};
    feuilles(e.accumulateur, c, level, path.data(),
             [&e](const float* p) { releve_maxcourant(e, p[niveau_feuille]); });
}

std::vector<chemin> bins_au_dessus(const etat_detection& e, int plancher, int* sous_plancher) {
    // The walk of cherche_ellipse, keeping the paths of the leaves above
    // plancher, and the comparison of updatmaxcourant (which starts from 0)
    // for the others, all below any oldmax above plancher.
    std::vector<chemin> bins;
    chemin path{};
    int dessous = 0;
    feuilles(e.accumulateur, e.addacc, 1, path.data(), [&](const float* p) {
        const float v = p[niveau_feuille];
        if (dbl(v) > dbl(plancher))
            bins.push_back(path);
        else if (dbl(v) >= dbl(dessous))
            dessous = detail::tronque(v);
    });
    if (sous_plancher != nullptr) *sous_plancher = dessous;
    return bins;
}

void updatmaxcourant_bins(etat_detection& e, const std::vector<chemin>& bins) {
    // The comparisons of updatmaxcourant; the largest count below oldmax does
    // not depend on the order in which the counts come.
    for (const chemin& path : bins) releve_maxcourant(e, path[niveau_feuille]);
}

}  // namespace hough
