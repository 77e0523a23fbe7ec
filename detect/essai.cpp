#include "detect/essai.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "detect/arrondi.h"
#include "detect/constantes.h"
#include "detect/essai_large.h"
#include "numeric/nrutil.h"

namespace hough {

namespace {

long long carre_distance(int xa, int ya, int xb, int yb) {
    const long long dx = static_cast<long long>(xa) - xb;
    const long long dy = static_cast<long long>(ya) - yb;
    return dx * dx + dy * dy;
}

// A float whose integer part fits in a signed 32-bit integer.
bool tronquable(float v) {
    return std::isfinite(v) && v > -2147483649.0 && v < 2147483648.0;
}

// Three edge pixels in the y-up frame, their tangent angles and slopes.
struct triplet {
    int x[3], y[3];
    double theta[3], pente[3];
};

// Trial, stage 1 of 5: the three edge pixels drawn, far enough apart and
// with tangent directions different enough. About half the triples fail,
// at random: the six tests are all made and combined, with no branch for a
// predictor to miss.
[[gnu::always_inline]] inline bool espaces(const point_tire& a, const point_tire& b, const point_tire& c) {
    const double ta = a.theta, tb = b.theta, tc = c.theta;
    const auto vaut = [](bool v) { return static_cast<unsigned>(v); };
    return (vaut(carre_distance(a.x, a.y, b.x, b.y) > ecart_carre_min) &
            vaut(carre_distance(a.x, a.y, c.x, c.y) > ecart_carre_min) &
            vaut(carre_distance(c.x, c.y, b.x, b.y) > ecart_carre_min) & vaut(std::fabs(ta - tb) > ecart_angle_min) &
            vaut(std::fabs(tc - tb) > ecart_angle_min) & vaut(std::fabs(ta - tc) > ecart_angle_min)) != 0;
}

// The three edge pixels of a trial.
triplet triplet_de(const point_tire* pts, const int* tirage) {
    triplet p;
    for (int k = 0; k < 3; ++k) {
        const point_tire& q = pts[tirage[k]];
        p.x[k] = q.x;
        p.y[k] = q.y;
        p.theta[k] = q.theta;
        p.pente[k] = q.pente;
    }
    return p;
}

// The line through the intersection of the tangents at P1 and Pk and the
// midpoint of P1 Pk: the centre lies on it.
struct droite_centre {
    double Mx, My, s;
};

// Inlined into centre, so that its two calls' chains of divisions, which do
// not depend on each other, overlap.
[[gnu::always_inline]] inline droite_centre vers_centre(int x1, int y1, double t1, int xk, int yk, double tk) {
    const double X = (static_cast<double>(yk - y1) + x1 * t1 - xk * tk) / (t1 - tk);
    const double Y = (y1 * tk + t1 * tk * static_cast<double>(xk - x1) - yk * t1) / (tk - t1);
    const double Mx = (x1 + static_cast<double>(xk)) / 2.0;
    const double My = (y1 + static_cast<double>(yk)) / 2.0;
    return {Mx, My, (Y - My) / (X - Mx)};
}

// Trial, stage 2 of 5: the centre, where the lines of the pairs (1, 2) and (1, 3)
// meet. False when it is not a number whose integer part is an int.
bool centre(const triplet& p, float& xc, float& yc) {
    const double t1 = p.pente[0];
    const double t2 = p.pente[1];
    const double t3 = p.pente[2];
    const droite_centre l2 = vers_centre(p.x[0], p.y[0], t1, p.x[1], p.y[1], t2);
    const droite_centre l3 = vers_centre(p.x[0], p.y[0], t1, p.x[2], p.y[2], t3);
    xc = simple((l2.Mx * l2.s + (l3.My - l2.My) - l3.Mx * l3.s) / (l2.s - l3.s));
    yc = simple((l2.My * l3.s + l3.s * l2.s * (l3.Mx - l2.Mx) - l3.My * l2.s) / (l3.s - l2.s));
    return tronquable(xc) && tronquable(yc);
}

struct conique {
    float A, B, C;  // A dx^2 + 2B dx dy + C dy^2 = 1 about the centre
};

// A trial's conic system: the rows (dx^2, 2 dx dy, dy^2) of its three
// points about the truncated centre, at [1..3][1..3], then, once solved, the
// inverse.
using systeme = float[4][4];

// Trial, stage 3 of 5: the centred conic system through the three points,
// unless it is too close to singular (false).
bool pose_conique(const triplet& p, float xc, float yc, systeme& m, double& det) {
    // The offsets from the truncated centre and their products are exact
    // integers (32-bit products would overflow for far centres), each
    // rounded once to float. Offsets below 2^30 keep the products within 64
    // bits, which the processor converts itself; only centres farther out
    // need 128 bits.
    // The centre passed tronquable: its truncation is the detector's own.
    const long long xi = detail::tronque(xc);
    const long long yi = detail::tronque(yc);
    constexpr long long proche = 1LL << 30;
    for (int k = 0; k < 3; ++k) {
        const long long dx = p.x[k] - xi;
        const long long dy = p.y[k] - yi;
        if (dx > -proche && dx < proche && dy > -proche && dy < proche) {
            m[k + 1][1] = static_cast<float>(dx * dx);
            m[k + 1][2] = static_cast<float>(2 * dx * dy);
            m[k + 1][3] = static_cast<float>(dy * dy);
        } else {
            const __int128 gx = dx, gy = dy;
            m[k + 1][1] = static_cast<float>(gx * gx);
            m[k + 1][2] = static_cast<float>(2 * gx * gy);
            m[k + 1][3] = static_cast<float>(gy * gy);
        }
    }

    // The determinant, expanded along the first column.
    const double m11 = m[1][1], m12 = m[1][2], m13 = m[1][3];
    const double m21 = m[2][1], m22 = m[2][2], m23 = m[2][3];
    const double m31 = m[3][1], m32 = m[3][2], m33 = m[3][3];
    det = m11 * (m22 * m33 - m23 * m32) - m21 * (m12 * m33 - m13 * m32) + m31 * (m12 * m23 - m13 * m22);
    return std::fabs(det) > det_min;
}

// (A, B, C): the inverse applied to (1, 1, 1). The elimination (gaussj3)
// runs without right-hand sides, which are never read.
conique somme_lignes(const systeme& m) {
    auto somme_ligne = [&m](int i) { return simple((static_cast<double>(m[i][1]) + m[i][2]) + m[i][3]); };
    return {somme_ligne(1), somme_ligne(2), somme_ligne(3)};
}

struct axes_estimes {
    float ga, pa, angle;  // semi-major, semi-minor, orientation of the major axis
};

// Trial, stage 4 of 5: the axes of the quadratic form [[A, B], [B, C]].
bool axes(const conique& q, axes_estimes& r) {
    float mf[3][3] = {{0, 0, 0}, {0, q.A, q.B}, {0, q.B, q.C}};
    float valp[3], vp[3][3];
    int nrot = 0;
    if (!nr::jacobi2(mf, valp, vp, &nrot)) return false;
    const float l1 = valp[1], l2 = valp[2];

    // The smaller eigenvalue belongs to the major axis (ties take 2).
    const int j = (l2 > l1) ? 1 : 2;
    const int jp = 3 - j;

    r = {axe_degenere, axe_degenere,
         simple(std::atan2(static_cast<double>(vp[2][j]), static_cast<double>(vp[1][j])) / pi_approche * 180.0)};
    if (static_cast<double>(l1) > valp_min && static_cast<double>(l2) > valp_min) {
        r.ga = simple(std::sqrt(1.0 / static_cast<double>(valp[j])));
        r.pa = simple(std::sqrt(1.0 / static_cast<double>(valp[jp])));
    }
    return true;
}

// Trial, stage 4, and of stage 5 what does not change the tree, for a
// trial whose system gaussj3 solved (else r.i is its fatal case).
void classe(const systeme& m, float xc, float yc, int nlig, int ncol, essai_calcule& r) {
    const conique q = somme_lignes(m);
    // The comparisons are exact: the floats against the integers, as
    // doubles. An ellipse centred inside the rectangle but for its left
    // edge passes the root's test, which has no lower bound on the centre
    // column; the vote's has.
    const double disc = static_cast<double>(q.A) * q.C - static_cast<double>(q.B) * q.B;
    const double dxc = xc, dyc = yc;
    r.racine = disc > 0 && dxc < ncol && dyc > 0 && dyc < nlig;
    r.vote = r.racine && dxc > 0;
    r.pvote[0] = 0.0f;
    r.pvote[1] = xc;
    r.pvote[2] = simple(static_cast<double>(nlig) - yc);
    // Only a vote reads the axes, so only a vote pays for them. Of the
    // rest, the eigen-solver would have ended the process exactly when the
    // form's off-diagonal term is NaN (jacobi2_echoue): that is all such a
    // trial still needs to know.
    if (!r.vote) {
        if (nr::jacobi2_echoue(q.B)) r.i = issue::fatal_jacobi;
        return;
    }
    axes_estimes ax;
    if (!axes(q, ax)) {
        r.i = issue::fatal_jacobi;
        return;
    }
    r.pvote[3] = ax.ga;
    r.pvote[4] = ax.pa;
    r.pvote[5] = ax.angle;
}

// Whether the elimination of m (gaussj3) is sure to store nothing but
// finite values, from its determinant det as pose_conique computes it: then
// the row sums are finite, the form's off-diagonal term is not NaN, and the
// eigen-solver cannot end the process (jacobi2_echoue). The test:
// 1 <= M <= 2^68 for M the largest |m[i][j]|, and |det| >= 2^-17 M^3.
//
// Why it suffices. Let u = 2^-24. Each stored value is the exact result of
// its operation on stored operands, rounded to 64 bits and then to 24, so
// within 1.0001 u of it relatively, plus 2^-150 absolutely where the float
// is subnormal; a pivot's reciprocal is rounded to 64 bits only. Double's
// determinant lies within 2^-48 M^3 of the exact one: the products of two
// floats are exact, and the three differences (below 2 M^2, then times an
// element below M), the three products (below 2 M^3) and the two sums
// (below 4 and 6 M^3) are each rounded within 2^-53 of themselves, 22 2^-53
// M^3 in all. So |det A| >= 65 u M^3 for the exact determinant.
//  1. The first pivot has |p1| = M. Its normalised row is within 1.01 of
//     zero, and so is the pivot column's part of the other rows. The other
//     four elements, the 2 x 2 matrix T of the second step, are within
//     e1 = 3.02 u M + 2^-80 of the exact Schur complement S, whose elements
//     are at most 2M and whose determinant is det A / M in magnitude.
//  2. The second pivot is T's largest element, so |p2| >= max|S| - e1 >=
//     sqrt(|det A| / (2M)) - e1 > 2^-10 M: the multipliers of this step are
//     at most 1, its normalised row within 1.02 / |p2| of zero, and nothing
//     it stores exceeds 4.1 M, or 2.05 + 1.04 / |p2| < 2^12 in the first
//     pivot's row and the two computed columns.
//  3. The last pivot p3 is within 6.2 u M + 2^-80 of det(T) / p2, and
//     |det T - det S| <= 8 M e1 + 2 e1^2, so |p3| >= (65 - 24.2) u M^2 /
//     (2.01 M) - 6.2 u M - 2^-77 > 13 u M >= 2^-21. Its row's other elements
//     are below 2.05, so they end below 2^22, and the rows eliminated
//     against it, whose multipliers are below 2.05, end below 2^25.
// No step makes a zero pivot (whose stand-in 1e14 could overflow) nor a
// value near float's limit, 2^128.
bool inverse_finie(const systeme& m, double det) {
    float M = 0.0f;
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j) M = std::max(M, std::fabs(m[i][j]));
    const double dM = M;
    return dM >= 1.0 && dM <= 0x1p68 && std::fabs(det) >= 0x1p-17 * dM * dM * dM;
}

// What classe finds for a solved trial whose centre fails the root's test
// (and so the vote's) whatever its form, when its elimination is sure to
// stay finite: all the trial says is that it reached the solver. Stage 5
// changes nothing for it but the first solved trial's clearing of the
// root's flag, which reads only that. Once the root is placed, no trial's
// root test is read again: a centre that fails the vote's test is enough
// (`racine_placee`), and the band left of the rectangle, where the root's
// test passes and the vote's fails, need not be solved either; its trials
// then say that their centre fails the root's test too.
bool issue_connue(float xc, float yc, int nlig, int ncol, bool racine_placee) {
    const double dxc = xc, dyc = yc;
    return !((racine_placee ? dxc > 0 : true) && dxc < ncol && dyc > 0 && dyc < nlig);
}

void classe_connue(float xc, float yc, int nlig, essai_calcule& r) {
    r.racine = false;
    r.vote = false;
    r.pvote[0] = 0.0f;
    r.pvote[1] = xc;
    r.pvote[2] = simple(static_cast<double>(nlig) - yc);
}

// How many trials ahead a trial's three edge pixels are asked for: the list
// of edge pixels outgrows the first-level cache, and a trial's three loads
// are each a wait for the next level. A few trials ahead is enough for the
// lines to arrive, not so many that they are evicted again.
constexpr std::size_t avance_points = 8;

// Asks for the cache lines of a trial's three edge pixels, without waiting.
void prelit_points(const point_tire* pts, const int* tirage) {
    for (int k = 0; k < 3; ++k) __builtin_prefetch(&pts[tirage[k]]);
}

// Keeps in m what the loop's thread must see of a trial that reached the
// solver.
void garde(morceau_calcule& m, const essai_note& n) {
    if (n.r.i == issue::resolu && !m.a_resolu) {
        m.a_resolu = true;
        m.premier_resolu = n;
    }
    if (n.r.i != issue::resolu || n.r.vote) m.notes.push_back(n);
}

// Trials worked out a stage at a time, over a block this long: each stage
// runs over all the block's trials still in play before the next stage
// starts. A trial's stages are one long chain of dependent operations
// broken by tests that go either way at random; stage by stage, the
// trials of a block are independent of one another, so their chains
// overlap, and the tests that often fail are made without branches. Small
// enough for the block's systems to stay in the first-level cache.
constexpr std::size_t bloc_essais = 64;

// A trial past stage 2, on its way through the solver.
struct en_cours {
    std::uint32_t t;
    float xc, yc;
    systeme m;
    double det;
};

// What a block leaves behind of each stage, for releve_essais; the loops
// use sans_releve, whose calls compile to nothing.
struct sans_releve {
    void espaces(std::uint32_t, bool) {}
    void centre(std::uint32_t, float, float, bool) {}
    void conique(std::uint32_t, const systeme&, double, bool) {}
    void resolu(std::uint32_t, const systeme&, const essai_calcule&) {}
    void connu(std::uint32_t, const essai_calcule&) {}
};

class releve {
  public:
    releve(std::size_t debut, std::vector<etapes_essai>& out) : debut_(debut), out_(out) {}
    void espaces(std::uint32_t t, bool ok) { at(t).etape = ok ? 2 : 1; }
    void centre(std::uint32_t t, float xc, float yc, bool ok) {
        at(t).xc = xc;
        at(t).yc = yc;
        if (ok) at(t).etape = 3;
    }
    void conique(std::uint32_t t, const systeme& m, double det, bool ok) {
        copie(m, at(t).m);
        at(t).det = det;
        if (ok) at(t).etape = 4;
    }
    void resolu(std::uint32_t t, const systeme& m, const essai_calcule& r) {
        if (r.i != issue::fatal_gaussj) copie(m, at(t).inverse);
        at(t).r = r;
    }
    void connu(std::uint32_t t, const essai_calcule& r) {
        at(t).resolu = false;
        at(t).r = r;
    }

