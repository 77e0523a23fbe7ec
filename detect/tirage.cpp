#include "detect/tirage.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <new>
#include <thread>
#include <type_traits>
#include <vector>

#include "detect/accumulateur.h"
#include "detect/constantes.h"
#include "detect/parallel.h"
#include "numeric/nrutil.h"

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

// An edge pixel as the trials read it: position and tangent side by side,
// so that drawing it touches one place in memory. The slope of the tangent
// depends on the pixel alone, so it is worked out once per pixel rather
// than in every trial that draws it.
struct point_tire {
    int x, y;
    float theta;  // tangent angle, radians
    float pente;  // tan(theta), rounded to single precision
};

point_tire point(int x, int y, float theta) { return {x, y, theta, f32(std::tan(static_cast<double>(theta)))}; }

// Three edge pixels in the y-up frame, their tangent angles and slopes.
struct triplet {
    int x[3], y[3];
    double theta[3], pente[3];
};

// Trial, stage 1 of 5: the three edge pixels drawn, far enough apart and
// with tangent directions different enough. About half the triples fail,
// at random: the six tests are all made and combined, with no branch for a
// predictor to miss.
bool espaces(const point_tire* pts, const int* tirage) {
    const point_tire& a = pts[tirage[0]];
    const point_tire& b = pts[tirage[1]];
    const point_tire& c = pts[tirage[2]];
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
    xc = f32((l2.Mx * l2.s + (l3.My - l2.My) - l3.Mx * l3.s) / (l2.s - l3.s));
    yc = f32((l2.My * l3.s + l3.s * l2.s * (l3.Mx - l2.Mx) - l3.My * l2.s) / (l3.s - l2.s));
    return tronquable(xc) && tronquable(yc);
}

struct conique {
    float A, B, C;  // A dx^2 + 2B dx dy + C dy^2 = 1 about the centre
};

// How far a trial went, for the part of the loop that changes the tree.
enum class issue : std::uint8_t {
    rejete,        // stopped before the solvers: nothing to apply
    resolu,        // passed the determinant test: may place the root, may vote
    fatal_gaussj,  // the solvers' fatal cases, reported when applied
    fatal_jacobi,
};

// A trial's conic system: the rows (dx^2, 2 dx dy, dy^2) of its three
// points about the truncated centre, at [1..3][1..3], then, once solved, the
// inverse.
using systeme = float[4][4];

// Trial, stage 3 of 5: the centred conic system through the three points,
// unless it is too close to singular (false).
bool pose_conique(const triplet& p, float xc, float yc, systeme& m) {
    // The offsets from the truncated centre and their products are exact
    // integers (32-bit products would overflow for far centres), each
    // rounded once to float. Offsets below 2^30 keep the products within 64
    // bits, which the processor converts itself; only centres farther out
    // need 128 bits.
    const long long xi = static_cast<long long>(xc);
    const long long yi = static_cast<long long>(yc);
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
    const double det = m11 * (m22 * m33 - m23 * m32) - m21 * (m12 * m33 - m13 * m32) +
                       m31 * (m12 * m23 - m13 * m22);
    return std::fabs(det) > det_min;
}

// (A, B, C): the inverse applied to (1, 1, 1). The elimination (gaussj3)
// runs without right-hand sides, which are never read.
conique somme_lignes(const systeme& m) {
    auto somme_ligne = [&m](int i) { return f32((static_cast<double>(m[i][1]) + m[i][2]) + m[i][3]); };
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
         f32(std::atan2(static_cast<double>(vp[2][j]), static_cast<double>(vp[1][j])) / pi_approche * 180.0)};
    if (static_cast<double>(l1) > valp_min && static_cast<double>(l2) > valp_min) {
        r.ga = f32(std::sqrt(1.0 / static_cast<double>(valp[j])));
        r.pa = f32(std::sqrt(1.0 / static_cast<double>(valp[jp])));
    }
    return true;
}

