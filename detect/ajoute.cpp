#include "detect/ajoute.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>

#include "detect/arrondi.h"
#include "detect/grille.h"
#include "detect/parcours.h"

namespace hough {

namespace {

// A list of this many cells or more gets a side index the first time a scan
// from its head walks that far: shorter lists are quicker to walk than to
// look up, and most lists below the second level stay short.
constexpr int longueur_indexee = 16;

// The steps of a vote's search below (the scans, the index searches and
// look-ups, the look-ahead's steps) are forced inline into the vote's
// descent and the look-ahead's loop: a vote takes five of each, and the
// calls, their saved registers and returned records cost more than the
// steps themselves (about a fifth of a vote's instructions).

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
[[gnu::always_inline]] inline place_trouvee retient(place_trouvee p, cell_id c, double a, double xd, double td) {
    p.cour = (a - td < xd && xd < a + td) ? c : aucune;
    return p;
}

// The scan from cell cour on, for an x not below it: while x lies above
// the current cell by more than t, move on to the next cell if x reaches
// it, else insert a new cell before it (or append one at the end). The scan
// stops at the first cell that reaches x, so a value within the tolerance of
// two neighbours goes to the lower one.
[[gnu::always_inline]] inline place_trouvee avance(arbre& A, atelier& w, cell_id cour, float x, float t) {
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
[[gnu::always_inline]] inline place_trouvee place(arbre& A, atelier& w, cell_id* tete, float x, float t) {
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

// How many cells at the start of an indexed list x lies above by more than
// t: the binary search that place_indexee and the look-ahead share.
// The search halves the range without a branch on the comparisons, whose
// outcomes the processor cannot guess; the loads it makes are the same.
[[gnu::always_inline]] inline std::size_t depasses(const index_liste& ix, float x, float t) {
    const double xd = x;
    const double td = t;
    std::size_t n = ix.size();
    if (n == 0) return 0;
    const jalon* base = ix.data();
    while (n > 1) {
        const std::size_t moitie = n / 2;
        base += (xd > dbl(base[moitie].valeur) + td) ? moitie : 0;
        n -= moitie;
    }
    return static_cast<std::size_t>(base - ix.data()) + (xd > dbl(base->valeur) + td ? 1 : 0);
}

// The index of parent's list in w, if it has one (const or not as w).
template <typename W>
[[gnu::always_inline]] inline auto index_de(W& w, cell_id parent) -> decltype(&w.index.find(parent)->second) {
    if (!w.indexees.test(parent)) return nullptr;
    return &w.index.find(parent)->second;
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
    const std::size_t rang = depasses(ix, x, t);
    const place_trouvee p = rang == 0 ? place(A, w, tete, x, t) : avance(A, w, ix[rang - 1].id, x, t);
    if (p.creee != aucune) ix.insert(ix.begin() + static_cast<std::ptrdiff_t>(rang), jalon{x, p.creee});
    return p;
}

// A grid's cases per cell of its list at most, and a few more: a list whose
// values lie spread far apart keeps its index alone, so that a grid never
// takes much more memory than its cells.
constexpr std::size_t cases_par_cellule = 4;
constexpr std::size_t cases_en_plus = 64;

// Gives the level-1 list (first cell tete, index ix) a grid over its values
// and x, with some room above them so that it rarely grows, when that fits
// in its share of memory; else leaves the grid as it was.
void quadrille_racine(const arbre& A, atelier& w, const index_liste& ix, cell_id tete, float x) {
    const float t = tolerances[1];
    // The largest value it covers: x, or the list's largest below the
    // values too large for a grid (which no vote of a detection reaches).
    constexpr double trop_haut = 1e9;
    double haut = dbl(x);
    if (!(haut >= 0.0 && haut < trop_haut)) return;
    for (auto j = ix.rbegin(); j != ix.rend(); ++j)
        if (dbl(j->valeur) < trop_haut) {
            haut = std::max(haut, dbl(j->valeur));
            break;
        }
    const double etendue = haut * 1.125 + 8.0 * dbl(t);
    if (etendue / dbl(t) + 2.0 > static_cast<double>(cases_par_cellule * ix.size() + cases_en_plus)) return;
    w.racine = quadrille(A, tete, t, etendue);
}

// place_indexee from a cell of the list that a look-ahead found, which saves
// the binary search when the vote makes no cell: a scan from any cell of the
// list that x lies above by more than t takes the same decisions as the
// scan from the head. A new cell goes into the index where place_indexee
// would put it.
[[gnu::always_inline]] inline place_trouvee place_depuis(arbre& A, atelier& w, index_liste& ix, cell_id depart, cell_id* tete, float x, float t) {
    if (!(dbl(x) > dbl(A[depart].valeur) + dbl(t))) return place_indexee(A, w, tete, ix, x, t);
    const place_trouvee p = avance(A, w, depart, x, t);
    if (p.creee != aucune) {
        const std::size_t rang = depasses(ix, x, t);
        ix.insert(ix.begin() + static_cast<std::ptrdiff_t>(rang), jalon{x, p.creee});
    }
    return p;
}

// The cells of the list that starts at c, in list order, for its new index.
index_liste indexe(const arbre& A, cell_id c) {
    index_liste ix;
    for (; c != aucune; c = A[c].suivant) ix.push_back(jalon{A[c].valeur, c});
    return ix;
}

// The index of parent's list in w, from the look-ahead r when it found it
// there at level L: the look-ahead only reads, but the index is w's own,
// which the vote's thread alone changes.
[[gnu::always_inline]] inline index_liste* index_vu(atelier& w, cell_id parent, const regard::liste* l) {
    if (l != nullptr && l->ix != nullptr && l->parent == parent) return const_cast<index_liste*>(l->ix);
    return index_de(w, parent);
}

// A list whose scan from the head stepped past `pas` cells gets its index.
[[gnu::always_inline]] inline void indexe_si_longue(arbre& A, atelier& w, cell_id parent, cell_id tete, int pas) {
    if (pas + 1 < longueur_indexee) return;
    index_liste& ix = w.index.emplace(parent, indexe(A, tete)).first->second;
    w.indexees.pose(parent);
    w.change_liste(parent);
    if (parent == aucune) w.index_racine = &ix;
}

// The outcome a look-ahead found in the list of `parent`, for a list that has
// not changed since the look-ahead started: the very decisions the scan would
// take now, without the scan. A new cell goes where the scan would put it,
// and into the list's index at the rank its search gave.
[[gnu::always_inline]] inline place_trouvee suit_regard(arbre& A, atelier& w, cell_id parent, cell_id* tete, float x, float t,
                                                        const regard::liste& l) {
    place_trouvee p;
    if (l.fin == regard::issue::retenue) {
        p.cour = l.cell;
    } else if (l.fin == regard::issue::nouvelle) {
        const cell_id n = A.nouvelle(w, x);
        cell_id& lien = l.cell == aucune ? *tete : A[l.cell].suivant;
        A[n].suivant = lien;
        lien = n;
        if (l.ix != nullptr) {
            index_liste& ix = *const_cast<index_liste*>(l.ix);
            const std::size_t rang = l.rang == regard::rang_inconnu ? depasses(ix, x, t) : l.rang;
            ix.insert(ix.begin() + static_cast<std::ptrdiff_t>(rang), jalon{x, n});
        }
        w.change_liste(parent);
        p.creee = n;
        p = retient(p, n, dbl(x), dbl(x), dbl(t));
    }
    if (l.ix == nullptr) indexe_si_longue(A, w, parent, *tete, l.pas);
    return p;
}

// Places x in the list of `parent` whose first cell *tete refers to, through
// the list's index in w when it has one, and gives a list found long enough
// its index. Throws std::bad_alloc when the tree or an index cannot grow.
// With a look-ahead r that found the outcome there (level L), and the list
// unchanged since it started, the vote takes that outcome; else the list's
// search starts where r found it may.
[[gnu::always_inline]] inline place_trouvee place_dans_liste(arbre& A, atelier& w, cell_id parent, cell_id* tete, float x, float t,
                               const regard* r = nullptr, int L = 0) {
    const regard::liste* l = r != nullptr && L <= r->entrees ? &r->listes[L] : nullptr;
    if (l != nullptr && l->fin != regard::issue::en_cours && l->parent == parent && w.inchangee(parent, r->vu) &&
        (!l->selon_index || (l->avant == aucune ? *tete : A[l->avant].suivant) == l->apres))
        return suit_regard(A, w, parent, tete, x, t, *l);
    place_trouvee p;
    if (index_liste* ix = index_vu(w, parent, l)) {
        // The look-ahead's cell, when of this very list, is one the vote lay
        // above by more than t when it passed it (place_depuis checks it).
        p = l != nullptr && l->cell != aucune && l->parent == parent ? place_depuis(A, w, *ix, l->cell, tete, x, t)
                                                                   : place_indexee(A, w, tete, *ix, x, t);
    } else {
        p = place(A, w, tete, x, t);
        indexe_si_longue(A, w, parent, *tete, p.pas);
    }
    if (p.creee != aucune) w.change_liste(parent);
    return p;
}

// The level-1 list's grid made or grown for a value above it, once the list
// has its index. The serial loop's votes keep it up to date too, for their
// look-aheads start from it.
[[gnu::always_inline]] inline void etend_racine(const arbre& A, atelier& w, cell_id addacc, float x) {
    if (w.index_racine != nullptr && !w.racine.couvre(x) && dbl(x) >= w.racine.limite())
        quadrille_racine(A, w, *w.index_racine, addacc, x);
}

// The search of the level-1 list through its grid, when the grid covers x
// (first making or growing it when x lies above it); else as
// place_dans_liste: the placement of a batch's votes on the loop's thread,
// which has no look-ahead. (A cell made in the list another way is missing
// from the grid, which stays right: see grille.h.)
place_trouvee place_niveau1(arbre& A, atelier& w, cell_id* addacc, float x) {
    const float t = tolerances[1];
    index_liste* ix = index_de(w, aucune);
    etend_racine(A, w, *addacc, x);
    if (ix == nullptr || !w.racine.couvre(x)) {
        const place_trouvee p = place_dans_liste(A, w, aucune, addacc, x, t);
        if (p.creee != aucune) inscrit(w.racine, x, p.creee);  // a cell past the grid's cases
        return p;
    }
    const cell_id d = depart(w.racine, x);
    const place_trouvee p = d == aucune ? place(A, w, addacc, x, t) : avance(A, w, d, x, t);
    if (p.creee != aucune) {
        ix->insert(ix->begin() + static_cast<std::ptrdiff_t>(depasses(*ix, x, t)), jalon{x, p.creee});
        inscrit(w.racine, x, p.creee);
        w.change_liste(aucune);
    }
    return p;
}

// A leaf whose path holds the cells chemin[1..5] went from the count
// `avant` (0 for a new leaf) to `apres`: w's record of the counts against
// its floor follows it, with the comparisons of the gathering walk, and
// marks the path of a leaf that goes above the floor. A leaf already above
// it (every leaf when none is followed) changes nothing.
void suit_compte(suivi_plancher& s, const cell_id* chemin, float avant, float apres) {
    if (!(dbl(avant) <= dbl(s.plancher))) return;
    --s.effectifs[static_cast<std::size_t>(detail::tronque(avant))];
    if (dbl(apres) <= dbl(s.plancher)) {
        ++s.effectifs[static_cast<std::size_t>(detail::tronque(apres))];
        return;
    }
    try {
        for (int L = 1; L <= 5; ++L) s.chaudes.pose(chemin[L]);
    } catch (const std::bad_alloc&) {
        // The tree itself may still grow: only the record stops, and
        // the gathering walks the whole tree.
        s.plancher = -1;
        return;
    }
    ++s.au_dessus;
}

// Counts one vote in the leaf under the level-5 cell chemin[5], and keeps
// the largest count reached with the same comparison as cherche_max2.
void compte(arbre& A, atelier& w, const cell_id* chemin, int& max_atteint) {
    const cell_id c = chemin[5];
    cell_id f = A[c].fils;
    float avant = 0.0f;
    if (f == aucune) {
        f = A.nouvelle(w, 1.0f);
        A[c].fils = f;
        // Most votes open a new bin: a count of 1, at or below any floor
        // followed (1 or more), moves from entry 0 to entry 1 of the record.
        if (w.suivi.plancher >= 1) {
            if (max_atteint < 1) max_atteint = 1;
            --w.suivi.effectifs[0];
            ++w.suivi.effectifs[1];
            return;
        }
    } else {
        avant = A[f].valeur;
        A[f].valeur = avant + 1.0f;  // single-precision addition
    }
    const float apres = A[f].valeur;
    releve_max(max_atteint, apres);
    suit_compte(w.suivi, chemin, avant, apres);
}

// The vote below cour, the cell of level `level` that took it: the lists of
// the levels below, scanned through their indexes, and the leaf. A start
// below level 1 leaves the cells above it unknown: its caller stops the
// record of the counts first.
void descend(arbre& A, atelier& w, cell_id cour, int level, const float* vote, int& max_atteint,
             const regard* r = nullptr) {
    cell_id chemin[6] = {};  // the vote's cells, by level
    chemin[level] = cour;
    for (int L = level;; ++L) {
        if (L == 5) {
            compte(A, w, chemin, max_atteint);
            return;
        }
        // A cell without a list below (one just made, or the root before the
        // first vote) opens one with the vote's next value, and so on down:
        // each new cell takes the vote at once, unless its value is not a
        // number or infinite. No other list is read, and a new list has
        // no look-ahead's outcome to follow nor any index.
        if (A[cour].fils == aucune) {
            for (;; ++L) {
                const float x = vote[L + 1];
                const cell_id f = A.nouvelle(w, x);
                A[cour].fils = f;
                if (retient(place_trouvee{}, f, dbl(x), dbl(x), dbl(tolerances[L + 1])).cour == aucune) return;
                chemin[L + 1] = cour = f;
                if (L + 1 == 5) break;
            }
            compte(A, w, chemin, max_atteint);
            return;
        }
        // Cells never move, so the address of this fils stays valid while
        // the level below grows.
        const cell_id parent = cour;
        cour = place_dans_liste(A, w, parent, &A[parent].fils, vote[L + 1], tolerances[L + 1], r, L + 1).cour;
        if (cour == aucune) return;
        chemin[L + 1] = cour;
    }
}

// Asks for the cache line of cell c, without waiting for it.
void prelit(const arbre& A, cell_id c) { __builtin_prefetch(&A[c]); }

// The next cell of r's path is c, with the question to ask of it once it is
// in the cache; without a cell, the look-ahead is over.
void vise(const arbre& A, regard& r, cell_id c, regard::vers etape) {
    if (c == aucune) {
        r.niveau = 0;
        return;
    }
    r.cour = c;
    r.etape = etape;
    prelit(A, c);
}

// At the first cell of a list, if any.
void entre_tete(const arbre& A, regard& r, cell_id tete) { vise(A, r, tete, regard::vers::tete); }

// A look-ahead enters the list of level L below parent, whose first cell is
// tete: at the list's index when it has one, whose search comes at the next
// step (the lines of its first three halvings asked for meanwhile), else at
// tete. Over when the list is empty.
[[gnu::always_inline]] inline void entre(const arbre& A, const atelier& w, regard& r, cell_id parent, cell_id tete, int L) {
    r.niveau = L;
    r.entrees = L;
    r.listes[L] = regard::liste{};
    r.listes[L].parent = parent;
    const index_liste* ix = index_de(w, parent);
    if (ix == nullptr) return entre_tete(A, r, tete);
    r.ix = ix;
    r.listes[L].ix = ix;
    r.cour = tete;
    r.etape = regard::vers::index;
    const std::size_t n = ix->size();
    for (std::size_t k = 1; k < 8; ++k) __builtin_prefetch(ix->data() + n * k / 8);
}

// The search of an indexed list, its lines now in the cache. The scan would
// step past the first `rang` cells of the index and stop at the next one:
// the index's values are its cells' own, so the decisions at that cell are
// read from the index, with no cell of the list read. They hold if the list
// has that cell right after the last one passed, as the index has it: the
// vote checks it, both cells on their way into the cache meanwhile. (An index
// may lack cells made in its list another way; then the check fails.)
[[gnu::always_inline]] inline void cherche_index(const arbre& A, regard& r) {
    const index_liste& ix = *r.ix;
    const double xd = r.vote[r.niveau];
    const double td = tolerances[r.niveau];
    const std::size_t rang = depasses(ix, r.vote[r.niveau], tolerances[r.niveau]);
    regard::liste& l = r.listes[r.niveau];
    l.rang = static_cast<std::uint32_t>(rang);
    l.selon_index = true;
    l.cell = l.avant = rang == 0 ? aucune : ix[rang - 1].id;
    if (l.avant != aucune) prelit(A, l.avant);
    const int niveau = r.niveau;
    r.niveau = 0;
    if (rang == ix.size()) {  // past the last cell: a new one at the end
        l.fin = regard::issue::nouvelle;
        return;
    }
    const jalon j = ix[rang];
    l.apres = j.id;
    const double a = j.valeur;
    // x lies above it by t at most: the head's test, or that of a cell
    // after a passed one.
    const bool atteint = rang == 0 ? !(xd < a - td) : xd > a - td;
    if (atteint && a - td < xd && xd < a + td) {
        l.fin = regard::issue::retenue;
        l.cell = j.id;
        r.niveau = niveau;
        r.cour = j.id;
        r.etape = regard::vers::retenue;
        prelit(A, j.id);
        return;
    }
    l.fin = atteint ? regard::issue::perdue : regard::issue::nouvelle;
}

// From the cell that takes the vote at its level to the list below it, or,
// at level 5, to the leaf.
[[gnu::always_inline]] inline void descend_regard(const arbre& A, const atelier& w, regard& r) {
    const cell_id f = A[r.cour].fils;
    if (r.niveau == 5) {
        if (f != aucune) prelit(A, f);
        r.niveau = 0;
        return;
    }
    entre(A, w, r, r.cour, f, r.niveau + 1);
}

// One cell further along r's path: the decisions of place and avance, for a
// cell now in the cache, up to the next cell to wait for; the list's outcome
// noted once they reach it.
[[gnu::always_inline]] inline void progresse_regard(const arbre& A, const atelier& w, regard& r) {
    if (r.etape == regard::vers::retenue) return descend_regard(A, w, r);
    if (r.etape == regard::vers::index) return cherche_index(A, r);
    const double xd = r.vote[r.niveau];
    const double td = tolerances[r.niveau];
    const cell& c = A[r.cour];
    const double a = c.valeur;
    regard::liste& l = r.listes[r.niveau];
    // Below the first cell, or short of the one after a passed cell: the
    // vote would make a cell here.
    const bool atteint = r.etape == regard::vers::tete ? !(xd < a - td) : xd > a - td;
    if (atteint && xd > a + td) {
        l.cell = r.cour;
        const cell_id s = c.suivant;
        if (s == aucune) {  // past the last cell: a new one at the end
            l.fin = regard::issue::nouvelle;
            r.niveau = 0;
            return;
        }
        ++l.pas;
        return vise(A, r, s, regard::vers::suivant);
    }
    if (atteint && a - td < xd && xd < a + td) {
        l.fin = regard::issue::retenue;
        l.cell = r.cour;
        return descend_regard(A, w, r);
    }
    // Short of cour: a new cell after the last one passed (before the head
    // when none was); at cour's bounds, or not a number: lost.
    l.fin = atteint ? regard::issue::perdue : regard::issue::nouvelle;
    r.niveau = 0;
}

}  // namespace

void anticipation::depuis_racine(cell_id addacc, const float* vote) {
    regard& r = prochain(vote);
    const double x = vote[1];
    if (w_.racine.couvre(x)) {
        // The level-1 list's grid gives the search's start at once: the
        // list's index is only needed for a new cell's rank, found then.
        r.niveau = 1;
        r.entrees = 1;
        regard::liste& l = r.listes[1];
        l = regard::liste{};
        l.ix = w_.index_racine;
        l.rang = regard::rang_inconnu;
        const cell_id d = depart(w_.racine, x);
        if (d == aucune) {
            entre_tete(A_, r, addacc);
        } else {
            // The vote lies above d by more than t: the scan goes on past it.
            l.cell = d;
            const cell_id s = A_[d].suivant;
            if (s == aucune) {
                l.fin = regard::issue::nouvelle;
                r.niveau = 0;
            } else {
                vise(A_, r, s, regard::vers::suivant);
            }
        }
    } else {
        entre(A_, w_, r, aucune, addacc, 1);
    }
    // The level-1 list's cells are few and stay in the cache: the look-ahead
    // goes through them at once, and its steps are left for the levels below.
    while (r.niveau == 1) progresse_regard(A_, w_, r);
    lance();
}

void anticipation::depuis_niveau1(cell_id c, const float* vote) {
    regard& r = prochain(vote);
    r.niveau = 1;
    vise(A_, r, c, regard::vers::retenue);
    lance();
}

void anticipation::progresse() {
    unsigned finis = 0;
    for (unsigned m = en_route_; m != 0; m &= m - 1) {
        const unsigned k = static_cast<unsigned>(__builtin_ctz(m));
        regard& r = regards_[k];
        progresse_regard(A_, w_, r);
        finis |= static_cast<unsigned>(r.niveau == 0) << k;
    }
    en_route_ &= ~finis;
}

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
        // Such a scan does not tell which cells above it hold the vote: the
        // counts are no longer followed.
        if (!a_la_racine) A.cesse_suivi();
        const float x = vote[level];
        const float t = tolerances[level];
        place_trouvee p;
        if (a_la_racine) {
            p = place_dans_liste(A, w, aucune, &e.addacc, x, t);
        } else {
            p = place(A, w, &lien_local, x, t);
            // A list whose parent is unknown: no look-ahead may trust any.
            if (p.creee != aucune) w.change_tout();
        }
        if (p.cour != aucune) descend(A, w, p.cour, level, vote, e.max_atteint);
    } catch (const std::bad_alloc&) {
        crash_memoire(stdout);  // the tree, or an index as it grows with it
    }
}

cell_id ajoute_niveau1(etat_detection& e, const float* vote) {
    return place_niveau1(e.accumulateur, e.accumulateur.principal(), &e.addacc, vote[1]).cour;
}

void ajoute_dessous(arbre& A, atelier& w, cell_id c, const float* vote, int& max_atteint) {
    descend(A, w, c, 1, vote, max_atteint);
}

void ajoute_vu(etat_detection& e, const float* vote, const regard& r) {
    arbre& A = e.accumulateur;
    if (e.addacc == aucune) return;
    if (e.releve_votes != nullptr) {
        if (e.releve_votes->empty()) e.releve_votes->push_back(A[e.addacc].valeur);
        e.releve_votes->insert(e.releve_votes->end(), vote + 1, vote + 6);
    }
    try {
        atelier& w = A.principal();
        const float x = vote[1];
        etend_racine(A, w, e.addacc, x);
        const place_trouvee p = place_dans_liste(A, w, aucune, &e.addacc, x, tolerances[1], &r, 1);
        if (p.creee != aucune) inscrit(w.racine, x, p.creee);
        if (p.cour != aucune) descend(A, w, p.cour, 1, vote, e.max_atteint, &r);
    } catch (const std::bad_alloc&) {
        crash_memoire(stdout);
    }
}

void ajoute_dessous_vu(arbre& A, atelier& w, cell_id c, const float* vote, int& max_atteint, const regard& r) {
    descend(A, w, c, 1, vote, max_atteint, &r);
}

}  // namespace hough
