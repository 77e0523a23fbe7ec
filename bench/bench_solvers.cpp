// The two solvers at the sizes of the detector's inner loop: gaussj on a 3 x 3
// conic system with three right-hand sides, jacobi on a 2 x 2 quadratic form,
// and their fixed-size forms gaussj3 and jacobi2, which the trials call.
// All work in place, so every iteration reloads its input; the Reload
// benchmarks measure that copy alone, to be subtracted.

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "numeric/nrutil.h"

namespace {

// A matrix over 1..n by 1..n for the duration of one benchmark.
class square {
public:
    explicit square(int n) : n_(n), m_(nr::matrix(1, n, 1, n)) {}
    ~square() { nr::free_matrix(m_, 1, n_, 1, n_); }
    square(const square&) = delete;
    square& operator=(const square&) = delete;
    float** get() const { return m_; }

private:
    int n_;
    float** m_;
};

// Squared offsets and their products of three edge pixels around a centre,
// as the sampling stage builds them.
constexpr float conic[3][3] = {
    {3969, 16128, 16384}, {729, -4860, 8100}, {144, 3576, 22201}};

// The form of an ellipse with semi-axes of about 90 and 40 pixels, tilted.
constexpr float form[2][2] = {{0x1.b11fep-15f, 0x1.542924p-16f},
                              {0x1.542924p-16f, 0x1.0787fp-14f}};

void load_conic(float** A, float** B) {
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j) {
            A[i][j] = conic[i - 1][j - 1];
            B[i][j] = 1.0f;
        }
}

void load_form(float** A) {
    for (int i = 1; i <= 2; ++i)
        for (int j = 1; j <= 2; ++j) A[i][j] = form[i - 1][j - 1];
}

void BM_gaussj_3x3(benchmark::State& state) {
    square A(3), B(3);
    for (auto _ : state) {
        load_conic(A.get(), B.get());
        benchmark::ClobberMemory();
        nr::gaussj(A.get(), 3, B.get(), 3);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_gaussj_3x3);

void BM_gaussj_3x3_Reload(benchmark::State& state) {
    square A(3), B(3);
    for (auto _ : state) {
        load_conic(A.get(), B.get());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_gaussj_3x3_Reload);

void BM_jacobi_2x2(benchmark::State& state) {
    square A(2), V(2);
    float* d = nr::vector(1, 2);
    int nrot = 0;
    for (auto _ : state) {
        load_form(A.get());
        benchmark::ClobberMemory();
        nr::jacobi(A.get(), 2, d, V.get(), &nrot);
        benchmark::ClobberMemory();
    }
    nr::free_vector(d, 1, 2);
}
BENCHMARK(BM_jacobi_2x2);

void BM_jacobi_2x2_Reload(benchmark::State& state) {
    square A(2);
    for (auto _ : state) {
        load_form(A.get());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_jacobi_2x2_Reload);

// The fixed-size forms on many inputs of the trials' own kind, so that the
// branch predictor cannot learn one matrix: conic systems of three points
// drawn on ellipses (with a pixel or two of noise, about a truncated centre a
// few pixels off), kept when their determinant passes the trials' test, and
// the forms [[A, B], [B, C]] their solutions give.
struct trial_inputs {
    std::vector<std::array<float, 9>> systems;
    std::vector<std::array<float, 3>> forms;
};

const trial_inputs& inputs() {
    static const trial_inputs in = [] {
        trial_inputs r;
        std::mt19937 gen(5);
        std::uniform_real_distribution<double> axis(15.0, 300.0), unit(0.0, 1.0), turn(0.0, 6.283185307179586);
        std::uniform_int_distribution<int> noise(-2, 2), off(-3, 3);
        while (r.systems.size() < 4096) {
            const double a = axis(gen), b = a * (0.2 + 0.8 * unit(gen)), phi = turn(gen);
            const long long cx = off(gen), cy = off(gen);
            std::array<float, 9> m;
            for (int k = 0; k < 3; ++k) {
                const double t = turn(gen);
                const double u = a * std::cos(t), v = b * std::sin(t);
                const long long dx = std::llround(u * std::cos(phi) - v * std::sin(phi)) + noise(gen) - cx;
                const long long dy = std::llround(u * std::sin(phi) + v * std::cos(phi)) + noise(gen) - cy;
                m[3 * k] = static_cast<float>(dx * dx);
                m[3 * k + 1] = static_cast<float>(2 * dx * dy);
                m[3 * k + 2] = static_cast<float>(dy * dy);
            }
            const double det = double(m[0]) * (double(m[4]) * m[8] - double(m[5]) * m[7]) -
                               double(m[3]) * (double(m[1]) * m[8] - double(m[2]) * m[7]) +
                               double(m[6]) * (double(m[1]) * m[5] - double(m[2]) * m[4]);
            if (!(std::fabs(det) > 10000.0)) continue;
            float A[4][4];
            for (int i = 1; i <= 3; ++i)
                for (int j = 1; j <= 3; ++j) A[i][j] = m[static_cast<std::size_t>(3 * (i - 1) + j - 1)];
            if (!nr::gaussj3(A)) continue;
            auto sum = [&A](int i) { return static_cast<float>((double(A[i][1]) + A[i][2]) + A[i][3]); };
            r.systems.push_back(m);
            r.forms.push_back({sum(1), sum(2), sum(3)});
        }
        return r;
    }();
    return in;
}

void load_system(float A[4][4], const std::array<float, 9>& m) {
    for (int r = 1; r <= 3; ++r)
        for (int c = 1; c <= 3; ++c) A[r][c] = m[static_cast<std::size_t>(3 * (r - 1) + c - 1)];
}

void load_form(float A[3][3], const std::array<float, 3>& f) { A[1][1] = f[0], A[1][2] = A[2][1] = f[1], A[2][2] = f[2]; }

void BM_gaussj3(benchmark::State& state) {
    const auto& systems = inputs().systems;
    std::size_t i = 0;
    float A[4][4] = {};
    for (auto _ : state) {
        load_system(A, systems[i++ % systems.size()]);
        benchmark::ClobberMemory();
        benchmark::DoNotOptimize(nr::gaussj3(A));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_gaussj3);

void BM_gaussj3_Reload(benchmark::State& state) {
    const auto& systems = inputs().systems;
    std::size_t i = 0;
    float A[4][4] = {};
    for (auto _ : state) {
        load_system(A, systems[i++ % systems.size()]);
        benchmark::DoNotOptimize(A);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_gaussj3_Reload);

// Two systems at a time, as the trials solve them: the time per system is
// the time per iteration over 2.
void BM_gaussj3_Paire(benchmark::State& state) {
    const auto& systems = inputs().systems;
    std::size_t i = 0;
    float A[4][4] = {}, B[4][4] = {};
    bool ok[2];
    for (auto _ : state) {
        load_system(A, systems[i++ % systems.size()]);
        load_system(B, systems[i++ % systems.size()]);
        benchmark::ClobberMemory();
        nr::gaussj3_paire(A, B, ok);
        benchmark::DoNotOptimize(ok);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(2 * static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_gaussj3_Paire);

void BM_jacobi2(benchmark::State& state) {
    const auto& forms = inputs().forms;
    std::size_t i = 0;
    float A[3][3] = {}, d[3], V[3][3];
    int nrot = 0;
    for (auto _ : state) {
        load_form(A, forms[i++ % forms.size()]);
        benchmark::ClobberMemory();
        benchmark::DoNotOptimize(nr::jacobi2(A, d, V, &nrot));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_jacobi2);

void BM_jacobi2_Reload(benchmark::State& state) {
    const auto& forms = inputs().forms;
    std::size_t i = 0;
    float A[3][3] = {};
    for (auto _ : state) {
        load_form(A, forms[i++ % forms.size()]);
        benchmark::DoNotOptimize(A);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_jacobi2_Reload);

// The same calls, each input made to wait for the previous call's result
// (plus a zero times it), as in the trial loop, where the next trial's
// work does not reach into a call's chain of divisions, roots and
// roundings: the time of that chain rather than of the instructions.
void BM_gaussj3_Chained(benchmark::State& state) {
    const auto& systems = inputs().systems;
    std::size_t i = 0;
    float A[4][4] = {};
    for (auto _ : state) {
        const float wait = A[1][1] * 0.0f;
        load_system(A, systems[i++ % systems.size()]);
        A[1][1] += wait;
        benchmark::DoNotOptimize(nr::gaussj3(A));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_gaussj3_Chained);

void BM_jacobi2_Chained(benchmark::State& state) {
    const auto& forms = inputs().forms;
    std::size_t i = 0;
    float A[3][3] = {}, d[3] = {}, V[3][3];
    int nrot = 0;
    for (auto _ : state) {
        const float wait = d[1] * 0.0f;
        load_form(A, forms[i++ % forms.size()]);
        A[1][1] += wait;
        benchmark::DoNotOptimize(nr::jacobi2(A, d, V, &nrot));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_jacobi2_Chained);

}  // namespace