// What one trial found: everything the tree needs from it, computed from
// its three draws, the edge list and the rectangle alone. It never reads the
// tree, so the trials of a batch can be worked out in any order, on any
// thread, and applied in trial order afterwards.
struct essai_calcule {
    issue i = issue::rejete;
    bool racine = false;  // the centre fits the root's test
    bool vote = false;    // ... and the vote's
    float pvote[6] = {};  // entries 1..5: the vote (entry 1 is the centre column)
};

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
    r.pvote[2] = f32(static_cast<double>(nlig) - yc);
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

// The first solved trial moves the root to its centre column when that
// centre passes the root's test, before any vote.
void place_racine(etat_detection& e, bool& premier, const essai_calcule& r) {
    if (premier) {
        if (r.racine) e.accumulateur[e.addacc].valeur = r.pvote[1];
        premier = false;
    }
}

// Trial, stage 5 of 5, in trial order: the first solved trial may move the
// root to its centre column; an ellipse centred strictly inside the
// rectangle gets a vote. The solvers' fatal cases end the process here, on the thread
// that runs the loop, at the trial where the serial loop would end it.
void applique(etat_detection& e, bool& premier, const essai_calcule& r, const regard* vu) {
    switch (r.i) {
        case issue::rejete: return;
        case issue::fatal_gaussj: nr::nrerror("gaussj: Singular Matrix-1");
        case issue::fatal_jacobi: nr::nrerror("Too many iterations in routine jacobi");
        case issue::resolu: break;
    }
    place_racine(e, premier, r);
    // Every vote comes with its look-ahead (see boucle_serie).
    if (r.vote) ajoute_vu(e, r.pvote, *vu);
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

// The three draws of the next trial: rand()'s next values, in order.
void tire(etat_detection& e, int nbcont, int* tirage) {
    for (int k = 0; k < 3; ++k) tirage[k] = e.hasard.tire() % nbcont;
}

// The stop test of a checkpoint.
bool fini(etat_detection& e, int nbtirages, int nbtiragesmax) {
    // The count ajoute keeps equals a walk's result (cherche_max2) at a
    // fraction of its cost.
    e.max = e.max_atteint;
    if (e.observer) e.observer->trials({nbtirages, nbtiragesmax, tirages_au_plus(nbtiragesmax), e.max});
    return e.max > votes_suffisants || nbtirages > nbtiragesmax;
}

// A trial that adds a vote to the tree when applied.
bool a_un_vote(const essai_calcule& r) { return r.i == issue::resolu && r.vote; }

// A trial the loop's thread must see, with its index in the batch: one that
// votes, or one that ends the process (a solver's fatal case).
struct essai_note {
    std::uint32_t t;
    essai_calcule r;
};

// What one chunk of trials leaves for the loop's thread: its trials that
// vote or end the process, in trial order, and its first solved trial,
// which places the root when it is the first of all. The rejected trials,
// and the solved ones without a vote after the first, change nothing in the
// tree: they are not kept, so that the loop's thread reads a few trials in
// ten instead of every one.
struct morceau_calcule {
    std::vector<essai_note> notes;  // room for the whole chunk: filling it never allocates
    bool a_resolu = false;
    essai_note premier_resolu{};
};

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
};

// Trials [debut, fin) (fin - debut <= bloc_essais), stage by stage, each
// trial's stages the same as one trial at a time; the trials that matter
// go into m in trial order. The edge pixels are asked for ahead up to
// `jusqua`.
void calcule_bloc(const point_tire* pts, const int* tirages, int nlig, int ncol, std::size_t debut, std::size_t fin,
                  std::size_t jusqua, morceau_calcule& m) {
    // 1. the triples that pass the spacing and angle tests
    std::uint32_t tries[bloc_essais];
    std::size_t n = 0;
    for (std::size_t t = debut; t < fin; ++t) {
        if (t + avance_points < jusqua) prelit_points(pts, &tirages[3 * (t + avance_points)]);
        tries[n] = static_cast<std::uint32_t>(t);
        n += espaces(pts, &tirages[3 * t]);
    }

    // 2. the centre and the conic system of each, unless either fails
    en_cours s[bloc_essais];
    std::size_t ns = 0;
    for (std::size_t k = 0; k < n; ++k) {
        en_cours& y = s[ns];
        y.t = tries[k];
        const triplet p = triplet_de(pts, &tirages[3 * static_cast<std::size_t>(y.t)]);
        if (centre(p, y.xc, y.yc) && pose_conique(p, y.xc, y.yc, y.m)) ++ns;
    }

    // 3. the systems solved two at a time
    bool ok[bloc_essais];
    std::size_t k = 0;
    for (; k + 1 < ns; k += 2) nr::gaussj3_paire(s[k].m, s[k + 1].m, &ok[k]);
    if (k < ns) ok[k] = nr::gaussj3(s[k].m);

    // 4. the rest, in trial order
    for (k = 0; k < ns; ++k) {
        essai_note note{s[k].t, {}};
        note.r.i = ok[k] ? issue::resolu : issue::fatal_gaussj;
        if (ok[k]) classe(s[k].m, s[k].xc, s[k].yc, nlig, ncol, note.r);
        garde(m, note);
    }
}

