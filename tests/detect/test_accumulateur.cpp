// The accumulator tree, its searches, the ellipse search and the tracing, on
// trees and ellipses small enough to be worked out by hand.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "common/memory_limit.h"
#include "detect/accumulateur.h"

namespace {

using hough::aucune;
using hough::cell_id;
using hough::etat_detection;

using bin5 = std::array<float, 5>;  // centre column, centre row, a, b, angle

constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();

// One detection state with its root, and the few reads the tests need.
struct arbre_test {
    etat_detection e;

    explicit arbre_test(float racine, int nlig = 100, int ncol = 100) {
        e.addacc = e.accumulateur.nouvelle(racine);
        e.nlig = nlig;
        e.ncol = ncol;
        e.imael = hough::alloue_image(nlig, ncol);
        efface();
        e.tabel.assign(5, 0);
    }

    void efface() {
        for (int r = 0; r <= e.nlig; ++r)
            for (int c = 0; c <= e.ncol; ++c) e.imael[r][c] = 0;
    }

    void vote(const bin5& v, int fois = 1) {
        const float p[6] = {0.0f, v[0], v[1], v[2], v[3], v[4]};
        for (int i = 0; i < fois; ++i) hough::ajoute(e, e.addacc, p, 1);
    }

    int cellules() {
        e.nbcells = 0;
        hough::cmptcell(e, e.addacc);
        return e.nbcells;
    }

    std::vector<float> liste(cell_id c) const {
        std::vector<float> v;
        for (; c != aucune; c = e.accumulateur[c].suivant) v.push_back(e.accumulateur[c].valeur);
        return v;
    }

    // The cell of the list at c whose valeur is exactly v.
    cell_id trouve(cell_id c, float v) const {
        for (; c != aucune; c = e.accumulateur[c].suivant)
            if (e.accumulateur[c].valeur == v) return c;
        return aucune;
    }

    // The first cell of the level-L list under the path b[0..L-2].
    cell_id tete(const bin5& b, int L) const {
        cell_id c = e.addacc;
        for (int l = 1; l < L && c != aucune; ++l) {
            c = trouve(c, b[l - 1]);
            if (c != aucune) c = e.accumulateur[c].fils;
        }
        return c;
    }

    // The vote count of the bin b, 0 when the tree has no such bin.
    float compte(const bin5& b) const {
        const cell_id c5 = trouve(tete(b, 5), b[4]);
        if (c5 == aucune || e.accumulateur[c5].fils == aucune) return 0.0f;
        return e.accumulateur[e.accumulateur[c5].fils].valeur;
    }

    int max() {
        e.max = -1;
        hough::cherche_max2(e, e.addacc, 1);
        return e.max;
    }

    int suivant_max(int oldmax) {
        e.oldmax = oldmax;
        e.maxcourant = 0;
        hough::updatmaxcourant(e, e.addacc, 1);
        return e.maxcourant;
    }

    void passe(int maxcourant) {
        float path[7] = {};
        e.maxcourant = maxcourant;
        hough::cherche_ellipse(e, e.addacc, 1, path);
    }

    std::array<int, 5> record(int k) const {
        std::array<int, 5> r{};
        for (int j = 0; j < 5; ++j) r[j] = e.tabel.at(5 * static_cast<std::size_t>(k) + j);
        return r;
    }

