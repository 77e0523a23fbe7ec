#include <cstdio>
#include <cstdlib>
#include <new>

#include "detect/arbre.h"

namespace hough {

void crash_memoire(std::FILE* flux) {
    std::fputs("crash memoire\n", flux);
    std::fflush(flux);
    std::exit(1);
}

cell_id arbre::cree(float valeur, std::FILE* flux) {
    if (prochaine_ == 0) prochaine_ = 1;  // index 0 stays "no cell"
    // 32-bit ids run out like memory does.
    if (prochaine_ > 0xFFFFFFFFu) crash_memoire(flux);
    const std::size_t b = prochaine_ >> bits_bloc;
    if (b == blocs_.size()) {
        try {
            blocs_.push_back(std::make_unique<cell[]>(taille_bloc));
        } catch (const std::bad_alloc&) {
            crash_memoire(flux);
        }
    }
    const cell_id id = static_cast<cell_id>(prochaine_++);
    (*this)[id] = cell{valeur, aucune, aucune};
    return id;
}

void arbre::libere() {
    blocs_.clear();
    blocs_.shrink_to_fit();
    index_ = index_listes{};
    prochaine_ = 0;
}

}  // namespace hough