// Trials [debut, fin) of a batch, worked out from its draws into chunk m.
void calcule_morceau(const point_tire* pts, const int* tirages, int nlig, int ncol, std::size_t debut,
                     std::size_t fin, morceau_calcule& m) {
    m.notes.clear();
    m.a_resolu = false;
    for (std::size_t t = debut; t < fin; t += bloc_essais)
        calcule_bloc(pts, tirages, nlig, ncol, t, std::min(fin, t + bloc_essais), fin, m);
}

// Trials per chunk of the serial loop: worked out together, then applied in
// trial order, each vote with the next ones in view. A divisor of the
// checkpoint period, and small enough for the chunk to stay in the cache.
constexpr int morceau_serie = 2000;
static_assert(periode_controle % morceau_serie == 0, "the checkpoints fall between chunks");

// One chunk of trials after another: the same draws, the same trials
// applied in the same order as one trial at a time. Working out a trial
// changes nothing, so the trials of a chunk worked out past one that ends
// the process are never seen.
int boucle_serie(etat_detection& e, const std::vector<point_tire>& pts, int nbtiragesmax) {
    const int nbcont = static_cast<int>(pts.size());
    morceau_calcule m;
    std::vector<int> tirages;
    try {
        m.notes.reserve(morceau_serie);
        tirages.resize(3 * morceau_serie);
    } catch (const std::bad_alloc&) {
        crash_memoire(stdout);  // as when the tree cannot grow
    }
    bool premier = true;
    int nbtirages = 0;
    for (;;) {
        // The chunk's draws first, in trial order, so that each trial's
        // edge pixels can be asked for a few trials ahead.
        for (int t = 0; t < morceau_serie; ++t) tire(e, nbcont, &tirages[3 * static_cast<std::size_t>(t)]);
        calcule_morceau(pts.data(), tirages.data(), e.nlig, e.ncol, 0, morceau_serie, m);
        anticipation vue(e.accumulateur, e.accumulateur.principal());
        const std::vector<essai_note>& notes = m.notes;
        for (std::size_t k = 0; k < notes.size(); ++k) {
            // The first solved trial comes before or at the first vote.
            if (premier && m.a_resolu && m.premier_resolu.t <= notes[k].t) place_racine(e, premier, m.premier_resolu.r);
            const regard* vu = nullptr;
            if (a_un_vote(notes[k].r))
                vu = &vue.avant(k, notes.size(), [&](std::size_t u) {
                    if (a_un_vote(notes[u].r)) vue.depuis_racine(e.addacc, notes[u].r.pvote);
                    return a_un_vote(notes[u].r);
                });
            applique(e, premier, notes[k].r, vu);
        }
        if (premier && m.a_resolu) place_racine(e, premier, m.premier_resolu.r);
        nbtirages += morceau_serie;
        if (nbtirages % periode_controle == 0 && fini(e, nbtirages, nbtiragesmax)) return nbtirages;
    }
}

