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

void arbre::prend_bloc(atelier& w) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!blocs_) blocs_ = std::make_unique<std::unique_ptr<cell[]>[]>(max_blocs);
    if (blocs_pris_ == max_blocs) throw std::bad_alloc();
    const std::size_t b = blocs_pris_;
    blocs_[b] = std::make_unique<cell[]>(taille_bloc);
    ++blocs_pris_;
    w.prochaine = b == 0 ? 1 : b << bits_bloc;  // index 0 stays "no cell"
    w.fin = (b + 1) << bits_bloc;
}

cell_id arbre::nouvelle(atelier& w, float valeur) {
    if (w.prochaine == w.fin) prend_bloc(w);
    const cell_id id = static_cast<cell_id>(w.prochaine++);
    ++w.faites;
    (*this)[id] = cell{valeur, aucune, aucune};
    return id;
}

cell_id arbre::nouvelle(float valeur) {
    try {
        return nouvelle(principal_, valeur);
    } catch (const std::bad_alloc&) {
        crash_memoire(stdout);
    }
}

cell_id arbre::nouvelle_racine(float valeur) {
    try {
        return nouvelle(principal_, valeur);
    } catch (const std::bad_alloc&) {
        crash_memoire(stderr);
    }
}

std::size_t arbre::taille() const {
    std::size_t n = principal_.faites;
    for (const auto& w : ateliers_) n += w->faites;
    return n;
}

std::vector<atelier*> arbre::ouvre_ateliers(int n) {
    std::vector<atelier*> r;
    for (int i = 0; i < n; ++i) {
        ateliers_.push_back(std::make_unique<atelier>());
        r.push_back(ateliers_.back().get());
    }
    return r;
}

void arbre::libere() {
    blocs_.reset();
    blocs_pris_ = 0;
    principal_ = atelier{};
    ateliers_.clear();
}

}  // namespace hough
