#pragma once
// The accumulator: a tree of parameter cells that grows only where votes fall.
//
// Levels 1..5 hold the five ellipse parameters (centre column, centre row,
// semi-major axis, semi-minor axis, angle); level 6 is the leaf that holds the
// vote count. Every list is sorted by valeur, its cells at least one level
// tolerance apart. A path root -> leaf is one accumulator bin.
//
// Cells live in a pool owned by the tree and refer to one another by 32-bit
// index; index 0 means "no cell". The pool grows by fixed-size blocks, so a
// cell never moves and growing never copies the cells already made. A thread
// makes its cells in blocks it alone fills (its atelier), so that the
// subtrees of several level-1 cells can grow on several threads at once.
// Nothing outside the pool depends on which ids the cells get.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace hough {

using cell_id = std::uint32_t;
constexpr cell_id aucune = 0;

// The leaf level: cells below level 5 hold vote counts.
constexpr int niveau_feuille = 6;

struct cell {
    float valeur;      // parameter value (levels 1..5) or vote count (leaf)
    cell_id suivant;   // next cell of the same list
    cell_id fils;      // first cell of the list one level down
};

// A side index over one long list of the tree: its cells in list order with
// their values, so that a vote can find its place by a binary search over
// contiguous memory instead of a walk that misses the cache at every cell.
// It only speeds the search up: the cells and their links are what they
// would be without it. The values held here never go stale: a cell's value
// never changes once it is made, and the driver's one move of the root comes
// before the first vote, long before any list is long enough for an index.
struct jalon {
    float valeur;
    cell_id id;
};
using index_liste = std::vector<jalon>;

// The level-1 list's grid of start cells: where a vote's search of that list
// may start, found with two loads instead of a binary search (grille.h).
struct grille {
    double pas = 0;            // the list's tolerance t
    std::vector<jalon> cases;  // case k: the last cell below (k - 1) t, or {0, aucune}
    // The values the grid answers for: [0, limite); none without cases.
    double limite() const { return cases.size() < 2 ? 0.0 : pas * static_cast<double>(cases.size() - 1); }
    bool couvre(double x) const { return x >= 0.0 && x < limite(); }
    // The case k of an x it covers: k t <= x < (k + 1) t (the quotient is
    // exact for t = 2, the level-1 tolerance; the steps keep it so for any).
    std::size_t case_de(double x) const {
        std::size_t k = static_cast<std::size_t>(x / pas);
        while (k > 0 && static_cast<double>(k) * pas > x) --k;
        while (static_cast<double>(k + 1) * pas <= x) ++k;
        return k;
    }
};

// The indexes of the long lists, each keyed by the cell whose fils heads the
// list (`aucune` for the level-1 list): unlike the first cell, the parent of
// a list never changes.
using index_listes = std::unordered_map<cell_id, index_liste>;

// Cell ids come in blocks of 2^bits_bloc_cellules (arbre::taille_bloc).
constexpr int bits_bloc_cellules = 19;

// One bit per cell id, set or not, kept block by block: a thread makes its
// cells in the blocks it takes, so its bits take room for the ids it uses in
// those blocks (and the few of other blocks it marks), not for every id
// below its highest. With many threads each owner's cells start one block
// further up, and bits kept from id 0 would grow with the thread count.
class bits_cellules {
public:
    bool test(cell_id c) const {
        const std::size_t b = c >> bits_bloc_cellules;
        const std::size_t mot = (c & masque) >> 6;
        return b < blocs_.size() && mot < blocs_[b].size() && (blocs_[b][mot] >> (c & 63) & 1) != 0;
    }
    // Throws std::bad_alloc, the bits already set staying as they were.
    void pose(cell_id c) {
        const std::size_t b = c >> bits_bloc_cellules;
        const std::size_t mot = (c & masque) >> 6;
        if (b >= blocs_.size()) blocs_.resize(b + 1);
        std::vector<std::uint64_t>& bloc = blocs_[b];
        // Doubling, up to the block's whole 64 KB: ids within a block are
        // handed out in increasing order.
        if (mot >= bloc.size()) bloc.resize(std::min(mots_bloc, std::max(mot + 1, 2 * bloc.size())), 0);
        bloc[mot] |= std::uint64_t{1} << (c & 63);
    }
    void efface() { blocs_.clear(); }

private:
    static constexpr std::uint32_t masque = (std::uint32_t{1} << bits_bloc_cellules) - 1;
    static constexpr std::size_t mots_bloc = std::size_t{1} << (bits_bloc_cellules - 6);
    std::vector<std::vector<std::uint64_t>> blocs_;  // per block, its words
};

