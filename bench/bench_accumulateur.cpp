// The accumulator's cost: adding clustered votes, the walks over the finished
// tree, and the memory a large tree takes.
//
// The votes come from a fixed-seed generator: a few dozen ellipses, each
// voted for with a little noise on every parameter, among uniform noise
// votes, as the random trials of a detection give them.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "detect/accumulateur.h"

namespace {

using vote = std::array<float, 6>;  // entries 1..5 as the detector votes

constexpr int cote = 512;       // the frame's rows and columns
constexpr int nb_ellipses = 40;
constexpr double part_bruit = 0.3;

std::vector<vote> votes_groupes(std::size_t n, unsigned graine = 12345) {
    std::mt19937 gen(graine);
    std::uniform_real_distribution<float> pos(0.0f, cote), axe(5.0f, 120.0f), ang(-90.0f, 90.0f);
    std::uniform_real_distribution<double> tirage(0.0, 1.0);
    std::normal_distribution<float> bruit_px(0.0f, 1.5f), bruit_deg(0.0f, 3.0f);
    std::uniform_int_distribution<int> quelle(0, nb_ellipses - 1);

    std::vector<vote> ell(nb_ellipses);
    for (vote& e : ell) e = {0.0f, pos(gen), pos(gen), axe(gen), axe(gen), ang(gen)};

    std::vector<vote> v(n);
    for (vote& x : v) {
        if (tirage(gen) < part_bruit) {
            x = {0.0f, pos(gen), pos(gen), axe(gen), axe(gen), ang(gen)};
        } else {
            const vote& e = ell[static_cast<std::size_t>(quelle(gen))];
            x = {0.0f, e[1] + bruit_px(gen), e[2] + bruit_px(gen), e[3] + bruit_px(gen),
                 e[4] + bruit_px(gen), e[5] + bruit_deg(gen)};
        }
    }
    return v;
}

// Uniform votes over the whole space: nearly every one opens a bin of its own.
struct votes_uniformes {
    std::mt19937 gen{777};
    std::uniform_real_distribution<float> pos{0.0f, cote}, axe{5.0f, 250.0f}, ang{-90.0f, 90.0f};
    vote operator()() { return {0.0f, pos(gen), pos(gen), axe(gen), axe(gen), ang(gen)}; }
};

void remplit(hough::etat_detection& e, const std::vector<vote>& votes) {
    e.nlig = e.ncol = cote;
    e.addacc = e.accumulateur.nouvelle(1.0f);
    for (const vote& v : votes) hough::ajoute(e, e.addacc, v.data(), 1);
}

// Resident and peak resident memory of the process, in bytes.
struct memoire {
    long rss = 0, pic = 0;
};

memoire lit_memoire() {
    memoire m;
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return m;
    char ligne[256];
    while (std::fgets(ligne, sizeof ligne, f)) {
        long kb = 0;
        if (std::sscanf(ligne, "VmRSS: %ld kB", &kb) == 1) m.rss = kb * 1024;
        if (std::sscanf(ligne, "VmHWM: %ld kB", &kb) == 1) m.pic = kb * 1024;
    }
    std::fclose(f);
    return m;
}

void BM_ajoute(benchmark::State& state) {
    const auto votes = votes_groupes(static_cast<std::size_t>(state.range(0)));
    std::size_t cellules = 0, listes_indexees = 0, jalons = 0;
    for (auto _ : state) {
        hough::etat_detection e;
        remplit(e, votes);
        cellules = e.accumulateur.taille();
        benchmark::DoNotOptimize(e.addacc);
        // What the side indexes of the long lists hold, next to the cells.
        listes_indexees = e.accumulateur.index().size();
        jalons = 0;
        for (const auto& l : e.accumulateur.index()) jalons += l.second.size();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.counters["cells"] = static_cast<double>(cellules);
    state.counters["indexed_lists"] = static_cast<double>(listes_indexees);
    state.counters["indexed_cells"] = static_cast<double>(jalons);
}
BENCHMARK(BM_ajoute)->Arg(1 << 20)->Arg(3 << 20)->Unit(benchmark::kMillisecond);

// One tree of three million clustered votes for all the walks.
hough::etat_detection& arbre_fini() {
    static hough::etat_detection e = [] {
        hough::etat_detection x;
        remplit(x, votes_groupes(3u << 20));
        x.imael = hough::alloue_image(cote, cote);
        return x;
    }();
    return e;
}

void BM_cmptcell(benchmark::State& state) {
    hough::etat_detection& e = arbre_fini();
    for (auto _ : state) {
        e.nbcells = 0;
        hough::cmptcell(e, e.addacc);
        benchmark::DoNotOptimize(e.nbcells);
    }
    state.counters["cells"] = e.nbcells;
}
BENCHMARK(BM_cmptcell)->Unit(benchmark::kMillisecond);

void BM_cherche_max2(benchmark::State& state) {
    hough::etat_detection& e = arbre_fini();
    for (auto _ : state) {
        e.max = -1;
        hough::cherche_max2(e, e.addacc, 1);
        benchmark::DoNotOptimize(e.max);
    }
    state.counters["max"] = e.max;
}
BENCHMARK(BM_cherche_max2)->Unit(benchmark::kMillisecond);

void BM_updatmaxcourant(benchmark::State& state) {
    hough::etat_detection& e = arbre_fini();
    e.max = -1;
    hough::cherche_max2(e, e.addacc, 1);
    for (auto _ : state) {
        e.oldmax = e.max;
        e.maxcourant = 0;
        hough::updatmaxcourant(e, e.addacc, 1);
        benchmark::DoNotOptimize(e.maxcourant);
    }
}
BENCHMARK(BM_updatmaxcourant)->Unit(benchmark::kMillisecond);

// One extraction pass at a count that many noise bins share (count 1), so
// that the distance test runs against a growing table.
void BM_cherche_ellipse(benchmark::State& state) {
    hough::etat_detection& e = arbre_fini();
    float path[7] = {};
    for (auto _ : state) {
        e.tabel.assign(5, 0);
        e.trouvees.clear();
        e.nbell = 0;
        e.maxcourant = static_cast<int>(state.range(0));
        hough::cherche_ellipse(e, e.addacc, 1, path);
        benchmark::DoNotOptimize(e.nbell);
    }
    state.counters["records"] = e.nbell;
}
BENCHMARK(BM_cherche_ellipse)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_dessine_ellipse(benchmark::State& state) {
    hough::image_nb ima = hough::alloue_image(cote, cote);
    const float p[6] = {0.0f, 256.0f, 256.0f, static_cast<float>(state.range(0)), 40.0f, 30.0f};
    for (auto _ : state) {
        hough::dessine_ellipse(ima, p, cote, cote);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_dessine_ellipse)->Arg(50)->Arg(200);

// A tree of about ten million cells from uniform votes: the memory it takes
// per cell (resident growth over the cell count) and the peak resident size
// of the process with it.
void BM_arbre_10M(benchmark::State& state) {
    constexpr std::size_t cible = 10000000;
    for (auto _ : state) {
        votes_uniformes tire;
        const memoire avant = lit_memoire();
        hough::etat_detection e;
        e.addacc = e.accumulateur.nouvelle(1.0f);
        while (e.accumulateur.taille() < cible) {
            const vote v = tire();
            hough::ajoute(e, e.addacc, v.data(), 1);
        }
        const memoire apres = lit_memoire();
        const double n = static_cast<double>(e.accumulateur.taille());
        state.counters["cells"] = n;
        state.counters["bytes_per_cell"] = static_cast<double>(apres.rss - avant.rss) / n;
        state.counters["peak_rss_MB"] = static_cast<double>(apres.pic) / (1024.0 * 1024.0);
        state.counters["sizeof_cell"] = sizeof(hough::cell);
        e.accumulateur.libere();
    }
}
BENCHMARK(BM_arbre_10M)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
