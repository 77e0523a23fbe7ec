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
// cell never moves and growing never copies the cells already made.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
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

// The indexes of the long lists, each keyed by the cell whose fils heads the
// list (`aucune` for the level-1 list): unlike the first cell, the parent of
// a list never changes.
using index_listes = std::unordered_map<cell_id, index_liste>;

class arbre {
public:
    static constexpr int bits_bloc = 16;
    static constexpr std::size_t taille_bloc = std::size_t{1} << bits_bloc;

    // A new cell with no links. When memory runs out the process ends with
    // "crash memoire\n" on the standard output and status 1.
    cell_id nouvelle(float valeur) { return cree(valeur, stdout); }

    // The same for the root, made before any vote: the driver reports that
    // failure on the standard error stream, like its other start-up reports.
    cell_id nouvelle_racine(float valeur) { return cree(valeur, stderr); }

    cell& operator[](cell_id i) { return blocs_[i >> bits_bloc][i & (taille_bloc - 1)]; }
    const cell& operator[](cell_id i) const { return blocs_[i >> bits_bloc][i & (taille_bloc - 1)]; }

    // Number of cells made (index 0, the "no cell" slot, not counted).
    std::size_t taille() const { return prochaine_ == 0 ? 0 : prochaine_ - 1; }

    // The side indexes of the long lists, which ajoute keeps up to date.
    index_listes& index() { return index_; }

    // Releases every cell, and the indexes with them.
    void libere();

private:
    cell_id cree(float valeur, std::FILE* flux);

    std::vector<std::unique_ptr<cell[]>> blocs_;
    std::size_t prochaine_ = 0;  // next free index; 0 until the first cell
    index_listes index_;
};

// Ends the process when the tree can grow no further: "crash memoire\n" on
// `flux`, status 1, no clean-up.
[[noreturn]] void crash_memoire(std::FILE* flux);

}  // namespace hough
