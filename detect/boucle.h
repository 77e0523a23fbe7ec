#pragma once
// The trial loop on one thread, and what both loops share: the draws, the
// root's placement, the checkpoints.

#include <vector>

#include "detect/essai.h"
#include "detect/etat.h"
#include "detect/tirage.h"

namespace hough {

// The first solved trial moves the root to its centre column when that
// centre passes the root's test, before any vote.
inline void place_racine(etat_detection& e, bool& premier, const essai_calcule& r) {
    if (premier) {
        if (r.racine) e.accumulateur[e.addacc].valeur = r.pvote[1];
        premier = false;
    }
}

// The three draws of the next trial: rand()'s next values, in order.
inline void tire(etat_detection& e, int nbcont, int* tirage) {
    e.hasard.tire_modulo(nbcont, tirage, 3);
}

// The stop test of a checkpoint, which tells the observer first.
bool fini(etat_detection& e, int nbtirages, int nbtiragesmax, int periode = periode_controle);

// The trials on this thread, from the root alone to the checkpoint that ends
// them, checkpoints `periode` trials apart (a multiple of periode_min);
// returns the trials made.
int boucle_serie(etat_detection& e, const std::vector<point_tire>& pts, int nbtiragesmax,
                 int periode = periode_controle);

}  // namespace hough
