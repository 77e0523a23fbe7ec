#include "detect/verif/verification.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>
#include <new>
#include <vector>

#include "detect/accumulateur.h"
#include "detect/constantes.h"
#include "detect/parallel.h"
#include "detect/tirage.h"
#include "detect/verif/ajustement.h"
#include "detect/verif/carte.h"
#include "detect/verif/doublons.h"
#include "detect/verif/local.h"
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
constexpr double petit_axe_min = 3.0;
// An ellipse with a semi-minor axis below petit_axe_court is a few dozen
// pixels round: an arc of it is any corner or rounded end of the clutter,
// so it must be borne out nearly all round.
constexpr double petit_axe_court = 10.0;
constexpr double couverture_courte = 0.9;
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
// Fewer edge pixels than this cannot make another round's ellipse: the
// smallest one accepted (semi-minor axis petit_axe_min, borne out over
// couverture_courte of the turn) has some 17 supported samples a pixel
// apart, and a pixel supports at most three of them.
constexpr int contours_min = 6;
// Two accepted ellipses of one side within this many pixels of each other
// everywhere are one curve of the one-pixel map, fitted twice.
constexpr double ecart_meme_cote = 2.0;
// Two of opposite sides within this many pixels are the two rims of one
// line drawn thick (or blurred into a band): one ellipse, their middle.
constexpr double ecart_rives = 6.5;
// A later round's trials: this many for each edge pixel left, within the
// standard budget. Triples from a list of n pixels land on one ellipse of
// p of them about (p / n)^3 of the time: the rounds after the first draw
// from a map one pixel thick, whose lists are short.
constexpr int essais_par_contour = 30;
// The locally sampled rounds, after the rounds on the whole list: their
// windows' radii, in pixels, the smallest first, and their trials for each
// edge pixel left.
constexpr double rayons_locaux[] = {8.0, 16.0, 32.0, 64.0};
constexpr int essais_locaux_par_contour = 20;
// A short list gets twice as many for each pixel, up to essais_locaux_min
// in all: there they cost little, and an ellipse among noise gets its few
// votes more surely. No more: a few dozen pixels left over, drawn over and
// over, end up making an ellipse of their own.
constexpr int essais_locaux_min = 1 << 16;

int essais_locaux(int nbcont) {
    const long long n = nbcont;
    return static_cast<int>(std::max(essais_locaux_par_contour * n,
                                     std::min<long long>(essais_locaux_min, 2 * essais_locaux_par_contour * n)));
}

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
    bool rives = false;  // the middle of two rims: its figures are the better rim's
};

struct contexte {
    const carte_contours& m;
    double densite;
    double min_coverage;
    int echantillons_max;  // no ellipse much longer than the rectangle's outline
    std::vector<retenue> retenues;
    std::vector<char> pris;  // scratch: the pixels other accepted ellipses' supports hold
    // The chain of every edge pixel of the map (8-connected), -1 elsewhere.
    std::vector<int> chaines;
};

// Labels the map's 8-connected chains of edge pixels, in raster order.
std::vector<int> chaines_de(const carte_contours& m) {
    std::vector<int> l(m.dir.size(), -1);
    std::vector<int> pile;
    int n = 0;
    for (std::size_t i = 0; i < m.dir.size(); ++i) {
        if (m.dir[i] == hors_contour || l[i] >= 0) continue;
        l[i] = n;
        pile.assign(1, static_cast<int>(i));
        while (!pile.empty()) {
            const int p = pile.back();
            pile.pop_back();
            const int r = p / m.ncol, c = p % m.ncol;
            for (int dr = -1; dr <= 1; ++dr)
                for (int dc = -1; dc <= 1; ++dc) {
                    const int rr = r + dr, cc = c + dc;
                    if (rr < 0 || cc < 0 || rr >= m.nlig || cc >= m.ncol) continue;
                    const std::size_t q = static_cast<std::size_t>(rr) * m.ncol + cc;
                    if (m.dir[q] == hors_contour || l[q] >= 0) continue;
                    l[q] = n;
                    pile.push_back(static_cast<int>(q));
                }
        }
        ++n;
    }
    return l;
}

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

