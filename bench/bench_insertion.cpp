// The tree's insertion alone, over the very votes of a detection, against
// its floor.
//
// A detection's serial trial loop is run once and its votes are recorded in
// the order it adds them (etat_detection::releve_votes). Then:
// - BM_insertion adds them to a fresh tree the way the serial loop does
//   (each vote with the coming ones looked ahead at), and checks that the
//   tree is the detection's own, cell for cell;
// - BM_insertion_simple adds them with the plain ajoute, without looking
//   ahead;
// - BM_plancher is the floor: each vote touches only the cells of its own
//   path in the finished tree (its five cells and its leaf), one after
//   another, each load waiting for the one before, and counts itself in its
//   leaf. No search, no list, no look-ahead: what a vote costs when the
//   tree hands it its cells;
// - BM_plancher_neuf is that floor in a fresh tree, making each vote's new
//   cells as the detection made them (a vote whose path in the finished
//   tree goes through a cell made after it makes the cells up to it).
//
// The scene is the noisy 1024 x 768 scene of bench_detection; further
// images (binary PGM) may be named in HOUGH_BENCH_IMAGES, separated by ':'.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_images.h"
#include "common/arbre_reference.h"
#include "common/edge_pixels.h"
#include "detect/accumulateur.h"
#include "detect/constantes.h"
#include "detect/tirage.h"
#include "image/hote_memoire.h"
#include "image/raw_io.h"
#include "image/sobel.h"

