#include "detect/accumulateur.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <new>
#include <unordered_map>
#include <vector>

namespace hough {

namespace {

// Rounds a double intermediate to the single precision the detector stores.
inline float simple(double x) { return static_cast<float>(x); }

// Widens a stored value before any arithmetic, so that every intermediate is
// a double (an int times a float would otherwise be a float product).
inline double dbl(float x) { return x; }
inline double dbl(int x) { return x; }

// The searches' comparisons of a leaf count with an integer, on exact
// values: both widened to double.

// Raises m to the count v when v is larger (the largest count).
inline void releve_max(int& m, float v) {
    if (dbl(v) > dbl(m)) m = detail::tronque(v);
}

// Raises maxcourant to v when v lies below oldmax and is not below it (the
// largest count below oldmax).
inline void releve_maxcourant(etat_detection& e, float v) {
    if (dbl(e.oldmax) > dbl(v) && dbl(v) >= dbl(e.maxcourant)) e.maxcourant = detail::tronque(v);
}

// Calls f(path) at every leaf under the list that starts at c, path[1..6]
// holding the values along the way to it. Each cell's whole subtree comes
// before its suivant and every list is ascending, so the leaves come in
// ascending order of their bins' parameters. Along suivant by iteration (a
// list may be very long); down fils by recursion, at most six levels deep.
template <typename F>
void feuilles(const arbre& A, cell_id c, int level, float* path, F&& f) {
    for (; c != aucune; c = A[c].suivant) {
        path[level] = A[c].valeur;
        if (level == niveau_feuille) f(static_cast<const float*>(path));
        if (A[c].fils != aucune) feuilles(A, A[c].fils, level + 1, path, f);
    }
}

// --- adding a vote --------------------------------------------------------

// A list of this many cells or more gets a side index the first time a scan
// from its head walks that far: shorter lists are quicker to walk than to
// look up, and most lists below the second level stay short.
constexpr int longueur_indexee = 16;

// Where a value went in a list: the cell that takes the vote (`aucune` when
// the vote is lost at this level), the cell made for it if any, and how many
// cells the scan stepped past.
struct place_trouvee {
    cell_id cour = aucune;
    cell_id creee = aucune;
    int pas = 0;
};

// 3. Strictly inside the cell c (value a): the vote belongs to it.
// 4. Otherwise (x at exactly one tolerance, or not a number) it is lost.
place_trouvee retient(place_trouvee p, cell_id c, double a, double xd, double td) {
    p.cour = (a - td < xd && xd < a + td) ? c : aucune;
    return p;
}

// 2. The scan from cell cour on, for an x not below it: while x lies above
//    the current cell by more than t, move on to the next cell if x reaches
//    it, else insert a new cell before it (or append one at the end). The
//    scan stops at the first cell that reaches x, so a value within the
//    tolerance of two neighbours goes to the lower one.
place_trouvee avance(arbre& A, cell_id cour, float x, float t) {
    // The bounds a - t and a + t are formed in double, so that a value at
    // exactly one tolerance is seen as such and not rounded into the cell.
    const double xd = x;
    const double td = t;
    double a = A[cour].valeur;
    place_trouvee p;
    while (xd > a + td) {
        const cell_id s = A[cour].suivant;
        if (s != aucune && xd > dbl(A[s].valeur) - td) {
            cour = s;
            a = A[s].valeur;
            ++p.pas;
            continue;
        }
        const cell_id n = A.nouvelle(x);
        A[n].suivant = s;
        A[cour].suivant = n;
        p.creee = cour = n;
        a = x;
        break;
    }
    return retient(p, cour, a, xd, td);
}

// Finds, in the list whose first cell is referred to by *tete, the cell that
// takes the value x, creating it where the list has none close enough.
place_trouvee place(arbre& A, cell_id* tete, float x, float t) {
    const cell_id cour = *tete;
    const double xd = x;
    const double td = t;
    const double a = A[cour].valeur;
    if (!(xd < a - td)) return avance(A, cour, x, t);

    // 1. Below the first cell: a new first cell, reachable through *tete.
    const cell_id n = A.nouvelle(x);
    A[n].suivant = cour;
    *tete = n;
    place_trouvee p;
    p.creee = n;
    return retient(p, n, xd, xd, td);
}

// The same search in a list with a side index, with the same outcome.
//
// The scan from the head steps past exactly the cells that x lies above by
// more than t (xd > a + td), and those form the beginning of the list: its
// values never decrease (a cell is only ever made where it keeps the order)
// and a list of more than one cell holds no NaN (every comparison that makes
// a second cell fails for a NaN). So the scan may start at any cell that x
// lies above by more than t, and then takes the same decisions. The binary
// search below makes that comparison, and the cell before the place it
// returns always passed it, whatever the index holds; with an index that
// mirrors the list it is the last such cell, and the scan from it takes at
// most one step. A new cell goes where the scan stopped, right after the
// cells it stepped past, which is its place in the index too.
place_trouvee place_indexee(arbre& A, cell_id* tete, index_liste& ix, float x, float t) {
    const double xd = x;
    const double td = t;
    const auto depasse = [xd, td](const jalon& r) { return xd > dbl(r.valeur) + td; };
    const auto fin_depasses = std::partition_point(ix.begin(), ix.end(), depasse);
    const std::size_t rang = static_cast<std::size_t>(fin_depasses - ix.begin());

    const place_trouvee p = rang == 0 ? place(A, tete, x, t) : avance(A, ix[rang - 1].id, x, t);
    if (p.creee != aucune) ix.insert(ix.begin() + static_cast<std::ptrdiff_t>(rang), jalon{x, p.creee});
    return p;
}

// The cells of the list that starts at c, in list order, for its new index.
index_liste indexe(const arbre& A, cell_id c) {
    index_liste ix;
    for (; c != aucune; c = A[c].suivant) ix.push_back(jalon{A[c].valeur, c});
    return ix;
}

// Places x in the list of `parent` whose first cell *tete refers to, through
// the list's index when it has one, and gives a list found long enough its
// index.
place_trouvee place_dans_liste(arbre& A, cell_id parent, cell_id* tete, float x, float t) {
    index_listes& index = A.index();
    try {
        const auto it = index.find(parent);
        if (it != index.end()) return place_indexee(A, tete, it->second, x, t);
        const place_trouvee p = place(A, tete, x, t);
        if (p.pas + 1 >= longueur_indexee) index.emplace(parent, indexe(A, *tete));
        return p;
    } catch (const std::bad_alloc&) {
        crash_memoire(stdout);  // the index grows with the tree
    }
}

// Counts one vote in the leaf under a level-5 cell, and keeps the largest
// count reached with the same comparison as cherche_max2.
void compte(etat_detection& e, cell_id c) {
    arbre& A = e.accumulateur;
    cell_id f = A[c].fils;
    if (f == aucune) {
        f = A.nouvelle(1.0f);
        A[c].fils = f;
    } else {
        A[f].valeur = A[f].valeur + 1.0f;  // single-precision addition
    }
    releve_max(e.max_atteint, A[f].valeur);
}

// --- the ellipse search ---------------------------------------------------

// The distance from the centre (col, row) to the centre of record k, as the
// distance test measures it: the record holds a truncated centre, the
// candidate's is not truncated.
float distance_au_centre(const etat_detection& e, int k, float col, float row) {
    const std::size_t i = 5 * static_cast<std::size_t>(k);
    const double dc = dbl(col) - dbl(static_cast<float>(e.tabel[i]));
    const double dr = dbl(row) - dbl(static_cast<float>(e.tabel[i + 1]));
    return simple(std::sqrt(dc * dc + dr * dr));
}

// The recorded centres sorted into square cells of the plane, so that the
// distance test of a candidate looks at the records near it only: a pass at
// a low count can record thousands of ellipses.
//
// A record is within `seuil` (20) of a candidate only if both coordinates
// differ by less than 20: the rounded differences, squares, sum and root are
// monotone, and 20 and 400 are exact. With cells 32 wide, such a record lies
// in the candidate's cell or one of its eight neighbours; those are tested
// with the very comparison of the plain test, and no other record can pass
// it, so the answer is the same.
class centres_enregistres {
public:
    // The records 1..nbell of the table as they stand.
    explicit centres_enregistres(const etat_detection& e) {
        for (int k = 1; k <= e.nbell; ++k) ajoute(e, k);
    }