// Two outlines of one side a few pixels apart (concentric rings) are two
// chains of the one-pixel map, and a fit that lies between them is borne
// out by both where it crosses from one to the other. When no chain holds
// most of the support, the fit is tried again on the pixels of each chain
// that holds a good share of it, and kept when its support grows: the
// curve of one outline alone is borne out all round.
constexpr double part_chaine_seule = 0.9;
constexpr double part_chaine_essai = 0.2;
constexpr std::size_t chaines_essayees = 3;
// The outline of one chain lies within this many pixels of the mixed fit
// (two outlines a few pixels apart); a fit that moves further has found
// another curve (a bar's edge and the arc it meets).
constexpr double ecart_chaines = 6.0;

evaluation par_chaine(const contexte& x, evaluation ev) {
    const std::vector<int>& p = ev.s.pixels;
    if (p.empty()) return ev;
    std::vector<std::pair<int, int>> compte;  // (pixels, chain), most first
    {
        std::vector<int> l;
        for (int i : p) l.push_back(x.chaines[static_cast<std::size_t>(i)]);
        std::sort(l.begin(), l.end());
        for (std::size_t i = 0; i < l.size();) {
            std::size_t j = i;
            while (j < l.size() && l[j] == l[i]) ++j;
            compte.push_back({-static_cast<int>(j - i), l[i]});
            i = j;
        }
        std::sort(compte.begin(), compte.end());
    }
    const double total = static_cast<double>(p.size());
    if (-compte.front().first >= part_chaine_seule * total) return ev;
    evaluation meilleure = ev;
    // the aligned pixels near the curve, whose chains' shares are tried
    const std::vector<int> alignes = pixels_alignes(x.m, ev.geo, rayon_ajustement_large, ev.s.sens);
    for (std::size_t k = 0; k < std::min(compte.size(), chaines_essayees); ++k) {
        if (-compte[k].first < part_chaine_essai * total) break;
        const int chaine = compte[k].second;
        ellipse_geo g = ev.geo;
        // the chain's aligned pixels near the curve, then its support on
        // the curve fitted to them (the pixels of that curve's measure)
        std::vector<int> pres = alignes;
        for (int passe = 0; passe < 2; ++passe) {
            std::vector<int> base;
            for (int i : pres)
                if (x.chaines[static_cast<std::size_t>(i)] == chaine) base.push_back(i);
            const auto f = ajuste_ellipse(points(x.m, base));
            if (!f || !(f->b >= petit_axe_min)) break;
            g = *f;
            evaluation nouvelle = evalue(x, g);
            pres = nouvelle.s.pixels;
            if (nouvelle.s.supportes > meilleure.s.supportes && nouvelle.s.coverage >= meilleure.s.coverage &&
                nouvelle.s.couverture_normale >= meilleure.s.couverture_normale &&
                meme_contour(ev.geo, g, ecart_chaines))
                meilleure = std::move(nouvelle);
        }
    }
    return meilleure;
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
        const std::vector<int> base =
            large ? pixels_alignes(x.m, ev.geo, rayon_ajustement_large, ev.s.sens) : ev.s.pixels;
        const auto g = ajuste_ellipse(points(x.m, base));
        if (!g || !(g->b >= petit_axe_min)) break;
        evaluation nouvelle = evalue(x, *g);
        if (nouvelle.s.supportes <= ev.s.supportes) {
            // The one-pixel refit may still do better; another wide one
            // would take the same pixels round the same curve again, and
            // find the same fit.
            if (large) i = ajustements_larges - 1;
            else break;
            continue;
        }
        ev = std::move(nouvelle);
    }
    return par_chaine(x, std::move(ev));
}

// An outline partly hidden (by a bar, another object) shows unbroken
// curved arcs: when those alone span the floor of the normals' turn, both
// coverages may fall to this share of the floor. Two parallel lines show no
// curved arc, and a chain of pieces of other outlines seldom one long enough.
constexpr double part_arcs = 0.8;

// Meaningful, and supported round the turn both ways: round the centre and
// in the normals' directions (which two parallel lines do not turn), or
// along curved arcs that span the floor.
bool acceptable(const contexte& x, const evaluation& ev) {
    if (!(ev.nfa < 0)) return false;
    const bool court = ev.geo.b < petit_axe_court;
    const double voulu = court ? std::max(x.min_coverage, couverture_courte) : x.min_coverage;
    if (ev.s.coverage >= voulu && ev.s.couverture_normale >= voulu) return true;
    return !court && ev.s.couverture_arcs >= voulu &&
           std::min(ev.s.coverage, ev.s.couverture_normale) >= part_arcs * voulu;
}

