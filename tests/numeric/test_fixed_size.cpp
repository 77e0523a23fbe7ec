// The fixed-size solvers of the trials against the general routines, bit for
// bit: integer conic systems like the detector's (exact, singular, huge),
// random floats, zeros, signed zeros and ties; and the fatal cases, which
// the fixed forms return as false where the general ones end the process.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <utility>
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

// gaussj3 against gaussj on one matrix, every element bit for bit. Where
// gaussj3 says the elimination cannot go on, gaussj must end the process,
// which a child process checks (when `deaths` allows one more: forks are
// slow). Gives gaussj3's answer.
bool compare_gaussj3(const float (&m)[3][3], const std::string& what, int* deaths = nullptr) {
    float F[4][4] = {};
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j) F[i][j] = m[i - 1][j - 1];
    nrtest::nr_matrix A(3, 3);
    auto run_gaussj = [&m, &A] {
        nrtest::nr_matrix B(3, 3);
        for (int i = 1; i <= 3; ++i)
            for (int j = 1; j <= 3; ++j) A[i][j] = m[i - 1][j - 1], B[i][j] = 1.0f;
        nr::gaussj(A.get(), 3, B.get(), 3);
    };
    if (!nr::gaussj3(F)) {
        if (deaths == nullptr || (*deaths)-- > 0) {
            EXPECT_EXIT(run_gaussj(), testing::ExitedWithCode(1), nrtest::fatal_report("gaussj: Singular Matrix-1"))
                << what;
        }
        return false;
    }
    run_gaussj();
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j) EXPECT_TRUE(same_float(F[i][j], A[i][j])) << what << " [" << i << "][" << j << "]";
    return true;
}

void compare_random_gaussj3(int count, unsigned seed) {
    std::mt19937 gen(seed);
    int deaths = 8;
    for (int t = 0; t < count; ++t) {
        const std::vector<float> v = tirage_3x3(gen, t % 4);
        float m[3][3];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) m[i][j] = v[static_cast<std::size_t>(3 * i + j)];
        compare_gaussj3(m, "random " + std::to_string(t), &deaths);
        if (testing::Test::HasFailure()) return;
    }
}

TEST(Gaussj3, MemesBitsQueGaussj) { compare_random_gaussj3(40000, 11); }

// The same over many more matrices, too long for every run of the suite:
// test_numeric --gtest_also_run_disabled_tests --gtest_filter='*Longue*'
TEST(Gaussj3, DISABLED_MemesBitsQueGaussjLongue) { compare_random_gaussj3(40000000, 21); }

// Every pivot sequence the scans can take. The matrix is built as the steps
// see it after both row interchanges: row c1 holds the first pivot m1 and row
// c2 the second, m2, in column c2; the third row x holds z in column x, the
// last step's only candidate. The rows are then put back where the
// interchanges found them: first pivot at [r1][c1] of the input, the second
// at [r2][c2] once rows r1 and c1 have changed places. Off those places the
// row of a pivot holds zeros (or, in the noisy kinds, small values), so that
// each step leaves the next one's candidates nearly unchanged.
enum class kind { exact, noisy, tie_first, tie_second, zero_second, zero_last, minus_zero_last, infinite_last };

void swap_rows(float (&m)[3][3], int a, int b) {
    for (int l = 0; l < 3; ++l) std::swap(m[a - 1][l], m[b - 1][l]);
}

TEST(Gaussj3, ChaqueSuiteDePivots) {
    std::mt19937 gen(13);
    std::uniform_real_distribution<float> small(-1.0f, 1.0f), some(-10.0f, 10.0f);
    const kind kinds[] = {kind::exact,       kind::noisy,     kind::tie_first,       kind::tie_second,
                          kind::zero_second, kind::zero_last, kind::minus_zero_last, kind::infinite_last};
    int cases = 0;
    for (const kind k : kinds)
        for (int r1 = 1; r1 <= 3; ++r1)
            for (int c1 = 1; c1 <= 3; ++c1)
                for (int r2 = 1; r2 <= 3; ++r2)
                    for (int c2 = 1; c2 <= 3; ++c2) {
                        if (r2 == c1 || c2 == c1) continue;  // the first pivot's row and column are done
                        const int x = 6 - c1 - c2;
                        const bool noisy = k == kind::noisy || k == kind::tie_first || k == kind::tie_second;
                        float m[3][3] = {};
                        auto at = [&m](int r, int c) -> float& { return m[r - 1][c - 1]; };
                        if (noisy)
                            for (auto& row : m)
                                for (float& v : row) v = small(gen);
                        at(c1, c1) = gen() % 2 ? 1e4f : -1e4f;
                        at(c2, c2) = gen() % 2 ? 100.0f : -100.0f;
                        at(c2, c1) = some(gen), at(x, c1) = some(gen), at(x, c2) = some(gen);
                        at(x, x) = some(gen);
                        switch (k) {
                            case kind::tie_second: at(x, c2) = -at(c2, c2); break;  // the later one wins
                            case kind::zero_second: at(c2, c2) = at(c2, x) = at(x, c2) = at(x, x) = 0.0f; break;
                            case kind::zero_last: at(x, x) = 0.0f; break;
                            case kind::minus_zero_last: at(x, x) = -0.0f; break;
                            case kind::infinite_last: at(x, x) = std::numeric_limits<float>::infinity(); break;
                            default: break;
                        }
                        swap_rows(m, r2, c2);
                        swap_rows(m, r1, c1);
                        if (k == kind::tie_first) {
                            // the first pivot's magnitude once more, before it in the scan and after
                            const int before = (r1 - 1) * 3 + c1 - 2, after = (r1 - 1) * 3 + c1;
                            if (before >= 0) m[before / 3][before % 3] = -m[r1 - 1][c1 - 1];
                            if (after < 9) m[after / 3][after % 3] = m[r1 - 1][c1 - 1];
                        }
                        compare_gaussj3(m, "pivots [" + std::to_string(r1) + "][" + std::to_string(c1) + "] [" +
                                               std::to_string(r2) + "][" + std::to_string(c2) + "] kind " +
                                               std::to_string(static_cast<int>(k)));
                        if (HasFailure()) return;
                        ++cases;
                    }
    EXPECT_EQ(cases, 8 * 36);
}

constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float big = std::numeric_limits<float>::max();

struct special_case {
    const char* name;
    float m[3][3];
};

// Where NaN and infinity first meet the scans, step by step, and the zero
// pivots that are not the detector's.
const special_case special_cases[] = {
    // all NaN: no first pivot
    {"AllNaN", {{nan, nan, nan}, {nan, nan, nan}, {nan, nan, nan}}},
    // one NaN among the first step's candidates, passed over
    {"NaNFirst", {{1, 2, nan}, {4, 5, 6}, {7, 8, 9.5f}}},
    // the first pivot row holds a second infinity: its normalised copy is
    // NaN there, and so is the column below it; the second step passes over
    // two NaN and the last step falls back on the second pivot
    {"NaNSecond", {{1, 5, 0}, {2, 7, 0}, {inf, 0, inf}}},
    // ... or finds only NaN: the column of the first pivot a second time
    {"NaNSecondAll", {{1, 5, 1}, {2, 7, 1}, {inf, inf, inf}}},
    // finite input: the first step overflows to two infinities, the
    // second pivots on one with reciprocal 0 and makes the third row NaN
    {"NaNLast", {{big, 0, big}, {big, 0, big}, {-big, 0, big}}},
    // an infinite pivot (reciprocal 0), others finite
    {"InfiniteFirst", {{1, 2, 3}, {4, inf, 6}, {7, 8, 9}}},
    // zeros of both signs everywhere: every pivot gets the stand-in
    {"SignedZeros", {{0.0f, -0.0f, 0.0f}, {-0.0f, 0.0f, -0.0f}, {0.0f, 0.0f, -0.0f}}},
    // all magnitudes equal: the last one scanned wins at every step
    {"AllTies", {{1, -1, 1}, {-1, 1, 1}, {1, 1, -1}}},
    // singular: the second step is left with zeros
    {"RankOne", {{1, 2, 3}, {2, 4, 6}, {3, 6, 9}}},
    // subnormal and huge together
    {"Extremes", {{1e-45f, big, 1}, {-big, 1e-40f, 2}, {3, 4, 1e-38f}}},
};

void PrintTo(const special_case& k, std::ostream* os) { *os << k.name; }

class Gaussj3Special : public testing::TestWithParam<special_case> {};

TEST_P(Gaussj3Special, MemesBitsQueGaussj) { compare_gaussj3(GetParam().m, GetParam().name); }

INSTANTIATE_TEST_SUITE_P(FixedSize, Gaussj3Special, testing::ValuesIn(special_cases),
                         [](const testing::TestParamInfo<special_case>& i) { return std::string(i.param.name); });

// The fixed form is the trials': it must never say no where gaussj goes on,
// nor yes where gaussj ends the process, whatever mix of special values
// the matrix holds.
void compare_special_gaussj3(int count, unsigned seed) {
    const float values[] = {0.0f, -0.0f, 1.0f, -2.0f, 3.5f, 1e-45f, 1e30f, -big, big, inf, -inf, nan};
    std::mt19937 gen(seed);
    int deaths = 8, refused = 0;
    for (int t = 0; t < count; ++t) {
        float m[3][3];
        for (auto& row : m)
            for (float& v : row) v = values[gen() % (sizeof values / sizeof values[0])];
        refused += !compare_gaussj3(m, "special " + std::to_string(t), &deaths);
        if (testing::Test::HasFailure()) return;
    }
    EXPECT_GT(refused, 8);  // the fatal path was met, and checked
}

TEST(Gaussj3, ValeursSpeciales) { compare_special_gaussj3(200000, 17); }

TEST(Gaussj3, DISABLED_ValeursSpecialesLongue) { compare_special_gaussj3(20000000, 27); }

// Two systems solved side by side give each the bits and the answer it gets
// alone, whichever of the two meets a NaN and at whichever step: pairs of
// the detector's kinds of matrix, of the special cases, and of special
// mixes, each with each.
TEST(Gaussj3, DeuxALaFoisCommeSeuls) {
    std::mt19937 gen(19);
    const float values[] = {0.0f, -0.0f, 1.0f, -2.0f, 3.5f, 1e-45f, 1e30f, -big, big, inf, -inf, nan};
    std::vector<std::vector<float>> mats;
    for (int t = 0; t < 400; ++t) mats.push_back(tirage_3x3(gen, t % 4));
    for (const special_case& k : special_cases) mats.emplace_back(&k.m[0][0], &k.m[0][0] + 9);
    for (int t = 0; t < 200; ++t) {
        std::vector<float> m(9);
        for (float& v : m) v = values[gen() % (sizeof values / sizeof values[0])];
        mats.push_back(m);
    }
    const auto load = [](const std::vector<float>& v, float (&F)[4][4]) {
        for (int i = 1; i <= 3; ++i)
            for (int j = 1; j <= 3; ++j) F[i][j] = v[static_cast<std::size_t>(3 * (i - 1) + (j - 1))];
    };
    const auto same_matrix = [](const float (&X)[4][4], const float (&Y)[4][4]) {
        for (int i = 1; i <= 3; ++i)
            for (int j = 1; j <= 3; ++j)
                if (!same_float(X[i][j], Y[i][j])) return false;
        return true;
    };
    int refused = 0;
    for (std::size_t a = 0; a < mats.size(); ++a)
        for (std::size_t b = a % 7; b < mats.size(); b += 7) {
            float A[4][4] = {}, B[4][4] = {}, A1[4][4] = {}, B1[4][4] = {};
            load(mats[a], A), load(mats[b], B), load(mats[a], A1), load(mats[b], B1);
            bool ok[2];
            nr::gaussj3_paire(A, B, ok);
            const bool okA = nr::gaussj3(A1), okB = nr::gaussj3(B1);
            ASSERT_EQ(ok[0], okA) << a << " with " << b;
            ASSERT_EQ(ok[1], okB) << a << " with " << b;
            EXPECT_TRUE(!okA || same_matrix(A, A1)) << a << " with " << b;
            EXPECT_TRUE(!okB || same_matrix(B, B1)) << a << " with " << b;
            if (HasFailure()) return;
            refused += !okA;
        }
    EXPECT_GT(refused, 0);  // pairs with a fatal half were met
}

