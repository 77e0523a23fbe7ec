#include "detect/parcours.h"

#include <algorithm>
#include <atomic>
#include <new>

#include "detect/parallel.h"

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

namespace {

// What the gathering walk finds under some level-1 cells: the bins above
// the plancher in walk order, and the largest count at or below it
// (truncated; 0 when there is none).
struct recolte {
    std::vector<chemin> bins;
    int dessous = 0;
};

// The gathering walk below one level-1 cell c, its own path starting there:
// the walk of cherche_ellipse, keeping the paths of the leaves above
// plancher, and the comparison of updatmaxcourant (which starts from 0) for
// the others, all below any oldmax above plancher.
// With elague, only along the paths the tree's record marked.
void recolte_sous(const arbre& A, cell_id c, int plancher, bool elague, recolte& r) {
    chemin path{};
    path[1] = A[c].valeur;
    if (A[c].fils == aucune) return;
    feuilles_sous(
        A, A[c].fils, 2, path.data(),
        [&](const float* p) {
            const float v = p[niveau_feuille];
            if (dbl(v) > dbl(plancher))
                r.bins.push_back(path);
            else if (dbl(v) >= dbl(r.dessous))
                r.dessous = detail::tronque(v);
        },
        [&](cell_id x) { return !elague || A.chaude(x); });
}

// Below this many cells one thread walks the tree sooner than a pool starts.
constexpr std::size_t cellules_par_thread = 1 << 16;

// The most cells the walk along the marked paths meets per bin above the
// floor, as measured on scenes with and without noise (40 to 140): the
// lists it steps along to reach each path's cells.
constexpr std::size_t cellules_par_bin = 256;

// The same walk below the level-1 cells `niveau1` (in list order) split
// over a pool of threads, each cell's subtree walked alone into its own
// slot, the slots then joined in list order: the bins come in the single
// walk's order. The counts at or below plancher only give their largest,
// which no order changes (the truncation keeps the order of the counts).
recolte recolte_partagee(const arbre& A, const std::vector<cell_id>& niveau1, int plancher, bool elague,
                         int threads) {
    std::vector<recolte> parts(niveau1.size());
    std::atomic<bool> echec{false};  // a slot could not grow: reported here
    {
        worker_pool pool(threads - 1);
        pool.wait(pool.start(niveau1.size(), 1, [&](std::size_t i, std::size_t) {
            try {
                recolte_sous(A, niveau1[i], plancher, elague, parts[i]);
            } catch (const std::bad_alloc&) {
                echec.store(true);
            }
        }));
    }
    if (echec.load()) throw std::bad_alloc();
    recolte r;
    std::size_t n = 0;
    for (const recolte& p : parts) n += p.bins.size();
    r.bins.reserve(n);
    for (recolte& p : parts) {
        r.bins.insert(r.bins.end(), p.bins.begin(), p.bins.end());
        std::vector<chemin>().swap(p.bins);
        r.dessous = std::max(r.dessous, p.dessous);
    }
    return r;
}

// The floor, at or below plancher, that the tree's record of the counts
// follows; -1 when there is none.
int plancher_suivi_sous(const arbre& A, int plancher) {
    for (int f = std::min(plancher, plancher_suivi_max); f >= 1; --f)
        if (A.suivi(f)) return f;
    return -1;
}

}  // namespace

std::vector<chemin> bins_au_dessus(const etat_detection& e, int plancher, int* sous_plancher) {
    const arbre& A = e.accumulateur;
    // A tree the trial loop built against this floor, or a lower one, knows
    // the cells whose subtrees hold a leaf above that floor (every bin to
    // gather among them), and the largest count at or below it: the walk
    // goes down only below those cells. Any other tree or floor is walked
    // whole.
    const bool elague = e.comptes_suivis && plancher_suivi_sous(A, plancher) >= 1;
    std::vector<cell_id> niveau1;
    for (cell_id c = e.addacc; c != aucune; c = A[c].suivant)
        if (!elague || A.chaude(c)) niveau1.push_back(c);
    // The cells to walk, about: few along the marked paths.
    const std::size_t cellules = elague ? std::min(A.taille(), A.au_dessus() * cellules_par_bin) : A.taille();
    const int threads = static_cast<int>(
        std::min<std::size_t>(static_cast<std::size_t>(std::clamp(e.threads, 1, max_threads)),
                              cellules / cellules_par_thread));
    recolte r;
    if (threads > 1) {
        r = recolte_partagee(A, niveau1, plancher, elague, threads);
    } else {
        for (const cell_id c : niveau1) recolte_sous(A, c, plancher, elague, r);
    }
    // The counts between the record's floor and this one all lie below
    // marked cells, and the walk met them; the record knows the rest.
    if (elague) r.dessous = std::max(r.dessous, A.sous_plancher());
    if (sous_plancher != nullptr) *sous_plancher = r.dessous;
    return std::move(r.bins);
}

void updatmaxcourant_bins(etat_detection& e, const std::vector<chemin>& bins) {
    // The comparisons of updatmaxcourant; the largest count below oldmax does
    // not depend on the order in which the counts come.
    for (const chemin& path : bins) releve_maxcourant(e, path[niveau_feuille]);
}

}  // namespace hough
