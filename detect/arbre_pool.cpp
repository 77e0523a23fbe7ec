#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>
#include <new>

#include "detect/arbre.h"

namespace hough {

namespace {

// The size of a large page, and the alignment that lets a block use them.
constexpr std::size_t grande_page = std::size_t{2} << 20;

// A block of uninitialised cells on large-page boundaries, which the system
// may back with large pages (a hint: where it does not, the block works the
// same on small ones). The first two large pages of a thread's first block
// (4 MB, some 350 000 cells) are left to small pages: a small tree, or one
// of many threads that each make a share of the cells, touches only part of
// them, and a large page would be all in memory at its first cell. With ten
// owners of subtrees a single small-paged page left each of them up to 2 MB
// idle. Throws std::bad_alloc.
bloc_cellules nouveau_bloc(bool premier) {
    const std::size_t octets = (arbre::taille_bloc * sizeof(cell) + grande_page - 1) / grande_page * grande_page;
    void* p = std::aligned_alloc(grande_page, octets);
    if (p == nullptr) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    const std::size_t passe = premier ? 2 * grande_page : 0;
    madvise(static_cast<char*>(p) + passe, octets - passe, MADV_HUGEPAGE);
#else
    static_cast<void>(premier);
#endif
    return bloc_cellules(static_cast<cell*>(p));
}

}  // namespace

void libere_bloc::operator()(cell* c) const noexcept { std::free(c); }

void crash_memoire(std::FILE* flux) {
    std::fputs("crash memoire\n", flux);
    std::fflush(flux);
    std::exit(1);
}

void arbre::prend_bloc(atelier& w) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!blocs_) blocs_ = std::make_unique<bloc_cellules[]>(max_blocs);
    if (blocs_pris_ == max_blocs) throw std::bad_alloc();
    const std::size_t b = blocs_pris_;
    blocs_[b] = nouveau_bloc(w.fin == 0);
    ++blocs_pris_;
    w.prochaine = b == 0 ? 1 : b << bits_bloc;  // index 0 stays "no cell"
    w.fin = (b + 1) << bits_bloc;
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

namespace {

// An atelier's record, empty, against the floor p (-1: none).
void prepare(suivi_plancher& s, int p) {
    s.plancher = p;
    s.effectifs.assign(p < 0 ? 0 : static_cast<std::size_t>(p) + 1, 0);
    s.chaudes.efface();
    s.au_dessus = 0;
}

bool note_chaude(const suivi_plancher& s, cell_id c) {
    return s.chaudes.test(c);
}

}  // namespace

std::vector<atelier*> arbre::ouvre_ateliers(int n) {
    std::vector<atelier*> r;
    for (int i = 0; i < n; ++i) {
        ateliers_.push_back(std::make_unique<atelier>());
        try {
            prepare(ateliers_.back()->suivi, plancher_suivi_);
        } catch (const std::bad_alloc&) {
            // Left without a record (floor -1): the gathering will walk the
            // whole tree.
        }
        r.push_back(ateliers_.back().get());
    }
    return r;
}

void arbre::libere() {
    blocs_.reset();
    blocs_pris_ = 0;
    principal_ = atelier{};
    ateliers_.clear();
    plancher_suivi_ = -1;
}

void arbre::suit(int plancher) noexcept {
    // Every count is 1 or more: below 1, every leaf is above the floor and
    // there is nothing to leave out of the walk.
    plancher_suivi_ = plancher >= 1 && plancher <= plancher_suivi_max ? plancher : -1;
    try {
        prepare(principal_.suivi, plancher_suivi_);
        for (const auto& w : ateliers_) prepare(w->suivi, plancher_suivi_);
    } catch (const std::bad_alloc&) {
        // Without its record the gathering walks the whole tree: the same
        // bins, only slower. Emptying a record allocates nothing.
        plancher_suivi_ = -1;
        prepare(principal_.suivi, -1);
        for (const auto& w : ateliers_) prepare(w->suivi, -1);
    }
}

bool arbre::suivi(int plancher) const {
    // Every atelier's record against this floor, none stopped on the way.
    if (plancher_suivi_ < 0 || plancher != plancher_suivi_ || principal_.suivi.plancher != plancher) return false;
    for (const auto& w : ateliers_)
        if (w->suivi.plancher != plancher) return false;
    return true;
}

void arbre::cesse_suivi() {
    if (plancher_suivi_ >= 0) suit(-1);
}

bool arbre::chaude(cell_id c) const {
    if (note_chaude(principal_.suivi, c)) return true;
    for (const auto& w : ateliers_)
        if (note_chaude(w->suivi, c)) return true;
    return false;
}

std::size_t arbre::au_dessus() const {
    std::size_t n = principal_.suivi.au_dessus;
    for (const auto& w : ateliers_) n += w->suivi.au_dessus;
    return n;
}

int arbre::sous_plancher() const {
    // Each leaf is counted by one thread alone, but the sums hold whichever
    // thread counted it.
    for (int v = plancher_suivi_; v >= 1; --v) {
        long long n = principal_.suivi.effectifs[static_cast<std::size_t>(v)];
        for (const auto& w : ateliers_) n += w->suivi.effectifs[static_cast<std::size_t>(v)];
        if (n > 0) return v;
    }
    return 0;
}

}  // namespace hough
