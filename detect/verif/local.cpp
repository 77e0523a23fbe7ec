#include "detect/verif/local.h"

#include <algorithm>
#include <iterator>
#include <cmath>
#include <map>
#include <tuple>

#include "detect/essai.h"

namespace hough {

namespace {

// The local accumulator's cells: a pixel for the centre and the axes, a
// fifteenth of a half turn for the angle, which a near-circle has not.
constexpr double cellule_angle = 12.0;  // degrees (the votes' 3.14 scale)
constexpr double quasi_cercle = 0.85;   // semi-minor over semi-major

using cle = std::tuple<int, int, int, int, int>;

// Draws of a neighbour before giving up: the disc of the radius covers a
// third of the block of nine cells round its centre.
constexpr int essais_voisin = 8;

struct somme_votes {
    double v[6] = {};
    int n = 0;
};

// The edge pixels by square cells of the window's radius: a pixel's
// neighbours within the radius lie in its cell's block of nine.
struct grille_voisins {
    double pas;
    int nc = 0, nr = 0;
    std::vector<std::vector<int>> cases;
    grille_voisins(const contours& pts, double rayon) : pas(rayon) {
        int xmax = 0, ymax = 0;
        for (std::size_t k = 0; k < pts.xcont.size(); ++k) {
            xmax = std::max(xmax, pts.xcont[k]);
            ymax = std::max(ymax, pts.ycont[k]);
        }
        nc = static_cast<int>(xmax / pas) + 1;
        nr = static_cast<int>(ymax / pas) + 1;
        cases.resize(static_cast<std::size_t>(nc) * nr);
        for (std::size_t k = 0; k < pts.xcont.size(); ++k) cases[index(pts.xcont[k], pts.ycont[k])].push_back(static_cast<int>(k));
    }
    std::size_t index(int x, int y) const {
        return static_cast<std::size_t>(static_cast<int>(y / pas)) * nc + static_cast<std::size_t>(x / pas);
    }
    // A pixel other than i within the radius of pixel i, drawn with h: a
    // pixel of the block of nine cells round i's, uniformly, drawn again
    // while it is i or too far (a few tries; -1 when none is found), so that
    // a draw costs the same however crowded the window.
    int voisin(const contours& pts, int i, alea& h) const {
        const int x = pts.xcont[static_cast<std::size_t>(i)], y = pts.ycont[static_cast<std::size_t>(i)];
        const int cx = static_cast<int>(x / pas), cy = static_cast<int>(y / pas);
        const std::vector<int>* bloc[9];
        std::size_t fins[9], total = 0;
        int nb = 0;
        for (int gy = std::max(0, cy - 1); gy <= std::min(nr - 1, cy + 1); ++gy)
            for (int gx = std::max(0, cx - 1); gx <= std::min(nc - 1, cx + 1); ++gx) {
                bloc[nb] = &cases[static_cast<std::size_t>(gy) * nc + gx];
                total += bloc[nb]->size();
                fins[nb++] = total;
            }
        if (total < 2) return -1;
        const double r2 = pas * pas;
        for (int essai = 0; essai < essais_voisin; ++essai) {
            const std::size_t u = static_cast<std::size_t>(h.tire()) % total;
            int b = 0;
            while (u >= fins[b]) ++b;
            const int k = (*bloc[b])[u - (b > 0 ? fins[b - 1] : 0)];
            const double dx = pts.xcont[static_cast<std::size_t>(k)] - x;
            const double dy = pts.ycont[static_cast<std::size_t>(k)] - y;
            if (k != i && dx * dx + dy * dy <= r2) return k;
        }
        return -1;
    }
};

int case_de(double v, double pas) { return static_cast<int>(std::floor(v / pas)); }

// One trial of the loop's own stages on three edge pixels of the y-up frame
// of a rectangle of n rows and columns: whether it votes, and its vote. A
// solver's fatal case makes no vote here.
bool vote_seul(const int (&x)[3], const int (&y)[3], const float (&theta)[3], int n, float (&vote)[6]) {
    const point_tire p[3] = {point(x[0], y[0], theta[0]), point(x[1], y[1], theta[1]), point(x[2], y[2], theta[2])};
    const int t[3] = {0, 1, 2};
    morceau_calcule m;
    calcule_morceau(p, t, n, n, 0, 1, m);
    for (const essai_note& note : m.notes) {
        if (!a_un_vote(note.r)) continue;
        std::copy(std::begin(note.r.pvote), std::end(note.r.pvote), std::begin(vote));
        return true;
    }
    return false;
}

}  // namespace

std::vector<chemin> tirages_locaux(const contours& pts, int nlig, double rayon, int nbtirages, alea& h) {
    const int n = pts.nbcont();
    if (n < 3 || !(rayon >= 2) || pts.tancont.size() != pts.xcont.size()) return {};
    // The trial loop's least spacing, sqrt(200) pixels, becomes about a
    // third of the radius once the distances are scaled by f.
    const int f = std::max(1, static_cast<int>(std::lround(3.0 * std::sqrt(200.0) / rayon)));
    // The triple's frame: its first pixel at the middle of a square of
    // 2 K0 scaled pixels, large enough for any centre the window can see.
    const int K0 = f * static_cast<int>(std::ceil(4 * rayon));
    const grille_voisins g(pts, rayon);
    std::map<cle, somme_votes> votes;
    for (int t = 0; t < nbtirages; ++t) {
        const int i = h.tire() % n;
        const int j = g.voisin(pts, i, h);
        const int k = j < 0 ? -1 : g.voisin(pts, i, h);
        if (k < 0 || j == k) continue;
        const int xi = pts.xcont[static_cast<std::size_t>(i)], yi = pts.ycont[static_cast<std::size_t>(i)];
        int x[3], y[3];
        float theta[3];
        const int idx[3] = {i, j, k};
        for (int q = 0; q < 3; ++q) {
            const auto p = static_cast<std::size_t>(idx[q]);
            x[q] = f * (pts.xcont[p] - xi) + K0;
            y[q] = f * (pts.ycont[p] - yi) + K0;
            theta[q] = pts.tancont[p];
        }
        float v[6];
        if (!vote_seul(x, y, theta, 2 * K0, v)) continue;
        // back to the rectangle's pixels: columns, rows down
        const double col = xi + (static_cast<double>(v[1]) - K0) / f;
        const double yc = yi + (2.0 * K0 - static_cast<double>(v[2]) - K0) / f;
        const double row = nlig - yc;
        const double a = static_cast<double>(v[3]) / f, b = static_cast<double>(v[4]) / f;
        const double angle = v[5];
        if (!(std::isfinite(col) && std::isfinite(row) && std::isfinite(a) && std::isfinite(b) && a > 0 && b > 0))
            continue;
        const int ca = b >= quasi_cercle * a ? 0 : case_de(angle, cellule_angle);
        somme_votes& s = votes[cle{case_de(col, 1), case_de(row, 1), case_de(a, 1), case_de(b, 1), ca}];
        const double vals[6] = {0, col, row, a, b, angle};
        for (int q = 1; q < 6; ++q) s.v[q] += vals[q];
        ++s.n;
    }
    std::vector<chemin> bins;
    for (const auto& kv : votes) {
        const somme_votes& s = kv.second;
        if (s.n < 2) continue;
        chemin c{};
        for (int q = 1; q < 6; ++q) c[static_cast<std::size_t>(q)] = static_cast<float>(s.v[q] / s.n);
        c[6] = static_cast<float>(s.n);
        bins.push_back(c);
    }
    std::stable_sort(bins.begin(), bins.end(), [](const chemin& u, const chemin& v) { return u[6] > v[6]; });
    return bins;
}

}  // namespace hough
