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
#include <memory>
#include <vector>

namespace hough {

using cell_id = std::uint32_t;
constexpr cell_id aucune = 0;

struct cell {
    float valeur;      // parameter value (levels 1..5) or vote count (leaf)
    cell_id suivant;   // next cell of the same list
    cell_id fils;      // first cell of the list one level down
};

class arbre {
public:
    static constexpr int bits_bloc = 16;
    static constexpr std::size_t taille_bloc = std::size_t{1} << bits_bloc;

    // A new cell with no links. When memory runs out the process ends with
    // "crash memoire\n" on the standard output and status 1.
    cell_id nouvelle(float valeur);

    cell& operator[](cell_id i) { return blocs_[i >> bits_bloc][i & (taille_bloc - 1)]; }
    const cell& operator[](cell_id i) const { return blocs_[i >> bits_bloc][i & (taille_bloc - 1)]; }

    // Number of cells made (index 0, the "no cell" slot, not counted).
    std::size_t taille() const { return prochaine_ == 0 ? 0 : prochaine_ - 1; }

    // Releases every cell.
    void vide();

private:
    std::vector<std::unique_ptr<cell[]>> blocs_;
    std::size_t prochaine_ = 0;  // next free index; 0 until the first cell
};

}  // namespace hough
