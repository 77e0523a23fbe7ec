// Gauss-Jordan elimination: exact results on systems worked out by hand, the
// defining identities on a general system, and the fatal paths.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>

#include "nr_fixture.h"
#include "numeric/nrutil.h"

namespace {

using nrtest::expect_same;
using nrtest::from_bits;
using nrtest::nr_matrix;
using nrtest::rows;

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
// 1.0e14 as a float, the stand-in for the reciprocal of a zero pivot.
constexpr float big = 100000000376832.0f;

struct gaussj_case {
    std::string name;
    rows A, B;                    // input
    rows inverse, solution;       // expected A and B afterwards, bit for bit
};

// Failure messages name the case instead of dumping its bytes.
void PrintTo(const gaussj_case& k, std::ostream* os) { *os << k.name; }

class GaussjExact : public testing::TestWithParam<gaussj_case> {};

TEST_P(GaussjExact, BitForBit) {
    const gaussj_case& k = GetParam();
    nr_matrix A(k.A), B(k.B);
    nr::gaussj(A.get(), static_cast<int>(k.A.size()), B.get(), static_cast<int>(k.B[0].size()));
    expect_same(A.values(), k.inverse, "A");
    expect_same(B.values(), k.solution, "B");
}

const rows identity3 = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

INSTANTIATE_TEST_SUITE_P(
    Gaussj, GaussjExact,
    testing::Values(
        // pivots at [3][3], [2][2], [1][1] (ties go to the last element
        // scanned), no interchange: nothing moves
        gaussj_case{"Identity", identity3, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, identity3,
                    {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}},
        // pivot [2][1], an interchange, then the columns swapped back
        gaussj_case{"Swap", {{0, 1}, {1, 0}}, {{1, 0}, {0, 1}}, {{0, 1}, {1, 0}}, {{0, 1}, {1, 0}}},
        gaussj_case{"Scalar", {{4}}, {{3}}, {{0.25f}}, {{0.75f}}},
        // 3 * 100000000376832 rounds to 300000009519104
        gaussj_case{"ScalarZero", {{0}}, {{3}}, {{big}}, {{300000009519104.0f}}},
        gaussj_case{"ScalarNegativeZero", {{-0.0f}}, {{3}}, {{big}}, {{300000009519104.0f}}},
        // no report: every pivot is a zero on the diagonal, from [3][3] up
        gaussj_case{"AllZero", {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}},
                    {{big, 0, 0}, {0, big, 0}, {0, 0, big}},
                    {{big, big, big}, {big, big, big}, {big, big, big}}},
        // [1][1] and [2][1] tie and the later one wins: rows interchanged,
        // then a zero pivot at [2][2]
        gaussj_case{"TieGoesToLastCandidate", {{1, 0}, {1, 0}}, {{1, 0}, {0, 1}},
                    {{0, 1}, {big, -big}}, {{0, 1}, {big, -big}}},
        // power-of-two pivots, an interchange of rows 1 and 3: exact inverse
        gaussj_case{"Regular", {{0, 0, 4}, {0, 2, 1}, {1, 0, 0}}, identity3,
                    {{0, 0, 1}, {-0.125f, 0.5f, 0}, {0.25f, 0, 0}},
                    {{0, 0, 1}, {-0.125f, 0.5f, 0}, {0.25f, 0, 0}}},
        // a conic system of the detector (offsets (63, 128), (27, -90),
        // (12, 149)): regression values, cross-checked by an independent
        // evaluation; a pivot reciprocal rounded to float changes them
        gaussj_case{"ConicSystem",
                    {{3969, 16128, 16384}, {729, -4860, 8100}, {144, 3576, 22201}},
                    {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}},
                    {{from_bits(0x39444191), from_bits(0x39d6b6c1), from_bits(0xb996c14a)},
                     {from_bits(0x37ac48af), from_bits(0xb8f5f19a), from_bits(0x37e7c92c)},
                     {from_bits(0xb697bc7c), from_bits(0x37882d77), from_bits(0x38321453)}},
                    {{from_bits(0x39a2163f), from_bits(0x39a2163f), from_bits(0x39a2163f)},
                     {from_bits(0xb890ed22), from_bits(0xb890ed22), from_bits(0xb890ed22)},
                     {from_bits(0x3863337f), from_bits(0x3863337f), from_bits(0x3863337f)}}},
        // step 2 finds only NaN and pivots at [1][1] again; being the last
        // step, the call completes
        gaussj_case{"NaNInLastStep", {{1, nan}, {nan, nan}}, {{1, 0}, {0, 1}}, {{1, nan}, {nan, nan}},
                    {{1, 0}, {nan, nan}}}),
    [](const testing::TestParamInfo<gaussj_case>& i) { return i.param.name; });