namespace {

using hough_test::walk;

using hough_bench::image;

// A detection's votes, and the tree they made.
struct enregistrement {
    std::string name;
    float racine = 0;
    std::vector<float> votes;  // 5 a vote, from index 0
    std::vector<std::uint64_t> arbre;
    hough::etat_detection e;   // the detection's own tree, for the floor
    std::vector<hough::cell_id> chemins;  // per vote, its 6 cells (aucune past a loss)
    std::size_t nb() const { return votes.size() / 5; }
};

// The cells of vote v's path in the finished tree, found by the plain
// comparisons of the scan.
void chemin_de(const hough::arbre& A, hough::cell_id tete, const float* v, hough::cell_id* out) {
    for (int L = 1; L <= 5; ++L) out[L - 1] = hough::aucune;
    out[5] = hough::aucune;
    hough::cell_id c = tete;
    for (int L = 1; L <= 5; ++L) {
        const double x = v[L], t = hough::tolerances[L];
        while (c != hough::aucune && x > static_cast<double>(A[c].valeur) + t) c = A[c].suivant;
        if (c == hough::aucune || !(static_cast<double>(A[c].valeur) - t < x && x < static_cast<double>(A[c].valeur) + t))
            return;
        out[L - 1] = c;
        c = A[c].fils;
    }
    out[5] = c;
}

std::vector<std::unique_ptr<enregistrement>>& enregistrements() {
    static std::vector<std::unique_ptr<enregistrement>> r = [] {
        std::vector<std::unique_ptr<enregistrement>> v;
        for (const image& im : hough_bench::bench_images()) {
            auto x = std::make_unique<enregistrement>();
            x->name = im.name;
            const hough::contours pts = hough_test::edge_pixels(im.width, im.height, im.pixels);
            hough::etat_detection& e = x->e;
            e.nlig = im.height;
            e.ncol = im.width;
            e.seuilbruit = 5;
            e.threads = 1;
            std::vector<float> rel;
            e.releve_votes = &rel;
            hough::tirages(e, pts, 5);
            e.releve_votes = nullptr;
            if (rel.empty()) continue;
            x->racine = rel[0];
            x->votes.assign(rel.begin() + 1, rel.end());
            x->arbre = walk(e);
            x->chemins.resize(6 * x->nb());
            for (std::size_t k = 0; k < x->nb(); ++k)
                chemin_de(e.accumulateur, e.addacc, &x->votes[5 * k] - 1, &x->chemins[6 * k]);
            v.push_back(std::move(x));
        }
        return v;
    }();
    return r;
}

// A fresh tree with the detection's root, as the trial loop starts it.
void commence(hough::etat_detection& f, const enregistrement& x) {
    f.nlig = x.e.nlig;
    f.ncol = x.e.ncol;
    f.seuilbruit = 5;
    f.accumulateur.suit(5);
    f.addacc = f.accumulateur.nouvelle_racine(x.racine);
    f.max_atteint = -1;
}

// The votes a run of the serial loop adds together: about one chunk's.
constexpr std::size_t par_course = 128;

void vote_vu(hough::etat_detection& f, const enregistrement& x) {
    const std::size_t n = x.nb();
    for (std::size_t d = 0; d < n; d += par_course) {
        const std::size_t fin = std::min(n, d + par_course);
        hough::anticipation vue(f.accumulateur, f.accumulateur.principal());
        for (std::size_t k = d; k < fin; ++k) {
            const hough::regard& r = vue.avant(k - d, fin - d, [&](std::size_t u) {
                vue.depuis_racine(f.addacc, &x.votes[5 * (d + u)] - 1);
                return true;
            });
            hough::ajoute_vu(f, &x.votes[5 * k] - 1, r);
        }
    }
}

void resultat(benchmark::State& state, const enregistrement& x, const hough::etat_detection& f) {
    if (walk(f) != x.arbre) state.SkipWithError("not the detection's tree");
    state.SetLabel(x.name);
    state.counters["votes"] = static_cast<double>(x.nb());
    state.counters["cells"] = static_cast<double>(f.accumulateur.taille());
    state.counters["ns_per_vote"] =
        benchmark::Counter(static_cast<double>(x.nb()) * 1e-9, benchmark::Counter::kIsIterationInvariantRate |
                                                                   benchmark::Counter::kInvert);
}

void BM_insertion(benchmark::State& state) {
    const enregistrement& x = *enregistrements().at(static_cast<std::size_t>(state.range(0)));
    std::unique_ptr<hough::etat_detection> f;
    for (auto _ : state) {
        state.PauseTiming();
        f = std::make_unique<hough::etat_detection>();
        commence(*f, x);
        state.ResumeTiming();
        vote_vu(*f, x);
        state.PauseTiming();
        f->accumulateur.libere();
        state.ResumeTiming();
    }
    f = std::make_unique<hough::etat_detection>();
    commence(*f, x);
    vote_vu(*f, x);
    resultat(state, x, *f);
}

void BM_insertion_simple(benchmark::State& state) {
    const enregistrement& x = *enregistrements().at(static_cast<std::size_t>(state.range(0)));
    std::unique_ptr<hough::etat_detection> f;
    const auto vote = [&x](hough::etat_detection& g) {
        for (std::size_t k = 0; k < x.nb(); ++k) hough::ajoute(g, g.addacc, &x.votes[5 * k] - 1, 1);
    };
    for (auto _ : state) {
        state.PauseTiming();
        f = std::make_unique<hough::etat_detection>();
        commence(*f, x);
        state.ResumeTiming();
        vote(*f);
        state.PauseTiming();
        f->accumulateur.libere();
        state.ResumeTiming();
    }
    f = std::make_unique<hough::etat_detection>();
    commence(*f, x);
    vote(*f);
    resultat(state, x, *f);
}

void BM_plancher(benchmark::State& state) {
    enregistrement& x = *enregistrements().at(static_cast<std::size_t>(state.range(0)));
    hough::arbre& A = x.e.accumulateur;
    // A zero the compiler cannot see through: each cell's id is made to
    // depend on the cell loaded before it.
    hough::cell_id zero = 0;
    asm volatile("" : "+r"(zero));
    for (auto _ : state) {
        for (std::size_t k = 0; k < x.nb(); ++k) {
            const hough::cell_id* p = &x.chemins[6 * k];
            hough::cell_id lien = 0;
            for (int L = 0; L < 6 && p[L] != hough::aucune; ++L) {
                hough::cell& c = A[p[L] + (lien & zero)];
                if (L == 5) c.valeur = c.valeur + 1.0f;
                lien = c.fils;
            }
        }
        benchmark::ClobberMemory();
    }
    state.SetLabel(x.name);
    state.counters["votes"] = static_cast<double>(x.nb());
    state.counters["ns_per_vote"] =
        benchmark::Counter(static_cast<double>(x.nb()) * 1e-9, benchmark::Counter::kIsIterationInvariantRate |
                                                                   benchmark::Counter::kInvert);
}

// The floor with the cells made: the same walk, in a fresh tree whose
// cells are made in the detection's order (a vote's new cells, from where
// its path leaves the tree, each linked below the one before), so that the
// pool's fresh pages and the writes of the new cells are counted too.
void BM_plancher_neuf(benchmark::State& state) {
    const enregistrement& x = *enregistrements().at(static_cast<std::size_t>(state.range(0)));
    const hough::arbre& fini = x.e.accumulateur;
    hough::cell_id zero = 0;
    asm volatile("" : "+r"(zero));
    std::size_t cellules = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto f = std::make_unique<hough::etat_detection>();
        hough::arbre& A = f->accumulateur;
        hough::atelier& w = A.principal();
        A.nouvelle_racine(x.racine);
        state.ResumeTiming();
        for (std::size_t k = 0; k < x.nb(); ++k) {
            const hough::cell_id* p = &x.chemins[6 * k];
            hough::cell_id lien = 0, avant = hough::aucune;
            for (int L = 0; L < 6 && p[L] != hough::aucune; ++L) {
                const hough::cell_id id = p[L] + (lien & zero);
                // The next cell made: the next of the block, or the first
                // of the next block.
                const auto suivante = [&w] { return w.prochaine == w.fin ? w.fin : w.prochaine; };
                if (id >= suivante()) {
                    // Past the next one when the vote's path in the
                    // finished tree goes through a cell made by a later
                    // vote (a lower cell within the tolerance takes it
                    // there): the cells up to it are made first.
                    while (suivante() <= id) A.nouvelle(w, fini[static_cast<hough::cell_id>(suivante())].valeur);
                    if (avant != hough::aucune) A[avant].fils = id;
                    lien = 0;
                } else {
                    hough::cell& c = A[id];
                    if (L == 5) c.valeur = c.valeur + 1.0f;
                    lien = c.fils;
                }
                avant = id;
            }
        }
        benchmark::ClobberMemory();
        state.PauseTiming();
        cellules = A.taille();
        f.reset();
        state.ResumeTiming();
    }
    state.SetLabel(x.name);
    state.counters["cells"] = static_cast<double>(cellules);
    state.counters["ns_per_vote"] =
        benchmark::Counter(static_cast<double>(x.nb()) * 1e-9, benchmark::Counter::kIsIterationInvariantRate |
                                                                   benchmark::Counter::kInvert);
}

void cas(benchmark::internal::Benchmark* b) {
    for (std::size_t i = 0; i < enregistrements().size(); ++i) b->Arg(static_cast<int>(i));
}

BENCHMARK(BM_insertion)->Apply(cas)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_insertion_simple)->Apply(cas)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_plancher)->Apply(cas)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_plancher_neuf)->Apply(cas)->Unit(benchmark::kMillisecond);

}  // namespace
