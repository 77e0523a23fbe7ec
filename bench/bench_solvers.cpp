// The two solvers at the sizes of the detector's inner loop: gaussj on a 3 x 3
// conic system with three right-hand sides, jacobi on a 2 x 2 quadratic form.
// Both work in place, so every iteration reloads its input; the Reload
// benchmarks measure that copy alone, to be subtracted.

#include <benchmark/benchmark.h>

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

}  // namespace
