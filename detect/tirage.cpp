#include "detect/tirage.h"

#include <cmath>

#include "detect/accumulateur.h"
#include "detect/constantes.h"
#include "numeric/nrutil.h"
#include "numeric/owned.h"

namespace hough {

namespace {

float f32(double x) { return static_cast<float>(x); }

long long carre_distance(int xa, int ya, int xb, int yb) {
    const long long dx = static_cast<long long>(xa) - xb;
    const long long dy = static_cast<long long>(ya) - yb;
    return dx * dx + dy * dy;
}

// A float whose integer part fits in a signed 32-bit integer.
bool tronquable(float v) {
    return std::isfinite(v) && v > -2147483649.0 && v < 2147483648.0;
}

// Solver storage, allocated once per detection and reused by every trial.
// Each member releases its handle when the loop ends.
struct stockage_solveurs {
    nr::owned_matrix mforme{1, 2, 1, 2};
    nr::owned_matrix vecp{1, 2, 1, 2};
    nr::owned_vector valp{1, 2};
    nr::owned_matrix mconique{1, 3, 1, 3};
    nr::owned_matrix msecond{1, 3, 1, 3};
};

// An edge pixel as the trials read it: position and tangent side by side,
// so that drawing it touches one place in memory.
struct point_tire {
    int x, y;
    float theta;
};

// The state of the loop that outlives one trial.
struct boucle {
    etat_detection& e;
    const std::vector<point_tire>& pts;
    stockage_solveurs s;
    bool premier = true;
};

// Three edge pixels in the y-up frame, and their tangent angles.
struct triplet {
    int x[3], y[3];
    double theta[3];
};

// Trial, stage 1 of 5: three edge pixels at random, far enough apart and with
// tangent directions different enough.
bool tire_triplet(boucle& b, triplet& p) {
    const int nbcont = static_cast<int>(b.pts.size());
    const point_tire* q[3];
    for (int k = 0; k < 3; ++k) {
        q[k] = &b.pts[static_cast<std::size_t>(b.e.hasard.tire() % nbcont)];
        p.x[k] = q[k]->x;
        p.y[k] = q[k]->y;
    }
    if (!(carre_distance(p.x[0], p.y[0], p.x[1], p.y[1]) > ecart_carre_min)) return false;
    if (!(carre_distance(p.x[0], p.y[0], p.x[2], p.y[2]) > ecart_carre_min)) return false;
    if (!(carre_distance(p.x[2], p.y[2], p.x[1], p.y[1]) > ecart_carre_min)) return false;

    for (int k = 0; k < 3; ++k) p.theta[k] = q[k]->theta;
    const double* th = p.theta;
    if (!(std::fabs(th[0] - th[1]) > ecart_angle_min)) return false;
    if (!(std::fabs(th[2] - th[1]) > ecart_angle_min)) return false;
    if (!(std::fabs(th[0] - th[2]) > ecart_angle_min)) return false;
    return true;
}

// The line through the intersection of the tangents at P1 and Pk and the
// midpoint of P1 Pk: the centre lies on it.
struct droite_centre {
    double Mx, My, s;
};

droite_centre vers_centre(int x1, int y1, double t1, int xk, int yk, double tk) {
    const double X = (static_cast<double>(yk - y1) + x1 * t1 - xk * tk) / (t1 - tk);
    const double Y = (y1 * tk + t1 * tk * static_cast<double>(xk - x1) - yk * t1) / (tk - t1);
    const double Mx = (x1 + static_cast<double>(xk)) / 2.0;
    const double My = (y1 + static_cast<double>(yk)) / 2.0;
    return {Mx, My, (Y - My) / (X - Mx)};
}

// Trial, stage 2 of 5: the centre, where the lines of the pairs (1, 2) and (1, 3)
// meet. False when it is not a number whose integer part is an int.
bool centre(const triplet& p, float& xc, float& yc) {
    const double t1 = f32(std::tan(p.theta[0]));
    const double t2 = f32(std::tan(p.theta[1]));
    const double t3 = f32(std::tan(p.theta[2]));
    const droite_centre l2 = vers_centre(p.x[0], p.y[0], t1, p.x[1], p.y[1], t2);
    const droite_centre l3 = vers_centre(p.x[0], p.y[0], t1, p.x[2], p.y[2], t3);
    xc = f32((l2.Mx * l2.s + (l3.My - l2.My) - l3.Mx * l3.s) / (l2.s - l3.s));
    yc = f32((l2.My * l3.s + l3.s * l2.s * (l3.Mx - l2.Mx) - l3.My * l2.s) / (l3.s - l2.s));
    return tronquable(xc) && tronquable(yc);
}

struct conique {
    float A, B, C;  // A dx^2 + 2B dx dy + C dy^2 = 1 about the centre
};

// Trial, stage 3 of 5: the centred conic through the three points, unless its
// system is too close to singular.
bool resout_conique(stockage_solveurs& s, const triplet& p, float xc, float yc, conique& q) {
    // The offsets from the truncated centre and their products are exact
    // integers (32-bit products would overflow for far centres).
    const long long xi = static_cast<long long>(xc);
    const long long yi = static_cast<long long>(yc);
    float** m = s.mconique.get();
    for (int k = 0; k < 3; ++k) {
        const __int128 dx = p.x[k] - xi;
        const __int128 dy = p.y[k] - yi;
        m[k + 1][1] = static_cast<float>(dx * dx);
        m[k + 1][2] = static_cast<float>(2 * dx * dy);
        m[k + 1][3] = static_cast<float>(dy * dy);
    }

    // The determinant, expanded along the first column.
    const double m11 = m[1][1], m12 = m[1][2], m13 = m[1][3];
    const double m21 = m[2][1], m22 = m[2][2], m23 = m[2][3];
    const double m31 = m[3][1], m32 = m[3][2], m33 = m[3][3];
    const double det = m11 * (m22 * m33 - m23 * m32) - m21 * (m12 * m33 - m13 * m32) +
                       m31 * (m12 * m23 - m13 * m22);
    if (!(std::fabs(det) > det_min)) return false;

    // (A, B, C) = the inverse applied to (1, 1, 1).
    float** ms = s.msecond.get();
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j) ms[i][j] = 1.0f;
    nr::gaussj(m, 3, ms, 3);
    auto somme_ligne = [m](int i) { return f32((static_cast<double>(m[i][1]) + m[i][2]) + m[i][3]); };
    q = {somme_ligne(1), somme_ligne(2), somme_ligne(3)};
    return true;
}

struct axes_estimes {
    float ga, pa, angle;  // semi-major, semi-minor, orientation of the major axis
};

// Trial, stage 4 of 5: the axes of the quadratic form [[A, B], [B, C]].
axes_estimes axes(stockage_solveurs& s, const conique& q) {
    float** mf = s.mforme.get();
    mf[1][1] = q.A;
    mf[1][2] = q.B;
    mf[2][1] = q.B;
    mf[2][2] = q.C;
    int nrot = 0;
    nr::jacobi(mf, 2, s.valp.get(), s.vecp.get(), &nrot);
    const float l1 = s.valp[1], l2 = s.valp[2];

    // The smaller eigenvalue belongs to the major axis (ties take 2).
    const int j = (l2 > l1) ? 1 : 2;
    const int jp = 3 - j;

    float** vp = s.vecp.get();
    axes_estimes r{axe_degenere, axe_degenere,
                   f32(std::atan2(static_cast<double>(vp[2][j]), static_cast<double>(vp[1][j])) / pi_approche *
                       180.0)};
    if (static_cast<double>(l1) > valp_min && static_cast<double>(l2) > valp_min) {
        r.ga = f32(std::sqrt(1.0 / static_cast<double>(s.valp[j])));
        r.pa = f32(std::sqrt(1.0 / static_cast<double>(s.valp[jp])));
    }
    return r;
}

// Trial, stage 5 of 5: the first solved trial may move the root to its centre
// column; an ellipse centred strictly inside the rectangle gets a vote. The
// comparisons are exact: the floats against the integers, as doubles.
void vote(boucle& b, float xc, float yc, const conique& q, const axes_estimes& ax) {
    etat_detection& e = b.e;
    const double disc = static_cast<double>(q.A) * q.C - static_cast<double>(q.B) * q.B;
    const double dxc = xc, dyc = yc;
    // An ellipse centred inside the rectangle but for its left edge: the
    // root's test has no lower bound on the centre column, the vote's has.
    const bool presque_dedans = disc > 0 && dxc < e.ncol && dyc > 0 && dyc < e.nlig;
    if (b.premier) {
        if (presque_dedans) e.accumulateur[e.addacc].valeur = xc;
        b.premier = false;
    }
    if (presque_dedans && dxc > 0) {
        const float pvote[6] = {0.0f, xc, f32(static_cast<double>(e.nlig) - yc), ax.ga, ax.pa, ax.angle};
        ajoute(e, e.addacc, pvote, 1);
    }
}

// One trial, its five stages in order: draw three edge pixels and, when they
// determine an ellipse centred inside the rectangle, vote for it.
void essai(boucle& b) {
    triplet p;
    if (!tire_triplet(b, p)) return;
    float xc, yc;
    if (!centre(p, xc, yc)) return;
    conique q;
    if (!resout_conique(b.s, p, xc, yc, q)) return;
    vote(b, xc, yc, q, axes(b.s, q));
}

}  // namespace

