// Image buffers and their transfer through the host, row by row.

#include <gtest/gtest.h>

#include <algorithm>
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

// The shadow is filled only where written and the two buffers swap at a
// commit of the whole drawable: after any mix of whole and partial rows,
// whole and partial commits, the drawable holds what a shadow kept whole
// from the start (a copy of the drawable, every write into it, every commit
// copying its rectangle back) would give, and each commit's snapshot is the
// drawable as it then was, however late it is looked at (a snapshot is owed
// until the drawable would change, and a swap hands the shadow over as it).
TEST(HoteMemoire, OmbreCommeUneCopieEntiere) {
    constexpr int w = 5, h = 4;
    hote_memoire hote(w, h, motif(w, h));
    hote.keep_snapshots(true);
    std::vector<std::uint8_t> vu = motif(w, h), ombre = vu;
    std::vector<std::vector<std::uint8_t>> instantanes;
    unsigned graine = 12345;
    auto tire = [&graine](int n) {
        graine = graine * 1103515245u + 12345u;
        return static_cast<int>((graine >> 16) % static_cast<unsigned>(n));
    };
    hote.init_write(0, 0, w, h);
    for (int pas = 0; pas < 400; ++pas) {
        if (tire(4) != 0) {
            // a row, whole or in part
            const bool entiere = tire(2) == 0;
            const int x = entiere ? 0 : tire(w), largeur = entiere ? w : 1 + tire(w - x), y = tire(h);
            std::vector<std::uint8_t> ligne(static_cast<std::size_t>(largeur));
            for (auto& v : ligne) v = static_cast<std::uint8_t>(tire(256));
            hote.set_row(ligne.data(), x, y, largeur);
            std::copy(ligne.begin(), ligne.end(), ombre.begin() + y * w + x);
            continue;
        }
        // a commit, of the whole drawable or of a part
        rectangle r{0, 0, w, h};
        if (tire(2) == 0) {
            r.x1 = tire(w), r.y1 = tire(h);
            r.x2 = r.x1 + 1 + tire(w - r.x1), r.y2 = r.y1 + 1 + tire(h - r.y1);
        }
        hote.commit(r.x1, r.y1, r.x2 - r.x1, r.y2 - r.y1);
        for (int y = r.y1; y < r.y2; ++y)
            for (int x = r.x1; x < r.x2; ++x) vu[static_cast<std::size_t>(y * w + x)] = ombre[static_cast<std::size_t>(y * w + x)];
        ASSERT_EQ(hote.pixels(), vu) << "step " << pas;
        instantanes.push_back(vu);
        if (tire(5) == 0) {
            ASSERT_EQ(hote.commits(), instantanes) << "step " << pas;
        }
    }
    EXPECT_EQ(hote.take_pixels(), vu);
    EXPECT_EQ(hote.take_commits(), instantanes);
}

}  // namespace