// The most a floor may be for the leaves' counts to be followed against
// it: one entry per count at or below it, in each thread's record.
constexpr int plancher_suivi_max = 4096;

// One thread's record of its leaves' counts against a floor, kept as it
// counts, so that the gathering of the bins above that floor after the
// trials need only walk the paths that lead to such a bin, and knows the
// largest count at or below it without walking the others.
// Counts only grow, by one, so a leaf goes above the floor once.
struct suivi_plancher {
    // The floor followed; -1 when none (every count is above it: nothing is
    // recorded), or when the record could not grow and stopped.
    int plancher = -1;
    // The leaves at each count 1..plancher (entry 0 takes the new leaves'
    // "count before", so that a new leaf needs no test of its own).
    std::vector<int> effectifs;
    // One bit per cell id of levels 1..5: set once a leaf below the cell
    // goes above the floor.
    bits_cellules chaudes;
    std::size_t au_dessus = 0;  // the leaves that went above the floor
};

// Where one thread makes cells: the free ids of the block it has taken from
// the tree, the cells it made, its record of its leaves' counts, and the
// side indexes of the lists it alone scans. The trial loop's own thread has
// one; with several threads, each owner of level-1 subtrees has another, so
// that no two threads ever share a block, an index or a count.
struct alignas(64) atelier {
    std::size_t prochaine = 0, fin = 0;  // the free ids [prochaine, fin)
    std::size_t faites = 0;              // cells made here
    suivi_plancher suivi;
    index_listes index;
    // One bit per parent id: set when index holds that parent's list. Most
    // lists never get an index; the bit, in a small array that stays in the
    // cache, spares them a look-up in the map at every vote.
    bits_cellules indexees;
    // The level-1 list's grid (the loop thread's atelier only), made once
    // the list has its index, by the first vote above the values it covers.
    grille racine;
    // The level-1 list's index in `index`, once it has one.
    index_liste* index_racine = nullptr;
    // The changes made here to lists that already had cells, numbered from
    // 1: a cell put into a list, a list given its index. A look-ahead notes
    // the number when it starts (ajoute.h); what it found in a list still
    // holds when no change of that list came after. Each parent's list has
    // a slot of `change` (parents share slots, which only makes a look-ahead
    // look older than it is), holding the number of its last change;
    // `tout_change` is the last change of a list whose parent was unknown.
    static constexpr std::size_t cases_changes = 4096;
    std::uint32_t changes = 0;
    std::uint32_t tout_change = 0;
    std::array<std::uint32_t, cases_changes> change{};
    static std::size_t case_change(cell_id parent) {
        return static_cast<std::uint32_t>(parent * 2654435761u) >> 20;
    }
    void change_liste(cell_id parent) { change[case_change(parent)] = ++changes; }
    void change_tout() { tout_change = ++changes; }
    // Whether the list of parent changed after the change numbered `vu`.
    bool inchangee(cell_id parent, std::uint32_t vu) const {
        return change[case_change(parent)] <= vu && tout_change <= vu;
    }
};

// A block of cells, left uninitialised (nouvelle writes every cell before it
// is read), released with the allocation function that made it.
struct libere_bloc {
    void operator()(cell* c) const noexcept;
};
using bloc_cellules = std::unique_ptr<cell[], libere_bloc>;

class arbre {
public:
    // Blocks of 2^19 cells of 12 bytes: 6 MB, three pages of 2 MB, which
    // the pool asks the system to back with large pages. A vote goes down
    // cells scattered over the whole pool; with 4 KB pages nearly every
    // cell it meets also misses the address translation cache.
    static constexpr int bits_bloc = bits_bloc_cellules;
    static constexpr std::size_t taille_bloc = std::size_t{1} << bits_bloc;
    // 32-bit ids: they run out like memory does.
    static constexpr std::size_t max_blocs = std::size_t{1} << (32 - bits_bloc);

