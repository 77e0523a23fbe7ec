#include "detect/verif/local.h"

#include <algorithm>
#include <iterator>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <tuple>

#include "detect/alea.h"
#include "detect/essai.h"
#include "detect/parallel.h"

namespace hough {

namespace {

// The local accumulator's cells: a pixel for the centre and the axes, a
// fifteenth of a half turn for the angle, which a near-circle has not.
constexpr double cellule_angle = 12.0;  // degrees (the votes' 3.14 scale)
constexpr double quasi_cercle = 0.85;   // semi-minor over semi-major

using cle = std::tuple<int, int, int, int, int>;

struct hache_cle {
    std::size_t operator()(const cle& c) const {
        std::uint64_t h = 0x9e3779b97f4a7c15ull;
        for (const int v : {std::get<0>(c), std::get<1>(c), std::get<2>(c), std::get<3>(c), std::get<4>(c)})
            h = (h ^ static_cast<std::uint32_t>(v)) * 0x100000001b3ull;
        return static_cast<std::size_t>(h ^ (h >> 29));
    }
};

// The cells are the radius wide, so that a pixel's neighbours within the
// radius lie in the block of three by three cells round its own, which the
// disc of the radius covers a third of. (Cells half as wide, in blocks of
// five by five, waste fewer draws but cost more to set up: no faster.)
constexpr int cellules_par_rayon = 1;
constexpr int demi_bloc = 1;
constexpr int lignes_bloc = 2 * demi_bloc + 1;
// Draws of a neighbour before giving up.
constexpr int essais_voisin = 8;

struct somme_votes {
    double v[6] = {};
    int n = 0;
};

// The edge pixels by square cells, the cells in row-major order and each
// cell's pixels in list order, one after another: a pixel's block of cells
// is a few runs of that order, one per row of cells.
struct grille_voisins {
    double pas;
    int nc = 0, nr = 0;
    std::vector<int> debut;   // where each cell's run starts; one more at the end
    // The pixels cell after cell: index in the list and coordinates side by
    // side, so that a draw touches one place in memory.
    struct entree {
        int k, x, y;
    };
    std::vector<entree> ordre;
    double r2;
    grille_voisins(const contours& pts, double rayon) : pas(rayon / cellules_par_rayon), r2(rayon * rayon) {
        int xmax = 0, ymax = 0;
        for (std::size_t k = 0; k < pts.xcont.size(); ++k) {
            xmax = std::max(xmax, pts.xcont[k]);
            ymax = std::max(ymax, pts.ycont[k]);
        }
        nc = static_cast<int>(xmax / pas) + 1;
        nr = static_cast<int>(ymax / pas) + 1;
        debut.assign(static_cast<std::size_t>(nc) * nr + 1, 0);
        for (std::size_t k = 0; k < pts.xcont.size(); ++k) ++debut[index(pts.xcont[k], pts.ycont[k]) + 1];
        for (std::size_t c = 1; c < debut.size(); ++c) debut[c] += debut[c - 1];
        std::vector<int> place(debut.begin(), debut.end() - 1);
        ordre.resize(pts.xcont.size());
        for (std::size_t k = 0; k < pts.xcont.size(); ++k) {
            const auto q = static_cast<std::size_t>(place[index(pts.xcont[k], pts.ycont[k])]++);
            ordre[q] = {static_cast<int>(k), pts.xcont[k], pts.ycont[k]};
        }
    }
    std::size_t index(int x, int y) const {
        return static_cast<std::size_t>(static_cast<int>(y / pas)) * nc + static_cast<std::size_t>(x / pas);
    }

    // The block of cells round a pixel: its runs, and where each ends in
    // the block's count.
    struct bloc {
        int x = 0, y = 0;
        int deb[lignes_bloc] = {};
        std::uint32_t fins[lignes_bloc] = {};
        int nb = 0;
        std::uint32_t total = 0;
    };
    bloc autour(int x, int y) const {
        bloc b;
        b.x = x;
        b.y = y;
        const int cx = static_cast<int>(x / pas), cy = static_cast<int>(y / pas);
        const int gx0 = std::max(0, cx - demi_bloc), gx1 = std::min(nc - 1, cx + demi_bloc);
        for (int gy = std::max(0, cy - demi_bloc); gy <= std::min(nr - 1, cy + demi_bloc); ++gy) {
            const std::size_t ligne = static_cast<std::size_t>(gy) * nc;
            b.deb[b.nb] = debut[ligne + gx0];
            b.total += static_cast<std::uint32_t>(debut[ligne + gx1 + 1] - debut[ligne + gx0]);
            b.fins[b.nb++] = b.total;
        }
        return b;
    }

    // A pixel other than i within the radius of pixel i, drawn with h: a
    // pixel of the block of cells round i's, uniformly, drawn again
    // while it is i or too far (a few tries; -1 when none is found), so that
    // a draw costs the same however crowded the window.
    int voisin(const bloc& b, int i, alea& h) const {
        if (b.total < 2) return -1;
        for (int essai = 0; essai < essais_voisin; ++essai) {
            // draws and counts are below 2^31: a 32-bit division
            const std::uint32_t u = static_cast<std::uint32_t>(h.tire()) % b.total;
            int r = 0;
            while (u >= b.fins[r]) ++r;
            const entree& p = ordre[static_cast<std::size_t>(b.deb[r]) + (u - (r > 0 ? b.fins[r - 1] : 0))];
            const double dx = p.x - b.x;
            const double dy = p.y - b.y;
            if (p.k != i && dx * dx + dy * dy <= r2) return p.k;
        }
        return -1;
    }
};

int case_de(double v, double pas) { return static_cast<int>(std::floor(v / pas)); }

// The trials go by batches of essais_par_lot, each drawn with its own
// generator, seeded from the round's seed and the batch's rank: a batch's
// draws and geometry depend on nothing else, so the batches of a wave run
// on any thread, and their votes are summed in batch order. A wave is
// lots_par_vague batches, whatever the thread count: what a round holds at
// once.
constexpr int essais_par_lot = 2048;
constexpr int lots_par_vague = 16;

// A trial's three edge pixels, in the list.
struct triple {
    int i, j, k;
};

struct lot_local {
    std::vector<triple> triples;
    std::vector<point_tire> p3;  // trial t reads p3[3 t .. 3 t + 2]
    morceau_calcule m;
};

}  // namespace

std::vector<chemin> tirages_locaux(const contours& pts, int nlig, double rayon, int nbtirages, unsigned graine,
                                   worker_pool* pool) {
    const int n = pts.nbcont();
    if (n < 3 || !(rayon >= 2) || pts.tancont.size() != pts.xcont.size()) return {};
    // The trial loop's least spacing, sqrt(200) pixels, becomes about a
    // third of the radius once the distances are scaled by f.
    const int f = std::max(1, static_cast<int>(std::lround(3.0 * std::sqrt(200.0) / rayon)));
    // The triple's frame: its first pixel at the middle of a square of
    // 2 K0 scaled pixels, large enough for any centre the window can see.
    const int K0 = f * static_cast<int>(std::ceil(4 * rayon));
    const grille_voisins g(pts, rayon);
    // Each pixel's tangent slope, as the trial loop's edge list holds it:
    // only the position changes from one frame to the next.
    std::vector<float> pentes(static_cast<std::size_t>(n));
    for (std::size_t p = 0; p < pentes.size(); ++p) pentes[p] = point(0, 0, pts.tancont[p]).pente;
    std::vector<int> rangs(3 * essais_par_lot);  // the draws of trial t: 3 t .. 3 t + 2
    for (std::size_t q = 0; q < rangs.size(); ++q) rangs[q] = static_cast<int>(q);

    // One batch: its draws, one trial after another, then each triple in
    // its own frame through the trial loop's stages.
    auto calcule_lot = [&](int rang, int nb, lot_local& l) {
        alea h(graine + static_cast<unsigned>(rang));
        l.triples.clear();
        for (int t = 0; t < nb; ++t) {
            const int i = h.tire() % n;
            const auto b = g.autour(pts.xcont[static_cast<std::size_t>(i)], pts.ycont[static_cast<std::size_t>(i)]);
            const int j = g.voisin(b, i, h);
            const int k = j < 0 ? -1 : g.voisin(b, i, h);
            if (k < 0 || j == k) continue;
            l.triples.push_back({i, j, k});
        }
        const std::size_t nt = l.triples.size();
        l.p3.resize(3 * nt);
        for (std::size_t t = 0; t < nt; ++t) {
            const auto [i, j, k] = l.triples[t];
            const int xi = pts.xcont[static_cast<std::size_t>(i)], yi = pts.ycont[static_cast<std::size_t>(i)];
            const int idx[3] = {i, j, k};
            for (int q = 0; q < 3; ++q) {
                const auto p = static_cast<std::size_t>(idx[q]);
                l.p3[3 * t + q] = {f * (pts.xcont[p] - xi) + K0, f * (pts.ycont[p] - yi) + K0, pts.tancont[p],
                                   pentes[p]};
            }
        }
        calcule_morceau(l.p3.data(), rangs.data(), 2 * K0, 2 * K0, 0, nt, l.m);
    };

    // Each cell's votes summed in trial order; the cells taken in key order
    // at the end.
    std::unordered_map<cle, somme_votes, hache_cle> votes;
    const int nblots = (nbtirages + essais_par_lot - 1) / essais_par_lot;
    std::vector<lot_local> vague(static_cast<std::size_t>(std::min(nblots, lots_par_vague)));
    for (auto& l : vague) {
        l.triples.reserve(essais_par_lot);
        l.m.notes.reserve(essais_par_lot);
    }
    for (int premier = 0; premier < nblots; premier += lots_par_vague) {
        const int nb = std::min(lots_par_vague, nblots - premier);
        auto essais_du_lot = [&](int rang) { return std::min(essais_par_lot, nbtirages - rang * essais_par_lot); };
        auto calcule = [&](std::size_t debut, std::size_t fin) {
            for (std::size_t q = debut; q < fin; ++q) {
                const int rang = premier + static_cast<int>(q);
                calcule_lot(rang, essais_du_lot(rang), vague[q]);
            }
        };
        if (pool != nullptr && nb > 1)
            pool->wait(pool->start(static_cast<std::size_t>(nb), 1, calcule));
        else
            calcule(0, static_cast<std::size_t>(nb));
        // the votes, in trial order
        for (int q = 0; q < nb; ++q) {
            const lot_local& l = vague[static_cast<std::size_t>(q)];
            for (const essai_note& note : l.m.notes) {
                if (!a_un_vote(note.r)) continue;
                const triple& tr = l.triples[note.t];
                const float* v = note.r.pvote;
                const int xi = pts.xcont[static_cast<std::size_t>(tr.i)], yi = pts.ycont[static_cast<std::size_t>(tr.i)];
                // back to the rectangle's pixels: columns, rows down
                const double col = xi + (static_cast<double>(v[1]) - K0) / f;
                const double yc = yi + (2.0 * K0 - static_cast<double>(v[2]) - K0) / f;
                const double row = nlig - yc;
                const double a = static_cast<double>(v[3]) / f, b = static_cast<double>(v[4]) / f;
                const double angle = v[5];
                if (!(std::isfinite(col) && std::isfinite(row) && std::isfinite(a) && std::isfinite(b) && a > 0 &&
                      b > 0))
                    continue;
                const int ca = b >= quasi_cercle * a ? 0 : case_de(angle, cellule_angle);
                somme_votes& s = votes[cle{case_de(col, 1), case_de(row, 1), case_de(a, 1), case_de(b, 1), ca}];
                const double vals[6] = {0, col, row, a, b, angle};
                for (int w = 1; w < 6; ++w) s.v[w] += vals[w];
                ++s.n;
            }
        }
    }
    std::vector<std::pair<cle, const somme_votes*>> cellules;
    for (const auto& kv : votes)
        if (kv.second.n >= 2) cellules.emplace_back(kv.first, &kv.second);
    std::sort(cellules.begin(), cellules.end(), [](const auto& u, const auto& v) { return u.first < v.first; });
    std::vector<chemin> bins;
    for (const auto& kv : cellules) {
        const somme_votes& s = *kv.second;
        chemin c{};
        for (int q = 1; q < 6; ++q) c[static_cast<std::size_t>(q)] = static_cast<float>(s.v[q] / s.n);
        c[6] = static_cast<float>(s.n);
        bins.push_back(c);
    }
    std::stable_sort(bins.begin(), bins.end(), [](const chemin& u, const chemin& v) { return u[6] > v[6]; });
    return bins;
}

}  // namespace hough
