// Image buffers and their transfer through the host, row by row.

#include <gtest/gtest.h>

#include <new>
#include <numeric>
#include <stdexcept>

#include "image/hote_memoire.h"
#include "image/raw_io.h"

namespace {

using hough::hote_memoire;
using hough::rectangle;

std::vector<std::uint8_t> motif(int w, int h) {
    std::vector<std::uint8_t> p(static_cast<std::size_t>(w) * h);
    for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return p;
}

TEST(Image, LigneEtColonneDeReserve) {
    hough::image_nb ima = hough::alloue_image(3, 4);
    EXPECT_EQ(ima.lignes_allouees(), 4);
    EXPECT_EQ(ima.colonnes_allouees(), 5);
    ima[3][4] = 9;  // the spare corner is addressable
    EXPECT_EQ(ima[3][4], 9);
    hough::image_float f = hough::alloue_image_float(0, 0);
    f[0][0] = 1.5f;
    EXPECT_EQ(f[0][0], 1.5f);
}

TEST(Image, TailleAbsurdeLeveBadAlloc) {
    EXPECT_THROW(hough::alloue_image(2000000000, 2000000000), std::bad_alloc);
    EXPECT_THROW(hough::alloue_image_float(-1, 5), std::length_error);
}

struct cas_transfert {
    const char* nom;
    rectangle rect;
};

class Transfert : public testing::TestWithParam<cas_transfert> {};

// Element [r][c] is pixel (x1 + c, y1 + r); the spare row and column never
// reach the drawable; nothing outside the rectangle is read or written.
TEST_P(Transfert, RectangleSeulement) {
    const int W = 7, H = 6;
    const rectangle R = GetParam().rect;
    const int nlig = R.y2 - R.y1, ncol = R.x2 - R.x1;
    hote_memoire h(W, H, motif(W, H));
    hough::image_nb ima = hough::alloue_image(nlig, ncol);
    for (int r = 0; r <= nlig; ++r) ima[r][ncol] = 0xAB;
    EXPECT_EQ(hough::charge_raw_nb(ima, nlig, ncol, R.x1, R.y1, h), 1);
    EXPECT_EQ(h.rows_read(), nlig);
    for (int r = 0; r < nlig; ++r) {
        for (int c = 0; c < ncol; ++c) EXPECT_EQ(ima[r][c], h.pixel(R.x1 + c, R.y1 + r));
        EXPECT_EQ(ima[r][ncol], 0xAB) << "the spare column stays as it was";
    }

    for (int r = 0; r <= nlig; ++r)
        for (int c = 0; c <= ncol; ++c) ima[r][c] = 255;
    const auto avant = h.pixels();
    EXPECT_EQ(hough::ecriture_raw_nb(ima, nlig, ncol, R.x1, R.y1, h), 1);
    EXPECT_EQ(h.pixels(), avant) << "writes go to the shadow until the commit";
    h.commit(R.x1, R.y1, ncol, nlig);
    EXPECT_EQ(h.rows_written(), nlig);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const bool dedans = x >= R.x1 && x < R.x2 && y >= R.y1 && y < R.y2;
            EXPECT_EQ(h.pixel(x, y), dedans ? 255 : avant[y * W + x]) << x << "," << y;
        }
}

INSTANTIATE_TEST_SUITE_P(Image, Transfert,
                         testing::Values(cas_transfert{"Tout", {0, 0, 7, 6}},
                                         cas_transfert{"Decale", {2, 1, 6, 4}},
                                         cas_transfert{"UneLigne", {1, 3, 6, 4}},
                                         cas_transfert{"UneColonne", {4, 0, 5, 6}},
                                         cas_transfert{"Vide", {3, 2, 3, 2}}),
                         [](const testing::TestParamInfo<cas_transfert>& i) { return i.param.nom; });

// A commit copies the whole drawable only when snapshots were asked for;
// its rectangle is counted either way.
TEST(HoteMemoire, InstantanesSeulementSurDemande) {
    hote_memoire h(3, 2, motif(3, 2));
    const std::uint8_t ligne[3] = {9, 9, 9};
    h.init_write(0, 0, 3, 2);
    h.set_row(ligne, 0, 0, 3);
    h.commit(0, 0, 3, 2);
    EXPECT_TRUE(h.commits().empty());
    EXPECT_EQ(h.commit_rects().size(), 1u);

    h.keep_snapshots(true);
    h.set_row(ligne, 0, 1, 3);
    h.commit(0, 0, 3, 2);
    ASSERT_EQ(h.commits().size(), 1u);
    EXPECT_EQ(h.commits()[0], (std::vector<std::uint8_t>(6, 9)));
    EXPECT_EQ(h.commit_rects().size(), 2u);
}

}  // namespace
