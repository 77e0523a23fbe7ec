// The detector's own random sequence against the C library's rand(), and
// the process's rand() left alone by a detection.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "common/pgm_fixture.h"
#include "detect/alea.h"
#include "detect/detecteur.h"
#include "image/hote_memoire.h"

namespace {

struct sequence_case {
    unsigned graine;
    int longueur;
};

class AleaCommeRand : public ::testing::TestWithParam<sequence_case> {};

// Tens of millions of values after srand(1), the detector's seed, and a few
// million after other seeds: 0 (which seeds like 1), seeds whose Lehmer
// start goes negative, the largest unsigned.
TEST_P(AleaCommeRand, MemeSuite) {
    const sequence_case c = GetParam();
    hough::alea a(c.graine);
    std::srand(c.graine);
    for (int i = 0; i < c.longueur; ++i) {
        const int attendu = std::rand();
        ASSERT_EQ(a.tire(), attendu) << "seed " << c.graine << ", value " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Graines, AleaCommeRand,
                         ::testing::Values(sequence_case{1, 30'000'000}, sequence_case{0, 2'000'000},
                                           sequence_case{2, 2'000'000}, sequence_case{12345, 2'000'000},
                                           sequence_case{2147483647u, 2'000'000},
                                           sequence_case{4294967295u, 2'000'000}));

TEST(Alea, RemettreLaGraineRecommenceLaSuite) {
    hough::alea a;
    std::vector<int> premiers;
    for (int i = 0; i < 1000; ++i) premiers.push_back(a.tire());
    a.amorce(1);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(a.tire(), premiers[static_cast<std::size_t>(i)]) << i;
}

// The remainder by two products equals the division's for divisors at the
// ends of the range (1, 2, powers of two, 2^31 - 1, 2^32 - 1), the edge
// counts of real scenes, and for dividends at the multiples of the divisor
// and on either side of them, at 0 and at the 32-bit ends.
TEST(Alea, ResteCommeLaDivision) {
    const std::uint32_t diviseurs[] = {1u, 2u, 3u, 7u, 1024u, 1295u, 8242u, 9670u, 11612u, 39236u, 65537u,
                                       1u << 20, 2147483647u, 2147483648u, 4294967295u};
    for (std::uint32_t d : diviseurs) {
        const hough::reste_de r(d);
        std::vector<std::uint32_t> a = {0u, 1u, d - 1, d, 2147483647u, 4294967295u, 4294967294u};
        for (std::uint64_t q : {1ull, 2ull, 12345ull, 4294967295ull / d})
            for (int k = -1; k <= 1; ++k) {
                const std::uint64_t v = q * d + static_cast<std::uint64_t>(static_cast<std::int64_t>(k));
                if (v <= 4294967295ull) a.push_back(static_cast<std::uint32_t>(v));
            }
        hough::alea h(d);
        for (int i = 0; i < 20000; ++i) a.push_back(static_cast<std::uint32_t>(h.tire()) * 2u + (i & 1));
        for (std::uint32_t v : a) ASSERT_EQ(r(v), v % d) << v << " mod " << d;
    }
}

// Drawn modulo n, as rand() % n: runs of any length (across the blocks the
// words are made in, one value, none), also when n changes between runs.
TEST(Alea, TireModuloCommeRand) {
    hough::alea a;
    std::srand(1);
    const int n[] = {9670, 9670, 1, 3, 2147483647, 11612};
    const std::size_t longueurs[] = {3, 1, 0, 255, 256, 257, 6000, 2, 511};
    std::vector<int> v;
    for (int i = 0; i < 300; ++i) {
        const int m = n[i % 6];
        v.assign(longueurs[i % 9], -1);
        a.tire_modulo(m, v.data(), v.size());
        for (std::size_t k = 0; k < v.size(); ++k) ASSERT_EQ(v[k], std::rand() % m) << i << ", " << k;
    }
}

// A detection draws its own sequence: the rand() of the process goes on
// where it was.
TEST(Alea, UneDetectionLaisseRandIntact) {
    std::srand(7);
    std::vector<int> attendus;
    for (int i = 0; i < 5; ++i) attendus.push_back(std::rand());
    std::srand(7);
    attendus.erase(attendus.begin());
    EXPECT_NE(std::rand(), -1);  // the first value, drawn before the detection

    const auto img = hough_test::read_pgm(std::string(HOUGH_TEST_DATA) + "/e48_one.pgm");
    hough::hote_memoire h(img.width, img.height, img.pixels);
    hough_test::console_capture cap;
    hough::render(h, {}, cap.file());
    for (int v : attendus) EXPECT_EQ(std::rand(), v);
}

}  // namespace