bool cotes_opposes(const evaluation& u, const evaluation& v) {
    return u.s.sens != polarite::toutes && v.s.sens != polarite::toutes && u.s.sens != v.s.sens;
}

// The accepted ellipses that describe the same curve as ev, whose band is
// given (the two rims of one line are not: they are paired apart).
std::vector<std::size_t> doublons(const contexte& x, const evaluation& ev, const std::vector<int>& bande) {
    std::vector<std::size_t> d;
    for (std::size_t i = 0; i < x.retenues.size(); ++i) {
        const retenue& r = x.retenues[i];
        if (cotes_opposes(r.ev, ev)) continue;
        if (meme_courbe({r.ev.s.pixels, r.bande}, {ev.s.pixels, bande}) ||
            meme_contour(r.ev.geo, ev.geo, ecart_meme_cote))
            d.push_back(i);
    }
    return d;
}

// The accepted ellipse, if any, whose other rim ev is.
const retenue* autre_rive(const contexte& x, const evaluation& ev) {
    for (const retenue& r : x.retenues)
        if (cotes_opposes(r.ev, ev) && meme_contour(r.ev.geo, ev.geo, ecart_rives)) return &r;
    return nullptr;
}

// The middle of two rims' curves: the means of their parameters, the
// angles taken modulo a half turn.
ellipse_geo milieu(const ellipse_geo& u, const ellipse_geo& v) {
    double dt = std::remainder(v.theta - u.theta, pi_exact);
    ellipse_geo m{(u.xc + v.xc) / 2, (u.yc + v.yc) / 2, (u.a + v.a) / 2, (u.b + v.b) / 2, u.theta + dt / 2};
    // a near-circle's angle means nothing: the larger ellipse's
    if (u.b > 0.9 * u.a || v.b > 0.9 * v.a) m.theta = u.a >= v.a ? u.theta : v.theta;
    m.theta = std::remainder(m.theta, pi_exact);
    if (m.theta <= -pi_exact / 2) m.theta += pi_exact;
    return m;
}