// Storage whose elements start uninitialised, for the batches' plain
// buffers: every element is written before it is read, and the pages of a
// buffer are first touched by the thread that fills them (a fresh page costs
// a fault, which a whole buffer cleared at once would pay on one thread).
template <typename T>
struct sans_init : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = sans_init<U>;
    };
    sans_init() = default;
    template <typename U>
    sans_init(const sans_init<U>&) noexcept {}
    template <typename U>
    void construct(U* p) noexcept {
        static_assert(std::is_trivially_default_constructible<U>::value, "plain elements only");
        ::new (static_cast<void*>(p)) U;
    }
};
template <typename T>
using tampon = std::vector<T, sans_init<T>>;

// Trials per chunk taken by a thread: small enough to share the work evenly,
// large enough to keep the taking cheap.
constexpr std::size_t morceau = 2048;
constexpr std::size_t nb_essais = static_cast<std::size_t>(periode_controle);
constexpr std::size_t morceaux = (nb_essais + morceau - 1) / morceau;

// The batches in flight, each the trials between two checkpoints: three
// batches of draws and two of trials worked out from them, chunk by chunk.
struct lot {
    tampon<int> tirages[3];
    std::vector<morceau_calcule> essais[2];
    lot() {
        for (auto& t : tirages) t.resize(3 * nb_essais);
        for (auto& r : essais) {
            r.resize(morceaux);
            for (morceau_calcule& m : r) m.notes.reserve(morceau);
        }
    }
};

// A vote on its way to the owner of its level-1 cell.
struct vote_aiguille {
    cell_id cellule;     // its level-1 cell
    const float* pvote;  // entries 1..5, in the batch's chunks
};

// A batch's votes on their way to the owners of their level-1 cells: this
// thread places each vote in the level-1 list, in trial order, and
// publishes it with its level-1 cell; each owner takes, in the same order,
// the votes of its own cells, while this thread goes on with the next ones.
struct aiguillage {
    tampon<vote_aiguille> votes;         // those the level-1 list kept, in trial order
    std::atomic<std::size_t> publie{0};  // the votes written
    std::atomic<bool> ferme{false};      // publie is final
    aiguillage() { votes.resize(nb_essais); }
};

// The most owners of level-1 subtrees. Each owner goes over every published
// vote of a batch and waits for this thread to place them in the level-1
// list; past about six (measured on the noisy 1024 x 768 scene at 8 and 15
// threads), more owners only take threads away from working out the next
// batch.
constexpr int max_proprietaires = 6;

// The votes published at a time: often enough to keep the owners busy, not
// so often that the count's cache line bounces at every vote.
constexpr std::size_t pas_publication = 64;

// One owner of level-1 subtrees: those whose cell id leaves `rang` when
// divided by the number of owners. The ids of level-1 cells follow their
// making, so the cells, and the votes with them, are dealt round.
struct alignas(64) proprietaire {
    atelier* w = nullptr;
    int max_atteint = -1;
    bool echec = false;  // the tree could not grow: the loop reports it
};

// An owner's share of a batch: the votes of its cells, in trial order, as
// they are published, until the batch is closed. After a failure it only
// follows the batch to its end. While none is waiting, it does some other
// work (en_attendant: false when none is left) rather than only waiting.
template <typename F>
void insere(arbre& A, proprietaire& p, cell_id rang, cell_id nb, const aiguillage& g, F&& en_attendant) {
    const auto mien = [&g, rang, nb](std::size_t u) { return g.votes[u].cellule % nb == rang; };
    anticipation vue(A, *p.w);
    std::size_t k = 0;
    for (;;) {
        const bool ferme = g.ferme.load(std::memory_order_acquire);
        const std::size_t n = g.publie.load(std::memory_order_acquire);  // final once ferme
        for (; k < n; ++k) {
            if (!mien(k) || p.echec) continue;
            const vote_aiguille& v = g.votes[k];
            // The coming votes in view, among those published.
            const regard& vu = vue.avant(k, n, [&](std::size_t u) {
                if (mien(u)) vue.depuis_niveau1(g.votes[u].cellule, g.votes[u].pvote);
                return mien(u);
            });
            try {
                ajoute_dessous_vu(A, *p.w, v.cellule, v.pvote, p.max_atteint, vu);
            } catch (const std::bad_alloc&) {
                p.echec = true;
            }
        }
        if (ferme) return;
        if (k == g.publie.load(std::memory_order_acquire) && !en_attendant()) std::this_thread::yield();
    }
}

