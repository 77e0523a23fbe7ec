// The edge detector on images whose gradients are known by hand.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <vector>
#include <string>

#include "image/sobel.h"

namespace {

using hough::image_float;
using hough::image_nb;

struct sortie_sobel {
    image_nb cont;
    image_float norme, dir;
};

sortie_sobel lance(int nlig, int ncol, const std::function<int(int, int)>& pixel, int seuil) {
    image_nb ima = hough::alloue_image(nlig, ncol);
    for (int r = 0; r < nlig; ++r)
        for (int c = 0; c < ncol; ++c) ima[r][c] = static_cast<std::uint8_t>(pixel(r, c));
    sortie_sobel s{hough::alloue_image(nlig, ncol), hough::alloue_image_float(nlig, ncol),
                   hough::alloue_image_float(nlig, ncol)};
    hough::sobel(seuil, ima, s.cont, s.norme, s.dir, nlig, ncol);
    return s;
}

int compte_contours(const sortie_sobel& s, int nlig, int ncol) {
    int n = 0;
    for (int r = 0; r < nlig; ++r)
        for (int c = 0; c < ncol; ++c) {
            EXPECT_TRUE(s.cont[r][c] == 0 || s.cont[r][c] == 255);
            n += s.cont[r][c] == 255;
        }
    return n;
}

// Steps and ramps: magnitude and direction inside the two-pixel ring.
struct cas_gradient {
    std::string nom;
    int nlig, ncol;
    std::function<int(int, int)> pixel;
    int r, c;          // a pixel to look at
    float norme, dir;  // its expected magnitude and direction
};

class GradientConnu : public testing::TestWithParam<cas_gradient> {};

TEST_P(GradientConnu, MagnitudeEtDirection) {
    const cas_gradient& k = GetParam();
    const sortie_sobel s = lance(k.nlig, k.ncol, k.pixel, 100);
    EXPECT_EQ(s.norme[k.r][k.c], k.norme);
    EXPECT_EQ(s.dir[k.r][k.c], k.dir);
    EXPECT_EQ(s.cont[k.r][k.c], k.norme > 100 ? 255 : 0);
}

// atan2(0, -1020) / 3.14 * 180 rounds to 180.09129f, not 180.
INSTANTIATE_TEST_SUITE_P(
    Sobel, GradientConnu,
    testing::Values(
        cas_gradient{"MarcheVerticaleGauche", 8, 10, [](int, int c) { return c >= 5 ? 255 : 0; }, 3, 4,
                     1020.0f, 180.09129f},
        cas_gradient{"MarcheVerticaleDroite", 8, 10, [](int, int c) { return c >= 5 ? 255 : 0; }, 5, 5,
                     1020.0f, 180.09129f},
        cas_gradient{"MarcheMiroir", 8, 10, [](int, int c) { return c >= 5 ? 0 : 255; }, 2, 4, 1020.0f,
                     0.0f},
        cas_gradient{"MarcheSombreEnHaut", 10, 8, [](int r, int) { return r >= 5 ? 255 : 0; }, 4, 3,
                     1020.0f, -90.04565f},
        cas_gradient{"MarcheSombreEnBas", 10, 8, [](int r, int) { return r >= 5 ? 0 : 255; }, 5, 3,
                     1020.0f, 90.04565f},
        // H = V = -8 everywhere inside the ring
        cas_gradient{"Rampe", 9, 9, [](int r, int c) { return r + c; }, 4, 4, 11.313708f, -135.06848f},
        // loin de la marche : rien
        cas_gradient{"LoinDeLaMarche", 8, 12, [](int, int c) { return c >= 8 ? 255 : 0; }, 3, 3, 0.0f,
                     0.0f}),
    [](const testing::TestParamInfo<cas_gradient>& i) { return i.param.nom; });

// A 5 x 5 image computes only its centre: H = 2 * I[2][1], V = 2 * I[1][2].
int centre_60_80(int r, int c) { return (r == 2 && c == 1) ? 30 : (r == 1 && c == 2) ? 40 : 0; }

TEST(Sobel, SeuilStrict) {
    const sortie_sobel egal = lance(5, 5, centre_60_80, 100);
    EXPECT_EQ(egal.norme[2][2], 100.0f);
    EXPECT_EQ(egal.cont[2][2], 0) << "magnitude equal to the threshold is not an edge";
    const sortie_sobel dessous = lance(5, 5, centre_60_80, 99);
    EXPECT_EQ(dessous.cont[2][2], 255);
    EXPECT_EQ(compte_contours(dessous, 5, 5), 1);
}

TEST(Sobel, AnneauDeDeuxPixels) {
    // A checkerboard has gradients everywhere the masks reach; only rows and
    // columns 2..n-3 are computed, and rows/columns 0, 1, n-2, n-1 never
    // become edges for a non-negative threshold.
    const int n = 9;
    const sortie_sobel s = lance(n, n, [](int r, int c) { return ((r / 2 + c) % 3) * 120; }, 0);
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) {
            const bool anneau = r < 2 || c < 2 || r > n - 3 || c > n - 3;
            if (anneau) {
                EXPECT_EQ(s.norme[r][c], 0.0f) << r << "," << c;
                EXPECT_EQ(s.dir[r][c], 0.0f);
                EXPECT_EQ(s.cont[r][c], 0);
            }
        }
    EXPECT_GT(compte_contours(s, n, n), 0);
}