// jacobi2 against jacobi on one form [[a, b], [b, c]] that jacobi solves:
// eigenvalues, eigenvectors, rotations and what is left of the matrix.
void compare_jacobi2(float a, float b, float c, const std::string& what) {
    nrtest::nr_matrix A(2, 2), V(2, 2);
    nrtest::nr_vector d(2);
    A[1][1] = a, A[1][2] = b, A[2][1] = b, A[2][2] = c;
    float F[3][3] = {{0, 0, 0}, {0, a, b}, {0, b, c}}, fd[3] = {}, FV[3][3] = {};
    int nrot = -1, frot = -2;
    nr::jacobi(A.get(), 2, d.get(), V.get(), &nrot);
    ASSERT_TRUE(nr::jacobi2(F, fd, FV, &frot)) << what;
    EXPECT_EQ(frot, nrot) << what;
    for (int i = 1; i <= 2; ++i) {
        EXPECT_TRUE(same_float(fd[i], d[i])) << what << " d[" << i << "]";
        for (int j = 1; j <= 2; ++j) {
            EXPECT_TRUE(same_float(FV[i][j], V[i][j])) << what << " V[" << i << "][" << j << "]";
            EXPECT_TRUE(same_float(F[i][j], A[i][j])) << what << " A[" << i << "][" << j << "]";
        }
    }
}

void compare_random_jacobi2(int count, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> any(-1e4f, 1e4f), tiny(-1e-6f, 1e-6f);
    for (int t = 0; t < count; ++t) {
        float a = any(gen), b = any(gen), c = any(gen);
        switch (t % 5) {
            case 1: b = 0.0f; break;                   // already diagonal
            case 2: c = a; break;                      // equal diagonal
            case 3: b = tiny(gen); break;              // negligible off-diagonal
            case 4: a = tiny(gen), c = tiny(gen); break;
            default: break;
        }
        compare_jacobi2(a, b, c, "random " + std::to_string(t));
        if (testing::Test::HasFailure()) return;
    }
}

TEST(Jacobi2, MemesBitsQueJacobi) { compare_random_jacobi2(40000, 12); }

// test_numeric --gtest_also_run_disabled_tests --gtest_filter='*Longue*'
TEST(Jacobi2, DISABLED_MemesBitsQueJacobiLongue) { compare_random_jacobi2(40000000, 22); }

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

// The same forms, and those whose rotation takes the quotient for its
// tangent (an off-diagonal term negligible beside the diagonal's gap),
// against jacobi bit for bit wherever jacobi comes back.
TEST(FixedSize, Jacobi2ValeursSpecialesMemesBitsQueJacobi) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    constexpr float grand = std::numeric_limits<float>::max();
    constexpr float sous_normal = std::numeric_limits<float>::denorm_min();
    const float valeurs[] = {0.0f,  -0.0f, 1.0f,  -3.5f, 1e-30f, sous_normal, -sous_normal, grand, -grand,
                             inf,   -inf,  1e30f, -1e30f, 1e-20f, 0x1.b11fep-15f};
    for (const float a : valeurs)
        for (const float b : valeurs)
            for (const float c : valeurs) {
                compare_jacobi2(a, b, c, std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c));
                if (HasFailure()) return;
            }
}

}  // namespace
