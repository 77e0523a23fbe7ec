#include "detect/verif/verification.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "detect/accumulateur.h"
#include "detect/constantes.h"
#include "detect/tirage.h"
#include "detect/verif/ajustement.h"
#include "detect/verif/carte.h"
#include "detect/verif/doublons.h"
#include "detect/verif/nfa.h"
#include "detect/verif/support.h"
#include "image/angles.h"

namespace hough {

namespace {

// Refits of one candidate, each kept only when its support is higher.
constexpr int raffinements = 3;
// The first refits take the aligned pixels this far from the curve, in
// pixels; the later ones the one-pixel support alone.
constexpr int ajustements_larges = 2;
constexpr double rayon_ajustement_large = 2.0;
// A semi-minor axis this small is a blob, not an ellipse the edges can show.
constexpr double petit_axe_min = 2.0;
// The edges of a step are two pixels wide: a round takes away every edge
// pixel this close to an accepted curve, so that its second rim does not
// keep feeding the trials.
constexpr double rayon_retrait = 2.0;
// The quick look: one sample in eight, and a candidate goes on to the full
// measure and the refit when a quarter of them are supported. A bin a cell
// off its outline still meets it that often; random triples seldom do.
constexpr double pas_apercu = 8.0;
constexpr double part_apercu = 0.25;
// Every bin with this many votes is a candidate, whatever the noise
// threshold: the a-contrario test, not the count, decides; a single vote is
// any random triple.
constexpr int votes_candidat = 2;
// At most this many candidates a round, the most voted. Only a clean scene
// has more bins of two votes than this, and there the ellipses' own bins
// are far ahead of the chance pairs.
constexpr std::size_t candidats_max = 4000;
// Fewer edge pixels than this cannot make another round's triple.
constexpr int contours_min = 3;

struct evaluation {
    ellipse_geo geo;
    mesure_support s;
    double nfa = 0;
};

struct retenue {
    chemin bin;
    evaluation ev;
    std::vector<int> bande;  // the edge pixels of its whole outline
    int tour;
};

struct contexte {
    const carte_contours& m;
    double densite;
    double min_coverage;
    int echantillons_max;  // no ellipse much longer than the rectangle's outline
    std::vector<retenue> retenues;
};

ellipse_geo depuis_bin(const chemin& c) {
    return {c[1], c[2], c[3], c[4], static_cast<double>(c[5]) * pi_approche / 180.0};
}

evaluation evalue(const contexte& x, const ellipse_geo& g) {
    evaluation ev;
    ev.geo = g;
    ev.s = support(x.m, g, x.echantillons_max);
    ev.nfa = log10_nfa(ev.s.echantillons, ev.s.supportes, x.densite, x.m.nlig, x.m.ncol);
    return ev;
}

std::vector<point_image> points(const carte_contours& m, const std::vector<int>& pixels) {
    std::vector<point_image> p;
    p.reserve(pixels.size());
    for (int i : pixels) p.push_back({static_cast<double>(i % m.ncol), static_cast<double>(i / m.ncol)});
    return p;
}

// Refits while the support grows. The first ones take the aligned pixels
// within two pixels of the curve: a bin may lie a cell off its outline, and
// its one-pixel support is then only the arcs where the two cross, whose fit
// need not close round the whole outline. The last takes the supporting
// pixels alone (within one pixel), so that the two rims of a thick outline
// do not mix.
evaluation affine(const contexte& x, evaluation ev) {
    for (int i = 0; i < raffinements; ++i) {
        const bool large = i < ajustements_larges;
        const std::vector<int> base = large ? pixels_alignes(x.m, ev.geo, rayon_ajustement_large) : ev.s.pixels;
        const auto g = ajuste_ellipse(points(x.m, base));
        if (!g || !(g->b >= petit_axe_min)) break;
        evaluation nouvelle = evalue(x, *g);
        if (nouvelle.s.supportes <= ev.s.supportes) {
            if (large) continue;  // the one-pixel refit may still do better
            break;
        }
        ev = std::move(nouvelle);
    }
    return ev;
}

bool acceptable(const contexte& x, const evaluation& ev) { return ev.nfa < 0 && ev.s.coverage >= x.min_coverage; }

// The accepted ellipses that describe the same curve as ev, whose band is
// given.
std::vector<std::size_t> doublons(const contexte& x, const evaluation& ev, const std::vector<int>& bande) {
    std::vector<std::size_t> d;
    for (std::size_t i = 0; i < x.retenues.size(); ++i) {
        const retenue& r = x.retenues[i];
        if (meme_courbe({r.ev.s.pixels, r.bande}, {ev.s.pixels, bande}) || meme_contour(r.ev.geo, ev.geo))
            d.push_back(i);
    }
    return d;
}

// True when one of the accepted ellipses d is at least as good as ev.
bool deja_mieux(const contexte& x, const std::vector<std::size_t>& d, const evaluation& ev) {
    return std::any_of(d.begin(), d.end(), [&](std::size_t i) { return x.retenues[i].ev.nfa <= ev.nfa; });
}

// Before any refit: a candidate whose support lies mostly on the outline of
// a better accepted ellipse is that ellipse again.
bool deja_trouvee(const contexte& x, const evaluation& ev) {
    return std::any_of(x.retenues.begin(), x.retenues.end(), [&](const retenue& r) {
        return r.ev.nfa <= ev.nfa && part_dans(ev.s.pixels, r.bande) > part_commune_doublon;
    });
}

// A bin within a few accumulator cells of an accepted ellipse in every
// parameter is that ellipse again, seen through a neighbouring cell: it is
// dropped before anything is measured. Its axes decide alone when the
// ellipse is nearly a circle, whose angle means nothing.
constexpr double ecart_voisin = 3.0;        // pixels
constexpr double ecart_angle_voisin = 0.2;  // radians, about 11 degrees

bool voisine(const ellipse_geo& u, const ellipse_geo& v) {
    if (std::hypot(u.xc - v.xc, u.yc - v.yc) > ecart_voisin) return false;
    if (std::fabs(u.a - v.a) > ecart_voisin || std::fabs(u.b - v.b) > ecart_voisin) return false;
    if (u.b > 0.9 * u.a) return true;
    const double d = std::fmod(std::fabs(u.theta - v.theta), pi_exact);
    return std::min(d, pi_exact - d) <= ecart_angle_voisin;
}

// Pixels lying mostly on the outline of an accepted ellipse.
bool sur_une_retenue(const contexte& x, const std::vector<int>& pixels) {
    return std::any_of(x.retenues.begin(), x.retenues.end(),
                       [&](const retenue& r) { return part_dans(pixels, r.bande) > part_commune_doublon; });
}

bool forme_plausible(const contexte& x, const ellipse_geo& g) {
    const double etendue = 2.0 * (x.m.nlig + x.m.ncol);
    return std::isfinite(g.a) && std::isfinite(g.b) && g.b >= petit_axe_min && g.a <= etendue;
}

// One candidate: measured, refitted, checked, and kept unless an accepted
// ellipse of the same curve is better; a better one replaces its
// duplicates. Returns whether it was kept.
bool examine(contexte& x, const chemin& bin, int tour) {
    const ellipse_geo g = depuis_bin(bin);
    if (!forme_plausible(x, g)) return false;
    if (std::any_of(x.retenues.begin(), x.retenues.end(), [&](const retenue& r) { return voisine(r.ev.geo, g); }))
        return false;
    // Drawn on an accepted outline already: that ellipse again.
    const apercu a = apercu_support(x.m, g, pas_apercu, x.echantillons_max);
    if (a.part < part_apercu || sur_une_retenue(x, a.pixels)) return false;
    evaluation ev = evalue(x, g);
    if (ev.s.supportes == 0 || deja_trouvee(x, ev)) return false;
    ev = affine(x, std::move(ev));
    if (!acceptable(x, ev)) return false;
    std::vector<int> b = bande(x.m, ev.geo, rayon_retrait);
    const std::vector<std::size_t> d = doublons(x, ev, b);
    if (deja_mieux(x, d, ev)) return false;
    for (auto i = d.rbegin(); i != d.rend(); ++i) x.retenues.erase(x.retenues.begin() + static_cast<long>(*i));
    x.retenues.push_back({bin, std::move(ev), std::move(b), tour});
    return true;
}

// The candidates of a round: every bin with votes_candidat votes or more
// (more than the noise threshold, if that is lower), the most voted first
// (ties in walk order).
std::vector<chemin> candidats(const etat_detection& e) {
    std::vector<chemin> c = bins_au_dessus(e, std::min(e.seuilbruit, votes_candidat - 1));
    std::stable_sort(c.begin(), c.end(), [](const chemin& u, const chemin& v) { return u[6] > v[6]; });
    if (c.size() > candidats_max) c.resize(candidats_max);
    return c;
}

// The edge list less the pixels near every accepted ellipse.
contours restants(const contexte& x, const contours& pts) {
    std::vector<char> retire(static_cast<std::size_t>(x.m.nlig) * x.m.ncol, 0);
    for (const retenue& r : x.retenues)
        for (int i : r.bande) retire[static_cast<std::size_t>(i)] = 1;
    return sous_liste(pts, [&](std::size_t k) {
        const int row = x.m.nlig - pts.ycont[k], col = pts.xcont[k];
        return !retire[static_cast<std::size_t>(row) * x.m.ncol + col];
    });
}

// An accepted ellipse as the hosts see it: its bin and its verified part.
ellipse_trouvee verifiee(const retenue& r) {
    const ellipse_geo& g = r.ev.geo;
    ellipse_verifiee v;
    v.affinee = {static_cast<float>(g.xc), static_cast<float>(g.yc), static_cast<float>(g.a),
                 static_cast<float>(g.b), static_cast<float>(g.theta * 180.0 / pi_exact)};
    v.support = r.ev.s.supportes;
    v.coverage = r.ev.s.coverage;
    v.nfa = r.ev.nfa;
    v.round = r.tour;
    ellipse_trouvee t = releve(r.bin.data());
    t.verifiee = v;
    return t;
}

// The result image shows the accepted ellipses alone, traced from their
// refined parameters (the tracing reads angles on the bins' 3.14 scale).
void retrace(etat_detection& e, const std::vector<ellipse_trouvee>& v) {
    for (int r = 0; r < e.nlig; ++r)
        for (int c = 0; c < e.ncol; ++c) e.imael[r][c] = 0;
    for (const ellipse_trouvee& x : v) {
        const float* a = x.verifiee->affinee.data();
        const float params[6] = {0.0f, a[0], a[1], a[2], a[3],
                                 static_cast<float>(static_cast<double>(a[4]) * pi_exact / pi_approche)};
        dessine_ellipse(e.imael, params, e.nlig, e.ncol);
    }
}

}  // namespace

std::vector<ellipse_trouvee> verification(etat_detection& e, const entree_verification& in, std::FILE* console,
                                          int tours) {
    tours = std::clamp(tours, 1, tours_max);
    const carte_contours& m = in.m;
    contexte x{m, m.densite(), in.min_coverage, 4 * (e.nlig + e.ncol) + 64, {}};

    // 1. the later rounds draw from the edge list, or from its strongest
    //    pixels when it is so busy that triples seldom fall on one ellipse;
    //    a first round of trials on all of it then does not end the rounds
    const bool chargee = m.densite() > part_contours_chargee;
    const contours forts = chargee ? plus_forts(m, in.pts, m.seuil_auto) : contours{};
    const contours& tirables = chargee ? forts : in.pts;

    // 2. the first round's candidates come from the standard detection's tree
    std::vector<chemin> c = candidats(e);
    int nbcont = in.pts.nbcont(), max = e.max;
    for (int tour = 1;; ++tour) {
        int acceptees = 0;
        for (const chemin& bin : c) acceptees += examine(x, bin, tour) ? 1 : 0;
        if (tour > 1)
            std::fprintf(console, "Tour %d : %d pixels de contours, max %d, %d candidats, %d acceptees\n", tour,
                         nbcont, max, static_cast<int>(c.size()), acceptees);
        if ((acceptees == 0 && !(tour == 1 && chargee)) || tour == tours) break;

        // 3. the next round votes on the edge pixels left unexplained, and its
        //    candidates are checked against the whole edge map
        const contours reste = restants(x, tirables);
        if (reste.nbcont() < contours_min) break;
        etat_detection er;
        er.nlig = e.nlig;
        er.ncol = e.ncol;
        er.seuilbruit = e.seuilbruit;
        er.threads = e.threads;
        tirages(er, reste, er.seuilbruit);
        er.max = -1;
        cherche_max2(er, er.addacc, 1);
        nbcont = reste.nbcont();
        max = er.max;
        c = candidats(er);
    }

    // 4. the accepted ellipses, which replace the standard records
    std::vector<ellipse_trouvee> trouvees;
    for (const retenue& r : x.retenues) trouvees.push_back(verifiee(r));
    retrace(e, trouvees);
    std::fprintf(console, "nb ellipses verifiees = %d\n", static_cast<int>(trouvees.size()));
    return trouvees;
}

}  // namespace hough