  private:
    etapes_essai& at(std::uint32_t t) { return out_[t - debut_]; }
    static void copie(const systeme& m, float* v) {
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) v[3 * i + j] = m[i + 1][j + 1];
    }
    std::size_t debut_;
    std::vector<etapes_essai>& out_;
};

// The wide functions' lanes, cleared once for many blocks (the lanes past a
// block's last trial then always hold finite values).
struct voies {
    large::entree in{};
    large::sortie out;
};

// Stage 1 over trials [debut, fin): those that pass into tries, in order;
// returns how many. For the wide functions (Voies), their edge pixels go
// into v's lanes too, as they are read: each trial's are written at the
// next free lane and kept there only when it passes, with no branch.
template <bool Voies, class Releve>
std::size_t trie(const point_tire* pts, const int* tirages, std::size_t debut, std::size_t fin, std::size_t jusqua,
                 std::uint32_t* tries, voies& v, Releve& rel) {
    std::size_t n = 0;
    for (std::size_t t = debut; t < fin; ++t) {
        if (t + avance_points < jusqua) prelit_points(pts, &tirages[3 * (t + avance_points)]);
        const int* tirage = &tirages[3 * t];
        const point_tire& a = pts[tirage[0]];
        const point_tire& b = pts[tirage[1]];
        const point_tire& c = pts[tirage[2]];
        tries[n] = static_cast<std::uint32_t>(t);
        if constexpr (Voies) {
            v.in.x[0][n] = a.x, v.in.y[0][n] = a.y, v.in.pente[0][n] = a.pente;
            v.in.x[1][n] = b.x, v.in.y[1][n] = b.y, v.in.pente[1][n] = b.pente;
            v.in.x[2][n] = c.x, v.in.y[2][n] = c.y, v.in.pente[2][n] = c.pente;
        }
        const bool ok = espaces(a, b, c);
        rel.espaces(static_cast<std::uint32_t>(t), ok);
        n += ok;
    }
    return n;
}

// Stage 2 and 3 one trial at a time: the trials of tries[0, n) whose system
// is posed go into s, in order; returns how many.
template <class Releve>
std::size_t poses_scalaires(const point_tire* pts, const int* tirages, const std::uint32_t* tries, std::size_t n,
                            en_cours* s, Releve& rel) {
    std::size_t ns = 0;
    for (std::size_t k = 0; k < n; ++k) {
        en_cours& y = s[ns];
        y.t = tries[k];
        const triplet p = triplet_de(pts, &tirages[3 * static_cast<std::size_t>(y.t)]);
        const bool c = centre(p, y.xc, y.yc);
        rel.centre(y.t, y.xc, y.yc, c);
        if (!c) continue;
        const bool ok = pose_conique(p, y.xc, y.yc, y.m, y.det);
        rel.conique(y.t, y.m, y.det, ok);
        ns += ok;
    }
    return ns;
}

// The same, several trials per instruction (noyau), on the block's edge
// pixels that stage 1 laid out lane by lane in v.in; then each lane's
// outcome in trial order. A centre too far out for the wide products goes
// back to the scalar conic.
template <class Releve>
std::size_t poses_larges(large::noyau noyau, voies& v, const point_tire* pts, const int* tirages,
                         const std::uint32_t* tries, std::size_t n, en_cours* s, Releve& rel) {
    large::sortie& out = v.out;
    noyau(v.in, n, out);

    std::size_t ns = 0;
    for (std::size_t k = 0; k < n; ++k) {
        en_cours& y = s[ns];
        y.t = tries[k];
        y.xc = out.xc[k];
        y.yc = out.yc[k];
        const std::uint8_t e = out.e[k];
        rel.centre(y.t, y.xc, y.yc, e != large::centre_rejete);
        if (e == large::centre_rejete) continue;
        y.det = out.det[k];
        bool ok = e == large::pose;
        if (e == large::loin) {
            ok = pose_conique(triplet_de(pts, &tirages[3 * static_cast<std::size_t>(y.t)]), y.xc, y.yc, y.m, y.det);
        } else {
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j) y.m[i + 1][j + 1] = out.m[3 * i + j][k];
        }
        rel.conique(y.t, y.m, y.det, ok);
        ns += ok;
    }
    return ns;
}

