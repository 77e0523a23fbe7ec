#include "detect/boucle.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <vector>

#include "detect/accumulateur.h"
#include "detect/constantes.h"
#include "detect/tirage.h"
#include "numeric/nrutil.h"

namespace hough {

namespace {

// Trial, stage 5 of 5, in trial order: the first solved trial may move the
// root to its centre column; an ellipse centred strictly inside the
// rectangle gets a vote. The solvers' fatal cases end the process here, on the thread
// that runs the loop, at the trial where the serial loop would end it.
void applique(etat_detection& e, bool& premier, const essai_calcule& r, const regard* vu) {
    switch (r.i) {
        case issue::rejete: return;
        case issue::fatal_gaussj: nr::nrerror("gaussj: Singular Matrix-1");
        case issue::fatal_jacobi: nr::nrerror("Too many iterations in routine jacobi");
        case issue::resolu: break;
    }
    place_racine(e, premier, r);
    // Every vote comes with its look-ahead (see boucle_serie).
    if (r.vote) ajoute_vu(e, r.pvote, *vu);
}

// Trials per chunk of the serial loop: worked out together, then applied in
// trial order, each vote with the next ones in view. A divisor of the
// checkpoint period, and small enough for the chunk to stay in the cache.
constexpr int morceau_serie = 2000;
static_assert(periode_controle % morceau_serie == 0 && periode_min % morceau_serie == 0,
              "the checkpoints fall between chunks");

}  // namespace

bool fini(etat_detection& e, int nbtirages, int nbtiragesmax, int periode) {
    // The count ajoute keeps equals a walk's result (cherche_max2) at a
    // fraction of its cost.
    e.max = e.max_atteint;
    if (e.observer) e.observer->trials({nbtirages, nbtiragesmax, tirages_au_plus(nbtiragesmax, periode), e.max});
    return e.max > votes_suffisants || nbtirages > nbtiragesmax;
}

// One chunk of trials after another: the same draws, the same trials
// applied in the same order as one trial at a time. Working out a trial
// changes nothing, so the trials of a chunk worked out past one that ends
// the process are never seen.
int boucle_serie(etat_detection& e, const std::vector<point_tire>& pts, int nbtiragesmax, int periode) {
    const int nbcont = static_cast<int>(pts.size());
    morceau_calcule m;
    std::vector<int> tirages;
    try {
        m.notes.reserve(morceau_serie);
        tirages.resize(3 * morceau_serie);
    } catch (const std::bad_alloc&) {
        crash_memoire(stdout);  // as when the tree cannot grow
    }
    bool premier = true;
    int nbtirages = 0;
    for (;;) {
        // The chunk's draws first, in trial order, so that each trial's
        // edge pixels can be asked for a few trials ahead.
        e.hasard.tire_modulo(nbcont, tirages.data(), tirages.size());
        calcule_morceau(pts.data(), tirages.data(), e.nlig, e.ncol, 0, morceau_serie, m, !premier);
        anticipation vue(e.accumulateur, e.accumulateur.principal());
        const std::vector<essai_note>& notes = m.notes;
        for (std::size_t k = 0; k < notes.size(); ++k) {
            // The first solved trial comes before or at the first vote.
            if (premier && m.a_resolu && m.premier_resolu.t <= notes[k].t) place_racine(e, premier, m.premier_resolu.r);
            const regard* vu = nullptr;
            if (a_un_vote(notes[k].r))
                vu = &vue.avant(k, notes.size(), [&](std::size_t u) {
                    if (a_un_vote(notes[u].r)) vue.depuis_racine(e.addacc, notes[u].r.pvote);
                    return a_un_vote(notes[u].r);
                });
            applique(e, premier, notes[k].r, vu);
        }
        if (premier && m.a_resolu) place_racine(e, premier, m.premier_resolu.r);
        nbtirages += morceau_serie;
        if (nbtirages % periode == 0 && fini(e, nbtirages, nbtiragesmax, periode)) return nbtirages;
    }
}

int tirages_au_plus(int nbtiragesmax, int periode) {
    periode = std::max(periode, 1);
    return (std::max(nbtiragesmax, 0) / periode + 1) * periode;
}

}  // namespace hough