// An edge pixel explains one ellipse: ev measured on the pixels that the
// accepted ellipses other than those of `sauf` do not hold. Where two
// ellipses cross or touch they share a few pixels only, and ev still passes.
bool passe_seule(contexte& x, const evaluation& ev, const std::vector<std::size_t>& sauf) {
    if (x.retenues.size() <= sauf.size()) return true;
    std::fill(x.pris.begin(), x.pris.end(), 0);
    for (std::size_t i = 0; i < x.retenues.size(); ++i) {
        if (std::find(sauf.begin(), sauf.end(), i) != sauf.end()) continue;
        for (int p : x.retenues[i].ev.s.pixels) x.pris[static_cast<std::size_t>(p)] = 1;
    }
    evaluation seule;
    seule.geo = ev.geo;
    seule.s = support(x.m, ev.geo, x.echantillons_max, &x.pris);
    seule.nfa = log10_nfa(seule.s.echantillons, seule.s.supportes, x.densite, x.m.nlig, x.m.ncol);
    return acceptable(x, seule);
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

// A candidate whose supported samples' normals span less than this share
// of the coverage floor is not refitted: its support is pieces of straight
// edges (on scenes of lines and bars, most of the refits made), and the
// refit of a bin a cell off a true outline starts from a raw support whose
// normals span at least 0.14 of the floor on every scene of the benchmark.
constexpr double part_normale_sans_espoir = 0.1;

bool sans_espoir(const contexte& x, const evaluation& brute) {
    return brute.s.couverture_normale < part_normale_sans_espoir * x.min_coverage;
}

// What a candidate's measures give before anything accepted is read: the
// quick look, the full measure, the refit and its band, each worked out
// once, when first asked for, and only while the candidate passes them.
// They depend on the candidate and the map alone, so they may be worked
// out ahead, on any thread; the examination reads them in its own order.
struct mesures {
    enum etape { rien, forme, regard, mesure, refit };
    int faite = rien;
    bool plausible = false;
    apercu a;
    evaluation brute, affinee;
    bool bonne = false;     // affinee acceptable
    std::vector<int> b;     // affinee's band, when bonne
};

void avance(const contexte& x, const chemin& bin, mesures& p, int jusqua) {
    if (p.faite >= jusqua) return;
    const ellipse_geo g = depuis_bin(bin);
    if (p.faite < mesures::forme) {
        p.plausible = forme_plausible(x, g);
        p.faite = mesures::forme;
    }
    if (!p.plausible || p.faite >= jusqua) return;
    if (p.faite < mesures::regard) {
        p.a = apercu_support(x.m, g, pas_apercu, x.echantillons_max);
        p.faite = mesures::regard;
    }
    if (p.a.part < part_apercu || p.faite >= jusqua) return;
    if (p.faite < mesures::mesure) {
        p.brute = evalue(x, g);
        p.faite = mesures::mesure;
    }
    if (p.brute.s.supportes == 0 || p.faite >= jusqua) return;
    if (sans_espoir(x, p.brute)) {
        p.bonne = false;
        p.faite = mesures::refit;
        return;
    }
    p.affinee = affine(x, p.brute);
    p.bonne = acceptable(x, p.affinee);
    if (p.bonne) p.b = bande(x.m, p.affinee.geo, rayon_retrait);
    p.faite = mesures::refit;
}

// ev is the other rim of the accepted r: r becomes their middle, with the
// better rim's figures and both rims' pixels. A rim already paired takes no
// third one. Returns whether the accepted ellipses changed.
bool joint_rives(contexte& x, const retenue& r, evaluation ev, std::vector<int> b) {
    if (r.rives) return false;
    retenue& j = x.retenues[static_cast<std::size_t>(&r - x.retenues.data())];
    const ellipse_geo g = milieu(j.ev.geo, ev.geo);
    if (ev.nfa < j.ev.nfa) std::swap(j.ev, ev);
    std::vector<int> pixels;
    std::set_union(j.ev.s.pixels.begin(), j.ev.s.pixels.end(), ev.s.pixels.begin(), ev.s.pixels.end(),
                   std::back_inserter(pixels));
    std::vector<int> bandes;
    std::set_union(j.bande.begin(), j.bande.end(), b.begin(), b.end(), std::back_inserter(bandes));
    j.ev.geo = g;
    j.ev.s.pixels = std::move(pixels);
    j.bande = std::move(bandes);
    j.rives = true;
    return true;
}

// One candidate: measured, refitted, checked, and kept unless an accepted
// ellipse of the same curve is better; a better one replaces its
// duplicates. Returns whether it was kept. With `en_attente`, a candidate
// that comes to its refit before it is worked out stops there, unchanged,
// and says so (to be examined again once the refit is worked out).
bool examine(contexte& x, const chemin& bin, int tour, mesures& p, bool* en_attente = nullptr) {
    avance(x, bin, p, mesures::forme);
    if (!p.plausible) return false;
    const ellipse_geo g = depuis_bin(bin);
    if (std::any_of(x.retenues.begin(), x.retenues.end(), [&](const retenue& r) { return voisine(r.ev.geo, g); }))
        return false;
    // Drawn on an accepted outline already: that ellipse again.
    avance(x, bin, p, mesures::regard);
    if (p.a.part < part_apercu || sur_une_retenue(x, p.a.pixels)) return false;
    avance(x, bin, p, mesures::mesure);
    if (p.brute.s.supportes == 0 || deja_trouvee(x, p.brute)) return false;
    if (en_attente != nullptr && p.faite < mesures::refit) {
        *en_attente = true;
        return false;
    }
    avance(x, bin, p, mesures::refit);
    if (!p.bonne) return false;
    evaluation ev = std::move(p.affinee);
    std::vector<int> b = std::move(p.b);
    if (const retenue* r = autre_rive(x, ev)) return joint_rives(x, *r, std::move(ev), std::move(b));
    const std::vector<std::size_t> d = doublons(x, ev, b);
    if (deja_mieux(x, d, ev)) return false;
    if (!passe_seule(x, ev, d)) return false;
    for (auto i = d.rbegin(); i != d.rend(); ++i) x.retenues.erase(x.retenues.begin() + static_cast<long>(*i));
    x.retenues.push_back({bin, std::move(ev), std::move(b), tour});
    return true;
}

// Two candidates of one group likely on one outline, which the first of
// them, once accepted, takes away from the second: curves a few pixels
// apart, or the second's support mostly the first's.
bool meme_contour_probable(const evaluation& u, const evaluation& v) {
    return ecart_contours(u.geo, v.geo) <= 2 * ecart_meme_contour ||
           part_dans(v.s.pixels, u.s.pixels) > part_commune_doublon;
}

// The candidates of a round examined in order. With a pool, their
// measures are worked out ahead on the pool's threads: the quick look of a
// wave of candidates at a time (those that no accepted ellipse is a
// neighbour of), then, a group at a time, the full measure of the next
// candidates whose quick look passes and that lie near no accepted
// ellipse, and the refit of those whose support is not an accepted
// ellipse's again, nor most likely an earlier one's of the group. A group
// holds as many such candidates as keeps every thread busy, however many
// the quick look dropped in between. A candidate whose refit was held back
// and is still wanted when its turn comes (the earlier one was not
// accepted) starts the next group instead of being refitted alone. What
// the accepted ellipses change meanwhile is read in order as always; a
// measure not worked out ahead is worked out when asked for. Returns the
// count accepted.
int examine_tous(contexte& x, const std::vector<chemin>& c, int tour, worker_pool* pool, int threads) {
    int acceptees = 0;
    const std::size_t groupe = 16 * static_cast<std::size_t>(threads);
    const std::size_t vague = pool != nullptr ? 4 * groupe : c.size();
    std::vector<mesures> p;
    std::vector<char> retenu;  // its refit held back
    std::vector<std::size_t> a_faire;
    const auto pres_d_une_retenue = [&](const ellipse_geo& g) {
        return std::any_of(x.retenues.begin(), x.retenues.end(), [&](const retenue& r) { return voisine(r.ev.geo, g); });
    };
    for (std::size_t debut = 0; debut < c.size(); debut += vague) {
        const std::size_t fin = std::min(c.size(), debut + vague);
        p.assign(fin - debut, mesures{});
        retenu.assign(p.size(), 0);
        const auto ahead = [&](int jusqua) {
            pool->wait(pool->start(a_faire.size(), 1, [&](std::size_t u, std::size_t v) {
                for (std::size_t q = u; q < v; ++q) {
                    const std::size_t k = a_faire[q];
                    try {
                        avance(x, c[debut + k], p[k], jusqua);
                    } catch (const std::bad_alloc&) {
                        p[k] = mesures{};  // worked out again when asked for
                    }
                }
            }));
        };
        if (pool != nullptr) {
            a_faire.clear();
            for (std::size_t k = 0; k < p.size(); ++k)
                if (!pres_d_une_retenue(depuis_bin(c[debut + k]))) a_faire.push_back(k);
            ahead(mesures::regard);
        }
        for (std::size_t suivant = 0; suivant < p.size();) {
            std::size_t jusqua = p.size();
            if (pool != nullptr) {
                a_faire.clear();
                std::size_t k = suivant;
                for (; k < p.size() && a_faire.size() < groupe; ++k)
                    if (p[k].faite >= mesures::regard && p[k].a.part >= part_apercu &&
                        !pres_d_une_retenue(depuis_bin(c[debut + k])) && !sur_une_retenue(x, p[k].a.pixels))
                        a_faire.push_back(k);
                jusqua = k;
                ahead(mesures::mesure);
                std::size_t n = 0;
                for (const std::size_t q : a_faire) {
                    if (p[q].faite < mesures::mesure || p[q].brute.s.supportes == 0 || deja_trouvee(x, p[q].brute))
                        continue;
                    retenu[q] = std::any_of(a_faire.begin(), a_faire.begin() + static_cast<long>(n), [&](std::size_t j) {
                        return meme_contour_probable(p[j].brute, p[q].brute);
                    });
                    if (!retenu[q]) a_faire[n++] = q;
                }
                a_faire.resize(n);
                ahead(mesures::refit);
            }
            for (; suivant < jusqua; ++suivant) {
                bool en_attente = false;
                const bool oui = examine(x, c[debut + suivant], tour, p[suivant], retenu[suivant] ? &en_attente : nullptr);
                if (en_attente) break;  // its refit with the next group's
                acceptees += oui ? 1 : 0;
                p[suivant] = mesures{};
            }
            if (suivant < p.size()) retenu[suivant] = 0;
        }
    }
    return acceptees;
}

// A round's checkpoints: a budget shorter than the standard period is
// checked every periode_min trials, so that the round ends at most that
// many trials past it instead of at the standard 100000 (the loop then runs
// on this thread alone); a longer one keeps the standard checkpoints and
// the loop on the detection's threads.
int periode_tour(int budget) { return budget < periode_controle ? periode_min : periode_controle; }

// The trial loop stops at a checkpoint past the budget: a round on a very
// short list still makes several times its budget, and chance bins of its
// pixels gather votes in proportion. Its candidates need votes_candidat
// votes for each budget's worth of trials made.
int votes_candidat_tour(int faits, int budget) {
    if (budget <= 0 || faits <= budget) return votes_candidat;
    return static_cast<int>(std::min<long long>(1 << 20, votes_candidat * (1LL * faits / budget)));
}

// The candidates of a round: every bin with votes_candidat votes or more
// (more than the noise threshold, if that is lower), the most voted first
// (ties in walk order).
std::vector<chemin> candidats(const etat_detection& e, int votes = votes_candidat) {
    std::vector<chemin> c = bins_au_dessus(e, std::min(e.seuilbruit, votes - 1));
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
    v.normal_coverage = r.ev.s.couverture_normale;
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

int plancher_candidats(int seuilbruit) { return std::min(seuilbruit, votes_candidat - 1); }

carte_contours carte_verification(const image_nb& grey, int nlig, int ncol, bool choisi, int seuil) {
    return carte_fine(grey, nlig, ncol, choisi ? seuil_verification_auto(grey, nlig, ncol) : seuil);
}

resultat_verification verification(etat_detection& e, const entree_verification& in, std::FILE* console, int tours) {
    tours = std::clamp(tours, 1, tours_max);
    const carte_contours& m = in.m;
    contexte x{m, m.densite(), in.min_coverage, 4 * (e.nlig + e.ncol) + 64, {}, {}, {}};
    x.pris.assign(static_cast<std::size_t>(m.nlig) * m.ncol, 0);
    // The stage's own threads, for the work whose parts do not depend on
    // one another; each part writes its own slot, read in order.
    std::unique_ptr<worker_pool> pool;
    if (e.threads > 1) pool = std::make_unique<worker_pool>(std::min(e.threads, max_threads) - 1);
    x.chaines = chaines_de(m);

    // 1. the first round's candidates come from the standard detection's tree
    std::vector<chemin> c = candidats(e, votes_candidat_tour(in.nbtirages, budget_tirages(in.pts.nbcont())));
    int nbcont = m.pts.nbcont(), max = e.max, tour = 1;
    // 2. then rounds of trials on the stage's own edge pixels that no
    //    accepted ellipse explains, on the whole list while they find
    //    something, then locally sampled ones, a radius each
    std::size_t local = 0;
    for (;; ++tour) {
        const int acceptees = examine_tous(x, c, tour, pool.get(), e.threads);
        if (tour > 1)
            std::fprintf(console, "Tour %d : %d pixels de contours, max %d, %d candidats, %d acceptees\n", tour,
                         nbcont, max, static_cast<int>(c.size()), acceptees);
        if (tour == tours) break;
        // the whole list has given what it had: the local rounds, each
        // radius again while it finds something
        if (acceptees == 0 && tour > 1) ++local;
        if (local > std::size(rayons_locaux)) break;

        const contours reste = restants(x, m.pts);
        if (reste.nbcont() < contours_min) break;
        nbcont = reste.nbcont();
        if (local == 0) {
            etat_detection er;
            er.nlig = e.nlig;
            er.ncol = e.ncol;
            er.seuilbruit = e.seuilbruit;
            er.threads = e.threads;
            const int budget = std::min(budget_tirages(nbcont), essais_par_contour * nbcont);
            const int faits = tirages_limites(er, reste, budget, er.seuilbruit, periode_tour(budget));
            er.max = -1;
            cherche_max2(er, er.addacc, 1);
            max = er.max;
            c = candidats(er, votes_candidat_tour(faits, budget));
        } else {
            c = tirages_locaux(reste, e.nlig, rayons_locaux[local - 1], essais_locaux(nbcont), 1,
                               pool.get());
            if (c.size() > candidats_max) c.resize(candidats_max);
            max = c.empty() ? 0 : static_cast<int>(c.front()[6]);
        }
    }

    // 3. the accepted ellipses, which replace the standard records
    resultat_verification v;
    v.tours = tour;
    for (const retenue& r : x.retenues) v.ellipses.push_back(verifiee(r));
    retrace(e, v.ellipses);
    std::fprintf(console, "nb ellipses verifiees = %d\n", static_cast<int>(v.ellipses.size()));
    return v;
}

}  // namespace hough
