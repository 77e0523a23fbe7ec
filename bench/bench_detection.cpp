// The whole detection and its three heavy stages (edge detection, sampling
// and voting, extraction) on synthetic images of several filled ellipses,
// with and without noise. The images are drawn here so the benchmark needs
// no files; the counters give the trials made and the cells of the tree.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "detect/extraction.h"
#include "detect/render.h"
#include "detect/tirage.h"
#include "image/hote_memoire.h"
#include "image/sobel.h"

namespace {

struct ellipse {
    double xc, yc, a, b, angle;  // column, row, semi-axes, degrees (y up)
};

struct scene {
    int width, height;
    double sigma;
    std::vector<ellipse> ellipses;
};

const scene scenes[] = {
    {512, 512, 0, {{130, 140, 80, 50, 15}, {370, 130, 70, 45, -40}, {140, 370, 90, 40, 70}, {380, 380, 60, 55, 0}}},
    {512, 512, 8, {{130, 140, 80, 50, 15}, {370, 130, 70, 45, -40}, {140, 370, 90, 40, 70}, {380, 380, 60, 55, 0}}},
    {1024, 768, 0, {{200, 200, 120, 70, 10}, {520, 180, 100, 60, -35}, {830, 220, 110, 80, 60},
                    {250, 560, 130, 60, 100}, {600, 540, 90, 90, 0}, {870, 580, 100, 50, -70}}},
    {1024, 768, 8, {{200, 200, 120, 70, 10}, {520, 180, 100, 60, -35}, {830, 220, 110, 80, 60},
                     {250, 560, 130, 60, 100}, {600, 540, 90, 90, 0}, {870, 580, 100, 50, -70}}},
};

std::vector<std::uint8_t> draw(const scene& s) {
    std::mt19937 gen(7);
    std::normal_distribution<double> noise(0.0, s.sigma > 0 ? s.sigma : 1.0);
    std::vector<std::uint8_t> px(static_cast<std::size_t>(s.width) * s.height);
    for (int r = 0; r < s.height; ++r)
        for (int c = 0; c < s.width; ++c) {
            double v = 40;
            for (const ellipse& e : s.ellipses) {
                const double t = e.angle * M_PI / 180.0, dx = c - e.xc, dy = e.yc - r;
                const double u = dx * std::cos(t) + dy * std::sin(t), w = -dx * std::sin(t) + dy * std::cos(t);
                if ((u / e.a) * (u / e.a) + (w / e.b) * (w / e.b) <= 1.0) v = 200;
            }
            if (s.sigma > 0) v += noise(gen);
            px[static_cast<std::size_t>(r) * s.width + c] = static_cast<std::uint8_t>(std::lround(std::fmin(255, std::fmax(0, v))));
        }
    return px;
}

std::FILE* null_console() {
    static std::FILE* f = std::fopen("/dev/null", "w");
    return f;
}

void label(benchmark::State& state, const scene& s) {
    state.SetLabel(std::to_string(s.width) + "x" + std::to_string(s.height) + (s.sigma > 0 ? " noisy" : " clean"));
}

void BM_render(benchmark::State& state) {
    const scene& s = scenes[state.range(0)];
    const auto px = draw(s);
    hough::bilan b;
    for (auto _ : state) {
        hough::hote_memoire h(s.width, s.height, px);
        b = hough::render(h, {}, null_console());
        benchmark::DoNotOptimize(b.nbcells);
    }
    label(state, s);
    state.counters["trials"] = b.nbtirages;
    state.counters["edges"] = b.nbcont;
    state.counters["cells"] = b.nbcells;
    state.counters["ellipses"] = static_cast<double>(b.ellipses.size());
}
BENCHMARK(BM_render)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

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

// What the trial loop starts from: the tangent angles and the edge list.
struct sampling_input {
    edges w;
    hough::contours pts;
    explicit sampling_input(const scene& s) : w(s) {
        w.run(s.height, s.width);
        hough::angles_tangentes(w.dir, s.height, s.width);
        pts = hough::liste_contours(w.cont, s.height, s.width);
    }
    int vote(hough::etat_detection& e, const scene& s) const {
        e.nlig = s.height;
        e.ncol = s.width;
        return hough::tirages(e, pts, w.dir);
    }
};

void BM_sampling(benchmark::State& state) {
    const scene& s = scenes[state.range(0)];
    const sampling_input in(s);
    int trials = 0;
    for (auto _ : state) {
        hough::etat_detection e;
        trials = in.vote(e, s);
    }
    label(state, s);
    state.counters["trials"] = trials;
}
BENCHMARK(BM_sampling)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

void BM_extraction(benchmark::State& state) {
    const scene& s = scenes[state.range(0)];
    const sampling_input in(s);
    hough::etat_detection e;
    e.seuilbruit = 5;
    in.vote(e, s);
    hough::hote_memoire h(1, 1, {0});
    for (auto _ : state) {
        e.imael = hough::alloue_image(s.height, s.width);
        hough::extraction(e, h, null_console());
    }
    label(state, s);
    state.counters["cells"] = e.nbcells;
}
BENCHMARK(BM_extraction)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace
