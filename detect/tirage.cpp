#include "detect/tirage.h"

#include <algorithm>
#include <vector>

#include "detect/boucle.h"
#include "detect/essai.h"
#include "detect/lots.h"
#include "detect/parallel.h"

namespace hough {

namespace {

// A checkpoint period as the serial loop can keep it: a whole number of its
// chunks, at least one, and no longer than the standard period.
int periode_arrondie(int periode) {
    const long long p = std::clamp<long long>(periode, periode_min, periode_controle);
    return static_cast<int>((p + periode_min - 1) / periode_min * periode_min);
}

int tirages_points(etat_detection& e, const std::vector<point_tire>& pts, int plancher, int budget = -1,
                   int periode = periode_controle) {
    // The unseeded rand() sequence, restarted so that every call draws the
    // same numbers as a fresh process would; rand() itself is left alone.
    e.hasard.amorce(1);
    // A fresh tree on every call, so that the trials can be run again on
    // another list of edge pixels: the cells and list indexes of an earlier
    // run would otherwise linger under the new root.
    e.accumulateur.libere();
    // The counts are followed against the floor the caller names (the
    // driver's is the noise threshold, the floor of the extraction's
    // gathering walk), from the first vote on.
    e.accumulateur.suit(plancher);
    e.addacc = e.accumulateur.nouvelle_racine(1.0f);
    e.max_atteint = -1;  // a tree without leaves
    e.comptes_suivis = true;
    // Without edge pixels there is nothing to draw from: no trial.
    if (pts.empty()) return 0;

    const int nbtiragesmax = budget >= 0 ? budget : budget_tirages(static_cast<int>(pts.size()));
    periode = periode_arrondie(periode);
    if (periode != periode_controle) return boucle_serie(e, pts, nbtiragesmax, periode);
    if (e.threads <= 1) return boucle_serie(e, pts, nbtiragesmax);
    return boucle_parallele(e, pts, nbtiragesmax, std::min(e.threads, max_threads));
}

}  // namespace

int tirages(etat_detection& e, const contours& pts, int plancher) { return tirages_limites(e, pts, -1, plancher); }

int tirages_limites(etat_detection& e, const contours& pts, int nbtiragesmax, int plancher, int periode) {
    std::vector<point_tire> p(pts.xcont.size());
    for (std::size_t k = 0; k < p.size(); ++k) p[k] = point(pts.xcont[k], pts.ycont[k], pts.tancont[k]);
    return tirages_points(e, p, plancher, nbtiragesmax, periode);
}

int tirages(etat_detection& e, const contours& pts, const image_float& tangentes, int plancher) {
    std::vector<point_tire> p(pts.xcont.size());
    for (std::size_t k = 0; k < p.size(); ++k)
        p[k] = point(pts.xcont[k], pts.ycont[k], tangentes[e.nlig - pts.ycont[k]][pts.xcont[k]]);
    return tirages_points(e, p, plancher);
}

}  // namespace hough
