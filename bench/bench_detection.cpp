// The whole detection and its three heavy stages (edge detection, sampling
// and voting, extraction) on synthetic images of several filled ellipses,
// with and without noise. The images are drawn by the tests' scene painter,
// so the benchmark needs no files; the counters give the trials made and
// the cells of the tree.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "detect/contours_bandes.h"
#include "detect/extraction.h"
#include "detect/detecteur.h"
#include "detect/tirage.h"
#include "detect/verif/verification.h"
#include "image/hote_memoire.h"
#include "image/sobel.h"
#include "common/scenes.h"

namespace {

using hough_test::scene;

const scene scenes[] = {
    {512, 512, 0, {{130, 140, 80, 50, 15}, {370, 130, 70, 45, -40}, {140, 370, 90, 40, 70}, {380, 380, 60, 55, 0}}},
    {512, 512, 8, {{130, 140, 80, 50, 15}, {370, 130, 70, 45, -40}, {140, 370, 90, 40, 70}, {380, 380, 60, 55, 0}}},
    {1024, 768, 0, {{200, 200, 120, 70, 10}, {520, 180, 100, 60, -35}, {830, 220, 110, 80, 60},
                    {250, 560, 130, 60, 100}, {600, 540, 90, 90, 0}, {870, 580, 100, 50, -70}}},
    {1024, 768, 8, {{200, 200, 120, 70, 10}, {520, 180, 100, 60, -35}, {830, 220, 110, 80, 60},
                     {250, 560, 130, 60, 100}, {600, 540, 90, 90, 0}, {870, 580, 100, 50, -70}}},
    // The large scenes of the scaling table (those of data/make_samples.py's
    // bench_2048 and bench_4096, all at one grey level).
    {2048, 2048, 0, {{500, 500, 300, 180, 10}, {1500, 520, 320, 200, -30}, {520, 1500, 350, 150, 70},
                     {1500, 1500, 280, 260, 0}}},
    {4096, 4096, 0, {{1000, 1000, 600, 360, 10}, {3000, 1040, 640, 400, -30}, {1040, 3000, 700, 300, 70},
                     {3000, 3000, 560, 520, 0}, {2048, 2048, 300, 200, 45}}},
};

std::vector<std::uint8_t> draw(const scene& s) { return hough_test::draw_scene(s); }

std::FILE* null_console() {
    static std::FILE* f = std::fopen("/dev/null", "w");
    return f;
}

void label(benchmark::State& state, const scene& s) {
    state.SetLabel(std::to_string(s.width) + "x" + std::to_string(s.height) + (s.sigma > 0 ? " noisy" : " clean"));
}

// The whole detection; the second argument is the trial loop's threads.
void BM_render(benchmark::State& state) {
    const scene& s = scenes[state.range(0)];
    const auto px = draw(s);
    hough::options_detection opt;
    opt.threads = static_cast<int>(state.range(1));
    hough::bilan b;
    for (auto _ : state) {
        hough::hote_memoire h(s.width, s.height, px);
        b = hough::render(h, {}, null_console(), opt);
        benchmark::DoNotOptimize(b.nbcells);
    }
    label(state, s);
    state.counters["trials"] = b.nbtirages;
    state.counters["edges"] = b.nbcont;
    state.counters["cells"] = b.nbcells;
    state.counters["ellipses"] = static_cast<double>(b.ellipses.size());
}
BENCHMARK(BM_render)->ArgsProduct({{0, 1, 2, 3}, {1, 2, 4}})->Unit(benchmark::kMillisecond)->UseRealTime();

// The working images of the edge stage, as the driver allocates them.
struct edges {
    hough::image_nb orig, cont;
    hough::image_float norme, dir;
    explicit edges(const scene& s)
        : orig(hough::alloue_image(s.height, s.width)), cont(hough::alloue_image(s.height, s.width)),
          norme(hough::alloue_image_float(s.height, s.width)), dir(hough::alloue_image_float(s.height, s.width)) {
        const auto px = draw(s);
        for (int r = 0; r < s.height; ++r)
            for (int c = 0; c < s.width; ++c) orig[r][c] = px[static_cast<std::size_t>(r) * s.width + c];
    }
    void run(int nlig, int ncol) { hough::sobel(100, orig, cont, norme, dir, nlig, ncol); }
};

void BM_sobel(benchmark::State& state) {
    const scene& s = scenes[state.range(0)];
    edges w(s);
    for (auto _ : state) w.run(s.height, s.width);
    label(state, s);
}
BENCHMARK(BM_sobel)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// The edge stage as the driver runs it: the edge map and the edge pixels'
// directions only.
void BM_sobel_contours(benchmark::State& state) {
    const scene& s = scenes[state.range(0)];
    edges w(s);
    std::vector<float> directions;
    for (auto _ : state) {
        directions.clear();
        hough::sobel_contours(100, w.orig, w.cont, directions, s.height, s.width);
    }
    label(state, s);
}
BENCHMARK(BM_sobel_contours)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// The edge stage by bands of rows on the detection's threads, as the driver
// runs it (the pool started and joined each time); the second argument is
// the threads.
void BM_contours_en_bandes(benchmark::State& state) {
    const scene& s = scenes[state.range(0)];
    edges w(s);
    const int threads = static_cast<int>(state.range(1));
    for (auto _ : state) {
        const hough::contours pts = hough::contours_en_bandes(
            100, w.orig, w.cont, s.height, s.width, hough::bandes_contours(s.height, s.width, threads), threads);
        benchmark::DoNotOptimize(pts.xcont.data());
    }
    label(state, s);
}
BENCHMARK(BM_contours_en_bandes)
    ->ArgsProduct({{3, 5}, {1, 2, 4, 12}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// What the trial loop starts from: the edge list with its tangent angles.
struct sampling_input {
    edges w;
    hough::contours pts;
    explicit sampling_input(const scene& s) : w(s) {
        w.run(s.height, s.width);
        pts = hough::liste_contours(w.cont, w.dir, s.height, s.width);
    }
    int vote(hough::etat_detection& e, const scene& s, int threads = 1) const {
        e.nlig = s.height;
        e.ncol = s.width;
        e.threads = threads;
        return hough::tirages(e, pts);
    }
};

// Sampling and voting; the second argument is the trial loop's threads.
void BM_sampling(benchmark::State& state) {
    const scene& s = scenes[state.range(0)];
    const sampling_input in(s);
    int trials = 0;
    for (auto _ : state) {
        hough::etat_detection e;
        trials = in.vote(e, s, static_cast<int>(state.range(1)));
    }
    label(state, s);
    state.counters["trials"] = trials;
}
BENCHMARK(BM_sampling)->ArgsProduct({{0, 1, 2, 3}, {1, 2, 4}})->Unit(benchmark::kMillisecond)->UseRealTime();
// The scaling table's scenes and thread counts (docs/performance.md).
BENCHMARK(BM_sampling)
    ->Name("BM_sampling_scaling")
    ->ArgsProduct({{3, 4, 5}, {1, 2, 4, 8, 12}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The tree voted on a scene's edges, at the usual noise threshold.
hough::etat_detection voted(const sampling_input& in, const scene& s) {
    hough::etat_detection e;
    e.seuilbruit = 5;
    in.vote(e, s);
    return e;
}

void BM_extraction(benchmark::State& state) {
    const scene& s = scenes[state.range(0)];
    const sampling_input in(s);
    hough::etat_detection e = voted(in, s);
    hough::hote_memoire h(1, 1, {0});
    for (auto _ : state) {
        e.imael = hough::alloue_image(s.height, s.width);
        hough::extraction(e, h, null_console());
    }
    label(state, s);
    state.counters["cells"] = e.nbcells;
}
BENCHMARK(BM_extraction)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// The verified mode's checks of the first round's candidates (support,
// refits, duplicates, the retracing), without the trials of later rounds:
// to be read against BM_render, the whole standard detection.
void BM_verification(benchmark::State& state) {
    const scene& s = scenes[state.range(0)];
    const sampling_input in(s);
    hough::etat_detection e = voted(in, s);
    hough::hote_memoire h(1, 1, {0});
    e.imael = hough::alloue_image(s.height, s.width);
    hough::extraction(e, h, null_console());
    const hough::carte_contours m = hough::carte_fine(in.w.orig, s.height, s.width, 100);
    std::vector<hough::ellipse_trouvee> acceptees;
    for (auto _ : state)
        acceptees = hough::verification(e, {m, in.pts, hough::options_detection{}.min_coverage}, null_console(), 1)
                        .ellipses;
    label(state, s);
    state.counters["accepted"] = static_cast<double>(acceptees.size());
}
BENCHMARK(BM_verification)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace
