#pragma once
// The first step of the accumulator: a vote goes into the tree. The vote
// vector is indexed from 1: entries 1..5 are the centre column, centre row,
// semi-major axis, semi-minor axis and angle in degrees.

#include <cstddef>
#include <cstdint>

#include "detect/arbre.h"
#include "detect/constantes.h"
#include "detect/etat.h"

namespace hough {

// Adds the vote vote[1..5] to the list of `level` that starts at c, and below
// it; a new first cell of the level-1 list becomes e.addacc. The detector
// only ever calls ajoute(e, e.addacc, vote, 1), on the root. A start inside
// a list, or at a lower level, is kept because the routine is defined for
// any list; the tests cover it, and such a scan works without the side
// indexes.
void ajoute(etat_detection& e, cell_id c, const float* vote, int level);

// ajoute(e, e.addacc, vote, 1) in two halves, for the subtrees of different
// level-1 cells to grow on different threads: ajoute_niveau1 places the vote
// in the level-1 list (on the loop's own thread, in trial order) and gives
// the level-1 cell that takes it (aucune when the vote is lost there);
// ajoute_dessous then adds it below that cell, making cells in w and
// keeping the largest count in max_atteint. Subtrees of different level-1
// cells share no cell, so each may grow on its own thread as long as it gets
// its votes in trial order, and w is only ever used for the subtrees of that
// thread. Both throw std::bad_alloc when the tree cannot grow, for the
// caller to report. The trial loop's owners add their votes with
// ajoute_dessous_vu below; ajoute_dessous is the plain form it must match.
cell_id ajoute_niveau1(etat_detection& e, const float* vote);
void ajoute_dessous(arbre& A, atelier& w, cell_id c, const float* vote, int& max_atteint);

// A look ahead along the path that a coming vote will take, so that its
// cells are in the cache by the time the vote is added. The tree's cells lie
// scattered over a pool far larger than the cache, and a vote meets one
// cell after another, each found through the one before: alone, each is a
// wait for memory. Looking ahead at several coming votes at once, one cell
// of each at a time, has their waits overlap, and the vote added next finds
// its cells already there.
//
// A look-ahead only reads the tree, through the same comparisons as the
// vote's own search, and only prefetches; it stops where the vote would make
// a cell or be lost. On its way it notes, list by list, where the vote goes
// (the cell that takes it, the cell after which it makes one, or its loss).
// It reads the tree as it is before the votes in between are added, so it
// may go astray: that costs a useless prefetch, never a different tree. What
// the vote takes from it is checked before use (see ajoute_vu): a list's
// outcome only when the list has not changed since the look-ahead started,
// else only where its search may start.
// It reads cells only of its vote's path (below a level-1 cell, only that
// cell's fils) and the indexes of one atelier, so that an owner of level-1
// subtrees looks ahead in its own subtrees alone.
struct regard {
    static constexpr std::uint32_t rang_inconnu = UINT32_MAX;
    const float* vote = nullptr;  // entries 1..5
    cell_id cour = aucune;         // the cell on its way into the cache
    int niveau = 0;                // the level of cour; 0 once the look-ahead is over
    std::uint32_t vu = 0;          // the atelier's last change when it started
    int entrees = 0;               // listes[1..entrees] are this look-ahead's
    const index_liste* ix = nullptr;
    enum class vers : std::uint8_t {
        index,     // the index ix of the list below cour is on its way
        tete,      // cour heads its list: does the vote go below it?
        suivant,   // cour follows a cell the vote lies above: does it reach cour?
        retenue,   // cour takes the vote: its list below comes next
    } etape = vers::tete;
    // What became of the vote in a list, as far as the look-ahead went.
    enum class issue : std::uint8_t {
        en_cours,  // not found yet: the look-ahead stopped short of it
        retenue,   // `cell` takes the vote
        nouvelle,  // a cell is made for it after `cell` (the list's head for aucune)
        perdue,    // lost here
    };
    // Per level, the list under `parent` as the look-ahead found it: its
    // index (which lasts as long as the tree), so that the vote need not
    // look it up again; while the scan runs, the last cell the vote lies
    // above by more than the tolerance (aucune at the head), and then the
    // outcome; the rank of a new cell in the index; the cells the scan
    // stepped past from the head. An outcome read from the index alone
    // (selon_index) holds only if the list still has `apres` right after
    // `avant` (at its head when avant is aucune; aucune: the list ends
    // there), as the index says.
    struct liste {
        const index_liste* ix = nullptr;
        cell_id parent = aucune, cell = aucune, avant = aucune, apres = aucune;
        bool selon_index = false;
        std::uint32_t rang = 0;  // rang_inconnu: the vote's search gives it
        std::uint16_t pas = 0;
        issue fin = issue::en_cours;
    } listes[niveau_feuille] = {};
};

// ajoute(e, e.addacc, vote, 1) and ajoute_dessous for a vote that was looked
// ahead at (r): the same cells, the same outcome. In a list where r found the
// outcome (the same parent), and that no vote changed since r started (the
// atelier's record of its changes), the vote takes it with no search: the
// list holds the cells r compared, so the scan would take r's decisions
// again. An outcome r read from a list's index alone also needs the two
// cells around it to be neighbours still. Elsewhere the search of an indexed
// list starts at r's cell for it when that cell is of the very list and the
// vote still lies above it by more than the tolerance, as place_indexee may
// start at any such cell.
void ajoute_vu(etat_detection& e, const float* vote, const regard& r);
void ajoute_dessous_vu(arbre& A, atelier& w, cell_id c, const float* vote, int& max_atteint, const regard& r);

// A run of votes added in order, with a few look-aheads in flight, in a
// ring: before the vote of trial t is added, the votes of the trials [t, n)
// stay in view, up to `profondeur` of them, and every look-ahead moves one
// cell on. The look-ahead of the vote `profondeur` places ahead takes the
// place of that of the vote last added. One per thread and run of votes,
// with the atelier whose indexes the thread's searches use.
class anticipation {
public:
    static constexpr int profondeur = 12;
    static_assert(profondeur <= 32, "one bit of en_route_ per look-ahead");

