#include "detect/verif/support.h"

#include <algorithm>
#include <cmath>

#include "image/angles.h"

namespace hough {

namespace {

constexpr double deux_pi = 2 * pi_exact;

bool valable(const ellipse_geo& g) {
    return std::isfinite(g.xc) && std::isfinite(g.yc) && std::isfinite(g.a) && std::isfinite(g.b) &&
           std::isfinite(g.theta) && g.a > 0 && g.b > 0;
}

// One point of the walk round the perimeter: its position (column, row),
// the unit normal there (columns to the right, rows down, as the edge map
// holds directions) and, when asked for, the share of the turn around the
// centre from this sample to the next, and of the whole turn of the normal.
struct echantillon {
    double col, row, nx, ny, part, part_normale;
};

// The unit vector of each direction byte, so that a sample compares its
// normal by a dot product instead of an arc tangent.
struct table_directions {
    double cx[180], sy[180];
    table_directions() {
        for (int d = 0; d < 180; ++d) {
            cx[d] = std::cos(d * degres_par_pas * pi_exact / 180.0);
            sy[d] = std::sin(d * degres_par_pas * pi_exact / 180.0);
        }
    }
};
const table_directions directions;
// Within the tolerance modulo a half turn: |cos| of the angle at least this.
const double cos_tolerance = std::cos(tolerance_direction * pi_exact / 180.0);

// Calls f at samples about `pas` pixels apart along the perimeter, starting
// on the major axis. The step in the parameter t is `pas` pixels over the
// speed |dP/dt| there, so that flat and curved parts are sampled alike.
template <typename F>
int parcours(const ellipse_geo& g, int echantillons_max, double pas, bool parts, F&& f) {
    if (!valable(g)) return 0;
    // Ramanujan's perimeter bounds the count before any sample is taken.
    const double h = std::pow((g.a - g.b) / (g.a + g.b), 2);
    const double perimetre = pi_exact * (g.a + g.b) * (1 + 3 * h / (10 + std::sqrt(4 - 3 * h)));
    if (!(perimetre / pas < echantillons_max)) return 0;
    // Axes on the image: the major one turned counter-clockwise, rows down.
    const double ux = std::cos(g.theta), uy = -std::sin(g.theta);
    const double vx = -std::sin(g.theta), vy = -std::cos(g.theta);
    // The angles round the centre and of the normal at t, from cos t and
    // sin t.
    auto polaire = [&](double c, double s) { return std::atan2(g.b * s, g.a * c); };
    auto normale = [&](double c, double s) { return std::atan2(g.a * s, g.b * c); };
    auto part_de = [](double d) { return (d < 0 ? d + deux_pi : d) / deux_pi; };
    int n = 0;
    double t = 0;
    double ct = std::cos(t), st = std::sin(t);
    // The angles at t, carried from one sample to the next: a sample's end
    // is the next one's start (and so are its cosine and sine).
    double polaire_t = parts ? polaire(ct, st) : 0.0, normale_t = parts ? normale(ct, st) : 0.0;
    while (t < deux_pi) {
        const double vitesse = std::sqrt(g.a * st * g.a * st + g.b * ct * g.b * ct);
        const double suivant = std::min(deux_pi, t + pas / std::max(vitesse, 1e-9));
        echantillon e;
        e.col = g.xc + g.a * ct * ux + g.b * st * vx;
        e.row = g.yc + g.a * ct * uy + g.b * st * vy;
        const double nx = g.b * ct * ux + g.a * st * vx, ny = g.b * ct * uy + g.a * st * vy;
        const double nn = std::sqrt(nx * nx + ny * ny);
        e.nx = nx / nn;
        e.ny = ny / nn;
        e.part = e.part_normale = 0;
        const double cs = std::cos(suivant), ss = std::sin(suivant);
        if (parts) {
            const double polaire_s = polaire(cs, ss), normale_s = normale(cs, ss);
            e.part = part_de(polaire_s - polaire_t);
            e.part_normale = part_de(normale_s - normale_t);
            polaire_t = polaire_s;
            normale_t = normale_s;
        }
        f(e);
        ++n;
        t = suivant;
        ct = cs;
        st = ss;
    }
    return n;
}

// Calls f(r, c) for every pixel of the rectangle whose centre lies within
// `rayon` of (col, row).
template <typename F>
void voisins(const carte_contours& m, double col, double row, double rayon, F&& f) {
    const int c0 = std::max(0, static_cast<int>(std::ceil(col - rayon)));
    const int c1 = std::min(m.ncol - 1, static_cast<int>(std::floor(col + rayon)));
    const int r0 = std::max(0, static_cast<int>(std::ceil(row - rayon)));
    const int r1 = std::min(m.nlig - 1, static_cast<int>(std::floor(row + rayon)));
    for (int r = r0; r <= r1; ++r)
        for (int c = c0; c <= c1; ++c) {
            const double dc = c - col, dr = r - row;
            if (dc * dc + dr * dr <= rayon * rayon) f(r, c);
        }
}

void trie_unique(std::vector<int>& v) {
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
}

// Whether the sample e is supported by a pixel of side `sens` (either, for
// toutes) not marked in `pris`; f(r, c, side) for each aligned edge pixel
// near it, when collecting, side +1 when the gradient points outward.
template <typename F>
bool appuye(const carte_contours& m, const echantillon& e, F&& f, double rayon = rayon_support,
            polarite sens = polarite::toutes, const std::vector<char>* pris = nullptr) {
    // A sample far outside the rectangle has no pixel to look at.
    if (e.col < -rayon || e.row < -rayon || e.col > m.ncol + rayon || e.row > m.nlig + rayon) return false;
    bool oui = false;
    voisins(m, e.col, e.row, rayon, [&](int r, int c) {
        const std::uint8_t d = m.at(r, c);
        if (d == hors_contour) return;
        const double p = e.nx * directions.cx[d] + e.ny * directions.sy[d];
        if (std::fabs(p) < cos_tolerance) return;
        const int cote = p > 0 ? 1 : -1;
        if (sens != polarite::toutes && cote != static_cast<int>(sens)) return;
        if (pris && (*pris)[static_cast<std::size_t>(r) * m.ncol + c]) return;
        oui = true;
        f(r, c, cote);
    });
    return oui;
}

// The share of the normal's turn that the curved arcs span: runs of
// supported samples (bridging gaps of trou_arc_max samples at most, round
// the end of the walk too) whose normals turn by more than arc_long_min.
// pas[i] is sample i's share of the normal's turn, oui[i] whether it is
// supported.
double couverture_arcs(const std::vector<char>& oui, const std::vector<double>& pas) {
    const std::size_t n = oui.size();
    std::size_t debut = 0;  // a run starts after an unsupported sample
    while (debut < n && oui[debut]) ++debut;
    if (debut == n) return n > 0 ? 1.0 : 0.0;  // supported all round
    double total = 0, arc = 0, tour = 0;
    int manquants = 0;
    bool dans_arc = false;
    // arc: the supported samples' share of the turn, tour: the whole run's
    // (its bridged gaps too), which tells whether it is curved
    auto ferme = [&]() {
        if (dans_arc && tour > arc_long_min) total += arc;
        arc = tour = 0;
        dans_arc = false;
    };
    for (std::size_t k = 1; k <= n; ++k) {
        const std::size_t i = (debut + k) % n;
        if (oui[i]) {
            arc += pas[i];
            tour += pas[i];
            manquants = 0;
            dans_arc = true;
        } else if (dans_arc && ++manquants <= trou_arc_max) {
            tour += pas[i];
        } else {
            ferme();
        }
    }
    ferme();
    return std::min(1.0, total);
}

}  // namespace

mesure_support support(const carte_contours& m, const ellipse_geo& g, int echantillons_max,
                       const std::vector<char>* pris) {
    // Both sides measured in one walk; the one that supports more samples stays.
    mesure_support cote[2];  // 0: bright ellipse (gradient inward), 1: dark
    std::vector<char> oui[2];
    std::vector<double> pas;
    const int n = parcours(g, echantillons_max, 1.0, true, [&](const echantillon& e) {
        pas.push_back(e.part_normale);
        bool vu[2] = {false, false};
        appuye(
            m, e,
            [&](int r, int c, int s) {
                const int k = s > 0 ? 1 : 0;
                vu[k] = true;
                cote[k].pixels.push_back(r * m.ncol + c);
            },
            rayon_support, polarite::toutes, pris);
        for (int k = 0; k < 2; ++k) {
            oui[k].push_back(vu[k] ? 1 : 0);
            if (!vu[k]) continue;
            ++cote[k].supportes;
            cote[k].coverage += e.part;
            cote[k].couverture_normale += e.part_normale;
        }
    });
    const int garde = cote[1].supportes > cote[0].supportes ? 1 : 0;
    mesure_support s = std::move(cote[garde]);
    s.couverture_arcs = couverture_arcs(oui[garde], pas);
    s.sens = cote[1].supportes > cote[0].supportes ? polarite::sombre : polarite::claire;
    s.echantillons = n;
    s.coverage = std::min(1.0, s.coverage);
    s.couverture_normale = std::min(1.0, s.couverture_normale);
    trie_unique(s.pixels);
    return s;
}

apercu apercu_support(const carte_contours& m, const ellipse_geo& g, double pas, int echantillons_max) {
    apercu a;
    int oui = 0;
    const int n = parcours(g, echantillons_max, pas, false, [&](const echantillon& e) {
        if (appuye(m, e, [&](int r, int c, int) { a.pixels.push_back(r * m.ncol + c); })) ++oui;
    });
    a.part = n > 0 ? static_cast<double>(oui) / n : 0.0;
    trie_unique(a.pixels);
    return a;
}

std::vector<int> pixels_alignes(const carte_contours& m, const ellipse_geo& g, double rayon, polarite sens) {
    std::vector<int> pixels;
    parcours(g, 1 << 20, 1.0, false, [&](const echantillon& e) {
        appuye(m, e, [&](int r, int c, int) { pixels.push_back(r * m.ncol + c); }, rayon, sens);
    });
    trie_unique(pixels);
    return pixels;
}

std::vector<int> bande(const carte_contours& m, const ellipse_geo& g, double rayon) {
    std::vector<int> pixels;
    // Samples a pixel apart leave no gap in a band at least a pixel wide.
    parcours(g, 1 << 20, 1.0, false, [&](const echantillon& e) {
        voisins(m, e.col, e.row, rayon, [&](int r, int c) {
            if (m.at(r, c) != hors_contour) pixels.push_back(r * m.ncol + c);
        });
    });
    trie_unique(pixels);
    return pixels;
}

}  // namespace hough
