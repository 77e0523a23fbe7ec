// The trials' geometry alone (the five stages of calcule_morceau, without
// the tree), on each path the processor has: the detector's own first
// 3 100 000 draws on a scene's edge pixels, worked out in chunks of 2048 as
// the batches do. BM_geometrie/<image>/<path>: path 0 is the scalar code,
// 1 AVX2, 2 AVX-512 (skipped where the processor lacks it). The scene is the
// noisy 1024 x 768 scene of bench_detection; HOUGH_BENCH_IMAGES=a.pgm:b.pgm
// adds files (binary PGM, maxval 255).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_images.h"
#include "common/edge_pixels.h"
#include "detect/boucle.h"
#include "detect/contours.h"
#include "detect/essai.h"
#include "image/hote_memoire.h"
#include "image/sobel.h"

namespace {

using hough_bench::image;

struct essais {
    std::string name;
    int nlig = 0, ncol = 0;
    std::vector<hough::point_tire> pts;
    std::vector<int> tirages;
};

essais essais_de(const image& im) {
    const hough::contours c = hough_test::edge_pixels(im.width, im.height, im.pixels);
    essais x{im.name, im.height, im.width, {}, {}};
    for (int k = 0; k < c.nbcont(); ++k) x.pts.push_back(hough::point(c.xcont[k], c.ycont[k], c.tancont[k]));
    if (x.pts.empty()) return x;
    constexpr int nb = 3100000;
    hough::etat_detection e;
    x.tirages.resize(3 * static_cast<std::size_t>(nb));
    for (int t = 0; t < nb; ++t) hough::tire(e, c.nbcont(), &x.tirages[3 * static_cast<std::size_t>(t)]);
    return x;
}

std::vector<essais>& tous() {
    static std::vector<essais> v = [] {
        const std::vector<image> ims = hough_bench::bench_images();
        std::vector<essais> r;
        for (const image& im : ims) r.push_back(essais_de(im));
        return r;
    }();
    return v;
}

void BM_geometrie(benchmark::State& state) {
    const essais& x = tous()[static_cast<std::size_t>(state.range(0))];
    const auto g = static_cast<hough::geometrie>(state.range(1));
    if (g > hough::geometrie_possible()) {
        state.SkipWithError("this processor lacks the path");
        return;
    }
    if (x.pts.empty()) {
        state.SkipWithError("no edge pixel");
        return;
    }
    const hough::geometrie avant = hough::geometrie_choisie();
    hough::choisit_geometrie(g);
    constexpr std::size_t morceau = 2048;
    const std::size_t nb = x.tirages.size() / 3;
    hough::morceau_calcule m;
    m.notes.reserve(morceau);
    std::size_t votes = 0;
    for (auto _ : state) {
        votes = 0;
        for (std::size_t d = 0; d < nb; d += morceau) {
            hough::calcule_morceau(x.pts.data(), x.tirages.data(), x.nlig, x.ncol, d, std::min(nb, d + morceau), m);
            votes += m.notes.size();
        }
        benchmark::DoNotOptimize(votes);
    }
    hough::choisit_geometrie(avant);
    state.SetLabel(x.name + ", " + hough::nom(g));
    state.counters["trials"] = static_cast<double>(nb);
    state.counters["kept"] = static_cast<double>(votes);
}

void cas(benchmark::internal::Benchmark* b) {
    for (std::size_t i = 0; i < tous().size(); ++i)
        for (int g = 0; g <= 2; ++g) b->Args({static_cast<long>(i), g});
}
BENCHMARK(BM_geometrie)->Apply(cas)->Unit(benchmark::kMillisecond);

}  // namespace