    anticipation(const arbre& A, const atelier& w) : A_(A), w_(w) {}

    // lance(u) starts the look-ahead of trial u's vote, with depuis_racine
    // or depuis_niveau1, if it has one, and says whether it had. Gives the
    // look-ahead of trial t's vote, for ajoute_vu or ajoute_dessous_vu; it
    // lasts until the next call.
    template <typename Lance>
    const regard& avant(std::size_t t, std::size_t n, Lance&& lance) {
        if (devant_ < t) devant_ = t;
        bool lancee = false;
        for (; devant_ < n && en_vue_ < profondeur; ++devant_) {
            if (!lance(devant_)) continue;
            ++en_vue_;
            progresse();
            lancee = true;
        }
        if (!lancee) progresse();
        --en_vue_;
        // Its vote is added now: what its look-ahead would still fetch
        // comes too late.
        const unsigned k = ajoutes_++ % profondeur;
        en_route_ &= ~(1u << k);
        return regards_[k];
    }

    // Looks ahead at a vote from the level-1 list whose first cell is
    // `addacc` (the loop's own thread, whose atelier indexes that list)...
    void depuis_racine(cell_id addacc, const float* vote);
    // ... or from the level-1 cell c that takes it (its owner).
    void depuis_niveau1(cell_id c, const float* vote);

private:
    // The next look-ahead's place in the ring, emptied, for it to be set
    // up where it stays; then lance starts it.
    regard& prochain(const float* vote) {
        // Only the head is set: a list's record is set as the look-ahead
        // enters it, the others left as an earlier look-ahead left them.
        regard& r = regards_[lances_ % profondeur];
        r.vote = vote;
        r.cour = aucune;
        r.niveau = 0;
        r.vu = w_.changes;
        r.entrees = 0;
        r.ix = nullptr;
        r.etape = regard::vers::tete;
        return r;
    }
    void lance() {
        const unsigned k = lances_++ % profondeur;
        en_route_ = (en_route_ & ~(1u << k)) | (static_cast<unsigned>(regards_[k].niveau != 0) << k);
    }
    // One cell further for every look-ahead in flight.
    void progresse();

    const arbre& A_;
    const atelier& w_;
    regard regards_[profondeur];
    unsigned lances_ = 0, ajoutes_ = 0;  // the look-aheads started, the votes added
    // One bit per look-ahead still on its way (niveau != 0) and whose vote
    // is to come, so that a step visits those alone, with no test of each
    // look-ahead whose outcome the processor cannot foresee.
    unsigned en_route_ = 0;
    std::size_t devant_ = 0;             // the next trial to look at
    int en_vue_ = 0;                     // the votes looked at and not yet added
};

}  // namespace hough