float angle_tangente(float direction) { return f32((90.0 - direction) / 180.0 * pi_tangente); }

void angles_tangentes(image_float& imadir, int nlig, int ncol) {
    for (int r = 0; r < nlig; ++r)
        for (int c = 0; c < ncol; ++c) imadir[r][c] = angle_tangente(imadir[r][c]);
}

contours liste_contours(const image_nb& imacont, int nlig, int ncol) {
    contours pts;
    for (int r = 0; r < nlig; ++r)
        for (int c = 0; c < ncol; ++c)
            if (imacont[r][c] == 255) {
                pts.xcont.push_back(c);
                pts.ycont.push_back(nlig - r);
            }
    return pts;
}

contours liste_contours(const image_nb& imacont, const image_float& imadir, int nlig, int ncol) {
    contours pts;
    for (int r = 0; r < nlig; ++r)
        for (int c = 0; c < ncol; ++c)
            if (imacont[r][c] == 255) {
                pts.xcont.push_back(c);
                pts.ycont.push_back(nlig - r);
                pts.dircont.push_back(imadir[r][c]);
                pts.tancont.push_back(angle_tangente(imadir[r][c]));
            }
    return pts;
}

int budget_tirages(int nbcont) {
    // 2 * floor(n^3 / 600) exceeds 1500000 from n = 767 on; stop before the
    // cube could overflow.
    if (nbcont > 1000) return budget_max;
    const long long n = nbcont;
    const long long budget = 2 * ((n * n * n) / diviseur_budget);
    return budget > plafond_budget ? budget_max : static_cast<int>(budget);
}