    int pixels_poses() const {
        int n = 0;
        for (int r = 0; r <= e.nlig; ++r)
            for (int c = 0; c <= e.ncol; ++c) n += e.imael[r][c] == 255;
        return n;
    }
};

// --- adding votes -------------------------------------------------------------

TEST(Ajoute, ExempleTravaille) {
    arbre_test t(100.0f);

    t.vote({100, 50, 30, 20, 10});
    EXPECT_EQ(t.cellules(), 6);
    EXPECT_EQ(t.compte({100, 50, 30, 20, 10}), 1.0f);

    // Within every tolerance (|12 - 10| = 2 is inside the angle's 4).
    t.vote({101, 50.5f, 31, 20, 12});
    EXPECT_EQ(t.cellules(), 6);
    EXPECT_EQ(t.compte({100, 50, 30, 20, 10}), 2.0f);

    // 90 < 100 - 2: a new root in front of the old one.
    t.vote({90, 60, 30, 20, 10});
    EXPECT_EQ(t.cellules(), 12);
    EXPECT_EQ(t.liste(t.e.addacc), (std::vector<float>{90, 100}));
    EXPECT_EQ(t.compte({90, 60, 30, 20, 10}), 1.0f);

    // |102 - 100| = 2 exactly: lost.
    t.vote({102, 50, 30, 20, 10});
    EXPECT_EQ(t.cellules(), 12);
    EXPECT_EQ(t.compte({100, 50, 30, 20, 10}), 2.0f);

    // 44 < 50 - 2 at level 2: the new first cell of the list under 100.
    t.vote({100, 44, 30, 20, 10});
    EXPECT_EQ(t.cellules(), 17);
    const cell_id c100 = t.trouve(t.e.addacc, 100);
    EXPECT_EQ(t.liste(t.e.accumulateur[c100].fils), (std::vector<float>{44, 50}));
    EXPECT_EQ(t.compte({100, 44, 30, 20, 10}), 1.0f);
    EXPECT_EQ(t.compte({100, 50, 30, 20, 10}), 2.0f);
}

TEST(Ajoute, PremierVoteSurLaRacineEtVoteRepete) {
    arbre_test t(7.0f);
    t.vote({7, 8, 9, 10, 11}, 3);
    EXPECT_EQ(t.cellules(), 6);
    EXPECT_EQ(t.compte({7, 8, 9, 10, 11}), 3.0f);
    EXPECT_EQ(t.e.accumulateur.taille(), 6u);
}

// One level's value moved away from an existing bin (50, 40, 30, 20, 10).
enum class ecart { au_dessus_exact, au_dessous_exact, dedans, au_dela, en_deca, nan };

class Tolerance : public testing::TestWithParam<std::tuple<int, ecart>> {};

TEST_P(Tolerance, ParNiveau) {
    const int L = std::get<0>(GetParam());
    const ecart k = std::get<1>(GetParam());
    const float tol = hough::tolerances[L];
    const bin5 base{50, 40, 30, 20, 10};
    arbre_test t(50.0f);
    t.vote(base);

    bin5 v = base;
    float& x = v[L - 1];
    switch (k) {
        case ecart::au_dessus_exact: x += tol; break;
        case ecart::au_dessous_exact: x -= tol; break;
        case ecart::dedans: x += tol - 0.25f; break;
        case ecart::au_dela: x += tol + 0.25f; break;
        case ecart::en_deca: x -= tol + 0.25f; break;
        case ecart::nan: x = nan_f; break;
    }
    t.vote(v);

    const bool nouveau = k == ecart::au_dela || k == ecart::en_deca;
    // A new cell at level L brings its own chain down to a leaf.
    EXPECT_EQ(t.cellules(), nouveau ? 6 + (7 - L) : 6);
    EXPECT_EQ(t.compte(base), k == ecart::dedans ? 2.0f : 1.0f);
    if (nouveau) {
        EXPECT_EQ(t.compte(v), 1.0f);
    }
    // Below the first cell: the new cell heads the list and the parent
    // (or addacc at level 1) refers to it.
    if (k == ecart::en_deca) {
        EXPECT_EQ(t.liste(t.tete(base, L)), (std::vector<float>{x, base[L - 1]}));
    }
    if (k == ecart::au_dela) {
        EXPECT_EQ(t.liste(t.tete(base, L)), (std::vector<float>{base[L - 1], x}));
    }
}

INSTANTIATE_TEST_SUITE_P(Niveaux, Tolerance,
                         testing::Combine(testing::Range(1, 6),
                                          testing::Values(ecart::au_dessus_exact, ecart::au_dessous_exact,
                                                          ecart::dedans, ecart::au_dela, ecart::en_deca,
                                                          ecart::nan)));

// The level-1 list after votes whose only difference is the centre column.
struct cas_liste {
    std::string nom;
    std::vector<float> avant;   // columns voted first, in this order
    float x;                    // the column of the last vote
    std::vector<float> apres;   // the level-1 list afterwards
    std::vector<float> comptes; // the count under each cell of apres
};

void PrintTo(const cas_liste& k, std::ostream* os) { *os << k.nom; }

class ListeNiveau1 : public testing::TestWithParam<cas_liste> {};

TEST_P(ListeNiveau1, Place) {
    const cas_liste& k = GetParam();
    arbre_test t(k.avant.front());
    for (float c : k.avant) t.vote({c, 40, 30, 20, 10});
    t.vote({k.x, 40, 30, 20, 10});
    EXPECT_EQ(t.liste(t.e.addacc), k.apres);
    std::vector<float> comptes;
    for (float c : k.apres) comptes.push_back(t.compte({c, 40, 30, 20, 10}));
    EXPECT_EQ(comptes, k.comptes);
}

INSTANTIATE_TEST_SUITE_P(
    Cas, ListeNiveau1,
    testing::Values(
        // Within the tolerance of both 10 and 13: the scan stops at 10.
        cas_liste{"voisin_inferieur", {10, 13}, 11.5f, {10, 13}, {2, 1}},
        // Exactly 2 above 10 and within 13: the scan stops at 10 and loses it.
        cas_liste{"perdu_au_premier_voisin", {10, 13}, 12.0f, {10, 13}, {1, 1}},
        cas_liste{"passe_au_suivant", {10, 13}, 12.5f, {10, 13}, {1, 2}},
        cas_liste{"ajoute_en_fin", {10, 13}, 16.0f, {10, 13, 16}, {1, 1, 1}},
        cas_liste{"insere_entre", {10, 20}, 15.0f, {10, 15, 20}, {1, 1, 1}},
        // x = b - t exactly is inserted in front of b, not merged into it.
        cas_liste{"insere_a_une_tolerance", {10, 20}, 18.0f, {10, 18, 20}, {1, 1, 1}},
        cas_liste{"nouvelle_racine", {10, 13}, 7.9f, {7.9f, 10, 13}, {1, 1, 1}},
        cas_liste{"perdu_sous_la_racine", {10, 13}, 8.0f, {10, 13}, {1, 1}},
        // The bounds are formed in double: in float, 0.1f - 2 and
        // nextafter(2, 0) + 2 round onto the very votes below, which would
        // then be lost at exactly one tolerance. In double the first lies
        // 1.99999998 from 0.1f, the second just above 1.99999988f + 2.
        cas_liste{"borne_basse_en_double", {0.1f}, 0.1f - 2.0f, {0.1f}, {2}},
        cas_liste{"borne_haute_en_double", {1.99999988f}, 4.0f, {1.99999988f, 4.0f}, {1, 1}}),
    [](const testing::TestParamInfo<cas_liste>& i) { return i.param.nom; });

// A NaN opens nothing at its own level; one that arrives where a new branch
// is opened still becomes that branch's next cell (it opens the list below
// with the vote's next value) before it is lost, and nothing can match it.
TEST(Ajoute, NaNSousUneNouvelleBranche) {
    arbre_test t(100.0f);
    t.vote({100, 50, 30, 20, 10});
    t.vote({90, nan_f, 30, 20, 10});
    EXPECT_EQ(t.cellules(), 8);
    EXPECT_EQ(t.max(), 1);
    t.vote({90, 50, 30, 20, 10});
    EXPECT_EQ(t.cellules(), 8);
}

TEST(Ajoute, DebutHorsRacine) {
    // A scan that starts inside a list rather than at its head.
    arbre_test t(10.0f);
    t.vote({10, 40, 30, 20, 10});
    t.vote({20, 40, 30, 20, 10});
    const cell_id c20 = t.trouve(t.e.addacc, 20);
    const float p[6] = {0, 20.5f, 40, 30, 20, 10};
    hough::ajoute(t.e, c20, p, 1);
    EXPECT_EQ(t.compte({20, 40, 30, 20, 10}), 2.0f);
    EXPECT_EQ(t.e.addacc, t.trouve(t.e.addacc, 10));
}

// --- the walks ------------------------------------------------------------------

TEST(Parcours, RacineSeule) {
    arbre_test t(1.0f);
    EXPECT_EQ(t.cellules(), 1);
    EXPECT_EQ(t.max(), -1);
    EXPECT_EQ(t.suivant_max(5), 0);
    t.passe(1);
    EXPECT_EQ(t.e.nbell, 0);
    EXPECT_EQ(t.pixels_poses(), 0);
}

TEST(Parcours, CmptcellAjouteAuCompte) {
    arbre_test t(1.0f);
    t.vote({1, 2, 3, 4, 5});
    t.e.nbcells = 10;
    hough::cmptcell(t.e, t.e.addacc);
    EXPECT_EQ(t.e.nbcells, 16);
}

// Leaf counts {7, 5, 5, 2} on four far-apart centres.
struct arbre_7552 : arbre_test {
    arbre_7552() : arbre_test(10.0f) {
        vote({10, 10, 30, 20, 0}, 7);
        vote({60, 10, 30, 20, 0}, 5);
        vote({60, 70, 30, 20, 0}, 5);
        vote({10, 70, 30, 20, 0}, 2);
    }
};

TEST(Parcours, Comptes7552) {
    arbre_7552 t;
    EXPECT_EQ(t.max(), 7);
    EXPECT_EQ(t.suivant_max(7), 5);
    EXPECT_EQ(t.suivant_max(5), 2);
    EXPECT_EQ(t.suivant_max(2), 0);
    // A count equal to oldmax is never taken.
    EXPECT_EQ(t.suivant_max(8), 7);
}

TEST(Parcours, PassesAuDessusDuSeuil) {
    arbre_7552 t;
    t.e.seuilbruit = 3;
    std::vector<int> passes;
    t.e.maxcourant = t.max();
    while (t.e.maxcourant > t.e.seuilbruit) {
        t.passe(t.e.maxcourant);
        passes.push_back(t.e.maxcourant);
        t.e.maxcourant = t.suivant_max(t.e.maxcourant);
    }
    EXPECT_EQ(passes, (std::vector<int>{7, 5}));
    ASSERT_EQ(t.e.nbell, 3);
    // Pass 7, then pass 5 in walk order: column 60 row 10 before row 70.
    EXPECT_EQ(t.record(1), (std::array<int, 5>{10, 10, 30, 20, 0}));
    EXPECT_EQ(t.record(2), (std::array<int, 5>{60, 10, 30, 20, 0}));
    EXPECT_EQ(t.record(3), (std::array<int, 5>{60, 70, 30, 20, 0}));
    ASSERT_EQ(t.e.trouvees.size(), 3u);
    EXPECT_EQ(t.e.trouvees[0].votes, 7);
    EXPECT_EQ(t.e.trouvees[2].votes, 5);
}

// A list of a million cells at one level: every walk goes along it by
// iteration, and the last cell of the list is reached.
class ListeLongue : public testing::TestWithParam<int> {};

TEST_P(ListeLongue, MillionDeCellules) {
    const int L = GetParam();
    constexpr int n = 1000000;
    const bin5 fixe{50, 40, 30, 20, 10};
    // 5 apart: more than the widest tolerance, and whole floats throughout.
    const float haut = 5.0f * n;
    arbre_test t(L == 1 ? haut : fixe[0], 10, 10);
    // Descending values: each new one becomes the head of the list at once.
    for (int i = 0; i < n; ++i) {
        bin5 v = fixe;
        v[L - 1] = haut - 5.0f * static_cast<float>(i);
        t.vote(v, i == 0 ? 2 : 1);
    }
    EXPECT_EQ(t.cellules(), 6 + (n - 1) * (7 - L));
    EXPECT_EQ(t.max(), 2);
    EXPECT_EQ(t.suivant_max(2), 1);
    // The bin voted twice is the last of its list in walk order.
    t.passe(2);
    ASSERT_EQ(t.e.nbell, 1);
    EXPECT_EQ(t.e.trouvees[0].valeurs[L - 1], haut);
    t.e.accumulateur.libere();
    EXPECT_EQ(t.e.accumulateur.taille(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Niveaux, ListeLongue, testing::Values(1, 3, 5));

TEST(Arbre, VideLibereTout) {
    hough::arbre a;
    for (int i = 0; i < 70000; ++i) a.nouvelle(static_cast<float>(i));
    EXPECT_EQ(a.taille(), 70000u);
    EXPECT_EQ(a[70000].valeur, 69999.0f);
    a.libere();
    EXPECT_EQ(a.taille(), 0u);
    EXPECT_EQ(a.nouvelle(3.0f), 1u);  // ids start again after the "no cell" slot
}

// --- the ellipse search -----------------------------------------------------------

// Two bins of count 1, voted in this order; how many a pass of count 1 records.
struct cas_distance {
    std::string nom;
    bin5 premier, second;
    int nbell;
};

void PrintTo(const cas_distance& k, std::ostream* os) { *os << k.nom; }

// The per-cell bits kept block by block: bits on both sides of a word's and a
// block's bound, in a far block and at the last id answer alone.
TEST(Arbre, BitsParBloc) {
    constexpr cell_id bloc = cell_id{1} << hough::bits_bloc_cellules;
    const std::vector<cell_id> poses = {1, 63, 64, bloc - 1, bloc, 3 * bloc + 5, 0xFFFFFFFFu};
    hough::bits_cellules b;
    for (cell_id c : poses) b.pose(c);
    for (cell_id c : poses) EXPECT_TRUE(b.test(c)) << c;
    for (cell_id c : {cell_id{0}, cell_id{2}, cell_id{62}, cell_id{65}, bloc - 2, bloc + 1, 2 * bloc + 5,
                      3 * bloc + 4, 3 * bloc + 6, 0xFFFFFFFEu})
        EXPECT_FALSE(b.test(c)) << c;
    b.efface();
    for (cell_id c : poses) EXPECT_FALSE(b.test(c)) << c;
}

class Distance : public testing::TestWithParam<cas_distance> {};

TEST_P(Distance, AuxCentresEnregistres) {
    const cas_distance& k = GetParam();
    arbre_test t(k.premier[0]);
    t.vote(k.premier);
    t.vote(k.second);
    t.passe(1);
    EXPECT_EQ(t.e.nbell, k.nbell);
}

INSTANTIATE_TEST_SUITE_P(
    Cas, Distance,
    testing::Values(
        cas_distance{"exactement_20", {50, 50, 30, 20, 0}, {62, 66, 30, 20, 0}, 2},
        cas_distance{"a_19_9", {50, 50, 30, 20, 0}, {69.9f, 50, 30, 20, 0}, 1},
        // The record's centre is truncated to (50, 50): 20 from (62, 66).
        cas_distance{"centre_enregistre_tronque", {50.9f, 50.9f, 30, 20, 0}, {62, 66, 30, 20, 0}, 2},
        // The candidate's is not: (62, 34.5) is 19.6 from (50, 50), (62, 34) would be 20.
        cas_distance{"candidat_non_tronque", {50, 50, 30, 20, 0}, {62, 34.5f, 30, 20, 0}, 1},
        cas_distance{"meme_centre_autres_axes", {50, 50, 30, 20, 0}, {50, 50, 40, 10, 45}, 1},
        cas_distance{"loin", {50, 50, 30, 20, 0}, {80, 10, 30, 20, 0}, 2}),
    [](const testing::TestParamInfo<cas_distance>& i) { return i.param.nom; });

// Two bins of one count 10 pixels apart: the walk order decides, not the
// order of the votes.
struct cas_ordre {
    std::string nom;
    bin5 vote_avant, vote_apres;
    std::array<int, 5> enregistre;
};

void PrintTo(const cas_ordre& k, std::ostream* os) { *os << k.nom; }

class OrdreDuParcours : public testing::TestWithParam<cas_ordre> {};

TEST_P(OrdreDuParcours, PremierDansLOrdre) {
    const cas_ordre& k = GetParam();
    arbre_test t(k.vote_avant[0]);
    t.vote(k.vote_avant, 3);
    t.vote(k.vote_apres, 3);
    t.passe(3);
    ASSERT_EQ(t.e.nbell, 1);
    EXPECT_EQ(t.record(1), k.enregistre);
}

INSTANTIATE_TEST_SUITE_P(
    Cas, OrdreDuParcours,
    testing::Values(cas_ordre{"colonne", {40, 50, 30, 20, 0}, {30, 50, 30, 20, 0}, {30, 50, 30, 20, 0}},
                    cas_ordre{"ligne", {30, 60, 30, 20, 0}, {30, 50, 30, 20, 0}, {30, 50, 30, 20, 0}},
                    cas_ordre{"angle", {30, 50, 30, 20, 40}, {30, 50, 30, 20, 8}, {30, 50, 30, 20, 8}}),
    [](const testing::TestParamInfo<cas_ordre>& i) { return i.param.nom; });

TEST(ChercheEllipse, SeulLeCompteDeLaPasse) {
    arbre_test t(10.0f);
    t.vote({10, 10, 5, 3, 0}, 3);
    t.vote({50, 50, 5, 3, 0}, 2);
    t.vote({90, 90, 5, 3, 0}, 1);
    t.passe(2);
    ASSERT_EQ(t.e.nbell, 1);
    EXPECT_EQ(t.record(1), (std::array<int, 5>{50, 50, 5, 3, 0}));
}

TEST(ChercheEllipse, TroncatureVersZero) {
    arbre_test t(99.9f);
    t.vote({99.9f, 40.5f, 30.7f, 20.2f, -12.7f});
    t.passe(1);
    ASSERT_EQ(t.e.nbell, 1);
    EXPECT_EQ(t.record(1), (std::array<int, 5>{99, 40, 30, 20, -12}));
    // The whole record: the table's integers, the untruncated bin, its count.
    ASSERT_EQ(t.e.trouvees.size(), 1u);
    EXPECT_EQ(t.e.trouvees[0], (hough::ellipse_trouvee{{99, 40, 30, 20, -12}, {99.9f, 40.5f, 30.7f, 20.2f, -12.7f}, 1}));
    EXPECT_GT(t.pixels_poses(), 0);
}

TEST(ChercheEllipse, AxeNulEnregistreSansTrace) {
    arbre_test t(50.0f);
    t.vote({50, 50, -3, 5, 0});
    t.passe(1);
    ASSERT_EQ(t.e.nbell, 1);
    EXPECT_EQ(t.record(1), (std::array<int, 5>{50, 50, -3, 5, 0}));
    EXPECT_EQ(t.pixels_poses(), 0);
}

// The table the driver makes holds 99 records; the search lets it grow.
TEST(ChercheEllipse, CentEllipses) {
    arbre_test t(0.0f);
    t.e.tabel.assign(500, 0);
    for (int k = 0; k < 100; ++k) t.vote({25.0f * static_cast<float>(k), 50, 30, 20, 0});
    t.passe(1);
    ASSERT_EQ(t.e.nbell, 100);
    EXPECT_GE(t.e.tabel.size(), 505u);
    EXPECT_EQ(t.record(1), (std::array<int, 5>{0, 50, 30, 20, 0}));
    EXPECT_EQ(t.record(99), (std::array<int, 5>{2450, 50, 30, 20, 0}));
    EXPECT_EQ(t.record(100), (std::array<int, 5>{2475, 50, 30, 20, 0}));
    ASSERT_EQ(t.e.trouvees.size(), 100u);
    EXPECT_EQ(t.e.trouvees[99], (hough::ellipse_trouvee{{2475, 50, 30, 20, 0}, {2475, 50, 30, 20, 0}, 1}));
}

// --- tracing ------------------------------------------------------------------------

void trace(arbre_test& t, const bin5& p) {
    const float params[6] = {0.0f, p[0], p[1], p[2], p[3], p[4]};
    hough::dessine_ellipse(t.e.imael, params, t.e.nlig, t.e.ncol);
}

TEST(DessineEllipse, ExempleTravaille) {
    arbre_test t(0.0f);
    trace(t, {50, 40, 10, 5, 0});

    // The first step (t = 0): 40 - 5 sin(theta) and 40 + 5 sin(theta), with
    // theta just below a right angle, so the second point is on row 44.
    EXPECT_EQ(t.e.imael[35][50], 255);
    EXPECT_EQ(t.e.imael[44][49], 255);
    EXPECT_EQ(t.e.imael[45][49], 0);
    EXPECT_EQ(t.e.imael[34][50], 0);

    // Major axis along the row: columns 40 to 59 (t stays below 10, so
    // column 60 is never reached), rows 35 to 44.
    int rmin = 100, rmax = -1, cmin = 100, cmax = -1;
    for (int r = 0; r <= 100; ++r)
        for (int c = 0; c <= 100; ++c)
            if (t.e.imael[r][c] == 255) {
                rmin = std::min(rmin, r), rmax = std::max(rmax, r);
                cmin = std::min(cmin, c), cmax = std::max(cmax, c);
            } else {
                EXPECT_EQ(t.e.imael[r][c], 0);
            }
    const std::array<int, 4> boite{rmin, rmax, cmin, cmax};
    EXPECT_EQ(boite, (std::array<int, 4>{35, 44, 40, 59}));
}

TEST(DessineEllipse, QuaranteEtapes) {
    // The step along the major axis: 0.5 at the centre, shrinking toward 0.1.
    int etapes = 0;
    for (float u = 0.0f; u < 10.0f; u = hough::detail::pas_suivant(u, 10.0f)) ++etapes;
    EXPECT_EQ(etapes, 40);
    EXPECT_EQ(hough::detail::pas_suivant(0.0f, 10.0f), 0.5f);
    EXPECT_EQ(hough::detail::pas_suivant(5.0f, 10.0f), 5.3f);
}

TEST(DessineEllipse, AngleTourneVersLeHaut) {
    // A positive angle turns the major axis toward smaller row numbers: the
    // topmost traced points lie right of the centre (column 50), the
    // lowest ones left of it, each end some 14 pixels off along both axes.
    arbre_test t(0.0f);
    trace(t, {50, 50, 20, 4, 45});
    std::vector<int> haut, bas;  // the traced columns of the topmost and lowest rows
    for (int r = 0; r <= 100 && haut.empty(); ++r)
        for (int c = 0; c <= 100; ++c)
            if (t.e.imael[r][c] == 255) haut.push_back(c);
    for (int r = 100; r >= 0 && bas.empty(); --r)
        for (int c = 0; c <= 100; ++c)
            if (t.e.imael[r][c] == 255) bas.push_back(c);
    ASSERT_FALSE(haut.empty()) << "nothing traced";
    ASSERT_FALSE(bas.empty());
    for (const int c : haut) EXPECT_GT(c, 60);
    for (const int c : bas) EXPECT_LT(c, 40);
}

TEST(DessineEllipse, CoupeeParLeBord) {
    // Centre row 4.6: the first step's upper point is at row -0.4, outside
    // (truncated first it would land on row 0).
    arbre_test haut(0.0f);
    trace(haut, {50, 4.6f, 10, 5, 0});
    EXPECT_EQ(haut.e.imael[0][50], 0);
    EXPECT_EQ(haut.e.imael[0][49], 0);
    int en_ligne_0 = 0;
    for (int c = 0; c < 100; ++c) en_ligne_0 += haut.e.imael[0][c] == 255;
    EXPECT_GT(en_ligne_0, 0);
    EXPECT_EQ(haut.e.imael[9][49], 255);  // the lower point, 4.6 + 5

    // Past the bottom-right corner: the spare row and column stay 0.
    arbre_test coin(0.0f);
    trace(coin, {98, 97, 10, 5, 30});
    EXPECT_GT(coin.pixels_poses(), 0);
    for (int i = 0; i <= 100; ++i) {
        EXPECT_EQ(coin.e.imael[100][i], 0);
        EXPECT_EQ(coin.e.imael[i][100], 0);
    }

    // Centre left of the image: only its right end is traced.
    arbre_test gauche(0.0f);
    trace(gauche, {-5, 50, 10, 5, 0});
    int n = 0;
    for (int r = 0; r <= 100; ++r)
        for (int c = 0; c <= 100; ++c)
            if (gauche.e.imael[r][c] == 255) {
                EXPECT_LT(c, 5);
                ++n;
            }
    EXPECT_GT(n, 0);
}

class AxeDegenere : public testing::TestWithParam<float> {};

TEST_P(AxeDegenere, RienNEstTrace) {
    arbre_test t(0.0f);
    trace(t, {50, 50, GetParam(), 5, 0});
    EXPECT_EQ(t.pixels_poses(), 0);
}

INSTANTIATE_TEST_SUITE_P(Valeurs, AxeDegenere, testing::Values(0.0f, -0.0f, -3.0f, nan_f));

TEST(DessineEllipse, PetitAxeNaNHorsImage) {
    arbre_test t(0.0f);
    trace(t, {50, 50, 10, nan_f, 0});
    EXPECT_EQ(t.pixels_poses(), 0);
}

TEST(DessineEllipse, GrandAxeEnorme) {
    // Beyond 2^21 the step no longer moves t; the tracing must still end.
    arbre_test t(0.0f);
    trace(t, {50, 50, std::numeric_limits<float>::infinity(), 5, 0});
    EXPECT_GT(t.pixels_poses(), 0);
}

// --- running out of memory -------------------------------------------------------------

#if !defined(__SANITIZE_ADDRESS__)
// Grows a tree until the address space runs out. The root is the first cell
// made, so its failure comes with the first block of cells.
[[noreturn]] void epuise_la_memoire(bool racine) {
    hough_test::only_stream_visible(racine ? fileno(stderr) : fileno(stdout));
    // Room for a few blocks of cells, or for none when the root must fail.
    hough_test::limit_address_space(racine ? rlim_t{64} << 10 : rlim_t{64} << 20);
    hough::arbre a;
    if (racine) a.nouvelle_racine(1.0f);
    for (;;) a.nouvelle(1.0f);
}
#endif

// Any cell on the standard output; the root, made by the driver before the
// votes, on the standard error stream.
class ArbreDeathTest : public testing::TestWithParam<bool> {};

TEST_P(ArbreDeathTest, CrashMemoire) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reserves far more address space than any limit allows";
#else
    // The limit counts from the address space in use: the child must start
    // from a fresh process, not from whatever earlier tests left mapped.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(epuise_la_memoire(GetParam()), testing::ExitedWithCode(1), "^crash memoire\n$");
#endif
}

INSTANTIATE_TEST_SUITE_P(Cellules, ArbreDeathTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& i) { return i.param ? "racine" : "autre"; });

}  // namespace
