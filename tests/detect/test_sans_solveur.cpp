// The trials that skip the elimination: a system the trials take for one
// whose elimination stays finite (inverse_sure) does stay finite, far from
// float's limit, over systems of every scale and near the test's bound; and
// on the detector's own trials the outcome of every trial is the one the
// elimination gives.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/edge_pixels.h"
#include "common/scenes.h"
#include "detect/etat.h"
#include "detect/contours.h"
#include "detect/essai.h"
#include "numeric/nrutil.h"

namespace {

// The determinant as the trials compute it, expanded along the first column.
double determinant(const float m[9]) {
    const double m11 = m[0], m12 = m[1], m13 = m[2], m21 = m[3], m22 = m[4], m23 = m[5], m31 = m[6], m32 = m[7],
                 m33 = m[8];
    return m11 * (m22 * m33 - m23 * m32) - m21 * (m12 * m33 - m13 * m32) + m31 * (m12 * m23 - m13 * m22);
}

// Rows (dx^2, 2 dx dy, dy^2) of three points about a centre, as the trials
// pose them (products in 128 bits, each rounded once).
void rows(const long long dx[3], const long long dy[3], float m[9]) {
    for (int k = 0; k < 3; ++k) {
        const __int128 x = dx[k], y = dy[k];
        m[3 * k] = static_cast<float>(x * x);
        m[3 * k + 1] = static_cast<float>(2 * x * y);
        m[3 * k + 2] = static_cast<float>(y * y);
    }
}

struct bilan_systemes {
    int sures = 0, pres_de_la_borne = 0;
};

// Solves m when the trials would skip it: every element of the inverse is
// finite and, times the largest |m[i][j]|, below 2^26 (the skip's reasoning
// bounds it by about 2^25), and so the form's off-diagonal term, its row
// sum, is a number.
void verifie(const float m[9], bilan_systemes& b, const std::string& quoi) {
    const double det = determinant(m);
    if (!hough::inverse_sure(m, det)) return;
    ++b.sures;
    float M = 0.0f;
    for (int i = 0; i < 9; ++i) M = std::max(M, std::fabs(m[i]));
    const double dM = M;
    if (std::fabs(det) < 0x1p-14 * dM * dM * dM) ++b.pres_de_la_borne;
    float A[4][4] = {};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) A[i + 1][j + 1] = m[3 * i + j];
    ASSERT_TRUE(nr::gaussj3(A)) << quoi;
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j)
            ASSERT_TRUE(std::fabs(A[i][j]) * dM < 0x1p26) << quoi << ": [" << i << "][" << j << "] = " << A[i][j];
    const float B = static_cast<float>((static_cast<double>(A[2][1]) + A[2][2]) + A[2][3]);
    ASSERT_FALSE(nr::jacobi2_echoue(B)) << quoi;
}

// Points about centres from 0 to 2^31 pixels away, in every direction, a few
// pixels to thousands apart (far centres make nearly parallel rows, the
// hardest systems); random float rows; and rows made one from the others,
// then nudged, so that the determinant lands on either side of the bound.
TEST(SansSolveur, UneInverseSureResteFinie) {
    std::mt19937_64 gen(23);
    bilan_systemes b;
    const double distances[] = {0, 20, 300, 3000, 1e5, 1e7, 1e9, 2147483000.0};
    const int ecarts[] = {2, 15, 300, 5000};
    float m[9];
    for (int t = 0; t < 400000; ++t) {
        const double D = distances[t % 8];
        const int e = ecarts[(t / 8) % 4];
        std::uniform_real_distribution<double> tour(0.0, 6.283185307179586);
        std::uniform_int_distribution<long long> pres(-e, e);
        const double a = tour(gen);
        const long long cx = std::llround(D * std::cos(a)), cy = std::llround(D * std::sin(a));
        long long dx[3], dy[3];
        for (int k = 0; k < 3; ++k) dx[k] = cx + pres(gen), dy[k] = cy + pres(gen);
        rows(dx, dy, m);
        verifie(m, b, "points " + std::to_string(t));
        if (testing::Test::HasFatalFailure()) return;
    }
    std::uniform_real_distribution<float> any(-1e6f, 1e6f), nudge(-1.0f, 1.0f);
    std::uniform_int_distribution<int> exposant(-40, 0);
    for (int t = 0; t < 400000; ++t) {
        for (float& v : m) v = any(gen);
        if (t % 2 == 1) {
            // row 3 = row 1 + row 2, nudged by a relative 2^-40 .. 1
            const float r = std::ldexp(1.0f, exposant(gen));
            for (int j = 0; j < 3; ++j) m[6 + j] = (m[j] + m[3 + j]) * (1.0f + r * nudge(gen));
        }
        verifie(m, b, "floats " + std::to_string(t));
        if (testing::Test::HasFatalFailure()) return;
    }
    EXPECT_GT(b.sures, 300000);
    EXPECT_GT(b.pres_de_la_borne, 1000) << "too few systems near the bound";
}