// Trials [debut, fin) (fin - debut <= bloc_essais), stage by stage, each
// trial's stages the same as one trial at a time; the trials that matter
// go into m in trial order. The edge pixels are asked for ahead up to
// `jusqua`. Stages 2 and 3 run on noyau when there is one. With
// `raccourci`, the systems whose outcome is known (issue_connue,
// inverse_finie) are not solved.
template <class Releve>
void calcule_bloc(const point_tire* pts, const int* tirages, int nlig, int ncol, std::size_t debut, std::size_t fin,
                  std::size_t jusqua, large::noyau noyau, bool raccourci, bool racine_placee, voies& v,
                  morceau_calcule& m, Releve& rel) {
    // 1. the triples that pass the spacing and angle tests
    std::uint32_t tries[bloc_essais];
    const std::size_t n = noyau ? trie<true>(pts, tirages, debut, fin, jusqua, tries, v, rel)
                                : trie<false>(pts, tirages, debut, fin, jusqua, tries, v, rel);

    // 2. the centre and the conic system of each, unless either fails
    en_cours s[bloc_essais];
    const std::size_t ns = noyau ? poses_larges(noyau, v, pts, tirages, tries, n, s, rel)
                                 : poses_scalaires(pts, tirages, tries, n, s, rel);

    // 3. the systems solved two at a time, but for those whose outcome is
    //    known without them
    bool connu[bloc_essais];
    std::uint8_t a_resoudre[bloc_essais];
    std::size_t nres = 0;
    for (std::size_t k = 0; k < ns; ++k) {
        connu[k] = raccourci && issue_connue(s[k].xc, s[k].yc, nlig, ncol, racine_placee) &&
                   inverse_finie(s[k].m, s[k].det);
        a_resoudre[nres] = static_cast<std::uint8_t>(k);
        nres += !connu[k];
    }
    bool ok[bloc_essais];
    std::size_t k = 0;
    for (; k + 1 < nres; k += 2) {
        bool deux[2];
        nr::gaussj3_paire(s[a_resoudre[k]].m, s[a_resoudre[k + 1]].m, deux);
        ok[a_resoudre[k]] = deux[0];
        ok[a_resoudre[k + 1]] = deux[1];
    }
    if (k < nres) ok[a_resoudre[k]] = nr::gaussj3(s[a_resoudre[k]].m);

    // 4. the rest, in trial order
    for (k = 0; k < ns; ++k) {
        essai_note note{s[k].t, {}};
        if (connu[k]) {
            note.r.i = issue::resolu;
            classe_connue(s[k].xc, s[k].yc, nlig, note.r);
            rel.connu(s[k].t, note.r);
        } else {
            note.r.i = ok[k] ? issue::resolu : issue::fatal_gaussj;
            if (ok[k]) classe(s[k].m, s[k].xc, s[k].yc, nlig, ncol, note.r);
            rel.resolu(s[k].t, s[k].m, note.r);
        }
        garde(m, note);
    }
}

