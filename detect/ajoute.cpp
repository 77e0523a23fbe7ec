#include "detect/ajoute.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>

#include "detect/arrondi.h"
#include "detect/parcours.h"

namespace hough {

namespace {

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

// The outcome of a scan that stopped at the cell c (value a): strictly
// inside it, the vote belongs to it; otherwise (x at exactly one tolerance,
// or not a number) the vote is lost.
place_trouvee retient(place_trouvee p, cell_id c, double a, double xd, double td) {
    p.cour = (a - td < xd && xd < a + td) ? c : aucune;
    return p;
}

// The scan from cell cour on, for an x not below it: while x lies above
// the current cell by more than t, move on to the next cell if x reaches
// it, else insert a new cell before it (or append one at the end). The scan
// stops at the first cell that reaches x, so a value within the tolerance of
// two neighbours goes to the lower one.
place_trouvee avance(arbre& A, atelier& w, cell_id cour, float x, float t) {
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
        const cell_id n = A.nouvelle(w, x);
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
place_trouvee place(arbre& A, atelier& w, cell_id* tete, float x, float t) {
    const cell_id cour = *tete;
    const double xd = x;
    const double td = t;
    const double a = A[cour].valeur;
    if (!(xd < a - td)) return avance(A, w, cour, x, t);

    // Below the first cell: a new first cell, reachable through *tete.
    const cell_id n = A.nouvelle(w, x);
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
place_trouvee place_indexee(arbre& A, atelier& w, cell_id* tete, index_liste& ix, float x, float t) {
    const double xd = x;
    const double td = t;
    const auto depasse = [xd, td](const jalon& r) { return xd > dbl(r.valeur) + td; };
    const auto fin_depasses = std::partition_point(ix.begin(), ix.end(), depasse);
    const std::size_t rang = static_cast<std::size_t>(fin_depasses - ix.begin());

    const place_trouvee p = rang == 0 ? place(A, w, tete, x, t) : avance(A, w, ix[rang - 1].id, x, t);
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
// the list's index in w when it has one, and gives a list found long enough
// its index. Throws std::bad_alloc when the tree or an index cannot grow.
place_trouvee place_dans_liste(arbre& A, atelier& w, cell_id parent, cell_id* tete, float x, float t) {
    const std::size_t mot = parent >> 6;
    const std::uint64_t bit = std::uint64_t{1} << (parent & 63);
    if (mot < w.indexees.size() && (w.indexees[mot] & bit) != 0)
        return place_indexee(A, w, tete, w.index.find(parent)->second, x, t);
    const place_trouvee p = place(A, w, tete, x, t);
    if (p.pas + 1 >= longueur_indexee) {
        if (mot >= w.indexees.size()) w.indexees.resize(mot + 1, 0);
        w.index.emplace(parent, indexe(A, *tete));
        w.indexees[mot] |= bit;
    }
    return p;
}

// Counts one vote in the leaf under a level-5 cell, and keeps the largest
// count reached with the same comparison as cherche_max2.
void compte(arbre& A, atelier& w, cell_id c, int& max_atteint) {
    cell_id f = A[c].fils;
    if (f == aucune) {
        f = A.nouvelle(w, 1.0f);
        A[c].fils = f;
    } else {
        A[f].valeur = A[f].valeur + 1.0f;  // single-precision addition
    }
    releve_max(max_atteint, A[f].valeur);
}

// The vote below cour, the cell of level `level` that took it: the lists of
// the levels below, scanned through their indexes, and the leaf.
void descend(arbre& A, atelier& w, cell_id cour, int level, const float* vote, int& max_atteint) {
    for (int L = level;; ++L) {
        if (L == 5) {
            compte(A, w, cour, max_atteint);
            return;
        }
        // A cell without a list below opens one with the vote's next value.
        if (A[cour].fils == aucune) {
            const cell_id f = A.nouvelle(w, vote[L + 1]);
            A[cour].fils = f;
        }
        // Cells never move, so the address of this fils stays valid while
        // the level below grows.
        const cell_id parent = cour;
        cour = place_dans_liste(A, w, parent, &A[parent].fils, vote[L + 1], tolerances[L + 1]).cour;
        if (cour == aucune) return;
    }
}

}  // namespace

void ajoute(etat_detection& e, cell_id c, const float* vote, int level) {
    arbre& A = e.accumulateur;
    if (c == aucune) return;  // no list to scan: the driver makes the root first
    if (level < 1 || level > 5) return;  // only levels 1..5 hold parameters
    atelier& w = A.principal();
    try {
        // The link that refers to the first cell of the list being scanned:
        // the root at level 1, the parent's fils below. A scan that does not
        // start at the root keeps its own link, so a cell put in front of c
        // there is linked to c but to no parent. Such a scan starts inside a
        // list whose parent is unknown: it walks without the index, and any
        // cell it makes is missing from that list's index, which stays right
        // (see place_indexee).
        cell_id lien_local = c;
        const bool a_la_racine = level == 1 && c == e.addacc;
        const float x = vote[level];
        const float t = tolerances[level];
        const cell_id cour = (a_la_racine ? place_dans_liste(A, w, aucune, &e.addacc, x, t)
                                          : place(A, w, &lien_local, x, t)).cour;
        if (cour != aucune) descend(A, w, cour, level, vote, e.max_atteint);
    } catch (const std::bad_alloc&) {
        crash_memoire(stdout);  // the tree, or an index as it grows with it
    }
}

cell_id ajoute_niveau1(etat_detection& e, const float* vote) {
    return place_dans_liste(e.accumulateur, e.accumulateur.principal(), aucune, &e.addacc, vote[1], tolerances[1])
        .cour;
}

void ajoute_dessous(arbre& A, atelier& w, cell_id c, const float* vote, int& max_atteint) {
    descend(A, w, c, 1, vote, max_atteint);
}

}  // namespace hough