namespace {

int tirages_points(etat_detection& e, const std::vector<point_tire>& pts) {
    // The unseeded rand() sequence, restarted so that every call draws the
    // same numbers as a fresh process would; rand() itself is left alone.
    e.hasard.amorce(1);
    // A fresh tree on every call, so that the trials can be run again on
    // another list of edge pixels: the cells and list indexes of an earlier
    // run would otherwise linger under the new root.
    e.accumulateur.libere();
    e.addacc = e.accumulateur.nouvelle_racine(1.0f);
    e.max_atteint = -1;  // a tree without leaves
    e.comptes_suivis = true;
    // Without edge pixels there is nothing to draw from: no trial.
    if (pts.empty()) return 0;

    const int nbtiragesmax = budget_tirages(static_cast<int>(pts.size()));
    boucle b{e, pts, {}, true};
    int nbtirages = 0;
    for (;;) {
        essai(b);
        ++nbtirages;
        if (nbtirages % periode_controle == 0) {
            // The count ajoute keeps equals a walk's result (cherche_max2)
            // at a fraction of its cost.
            e.max = e.max_atteint;
            if (e.max > votes_suffisants || nbtirages > nbtiragesmax) break;
        }
    }
    return nbtirages;
}

}  // namespace

int tirages(etat_detection& e, const contours& pts) {
    std::vector<point_tire> p(pts.xcont.size());
    for (std::size_t k = 0; k < p.size(); ++k) p[k] = {pts.xcont[k], pts.ycont[k], pts.tancont[k]};
    return tirages_points(e, p);
}

int tirages(etat_detection& e, const contours& pts, const image_float& tangentes) {
    std::vector<point_tire> p(pts.xcont.size());
    for (std::size_t k = 0; k < p.size(); ++k)
        p[k] = {pts.xcont[k], pts.ycont[k], tangentes[e.nlig - pts.ycont[k]][pts.xcont[k]]};
    return tirages_points(e, p);
}

}  // namespace hough