static_assert(bloc_essais <= large::bloc, "a block's trials fit in the wide functions' lanes");

// The path's wide function; none for the scalar code.
large::noyau noyau_de(geometrie g) {
#if HOUGH_GEOMETRIE_LARGE
    if (g == geometrie::avx512) return large::centre_conique_avx512;
    if (g == geometrie::avx2) return large::centre_conique_avx2;
#endif
    (void)g;
    return nullptr;
}

geometrie plafonne(geometrie g) { return std::min(g, geometrie_possible()); }

// HOUGH_SIMD's path, or the widest.
geometrie selon_environnement() {
    const geometrie g = geometrie_possible();
    const char* v = std::getenv("HOUGH_SIMD");
    if (!v) return g;
    for (geometrie h : {geometrie::scalaire, geometrie::avx2, geometrie::avx512})
        if (std::strcmp(v, nom(h)) == 0) return std::min(g, h);
    return g;
}

// choisit_geometrie's path, once it was called (else -1).
std::atomic<int> forcee{-1};

}  // namespace

point_tire point(int x, int y, float theta) { return {x, y, theta, simple(std::tan(static_cast<double>(theta)))}; }

void calcule_morceau(const point_tire* pts, const int* tirages, int nlig, int ncol, std::size_t debut,
                     std::size_t fin, morceau_calcule& m, bool racine_placee) {
    m.notes.clear();
    m.a_resolu = false;
    const large::noyau noyau = noyau_de(geometrie_choisie());
    sans_releve rel;
    voies v;
    for (std::size_t t = debut; t < fin; t += bloc_essais)
        calcule_bloc(pts, tirages, nlig, ncol, t, std::min(fin, t + bloc_essais), fin, noyau, true, racine_placee, v,
                     m, rel);
}

