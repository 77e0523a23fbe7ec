#include "detect/verif/carte.h"

#include <algorithm>
#include <cmath>

#include "image/angles.h"

namespace hough {

namespace {

// The two Sobel differences at (r, c): left minus right, upper minus lower.
// The gradient, toward the brighter side, is (-h, -v) in columns and rows.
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

double module(const differences& d) {
    return std::sqrt(static_cast<double>(d.h) * d.h + static_cast<double>(d.v) * d.v);
}

// The direction byte of the gradient (-h, -v); the differences are not both 0.
std::uint8_t octet_direction(const differences& d) {
    double deg = std::atan2(-static_cast<double>(d.v), -static_cast<double>(d.h)) * 180.0 / pi_exact;
    if (deg < 0) deg += 360.0;
    return static_cast<std::uint8_t>(static_cast<int>(std::lround(deg / degres_par_pas)) % 180);
}

// Appends the edge pixel (r, c) to the list as the trials read it: its
// direction as the standard edge detector gives it (degrees on the 3.14
// scale) and its tangent angle.
void ajoute_point(contours& l, int nlig, int r, int c, const differences& d) {
    const double h = static_cast<float>(d.h), v = static_cast<float>(d.v);
    const float direction = static_cast<float>(std::atan2(v, h) / pi_approche * 180.0);
    l.xcont.push_back(c);
    l.ycont.push_back(nlig - r);
    l.dircont.push_back(direction);
    l.tancont.push_back(angle_tangente(direction));
}

// Histogram of the whole parts of the Sobel magnitude over the pixels two
// or more from the border (magnitudes lie in 0 .. 510 sqrt 5 < 1141).
struct histogramme {
    std::vector<long long> n = std::vector<long long>(1142, 0);
    long long total = 0;
    // The least t such that the pixels whose whole part is t or less are at
    // least `rang` of them.
    int rang(double part) const {
        const long long voulu = static_cast<long long>(std::ceil(part * static_cast<double>(total)));
        long long cumul = 0;
        int t = 0;
        for (; t < static_cast<int>(n.size()) - 1; ++t) {
            cumul += n[static_cast<std::size_t>(t)];
            if (cumul >= voulu) break;
        }
        return t;
    }
    double au_moins(int t) const {  // share of the pixels whose whole part is t or more
        long long k = 0;
        for (std::size_t i = static_cast<std::size_t>(t); i < n.size(); ++i) k += n[i];
        return total > 0 ? static_cast<double>(k) / static_cast<double>(total) : 0.0;
    }
};

histogramme histogramme_de(const image_nb& grey, int nlig, int ncol) {
    histogramme h;
    for (int r = 2; r <= nlig - 3; ++r)
        for (int c = 2; c <= ncol - 3; ++c) {
            ++h.n[static_cast<std::size_t>(module(sobel_en(grey, r, c)))];
            ++h.total;
        }
    return h;
}

constexpr int seuil_usuel = 100;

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
            if (r < 1 || c < 1 || r > nlig - 2 || c > ncol - 2) continue;
            const differences d = sobel_en(grey, r, c);
            ajoute_point(m.pts, nlig, r, c, d);
            if (d.h == 0 && d.v == 0) continue;
            m.dir[static_cast<std::size_t>(r) * ncol + c] = octet_direction(d);
        }
    return m;
}

carte_contours carte_fine(const image_nb& grey, int nlig, int ncol, int seuil) {
    carte_contours m;
    m.nlig = nlig;
    m.ncol = ncol;
    m.seuil = seuil;
    const std::size_t taille = static_cast<std::size_t>(std::max(nlig, 0)) * std::max(ncol, 0);
    m.dir.assign(taille, hors_contour);
    if (nlig < 3 || ncol < 3) return m;
    // 1. the magnitude of every pixel inside the outer ring
    std::vector<float> norme(taille, 0.0f);
    for (int r = 1; r <= nlig - 2; ++r)
        for (int c = 1; c <= ncol - 2; ++c)
            norme[static_cast<std::size_t>(r) * ncol + c] = static_cast<float>(module(sobel_en(grey, r, c)));
    auto n = [&](int r, int c) { return norme[static_cast<std::size_t>(r) * ncol + c]; };
    // 2. the pixels above the threshold that are the band's ridge across it:
    //    the gradient's direction, to the nearest eighth of a turn, names the
    //    two neighbours to compare with (a tie keeps one pixel of the two)
    for (int r = 1; r <= nlig - 2; ++r)
        for (int c = 1; c <= ncol - 2; ++c) {
            const float x = n(r, c);
            if (!(static_cast<double>(x) > seuil)) continue;
            const differences d = sobel_en(grey, r, c);
            double deg = std::atan2(static_cast<double>(d.v), static_cast<double>(d.h)) * 180.0 / pi_exact;
            if (deg < 0) deg += 180.0;
            // (h, v) along columns and rows, from the upper left: which way
            // the gradient runs across the band
            int dc = 1, dr = 0;
            if (deg >= 22.5 && deg < 67.5) {
                dc = 1;
                dr = 1;
            } else if (deg >= 67.5 && deg < 112.5) {
                dc = 0;
                dr = 1;
            } else if (deg >= 112.5 && deg < 157.5) {
                dc = -1;
                dr = 1;
            }
            if (!(x > n(r + dr, c + dc) && x >= n(r - dr, c - dc))) continue;
            ++m.nbcont;
            m.dir[static_cast<std::size_t>(r) * ncol + c] = octet_direction(d);
            ajoute_point(m.pts, nlig, r, c, d);
        }
    return m;
}

int seuil_sobel_auto(const image_nb& grey, int nlig, int ncol) {
    // A pixel is an edge when its magnitude is above the threshold, so the
    // threshold t leaves at most 5 % of the pixels above it when 95 % have
    // a whole part of t or less.
    const histogramme h = histogramme_de(grey, nlig, ncol);
    if (h.total == 0) return seuil_usuel;
    return std::max(seuil_usuel, h.rang(0.95));
}

int seuil_verification_auto(const image_nb& grey, int nlig, int ncol) {
    const histogramme h = histogramme_de(grey, nlig, ncol);
    if (h.total == 0) return seuil_usuel;
    // Busy pictures go up: to the 95th percentile, and to bruit_haut times
    // the median magnitude, the ground's own (noise or texture), so that
    // few of its ridges are edges and the trials draw from the outlines.
    const int fond = h.rang(0.5);
    const int haut = std::max({seuil_usuel, h.rang(0.95), static_cast<int>(std::lround(bruit_haut * fond))});
    if (haut > seuil_usuel) return haut;
    // A picture with edges at the usual threshold keeps it: a blurred one's
    // wide bands are there, and lowering it would only widen them.
    if (h.au_moins(seuil_usuel) >= 0.01) return seuil_usuel;
    // The noise's magnitude: most pixels of a quiet picture are flat ground.
    constexpr int fois_bruit = 5;
    return std::min(seuil_usuel, std::max(seuil_bas_min, fois_bruit * fond));
}

}  // namespace hough
