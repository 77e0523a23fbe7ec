#include "detect/extraction.h"

#include <vector>

#include "detect/accumulateur.h"

namespace hough {

namespace {

// One pass per distinct count above the noise threshold, from the largest
// down. Every pass looks only at counts above the threshold, so the bins
// with such counts are gathered in one walk, in walk order, and each pass
// goes over them instead of over the whole tree (twice: its search and the
// next count); both give the same records and counts as the walks.
void passes(etat_detection& e, std::FILE* console) {
    e.maxcourant = e.max;
    e.tabel.assign(5, 0);  // record 0 is never used
    e.nbell = 0;
    e.trouvees.clear();
    int sous_plancher = 0;
    const std::vector<chemin> bins =
        e.maxcourant > e.seuilbruit ? bins_au_dessus(e, e.seuilbruit, &sous_plancher) : std::vector<chemin>{};
    const int premiere = e.maxcourant;
    for (int passe = 1; e.maxcourant > e.seuilbruit; ++passe) {
        cherche_ellipse_bins(e, bins);
        std::fprintf(console, " - %d", e.maxcourant);
        if (e.observer) e.observer->pass({passe, e.maxcourant, premiere, e.seuilbruit, e.nbell});
        e.oldmax = e.maxcourant;
        e.maxcourant = 0;
        updatmaxcourant_bins(e, bins);
        // None left above the threshold: the loop ends, with the count a
        // walk finds below it, which the gathering walk noted.
        if (e.maxcourant == 0) e.maxcourant = sous_plancher;
        // No count is left below the last one. Every count is at least 1, so
        // this only matters for a negative threshold, which would otherwise
        // keep passing over the count 0 for ever.
        if (e.maxcourant == 0) break;
    }
}

void rapport(const etat_detection& e, hote& h, std::FILE* console) {
    for (int i = 1; i <= e.nbell; ++i) {
        const int* r = &e.tabel[static_cast<std::size_t>(5) * i];
        std::fprintf(console, "Parametres ellipse%d : centre %d %d   axes %d %d  angle %d \n", i, r[0],
                     r[1], r[2], r[3], r[4]);
        h.progress_update(0.5 + 0.5 * i / e.nbell);
    }
}

}  // namespace

void extraction(etat_detection& e, hote& h, std::FILE* console) {
    // 1. largest count: a tree the trial loop built knows it already
    e.max = -1;
    if (e.comptes_suivis)
        e.max = e.max_atteint;
    else
        cherche_max2(e, e.addacc, 1);
    std::fprintf(console, " max %d\n", e.max);

    // 2. size of the tree: every cell of such a tree is in it
    e.nbcells = 0;
    if (e.comptes_suivis)
        e.nbcells = static_cast<int>(e.accumulateur.taille());
    else
        cmptcell(e, e.addacc);
    std::fprintf(console, "nombre de cellules : %d\n", e.nbcells);

    // 3. one pass per distinct count above the noise threshold
    std::fputs("Parcours de l'arbre\n", console);
    passes(e, console);

    // 4. the records
    std::fprintf(console, "\nnb ellipses trouvees = %d\n", e.nbell);
    rapport(e, h, console);
}

}  // namespace hough