// Places a batch's votes in the level-1 list in trial order and publishes
// them, after the root's placement by the first solved trial. Stops at a
// trial that ends the process (a solver's fatal case, or a level-1 list
// that cannot grow) and returns false, leaving in `fatal` which; the batch
// is closed either way.
bool aiguille(etat_detection& e, bool& premier, const std::vector<morceau_calcule>& essais, aiguillage& g,
              issue& fatal) {
    std::size_t k = 0;
    fatal = issue::resolu;
    const auto publie = [&g](std::size_t n) { g.publie.store(n, std::memory_order_release); };
    const auto ferme = [&](std::size_t n) {
        publie(n);
        g.ferme.store(true, std::memory_order_release);
    };
    for (const morceau_calcule& m : essais) {
        for (const essai_note& n : m.notes) {
            // The first solved trial comes before or at the first vote.
            if (premier && m.a_resolu && m.premier_resolu.t <= n.t) place_racine(e, premier, m.premier_resolu.r);
            if (n.r.i != issue::resolu) {
                fatal = n.r.i;
                ferme(k);
                return false;
            }
            cell_id c;
            try {
                c = ajoute_niveau1(e, n.r.pvote);
            } catch (const std::bad_alloc&) {
                fatal = issue::rejete;  // reported once the owners are done
                ferme(k);
                return false;
            }
            if (c == aucune) continue;  // lost at level 1
            g.votes[k++] = {c, n.r.pvote};
            if (k % pas_publication == 0) publie(k);
        }
        if (premier && m.a_resolu) place_racine(e, premier, m.premier_resolu.r);
    }
    ferme(k);
    return true;
}