TEST(Sobel, SeuilNegatifMarqueLAnneauInterieur) {
    const int nlig = 7, ncol = 8;
    const sortie_sobel s = lance(nlig, ncol, [](int, int) { return 77; }, -1);
    for (int r = 0; r < nlig; ++r)
        for (int c = 0; c < ncol; ++c) {
            const bool bord = r == 0 || c == 0 || r == nlig - 1 || c == ncol - 1;
            EXPECT_EQ(s.cont[r][c], bord ? 0 : 255) << r << "," << c;
        }
}

struct cas_taille {
    int nlig, ncol;
};

class PetiteImage : public testing::TestWithParam<cas_taille> {};

// Uniform or tiny images: magnitude and direction 0 everywhere, no edge.
TEST_P(PetiteImage, AucunContour) {
    const auto [nlig, ncol] = GetParam();
    const sortie_sobel s = lance(nlig, ncol, [](int r, int c) { return (r * 97 + c * 51) % 256; }, 0);
    for (int r = 0; r < nlig; ++r)
        for (int c = 0; c < ncol; ++c) {
            EXPECT_EQ(s.norme[r][c], 0.0f);
            EXPECT_EQ(s.dir[r][c], 0.0f);
        }
    EXPECT_EQ(compte_contours(s, nlig, ncol), 0);
}

INSTANTIATE_TEST_SUITE_P(Sobel, PetiteImage,
                         testing::Values(cas_taille{1, 1}, cas_taille{4, 4}, cas_taille{4, 30},
                                         cas_taille{30, 4}, cas_taille{1, 12}, cas_taille{0, 0}));

TEST(Sobel, ImageUniforme) {
    const sortie_sobel s = lance(12, 11, [](int, int) { return 200; }, 0);
    EXPECT_EQ(compte_contours(s, 12, 11), 0);
    EXPECT_EQ(s.norme[5][5], 0.0f);
    EXPECT_EQ(s.dir[5][5], 0.0f);
}

// The edge map and the edge pixels' directions alone, against the whole
// detector: the same map to the byte, and in raster order the same
// direction bits as the direction image holds at those pixels, on random
// images of every small size and thresholds down to negative ones (which
// mark the ring where the masks are not applied) and up past the largest
// magnitude (1442.5), through those where the rounding to float of the
// magnitude decides.
TEST(SobelContours, CommeSobelAuxPixelsDeContour) {
    std::mt19937 gen(5);
    for (int t = 0; t < 300; ++t) {
        const int nlig = 1 + t % 9, ncol = 1 + (t / 9) % 9 + (t % 3) * 20;
        const int grands[] = {1019, 1020, 1021, 1442, 1443, 2147483647, -2147483647 - 1};
        const int seuil = t % 10 == 0   ? -1
                          : t % 10 == 1 ? grands[(t / 10) % 7]
                          : t % 10 == 2 ? std::uniform_int_distribution<int>(400, 1450)(gen)
                                        : std::uniform_int_distribution<int>(0, 400)(gen);
        image_nb ima = hough::alloue_image(nlig, ncol);
        for (int r = 0; r < nlig; ++r)
            for (int c = 0; c < ncol; ++c)
                ima[r][c] = static_cast<std::uint8_t>(t % 10 == 1   ? gen() % 2 * 255  // the largest sums
                                                      : gen() % 4 == 0 ? gen()
                                                                       : 90);
        const sortie_sobel s = lance(nlig, ncol, [&ima](int r, int c) { return ima[r][c]; }, seuil);

        image_nb cont = hough::alloue_image(nlig, ncol);
        std::vector<float> directions;
        hough::sobel_contours(seuil, ima, cont, directions, nlig, ncol);
        std::vector<float> attendues;
        for (int r = 0; r < nlig; ++r)
            for (int c = 0; c < ncol; ++c) {
                ASSERT_EQ(cont[r][c], s.cont[r][c]) << nlig << "x" << ncol << " at " << r << "," << c;
                if (s.cont[r][c] == 255) attendues.push_back(s.dir[r][c]);
            }
        ASSERT_EQ(directions.size(), attendues.size());
        for (std::size_t k = 0; k < attendues.size(); ++k)
            ASSERT_EQ(std::memcmp(&directions[k], &attendues[k], sizeof(float)), 0) << k;
    }
}

}  // namespace