    void ajoute(const etat_detection& e, int k) {
        const std::size_t i = 5 * static_cast<std::size_t>(k);
        const double col = static_cast<float>(e.tabel[i]);
        const double row = static_cast<float>(e.tabel[i + 1]);
        cases_[cle(colonne_de(col), colonne_de(row))].push_back(k);
    }

    // Whether (col, row) lies closer than `seuil` to a recorded centre.
    bool trop_proche(const etat_detection& e, float col, float row) const {
        // A recorded centre is a 32-bit integer; a candidate this far out, or
        // not a number, is at least 2^31 (or NaN) away from all of them.
        if (!(std::fabs(dbl(col)) < hors_de_portee && std::fabs(dbl(row)) < hors_de_portee)) return false;
        const std::int64_t gc = colonne_de(col);
        const std::int64_t gr = colonne_de(row);
        for (std::int64_t dc = -1; dc <= 1; ++dc)
            for (std::int64_t dr = -1; dr <= 1; ++dr) {
                const auto it = cases_.find(cle(gc + dc, gr + dr));
                if (it == cases_.end()) continue;
                for (const int k : it->second)
                    if (distance_au_centre(e, k, col, row) < etat_detection::seuil) return true;
            }
        return false;
    }

private:
    static constexpr double cote = 32.0;
    static constexpr double hors_de_portee = 4294967296.0;  // 2^32

