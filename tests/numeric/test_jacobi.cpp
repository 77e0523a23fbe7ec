// Jacobi rotations: exact results on matrices worked out by hand, the
// defining identities on general matrices, and the fatal path.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "nr_fixture.h"
#include "numeric/nrutil.h"

namespace {

using nrtest::expect_same;
using nrtest::from_bits;
using nrtest::nr_matrix;
using nrtest::nr_vector;
using nrtest::rows;

// sqrt(1/2) as a float
constexpr float r = 0.70710677f;

struct jacobi_run {
    rows A_after, V;
    std::vector<float> d;
    int nrot;
};

jacobi_run run_jacobi(const rows& a) {
    const int n = static_cast<int>(a.size());
    nr_matrix A(a), V(n, n);
    nr_vector d(n);
    int nrot = -1;
    nr::jacobi(A.get(), n, d.get(), V.get(), &nrot);
    jacobi_run out{A.values(), V.values(), std::vector<float>(n), nrot};
    for (int p = 1; p <= n; ++p) out.d[p - 1] = d[p];
    return out;
}

// The strict upper triangle ends as zeros; the diagonal and the lower
// triangle are never written.
rows expected_A_after(const rows& a) {
    rows e = a;
    for (std::size_t p = 0; p < e.size(); ++p)
        for (std::size_t q = p + 1; q < e.size(); ++q) e[p][q] = 0;
    return e;
}

struct jacobi_case {
    std::string name;
    rows A;
    std::vector<float> d;  // expected, bit for bit, in diagonal order
    rows V;                // expected eigenvectors as columns
    int nrot;
};

// Failure messages name the case instead of dumping its bytes.
void PrintTo(const jacobi_case& k, std::ostream* os) { *os << k.name; }

class JacobiExact : public testing::TestWithParam<jacobi_case> {};

TEST_P(JacobiExact, BitForBit) {
    const jacobi_case& k = GetParam();
    const jacobi_run out = run_jacobi(k.A);
    expect_same({out.d}, {k.d}, "d");
    expect_same(out.V, k.V, "V");
    EXPECT_EQ(out.nrot, k.nrot);
    expect_same(out.A_after, expected_A_after(k.A), "A");
}

INSTANTIATE_TEST_SUITE_P(
    Jacobi, JacobiExact,
    testing::Values(
        // equal diagonal: theta = 0, t = 1, a rotation by 45 degrees in sweep 1
        jacobi_case{"EqualDiagonal", {{2, 1}, {1, 2}}, {1, 3}, {{r, r}, {-r, r}}, 1},
        // already diagonal: returns at the start of sweep 1, eigenvalues unsorted
        jacobi_case{"Diagonal", {{3, 0}, {0, 1}}, {3, 1}, {{1, 0}, {0, 1}}, 0},
        // one rotation of rows and columns 1 and 2; the zeros of row 3 stay zeros
        jacobi_case{"BlockDiagonal3x3",
                    {{1, 2, 0}, {2, 1, 0}, {0, 0, 5}},
                    {-1, 3, 5},
                    {{r, r, 0}, {-r, r, 0}, {0, 0, 1}},
                    1},
        // an off-diagonal element negligible beside the gap of the diagonal:
        // t is the quotient 1e-25 / 1, c = 1, and d moves by 1e-50 only
        jacobi_case{"TinyOffDiagonal",
                    {{1, 1e-25f}, {1e-25f, 2}},
                    {1, 2},
                    {{1, 1e-25f}, {-1e-25f, 1}},
                    1},
        // a quadratic form of the detector (an ellipse tilted by about 40
        // degrees): regression values, cross-checked by an independent
        // evaluation; leaving theta, t, c or tau unrounded changes them
        jacobi_case{"TiltedEllipseForm",
                    {{0x1.b11fep-15f, 0x1.542924p-16f}, {0x1.542924p-16f, 0x1.0787fp-14f}},
                    {from_bits(0x3817d2c7), from_bits(0x38a4228c)},
                    {{from_bits(0x3f4bb142), from_bits(0x3f1b10d9)},
                     {from_bits(0xbf1b10d9), from_bits(0x3f4bb142)}},
                    1}),
    [](const testing::TestParamInfo<jacobi_case>& i) { return i.param.name; });

// A * V = V * diag(d) and V^T V = I, at the sizes the detector uses and one
// larger, to within a few single-precision roundings of the entries' scale.
class JacobiIdentities : public testing::TestWithParam<rows> {};

TEST_P(JacobiIdentities, EigenpairsAndOrthonormality) {
    const rows& a = GetParam();
    const std::size_t n = a.size();
    const jacobi_run out = run_jacobi(a);
    double scale = 0;
    for (const auto& row : a)
        for (float x : row) scale = std::fmax(scale, std::fabs(x));
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t k = 0; k < n; ++k) {
            double av = 0, vtv = 0;
            for (std::size_t j = 0; j < n; ++j) {
                av += double{a[i][j]} * out.V[j][k];
                vtv += double{out.V[j][i]} * out.V[j][k];
            }
            EXPECT_NEAR(av, double{out.V[i][k]} * out.d[k], 1e-6 * scale) << i << "," << k;
            EXPECT_NEAR(vtv, i == k ? 1.0 : 0.0, 1e-6) << i << "," << k;
        }
    }
    EXPECT_GE(out.nrot, 1);
    expect_same(out.A_after, expected_A_after(a), "A");
}

INSTANTIATE_TEST_SUITE_P(
    Jacobi, JacobiIdentities,
    testing::Values(
        // a quadratic form of the size the detector builds: axes 40 and 25
        rows{{0.00036f, -0.00012f}, {-0.00012f, 0.00121f}},
        rows{{-2, 7}, {7, 5}},
        rows{{4, 1, 2}, {1, 3, 0.5f}, {2, 0.5f, 1}},
        rows{{1, 2, 3, 4}, {2, 5, 6, 7}, {3, 6, 8, 9}, {4, 7, 9, 10}}));

// NaN in the upper triangle: the sum never reaches zero and no comparison
// succeeds, so the sweeps run out.
TEST(JacobiDeathTest, NaNOffDiagonalEndsTheProcess) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EXIT(run_jacobi({{1, nan}, {nan, 1}}), testing::ExitedWithCode(1),
                nrtest::fatal_report("Too many iterations in routine jacobi"));
}

}  // namespace