// The same trials, a checkpoint period at a time. The draws of a batch are
// made here in trial order and the worker threads work out its trials into
// their chunks. Then, while the workers work out the next batch, this thread
// places the batch's votes in the level-1 list in trial order and the
// owners of the level-1 subtrees add them below, each its own votes in trial
// order: the very tree of the serial loop, whatever the number of threads.
// The checkpoint comes once the batch is in the tree; a batch worked out in
// vain after the last checkpoint is dropped.
int boucle_parallele(etat_detection& e, const std::vector<point_tire>& pts, int nbtiragesmax, int threads) {
    const int nbcont = static_cast<int>(pts.size());
    const int nb_proprietaires = std::min(threads - 1, max_proprietaires);
    // Without room for the batches, the serial loop builds the same tree.
    std::unique_ptr<lot> l;
    std::unique_ptr<aiguillage> g;
    std::unique_ptr<proprietaire[]> proprios;
    try {
        l = std::make_unique<lot>();
        g = std::make_unique<aiguillage>();
        proprios = std::make_unique<proprietaire[]>(static_cast<std::size_t>(nb_proprietaires));
        const std::vector<atelier*> w = e.accumulateur.ouvre_ateliers(nb_proprietaires);
        for (int i = 0; i < nb_proprietaires; ++i) proprios[i].w = w[static_cast<std::size_t>(i)];
    } catch (const std::bad_alloc&) {
        return boucle_serie(e, pts, nbtiragesmax);
    }
    worker_pool pool(threads - 1);  // declared after the batches: joined before they go

    // The draws of a batch, in trial order: one thread at a time draws,
    // each job's draws after the previous job's.
    const auto tire_lot = [&e, nbcont](tampon<int>& tirages) {
        for (std::size_t t = 0; t < nb_essais; ++t) tire(e, nbcont, &tirages[3 * t]);
    };
    const int nlig = e.nlig, ncol = e.ncol;
    const point_tire* p = pts.data();
    // Chunk m of the trials worked out from a batch of draws.
    const auto calcule = [p, nlig, ncol](const tampon<int>& tirages, std::vector<morceau_calcule>& essais,
                                         std::size_t m) {
        calcule_morceau(p, tirages.data(), nlig, ncol, m * morceau, std::min(nb_essais, (m + 1) * morceau), essais[m]);
    };
    // The chunks of the batch being worked out, taken in turn by the job's
    // chunk slots and by the owners while they wait for votes: each chunk
    // once, by whichever thread comes first.
    std::atomic<std::size_t> prochain{0};
    const auto un_morceau = [&](const tampon<int>& tirages, std::vector<morceau_calcule>& essais) {
        const std::size_t m = prochain.fetch_add(1, std::memory_order_relaxed);
        if (m >= morceaux) return false;
        calcule(tirages, essais, m);
        return true;
    };
    const auto lance = [&](std::size_t n, std::function<void(std::size_t, std::size_t)> f) {
        try {
            return pool.start(n, 1, std::move(f));
        } catch (const std::bad_alloc&) {
            crash_memoire(stdout);  // as when the tree cannot grow
        }
    };

    // Batch b's draws are l->tirages[b % 3], its trials l->essais[b % 2].
    // The first batch is drawn and worked out alone, with the second's
    // draws beside it. Every job after it has, in the order the threads
    // take them: the owners' shares of batch b (to start at once with this
    // thread's level-1 list, and to work out chunks of batch b + 1 while
    // they wait for it), the draws of batch b + 2, the chunks of batch
    // b + 1.
    tire_lot(l->tirages[0]);
    pool.wait(lance(1 + morceaux, [&](std::size_t i, std::size_t) {
        if (i == 0)
            tire_lot(l->tirages[1]);
        else
            calcule(l->tirages[0], l->essais[0], i - 1);
    }));

    bool premier = true;
    int nbtirages = 0;
    const std::size_t nb = static_cast<std::size_t>(nb_proprietaires);
    for (std::size_t b = 0;; ++b) {
        const std::vector<morceau_calcule>& courant = l->essais[b % 2];
        g->publie.store(0, std::memory_order_relaxed);
        g->ferme.store(false, std::memory_order_relaxed);
        // A batch past the budget is the last whatever its votes: nothing
        // after it is worked out, only its own votes are added.
        const bool dernier = nbtirages + periode_controle > nbtiragesmax;
        prochain.store(dernier ? morceaux : 0, std::memory_order_relaxed);
        const tampon<int>& tirages_suivant = l->tirages[(b + 1) % 3];
        std::vector<morceau_calcule>& suivant = l->essais[(b + 1) % 2];
        const worker_pool::job_handle job = lance(dernier ? nb : nb + 1 + morceaux, [&](std::size_t i, std::size_t) {
            if (i < nb)
                insere(e.accumulateur, proprios[i], static_cast<cell_id>(i), static_cast<cell_id>(nb), *g,
                       [&] { return un_morceau(tirages_suivant, suivant); });
            else if (i == nb)
                tire_lot(l->tirages[(b + 2) % 3]);
            else
                un_morceau(tirages_suivant, suivant);
        });
        issue fatal;
        const bool complet = aiguille(e, premier, courant, *g, fatal);
        pool.wait(job);

        // What the serial loop would have met first: a tree that could not
        // grow at an earlier trial, else the trial that stopped this batch.
        for (std::size_t i = 0; i < nb; ++i)
            if (proprios[i].echec) crash_memoire(stdout);
        if (!complet) {
            if (fatal == issue::fatal_gaussj) nr::nrerror("gaussj: Singular Matrix-1");
            if (fatal == issue::fatal_jacobi) nr::nrerror("Too many iterations in routine jacobi");
            crash_memoire(stdout);
        }

        for (std::size_t i = 0; i < nb; ++i) e.max_atteint = std::max(e.max_atteint, proprios[i].max_atteint);
        nbtirages += periode_controle;
        if (fini(e, nbtirages, nbtiragesmax)) return nbtirages;
    }
}

int tirages_points(etat_detection& e, const std::vector<point_tire>& pts) {
    // The unseeded rand() sequence, restarted so that every call draws the
    // same numbers as a fresh process would; rand() itself is left alone.
    e.hasard.amorce(1);
    // A fresh tree on every call, so that the trials can be run again on
    // another list of edge pixels: the cells and list indexes of an earlier
    // run would otherwise linger under the new root.
    e.accumulateur.libere();
    // The counts are followed against the noise threshold, the floor of the
    // extraction's gathering walk.
    e.accumulateur.suit(e.seuilbruit);
    e.addacc = e.accumulateur.nouvelle_racine(1.0f);
    e.max_atteint = -1;  // a tree without leaves
    e.comptes_suivis = true;
    // Without edge pixels there is nothing to draw from: no trial.
    if (pts.empty()) return 0;

    const int nbtiragesmax = budget_tirages(static_cast<int>(pts.size()));
    if (e.threads <= 1) return boucle_serie(e, pts, nbtiragesmax);
    return boucle_parallele(e, pts, nbtiragesmax, std::min(e.threads, max_threads));
}

}  // namespace

float angle_tangente(float direction) { return f32((90.0 - direction) / 180.0 * pi_tangente); }

void angles_tangentes(image_float& imadir, int nlig, int ncol) {
    for (int r = 0; r < nlig; ++r)
        for (int c = 0; c < ncol; ++c) imadir[r][c] = angle_tangente(imadir[r][c]);
}

namespace {

// The edge pixels of the rows [r0, r1), in raster order.
contours liste_lignes(const image_nb& imacont, int nlig, int ncol, int r0, int r1) {
    contours pts;
    for (int r = r0; r < r1; ++r)
        for (int c = 0; c < ncol; ++c)
            if (imacont[r][c] == 255) {
                pts.xcont.push_back(c);
                pts.ycont.push_back(nlig - r);
            }
    return pts;
}

// Gives each listed pixel its direction and tangent angle.
contours avec_directions(contours pts, std::vector<float> directions) {
    pts.dircont = std::move(directions);
    pts.dircont.resize(pts.xcont.size());  // one per edge pixel, whatever was handed over
    pts.tancont.reserve(pts.dircont.size());
    for (const float d : pts.dircont) pts.tancont.push_back(angle_tangente(d));
    return pts;
}

}  // namespace

contours liste_contours(const image_nb& imacont, int nlig, int ncol) {
    return liste_lignes(imacont, nlig, ncol, 0, nlig);
}

contours liste_contours(const image_nb& imacont, const image_float& imadir, int nlig, int ncol) {
    contours pts = liste_contours(imacont, nlig, ncol);
    std::vector<float> directions;
    directions.reserve(pts.xcont.size());
    for (std::size_t k = 0; k < pts.xcont.size(); ++k) directions.push_back(imadir[nlig - pts.ycont[k]][pts.xcont[k]]);
    return avec_directions(std::move(pts), std::move(directions));
}

contours liste_contours(const image_nb& imacont, std::vector<float> directions, int nlig, int ncol) {
    return avec_directions(liste_contours(imacont, nlig, ncol), std::move(directions));
}

contours liste_contours(const image_nb& imacont, std::vector<float> directions, int nlig, int ncol, int r0, int r1) {
    return avec_directions(liste_lignes(imacont, nlig, ncol, r0, r1), std::move(directions));
}

int budget_tirages(int nbcont) {
    // 2 * floor(n^3 / 600) exceeds 1500000 from n = 767 on; stop before the
    // cube could overflow.
    if (nbcont > 1000) return budget_max;
    const long long n = nbcont;
    const long long budget = 2 * ((n * n * n) / diviseur_budget);
    return budget > plafond_budget ? budget_max : static_cast<int>(budget);
}

int tirages_au_plus(int nbtiragesmax) {
    return (std::max(nbtiragesmax, 0) / periode_controle + 1) * periode_controle;
}

int tirages(etat_detection& e, const contours& pts) {
    std::vector<point_tire> p(pts.xcont.size());
    for (std::size_t k = 0; k < p.size(); ++k) p[k] = point(pts.xcont[k], pts.ycont[k], pts.tancont[k]);
    return tirages_points(e, p);
}

int tirages(etat_detection& e, const contours& pts, const image_float& tangentes) {
    std::vector<point_tire> p(pts.xcont.size());
    for (std::size_t k = 0; k < p.size(); ++k)
        p[k] = point(pts.xcont[k], pts.ycont[k], tangentes[e.nlig - pts.ycont[k]][pts.xcont[k]]);
    return tirages_points(e, p);
}

}  // namespace hough