    arbre() = default;
    // Moved as a whole, never while a thread makes cells in it; the lock
    // stays behind with each tree.
    arbre(arbre&& o) noexcept { prend(o); }
    arbre& operator=(arbre&& o) noexcept {
        if (this != &o) prend(o);
        return *this;
    }

    // A new cell with no links, made by the loop's own thread. When memory
    // runs out the process ends with "crash memoire\n" on the standard output
    // and status 1.
    cell_id nouvelle(float valeur);

    // The same for the root, made before any vote: the driver reports that
    // failure on the standard error stream, like its other start-up reports.
    cell_id nouvelle_racine(float valeur);

    // A new cell with no links, made in w. Throws std::bad_alloc when memory
    // or ids run out, for its caller to report on the right thread. Several
    // threads may make cells at once, each in its own atelier.
    // Inline: a vote makes four cells or so, and the call would cost more
    // than the cell.
    cell_id nouvelle(atelier& w, float valeur) {
        if (w.prochaine == w.fin) prend_bloc(w);
        const cell_id id = static_cast<cell_id>(w.prochaine++);
        ++w.faites;
        (*this)[id] = cell{valeur, aucune, aucune};
        return id;
    }

    cell& operator[](cell_id i) { return blocs_[i >> bits_bloc][i & (taille_bloc - 1)]; }
    const cell& operator[](cell_id i) const { return blocs_[i >> bits_bloc][i & (taille_bloc - 1)]; }

    // Number of cells made (index 0, the "no cell" slot, not counted).
    std::size_t taille() const;

    // The loop's own thread's atelier, and the side indexes of the lists it
    // scans, which ajoute keeps up to date.
    atelier& principal() { return principal_; }
    index_listes& index() { return principal_.index; }

    // n more ateliers, one per thread that will make cells beside the loop's
    // own; they last as long as the cells. Throws std::bad_alloc.
    std::vector<atelier*> ouvre_ateliers(int n);

    // Releases every cell, and the indexes with them.
    void libere();

    // From now on, until libere, the ateliers record their leaves' counts
    // against `plancher` as they count (before the first vote; ateliers
    // opened later record too). A floor below 1 (every leaf is above it) or
    // above plancher_suivi_max is not followed, nor any without the memory
    // for its record.
    void suit(int plancher) noexcept;
    // Stops the record for good: a vote went in through a way that does not
    // tell which cells above it hold it.
    void cesse_suivi();
    // Whether the ateliers recorded every count against `plancher`.
    bool suivi(int plancher) const;
    // While suivi holds: whether a leaf below the cell c (levels 1..5) went
    // above the floor, and the largest count of a leaf at or below it (0
    // when there is none).
    bool chaude(cell_id c) const;
    int sous_plancher() const;
    // While suivi holds: the leaves above the floor.
    std::size_t au_dessus() const;

private:
    void prend_bloc(atelier& w);
    void prend(arbre& o) noexcept {
        blocs_ = std::move(o.blocs_);
        blocs_pris_ = o.blocs_pris_;
        plancher_suivi_ = o.plancher_suivi_;
        principal_ = std::move(o.principal_);
        ateliers_ = std::move(o.ateliers_);
        o.libere();
    }

    // max_blocs block addresses, made with the first cell. The table never
    // moves, so a thread reads the address of a block while another takes a
    // block of its own.
    std::unique_ptr<bloc_cellules[]> blocs_;
    std::size_t blocs_pris_ = 0;  // guarded by mutex_
    int plancher_suivi_ = -1;     // the floor the ateliers follow, -1 when none
    std::mutex mutex_;
    atelier principal_;
    std::vector<std::unique_ptr<atelier>> ateliers_;
};

// Ends the process when the tree can grow no further: "crash memoire\n" on
// `flux`, status 1, no clean-up.
[[noreturn]] void crash_memoire(std::FILE* flux);

}  // namespace hough
