// The detector's own random sequence against the C library's rand(), and
// the process's rand() left alone by a detection.

#include <gtest/gtest.h>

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