// A general system, as the detector builds it (squared offsets and their
// products, right-hand sides all 1): A * A^-1 = I and A * X = B to within a
// few single-precision roundings.
TEST(Gaussj, InverseAndSolutionsOfGeneralSystem) {
    const rows a = {{49, -28, 4}, {9, 60, 100}, {121, 154, 49}};
    nr_matrix A(a), B({{1, 1, 1}, {1, 1, 1}, {1, 1, 1}});
    nr::gaussj(A.get(), 3, B.get(), 3);
    for (int i = 1; i <= 3; ++i) {
        for (int j = 1; j <= 3; ++j) {
            double product = 0, solved = 0;
            for (int k = 1; k <= 3; ++k) {
                product += double{a[i - 1][k - 1]} * A[k][j];
                solved += double{a[i - 1][k - 1]} * B[k][j];
            }
            EXPECT_NEAR(product, i == j ? 1.0 : 0.0, 1e-5) << i << "," << j;
            EXPECT_NEAR(solved, 1.0, 1e-5) << i << "," << j;
        }
    }
}

// The inverse applied to B equals the solutions, column by column.
TEST(Gaussj, SolutionsAreInverseTimesRightHandSides) {
    const rows a = {{2, -1, 0}, {-1, 2, -1}, {0, -1, 2}};
    const rows b = {{1, 0}, {0, 0}, {0, 1}};
    nr_matrix A(a), B(b);
    nr::gaussj(A.get(), 3, B.get(), 2);
    for (int i = 1; i <= 3; ++i)
        for (int l = 1; l <= 2; ++l) {
            double x = 0;
            for (int k = 1; k <= 3; ++k) x += double{A[i][k]} * b[k - 1][l - 1];
            EXPECT_NEAR(B[i][l], x, 1e-6) << i << "," << l;
        }
    // the inverse of this matrix is (1/4) [[3, 2, 1], [2, 4, 2], [1, 2, 3]]
    EXPECT_NEAR(A[2][2], 1.0, 1e-6);
    EXPECT_NEAR(A[1][3], 0.25, 1e-6);
}

void run_gaussj(const rows& a) {
    nr_matrix A(a), B(static_cast<int>(a.size()), 1);
    for (int i = 1; i <= static_cast<int>(a.size()); ++i) B[i][1] = 1;
    nr::gaussj(A.get(), static_cast<int>(a.size()), B.get(), 1);
}

// Step 1 pivots at [1][1] and leaves rows 2 and 3 all NaN; step 2 finds no
// candidate and pivots at [1][1] a second time; step 3 meets that column.
TEST(GaussjDeathTest, NaNStepBeforeTheLastEndsTheProcess) {
    EXPECT_EXIT(run_gaussj({{1, nan, nan}, {nan, nan, nan}, {nan, nan, nan}}),
                testing::ExitedWithCode(1), nrtest::fatal_report("gaussj: Singular Matrix-1"));
}

// With no previous pivot to fall back on, a first step without a candidate
// is reported as singular.
TEST(GaussjDeathTest, AllNaNEndsTheProcess) {
    EXPECT_EXIT(run_gaussj({{nan}}), testing::ExitedWithCode(1),
                nrtest::fatal_report("gaussj: Singular Matrix-1"));
    EXPECT_EXIT(run_gaussj({{nan, nan}, {nan, nan}}), testing::ExitedWithCode(1),
                nrtest::fatal_report("gaussj: Singular Matrix-1"));
}

}  // namespace
