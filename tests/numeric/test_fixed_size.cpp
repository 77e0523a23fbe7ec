// The fixed-size solvers of the trials against the general routines, bit for
// bit: integer conic systems like the detector's (exact, singular, huge),
// random floats, zeros, signed zeros and ties; and the fatal cases, which
// the fixed forms return as false where the general ones end the process.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "nr_fixture.h"
#include "numeric/nrutil.h"

namespace {

using nrtest::same_float;

constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// A 3 x 3 matrix of the kind the trials solve, or of a harder kind.
std::vector<float> tirage_3x3(std::mt19937& gen, int kind) {
    std::uniform_int_distribution<int> off(-300, 300), small(-3, 3);
    std::uniform_real_distribution<float> any(-1e3f, 1e3f);
    std::vector<float> m(9);
    switch (kind) {
        case 0:  // rows (dx^2, 2 dx dy, dy^2) of three points about a centre
            for (int k = 0; k < 3; ++k) {
                const long long dx = off(gen), dy = off(gen);
                m[3 * k] = static_cast<float>(dx * dx);
                m[3 * k + 1] = static_cast<float>(2 * dx * dy);
                m[3 * k + 2] = static_cast<float>(dy * dy);
            }
            break;
        case 1:  // small integers: zero pivots, ties, singular systems
            for (float& x : m) x = static_cast<float>(small(gen));
            break;
        case 2:
            for (float& x : m) x = any(gen);
            break;
        default:  // centres far away: products near the top of float
            for (int k = 0; k < 3; ++k) {
                const double dx = 1e9 + off(gen), dy = off(gen);
                m[3 * k] = static_cast<float>(dx * dx);
                m[3 * k + 1] = static_cast<float>(2 * dx * dy);
                m[3 * k + 2] = static_cast<float>(dy * dy);
            }
            if (gen() % 4 == 0) m[gen() % 9] = -0.0f;
            break;
    }
    return m;
}

TEST(Gaussj3, MemesBitsQueGaussj) {
    std::mt19937 gen(11);
    for (int t = 0; t < 40000; ++t) {
        const std::vector<float> m = tirage_3x3(gen, t % 4);
        nrtest::nr_matrix A(3, 3), B(3, 3);
        float F[4][4] = {};
        for (int i = 1; i <= 3; ++i)
            for (int j = 1; j <= 3; ++j) {
                A.get()[i][j] = F[i][j] = m[static_cast<std::size_t>(3 * (i - 1) + j - 1)];
                B.get()[i][j] = 1.0f;
            }
        nr::gaussj(A.get(), 3, B.get(), 3);
        ASSERT_TRUE(nr::gaussj3(F));
        for (int i = 1; i <= 3; ++i)
            for (int j = 1; j <= 3; ++j) ASSERT_TRUE(same_float(F[i][j], A.get()[i][j])) << t << " [" << i << "][" << j << "]";
    }
}

TEST(Jacobi2, MemesBitsQueJacobi) {
    std::mt19937 gen(12);
    std::uniform_real_distribution<float> any(-1e4f, 1e4f), tiny(-1e-6f, 1e-6f);
    for (int t = 0; t < 40000; ++t) {
        float a = any(gen), b = any(gen), c = any(gen);
        switch (t % 5) {
            case 1: b = 0.0f; break;                   // already diagonal
            case 2: c = a; break;                      // equal diagonal
            case 3: b = tiny(gen); break;              // negligible off-diagonal
            case 4: a = tiny(gen), c = tiny(gen); break;
            default: break;
        }
        nrtest::nr_matrix A(2, 2), V(2, 2);
        float* d = nr::vector(1, 2);
        A.get()[1][1] = a, A.get()[1][2] = b, A.get()[2][1] = b, A.get()[2][2] = c;
        float F[3][3] = {{0, 0, 0}, {0, a, b}, {0, b, c}}, fd[3] = {}, FV[3][3] = {};
        int nrot = -1, frot = -2;
        nr::jacobi(A.get(), 2, d, V.get(), &nrot);
        ASSERT_TRUE(nr::jacobi2(F, fd, FV, &frot));
        ASSERT_EQ(frot, nrot) << t;
        for (int i = 1; i <= 2; ++i) {
            ASSERT_TRUE(same_float(fd[i], d[i])) << t << " d[" << i << "]";
            for (int j = 1; j <= 2; ++j) {
                ASSERT_TRUE(same_float(FV[i][j], V.get()[i][j])) << t << " V[" << i << "][" << j << "]";
                ASSERT_TRUE(same_float(F[i][j], A.get()[i][j])) << t << " A[" << i << "][" << j << "]";
            }
        }
        nr::free_vector(d, 1, 2);
    }
}

// Where gaussj and jacobi end the process, the fixed forms say so.
TEST(FixedSize, LesCasFatalsRendentFaux) {
    float tout_nan[4][4];
    for (auto& r : tout_nan)
        for (float& x : r) x = nan;
    EXPECT_FALSE(nr::gaussj3(tout_nan));

    // All candidates of the second step are NaN: its column is taken again,
    // and the third step meets it.
    float deux_nan[4][4] = {{0, 0, 0, 0}, {0, 5, 1, 1}, {0, 1, nan, nan}, {0, 1, nan, nan}};
    EXPECT_FALSE(nr::gaussj3(deux_nan));

    float m[3][3] = {{0, 0, 0}, {0, 1, nan}, {0, nan, 1}}, d[3], V[3][3];
    int nrot = 0;
    EXPECT_FALSE(nr::jacobi2(m, d, V, &nrot));
}

}  // namespace

namespace {

// The trial loop runs the eigen-solver only for votes and asks
// jacobi2_echoue about the others: the two must agree on every form,
// diagonal values included, at the edges of the float range.
TEST(FixedSize, Jacobi2EchoueDitSiJacobi2Echouerait) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    constexpr float grand = std::numeric_limits<float>::max();
    constexpr float sous_normal = std::numeric_limits<float>::denorm_min();
    const float valeurs[] = {0.0f, -0.0f, 1.0f, -3.5f, 1e-30f, sous_normal, -sous_normal,
                             grand, -grand, inf, -inf, nan, 0x1.b11fep-15f};
    for (const float a : valeurs)
        for (const float b : valeurs)
            for (const float c : valeurs) {
                float m[3][3] = {{0, 0, 0}, {0, a, b}, {0, b, c}}, d[3], V[3][3];
                int nrot = 0;
                EXPECT_EQ(nr::jacobi2(m, d, V, &nrot), !nr::jacobi2_echoue(b)) << a << " " << b << " " << c;
            }
}

}  // namespace