    // The cell of a coordinate below 2^32 in magnitude: within +-2^27.
    static std::int64_t colonne_de(double v) { return static_cast<std::int64_t>(std::floor(v / cote)); }
    static std::uint64_t cle(std::int64_t gc, std::int64_t gr) {
        constexpr std::int64_t decalage = std::int64_t{1} << 30;  // makes both non-negative
        return (static_cast<std::uint64_t>(gc + decalage) << 32) | static_cast<std::uint64_t>(gr + decalage);
    }

    std::unordered_map<std::uint64_t, std::vector<int>> cases_;
};

// The bin path[1..6] as a record: its five values truncated toward zero as
// the table holds them, untruncated, and its count.
ellipse_trouvee releve(const float* path) {
    ellipse_trouvee t{};
    for (int j = 0; j < 5; ++j) {
        t.valeurs[j] = path[j + 1];
        t.entiers[j] = detail::tronque(path[j + 1]);
    }
    t.votes = detail::tronque(path[niveau_feuille]);
    return t;
}

// Records the bin path[1..6] as record nbell + 1 and traces it.
void enregistre(etat_detection& e, const float* path) {
    const ellipse_trouvee t = releve(path);
    ++e.nbell;
    const std::size_t debut = 5 * static_cast<std::size_t>(e.nbell);
    // The table grows as needed; a larger table the driver made is kept.
    if (e.tabel.size() < debut + 5) e.tabel.resize(debut + 5, 0);
    for (int j = 0; j < 5; ++j) e.tabel[debut + j] = t.entiers[j];
    e.trouvees.push_back(t);

    dessine_ellipse(e.imael, path, e.nlig, e.ncol);
}

// A leaf of the current pass's count is recorded unless its centre is too
// close to one already recorded (earlier records of this pass included).
void examine_feuille(etat_detection& e, centres_enregistres& centres, const float* path) {
    if (dbl(path[niveau_feuille]) != dbl(e.maxcourant)) return;
    if (centres.trop_proche(e, path[1], path[2])) return;
    enregistre(e, path);
    centres.ajoute(e, e.nbell);
}

}  // namespace

// --- the tree operations ----------------------------------------------------

void ajoute(etat_detection& e, cell_id c, const float* vote, int level) {
    arbre& A = e.accumulateur;
    if (c == aucune) return;  // no list to scan: the driver makes the root first
    if (level < 1 || level > 5) return;  // only levels 1..5 hold parameters

    // The link that refers to the first cell of the list being scanned: the
    // root at level 1, the parent's fils below. A scan that does not start
    // at the root keeps its own link, so a cell put in front of c there is
    // linked to c but to no parent. Such a scan starts inside a list whose
    // parent is unknown: it walks without the index, and any cell it makes
    // is missing from that list's index, which stays right (see
    // place_indexee).
    cell_id lien_local = c;
    const bool a_la_racine = level == 1 && c == e.addacc;
    cell_id* tete = a_la_racine ? &e.addacc : &lien_local;
    bool liste_connue = a_la_racine;
    cell_id parent = aucune;

    for (int L = level;; ++L) {
        const float x = vote[L];
        const float t = tolerances[L];
        const cell_id cour =
            (liste_connue ? place_dans_liste(A, parent, tete, x, t) : place(A, tete, x, t)).cour;
        if (cour == aucune) return;
        if (L == 5) {
            compte(e, cour);
            return;
        }
        // A cell without a list below opens one with the vote's next value.
        if (A[cour].fils == aucune) {
            const cell_id f = A.nouvelle(vote[L + 1]);
            A[cour].fils = f;
        }
        // Cells never move, so the address of this fils stays valid while
        // the level below grows.
        tete = &A[cour].fils;
        parent = cour;
        liste_connue = true;
    }
}

void cmptcell(etat_detection& e, cell_id c) {
    const arbre& A = e.accumulateur;
    // Along suivant by iteration (a list may be very long); down fils by
    // recursion, at most six levels deep.
    for (; c != aucune; c = A[c].suivant) {
        ++e.nbcells;
        if (A[c].fils != aucune) cmptcell(e, A[c].fils);
    }
}

void cherche_max2(etat_detection& e, cell_id c, int level) {
    chemin path{};
    feuilles(e.accumulateur, c, level, path.data(), [&e](const float* p) { releve_max(e.max, p[niveau_feuille]); });
}

void updatmaxcourant(etat_detection& e, cell_id c, int level) {
    chemin path{};
    feuilles(e.accumulateur, c, level, path.data(),
             [&e](const float* p) { releve_maxcourant(e, p[niveau_feuille]); });
}

void cherche_ellipse(etat_detection& e, cell_id c, int level, float* path) {
    // The records made before this pass, as the table holds them now.
    centres_enregistres centres(e);
    feuilles(e.accumulateur, c, level, path, [&](const float* p) { examine_feuille(e, centres, p); });
}

std::vector<chemin> bins_au_dessus(const etat_detection& e, int plancher) {
    // The walk of cherche_ellipse, keeping the paths of the leaves above plancher.
    std::vector<chemin> bins;
    chemin path{};
    feuilles(e.accumulateur, e.addacc, 1, path.data(), [&](const float* p) {
        if (dbl(p[niveau_feuille]) > dbl(plancher)) bins.push_back(path);
    });
    return bins;
}

void cherche_ellipse_bins(etat_detection& e, const std::vector<chemin>& bins) {
    // The leaves of any other count are left alone by a pass, so skipping
    // those below the plancher changes nothing; the order is the walk's.
    centres_enregistres centres(e);
    for (const chemin& path : bins) examine_feuille(e, centres, path.data());
}

void updatmaxcourant_bins(etat_detection& e, const std::vector<chemin>& bins) {
    // The comparisons of updatmaxcourant; the largest count below oldmax does
    // not depend on the order in which the counts come.
    for (const chemin& path : bins) releve_maxcourant(e, path[niveau_feuille]);
}

// --- tracing ----------------------------------------------------------------

namespace {

// The angle scale every traced ellipse depends on: 3.14, not pi.
constexpr double pi_approche = 3.14;

struct repere {
    double cos_t, sin_t;
};

// Sets the pixel under (cy + drow, cx + dcol) when it lies in the image. The
// sums stay in double: rounding them to float first would move points that
// lie just below a row or column boundary (a point at 44.9999 would land on
// row 45). The bounds are tested before truncation, so a row of -0.4 is
// outside rather than row 0.
void pose(image_nb& ima, float cx, float cy, float drow, float dcol, int nlig, int ncol) {
    const double row = dbl(cy) + dbl(drow);
    const double col = dbl(cx) + dbl(dcol);
    if (row >= 0.0 && row < nlig && col >= 0.0 && col < ncol) {
        ima[static_cast<int>(row)][static_cast<int>(col)] = 255;
    }
}

// The four points (+-t, +-s) of one step, turned by the ellipse's angle.
void pose_quatre(image_nb& ima, const float* p, const repere& r, float t, float s, int nlig,
                 int ncol) {
    const float us[4] = {t, t, -t, -t};
    const float vs[4] = {s, -s, s, -s};
    for (int i = 0; i < 4; ++i) {
        const double u = us[i];
        const double v = vs[i];
        const float drow = simple(u * r.cos_t - v * r.sin_t);
        const float dcol = simple(u * r.sin_t + v * r.cos_t);
        pose(ima, p[1], p[2], drow, dcol, nlig, ncol);
    }
}

}  // namespace

namespace detail {

float pas_suivant(float t, float a) {
    return simple(dbl(t) + (0.5 - 0.4 * dbl(t) / dbl(a)));
}

int tronque(float v) {
    const double d = v;
    if (d > -2147483649.0 && d < 2147483648.0) return static_cast<int>(d);
    return INT_MIN;
}

}  // namespace detail

void dessine_ellipse(image_nb& ima, const float* params, int nlig, int ncol) {
    const float a = params[3];
    const float b = params[4];
    // The degenerate case first: no major axis (or not a number), no trace.
    if (!(a > 0.0f)) return;

    const float angle = params[5] + 90.0f;  // single-precision sum
    const double theta = pi_approche * dbl(angle) / 180.0;
    const repere r{std::cos(theta), std::sin(theta)};
    const float ka = simple(1.0 / (dbl(a) * dbl(a)));
    const float kb = simple(1.0 / (dbl(b) * dbl(b)));

    for (float t = 0.0f; t < a;) {
        const double radicande = (1.0 - dbl(ka) * dbl(t) * dbl(t)) / dbl(kb);
        // A negative radicand traces nothing at this step; a NaN one reaches
        // the bounds test, which its points fail.
        if (!(radicande < 0.0)) {
            const float s = simple(std::sqrt(radicande));
            pose_quatre(ima, params, r, t, s, nlig, ncol);
        }
        const float suivant = detail::pas_suivant(t, a);
        // On a major axis so long that the step no longer moves t, every
        // further step would trace the same points again: stop there.
        if (!(suivant > t)) break;
        t = suivant;
    }
}

}  // namespace hough