// The test's own bound: a matrix whose determinant as the trials compute it
// lies just above or just below 2^-17 M^3, and outside 1 <= M <= 2^68.
TEST(SansSolveur, BorneDuTest) {
    // diag(M, M, M 2^-17 (1 + a few ulps)) has the determinant M^3 2^-17 (...)
    for (float M : {1.0f, 1000.0f, 0x1p40f, 0x1p68f}) {
        for (int pas : {-2, 0, 2}) {
            float c = M * 0x1p-17f;
            for (int k = 0; k < std::abs(pas); ++k) c = std::nextafter(c, pas > 0 ? 1e38f : 0.0f);
            const float m[9] = {M, 0, 0, 0, M, 0, 0, 0, c};
            EXPECT_EQ(hough::inverse_sure(m, determinant(m)), pas >= 0) << M << ", " << pas;
        }
    }
    const float petit[9] = {0.5f, 0, 0, 0, 0.5f, 0, 0, 0, 0.5f};
    EXPECT_FALSE(hough::inverse_sure(petit, determinant(petit)));
    const float grand[9] = {0x1p69f, 0, 0, 0, 0x1p69f, 0, 0, 0, 0x1p69f};
    EXPECT_FALSE(hough::inverse_sure(grand, determinant(grand)));
}

struct essais {
    std::vector<hough::point_tire> pts;
    std::vector<int> tirages;
    int nlig, ncol;
};

essais essais_detecteur(const hough_test::scene& s, int nb) {
    const std::vector<std::uint8_t> px = hough_test::draw_scene(s);
    const hough::contours c = hough_test::edge_pixels(s.width, s.height, px);
    essais x{{}, {}, s.height, s.width};
    for (int k = 0; k < c.nbcont(); ++k) x.pts.push_back(hough::point(c.xcont[k], c.ycont[k], c.tancont[k]));
    hough::etat_detection e;
    x.tirages.resize(3 * static_cast<std::size_t>(nb));
    e.hasard.tire_modulo(c.nbcont(), x.tirages.data(), x.tirages.size());
    return x;
}

template <class T>
bool memes_bits(const T& a, const T& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// A million of the detector's trials on two scenes (one with ellipses near
// and across the rectangle's edges, whose centres often fall outside), on
// every path, before the root is placed and after: each trial's outcome with
// the skip is the one the elimination gives (after, but for the root's
// test, which is no longer read), and the skipped ones are many.
TEST(SansSolveur, MemesIssuesQueLeSolveur) {
    using hough_test::scene;
    const scene scenes[] = {
        scene{640, 480, 8, {{160, 150, 110, 60, 10}, {420, 170, 90, 70, -35}, {330, 350, 150, 80, 75}}},
        scene{300, 200, 6, {{10, 100, 80, 50, 20}, {290, 30, 70, 60, -40}, {150, 190, 120, 40, 5}}},
    };
    for (const scene& sc : scenes) {
        const essais x = essais_detecteur(sc, 500000);
        ASSERT_FALSE(x.pts.empty());
        const std::size_t n = x.tirages.size() / 3;
        std::vector<hough::etapes_essai> complet, court;
        hough::releve_essais(x.pts.data(), x.tirages.data(), x.nlig, x.ncol, 0, n, hough::geometrie::scalaire,
                             complet, false);
        for (hough::geometrie g : {hough::geometrie::scalaire, hough::geometrie::avx2, hough::geometrie::avx512}) {
            if (g > hough::geometrie_possible()) continue;
            for (bool placee : {false, true}) {
                hough::releve_essais(x.pts.data(), x.tirages.data(), x.nlig, x.ncol, 0, n, g, court, true, placee);
                int evites = 0, resolus = 0;
                for (std::size_t t = 0; t < n; ++t) {
                    const hough::etapes_essai &a = complet[t], &b = court[t];
                    // once the root is placed, only the vote's test is read
                    ASSERT_TRUE(a.etape == b.etape && a.r.i == b.r.i && (placee || a.r.racine == b.r.racine) &&
                                a.r.vote == b.r.vote && memes_bits(a.r.pvote, b.r.pvote))
                        << hough::nom(g) << (placee ? ", root placed" : "") << ", trial " << t;
                    if (b.etape == 4) {
                        ++resolus;
                        evites += !b.resolu;
                        if (b.resolu) {
                            ASSERT_TRUE(memes_bits(a.inverse, b.inverse)) << t;
                        }
                    }
                }
                EXPECT_GT(evites, resolus / 20) << hough::nom(g);
                EXPECT_LT(evites, resolus) << hough::nom(g);
            }
        }
    }
}

}  // namespace
