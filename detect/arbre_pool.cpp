#include <cstdio>
#include <cstdlib>
#include <new>

#include "detect/arbre.h"

namespace hough {

cell_id arbre::nouvelle(float valeur) {
    if (prochaine_ == 0) prochaine_ = 1;  // index 0 stays "no cell"
    if (prochaine_ > 0xFFFFFFFFu) {
        std::fputs("crash memoire\n", stdout);
        std::exit(1);
    }
    const std::size_t b = prochaine_ >> bits_bloc;
    if (b == blocs_.size()) {
        try {
            blocs_.push_back(std::make_unique<cell[]>(taille_bloc));
        } catch (const std::bad_alloc&) {
            std::fputs("crash memoire\n", stdout);
            std::fflush(stdout);
            std::exit(1);
        }
    }
    const cell_id id = static_cast<cell_id>(prochaine_++);
    (*this)[id] = cell{valeur, aucune, aucune};
    return id;
}

void arbre::vide() {
    blocs_.clear();
    blocs_.shrink_to_fit();
    prochaine_ = 0;
}

}  // namespace hough
