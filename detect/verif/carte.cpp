#include "detect/verif/carte.h"

#include <algorithm>
#include <cmath>

#include "image/angles.h"

namespace hough {

namespace {

// The two Sobel differences at (r, c): left minus right, upper minus lower.
struct differences {
    int h, v;
};

differences sobel_en(const image_nb& g, int r, int c) {
    const int h = g[r - 1][c - 1] + 2 * g[r][c - 1] + g[r + 1][c - 1] - g[r - 1][c + 1] - 2 * g[r][c + 1] -
                  g[r + 1][c + 1];
    const int v = g[r - 1][c - 1] + 2 * g[r - 1][c] + g[r - 1][c + 1] - g[r + 1][c - 1] - 2 * g[r + 1][c] -
                  g[r + 1][c + 1];
    return {h, v};
}

}  // namespace

double carte_contours::densite() const {
    const double pixels = static_cast<double>(nlig) * ncol;
    return pixels > 0 ? nbcont / pixels : 0.0;
}

carte_contours carte(const image_nb& grey, const image_nb& imacont, int nlig, int ncol) {
    carte_contours m;
    m.nlig = nlig;
    m.ncol = ncol;
    m.dir.assign(static_cast<std::size_t>(nlig) * ncol, hors_contour);
    for (int r = 0; r < nlig; ++r)
        for (int c = 0; c < ncol; ++c) {
            if (imacont[r][c] != 255) continue;
            ++m.nbcont;
            // The edge detector never marks the outer ring; a negative
            // threshold marks pixels without any gradient (the ring inside
            // it, flat ground), whose direction means nothing: they count
            // as edges but support no ellipse.
            if (r < 1 || c < 1 || r > nlig - 2 || c > ncol - 2) {
                m.norme.push_back(0.0f);
                continue;
            }
            const differences d = sobel_en(grey, r, c);
            m.norme.push_back(static_cast<float>(std::sqrt(static_cast<double>(d.h) * d.h + static_cast<double>(d.v) * d.v)));
            if (d.h == 0 && d.v == 0) continue;
            // The gradient is (-h, -v); modulo a half turn its sign goes.
            double deg = std::atan2(static_cast<double>(d.v), static_cast<double>(d.h)) * 180.0 / pi_exact;
            if (deg < 0) deg += 180.0;
            const int q = static_cast<int>(std::lround(deg)) % 180;
            m.dir[static_cast<std::size_t>(r) * ncol + c] = static_cast<std::uint8_t>(q);
        }
    m.seuil_auto = seuil_sobel_auto(grey, nlig, ncol);
    return m;
}

contours plus_forts(const carte_contours& m, const contours& pts, int seuil) {
    // The list and the magnitudes come from one edge map, in one order.
    if (m.norme.size() != pts.xcont.size()) return pts;
    return sous_liste(pts, [&](std::size_t k) { return static_cast<double>(m.norme[k]) > seuil; });
}

int seuil_sobel_auto(const image_nb& grey, int nlig, int ncol) {
    constexpr int plancher = 100;
    constexpr double rang = 0.95;
    // Magnitudes lie in 0 .. 510 sqrt 5 < 1141: a histogram of their whole
    // parts. A pixel is an edge when its magnitude is above the threshold,
    // so the threshold t leaves at most 5 % of the pixels above it when
    // 95 % have a whole part of t or less.
    std::vector<long long> histo(1142, 0);
    long long n = 0;
    for (int r = 2; r <= nlig - 3; ++r)
        for (int c = 2; c <= ncol - 3; ++c) {
            const differences d = sobel_en(grey, r, c);
            const double mag = std::sqrt(static_cast<double>(d.h) * d.h + static_cast<double>(d.v) * d.v);
            ++histo[static_cast<std::size_t>(mag)];
            ++n;
        }
    if (n == 0) return plancher;
    const long long voulu = static_cast<long long>(std::ceil(rang * static_cast<double>(n)));
    long long cumul = 0;
    int t = 0;
    for (; t < static_cast<int>(histo.size()); ++t) {
        cumul += histo[static_cast<std::size_t>(t)];
        if (cumul >= voulu) break;
    }
    return std::max(plancher, t);
}

}  // namespace hough
