#include "detect/enregistrement.h"

#include <cstddef>

#include "detect/arrondi.h"
#include "detect/centres.h"
#include "detect/trace.h"

namespace hough {

ellipse_trouvee releve(const float* path) {
    ellipse_trouvee t{};
    for (int j = 0; j < 5; ++j) {
        t.valeurs[j] = path[j + 1];
        t.entiers[j] = detail::tronque(path[j + 1]);
    }
    t.votes = detail::tronque(path[niveau_feuille]);
    return t;
}

namespace {

// Records the bin path[1..6] as record nbell + 1 and traces it.
void enregistre(etat_detection& e, const float* path) {
    const ellipse_trouvee t = releve(path);
    ++e.nbell;
    const std::size_t debut = 5 * static_cast<std::size_t>(e.nbell);
    // The table grows as needed; a larger table the driver made is kept.
    if (e.tabel.size() < debut + 5) e.tabel.resize(debut + 5, 0);
    for (int j = 0; j < 5; ++j) e.tabel[debut + j] = t.entiers[j];
    e.trouvees.push_back(t);

    dessine_ellipse(e.imael, path, e.nlig, e.ncol);
}

// A leaf of the current pass's count is recorded unless its centre is too
// close to one already recorded (earlier records of this pass included).
void examine_feuille(etat_detection& e, centres_enregistres& centres, const float* path) {
    if (dbl(path[niveau_feuille]) != dbl(e.maxcourant)) return;
    if (centres.trop_proche(e, path[1], path[2])) return;
    enregistre(e, path);
    centres.ajoute(e, e.nbell);
}

}  // namespace

void cherche_ellipse(etat_detection& e, cell_id c, int level, float* path) {
    // The records made before this pass, as the table holds them now.
    centres_enregistres centres(e);
    feuilles(e.accumulateur, c, level, path, [&](const float* p) { examine_feuille(e, centres, p); });
}

void cherche_ellipse_bins(etat_detection& e, const std::vector<chemin>& bins) {
    // The leaves of any other count are left alone by a pass, so skipping
    // those below the plancher changes nothing; the order is the walk's.
    centres_enregistres centres(e);
    for (const chemin& path : bins) examine_feuille(e, centres, path.data());
}

}  // namespace hough
