// The offset-indexed arrays: every element addressable over its bounds, the
// matrix contiguous in row-major order, release with the allocation's lower
// bounds; and the fatal report when a block cannot be obtained.

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <ostream>
#include <string>
#include <utility>

#include "nr_fixture.h"
#include "numeric/nrutil.h"
#include "numeric/owned.h"

#if defined(__SANITIZE_ADDRESS__)
// The requested size of a live heap block (AddressSanitizer keeps it exactly).
extern "C" std::size_t __sanitizer_get_allocated_size(const volatile void* p);

// Requests above 1 GiB come back as null pointers instead of an ASan report,
// so the allocation failures below take the same path as without ASan.
extern "C" const char* __asan_default_options() {
    return "allocator_may_return_null=1:max_allocation_size_mb=1024";
}
#else
#include <sys/resource.h>
#endif

namespace {

struct bounds {
    int lo, hi;
};

// Shapes with lower bounds at, below and above 1, and single elements.
const bounds ranges[] = {{1, 6}, {1, 1}, {0, 0}, {0, 4}, {-3, 4}, {-5, -3}, {5, 9}, {7, 7}};

class VectorBounds : public testing::TestWithParam<bounds> {};

TEST_P(VectorBounds, EveryElementAddressableAndReleased) {
    const auto [nl, nh] = GetParam();
    float* v = nr::vector(nl, nh);
    for (int i = nl; i <= nh; ++i) v[i] = static_cast<float>(i);
    for (int i = nl; i <= nh; ++i) EXPECT_EQ(v[i], static_cast<float>(i));
    EXPECT_EQ(&v[nh] - &v[nl], nh - nl);
    nr::free_vector(v, nl, nh);
}

INSTANTIATE_TEST_SUITE_P(Nrutil, VectorBounds, testing::ValuesIn(ranges));

struct shape {
    bounds rows, cols;
};

class MatrixBounds : public testing::TestWithParam<shape> {};

TEST_P(MatrixBounds, ContiguousRowMajorAndReleased) {
    const auto [r, c] = GetParam();
    const int ncol = c.hi - c.lo + 1;
    float** m = nr::matrix(r.lo, r.hi, c.lo, c.hi);
    const float* first = &m[r.lo][c.lo];
    for (int i = r.lo; i <= r.hi; ++i)
        for (int j = c.lo; j <= c.hi; ++j) {
            EXPECT_EQ(&m[i][j] - first, (i - r.lo) * ncol + (j - c.lo)) << i << "," << j;
            m[i][j] = static_cast<float>(100 * i + j);
        }
    for (int i = r.lo; i <= r.hi; ++i)
        for (int j = c.lo; j <= c.hi; ++j) EXPECT_EQ(m[i][j], static_cast<float>(100 * i + j));
    // the release needs the lower bounds only
    nr::free_matrix(m, r.lo, r.hi + 7, c.lo, c.hi - 1);
}

INSTANTIATE_TEST_SUITE_P(Nrutil, MatrixBounds,
                         testing::Values(shape{{1, 3}, {1, 3}}, shape{{1, 2}, {1, 2}},
                                         shape{{1, 1}, {1, 1}}, shape{{0, 2}, {0, 2}},
                                         shape{{-2, 1}, {-3, 0}}, shape{{3, 5}, {4, 7}},
                                         shape{{-6, -4}, {-5, -3}}, shape{{5, 5}, {9, 9}},
                                         shape{{1, 3}, {-2, 2}}));

#if defined(__SANITIZE_ADDRESS__)
// With lower bounds 1, the blocks are exactly those of the classic layout:
// the handle is the block's start and element 0 the spare.
TEST(Nrutil, BlocksOfLowerBoundOneHaveTheClassicSizes) {
    float* v = nr::vector(1, 6);
    EXPECT_EQ(__sanitizer_get_allocated_size(v), 7 * sizeof(float));
    nr::free_vector(v, 1, 6);

    float** m = nr::matrix(1, 3, 1, 3);
    EXPECT_EQ(__sanitizer_get_allocated_size(m), 4 * sizeof(float*));
    EXPECT_EQ(__sanitizer_get_allocated_size(m[1]), 10 * sizeof(float));
    EXPECT_EQ(m[2] - m[1], 3);
    EXPECT_EQ(&m[3][3] - m[1], 9);  // the last element of the block
    nr::free_matrix(m, 1, 3, 1, 3);
}
#endif

// Called in the child of a death test: caps its address space at 1 GiB, so
// that the requests below fail (ASan builds cap each request instead).
void limit_heap() {
#if !defined(__SANITIZE_ADDRESS__)
    const rlimit limit{rlim_t{1} << 30, rlim_t{1} << 30};
    setrlimit(RLIMIT_AS, &limit);
#endif
}

// AddressSanitizer announces each refused request on a line of its own
// before the null pointer comes back.
#if defined(__SANITIZE_ADDRESS__)
const std::string sanitizer_notice =
    "==[0-9]+==WARNING: AddressSanitizer failed to allocate 0x[0-9a-f]+ bytes\n";
#else
const std::string sanitizer_notice;
#endif

struct failure_case {
    std::string name;
    std::function<void()> call;  // asks for a block of 4 GiB
    std::string message;         // as a regular expression
};

// Failure messages name the case instead of dumping its bytes.
void PrintTo(const failure_case& k, std::ostream* os) { *os << k.name; }

class AllocationFailureDeathTest : public testing::TestWithParam<failure_case> {};

TEST_P(AllocationFailureDeathTest, ThreeLinesAndExitStatusOne) {
    const failure_case& k = GetParam();
    EXPECT_EXIT((limit_heap(), k.call()), testing::ExitedWithCode(1),
                nrtest::fatal_report(k.message, sanitizer_notice));
}

constexpr int huge = 1 << 30;

// The solvers allocate their work vectors before touching their arguments.
INSTANTIATE_TEST_SUITE_P(
    Nrutil, AllocationFailureDeathTest,
    testing::Values(
        failure_case{"Vector", [] { nr::vector(1, huge); }, "allocation failure in vector\\(\\)"},
        failure_case{"MatrixRows", [] { nr::matrix(1, huge / 2, 1, 1); },
                     "allocation failure 1 in matrix\\(\\)"},
        failure_case{"MatrixElements", [] { nr::matrix(1, 1 << 15, 1, 1 << 15); },
                     "allocation failure 2 in matrix\\(\\)"},
        failure_case{"GaussjWork", [] { nr::gaussj(nullptr, huge, nullptr, 1); },
                     "allocation failure in ivector\\(\\)"},
        failure_case{"JacobiWork",
                     [] {
                         int nrot = 0;
                         nr::jacobi(nullptr, huge, nullptr, nullptr, &nrot);
                     },
                     "allocation failure in vector\\(\\)"}),
    [](const testing::TestParamInfo<failure_case>& i) { return i.param.name; });


// An owner hands its handle on when moved: the moved-from one releases
// nothing (the sanitizers would see a double release), the new one releases
// the block with the bounds of its allocation.
TEST(Nrutil, OwnersReleaseOnceAfterAMove) {
    nr::owned_matrix a(-2, 3, 4, 6);
    a[3][6] = 7.0f;
    const nr::owned_matrix b(std::move(a));
    EXPECT_EQ(a.get(), nullptr);
    EXPECT_EQ(b[3][6], 7.0f);
    nr::owned_vector v(5, 9);
    v[9] = 2.0f;
    const nr::owned_vector w(std::move(v));
    EXPECT_EQ(v.get(), nullptr);
    EXPECT_EQ(w[9], 2.0f);
}
}  // namespace