void releve_essais(const point_tire* pts, const int* tirages, int nlig, int ncol, std::size_t debut,
                   std::size_t fin, geometrie g, std::vector<etapes_essai>& out, bool raccourci, bool racine_placee) {
    out.assign(fin - debut, etapes_essai{});
    morceau_calcule m;
    m.notes.reserve(fin - debut);
    const large::noyau noyau = noyau_de(plafonne(g));
    releve rel(debut, out);
    voies v;
    for (std::size_t t = debut; t < fin; t += bloc_essais)
        calcule_bloc(pts, tirages, nlig, ncol, t, std::min(fin, t + bloc_essais), fin, noyau, raccourci,
                     racine_placee, v, m, rel);
}

bool inverse_sure(const float m[9], double det) {
    systeme s{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) s[i + 1][j + 1] = m[3 * i + j];
    return inverse_finie(s, det);
}

geometrie geometrie_possible() {
#if HOUGH_GEOMETRIE_LARGE
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f")) return geometrie::avx512;
    if (__builtin_cpu_supports("avx2")) return geometrie::avx2;
#endif
    return geometrie::scalaire;
}

geometrie geometrie_choisie() {
    static const geometrie defaut = selon_environnement();
    const int f = forcee.load(std::memory_order_relaxed);
    return f < 0 ? defaut : static_cast<geometrie>(f);
}

void choisit_geometrie(geometrie g) { forcee.store(static_cast<int>(plafonne(g)), std::memory_order_relaxed); }

const char* nom(geometrie g) {
    switch (g) {
        case geometrie::avx2: return "avx2";
        case geometrie::avx512: return "avx512";
        case geometrie::scalaire: break;
    }
    return "scalar";
}

}  // namespace hough
