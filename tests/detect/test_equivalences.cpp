// The shortcuts of the accumulator against the plain algorithms they stand
// for: the largest count that ajoute keeps against a walk over the tree,
// ajoute with its list indexes against a scan that walks every list cell by
// cell from its head, the level-1 grid's start cells against that scan's, ajoute split between the level-1 list and the subtrees
// below it on several threads against ajoute whole, and the distance test of
// the ellipse search, which looks only at the records near a candidate,
// against the test of every record. All must agree to the bit on every tree.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "detect/accumulateur.h"
#include "detect/extraction.h"
#include "detect/grille.h"
#include "detect/tirage.h"
#include "image/hote_memoire.h"
#include "image/sobel.h"
#include "common/arbre_reference.h"
#include "common/pgm_fixture.h"
#include "common/scenes.h"

namespace {

using hough::aucune;
using hough::cell;
using hough::cell_id;
using hough::etat_detection;

using hough_test::arbre_reference;
using hough_test::vote5;

constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();
constexpr float inf_f = std::numeric_limits<float>::infinity();

// Votes as a detection casts them: most near a few ellipses, the rest
// anywhere, on a grid of quarter pixels so that many land at exactly one
// tolerance from a cell. Now and then a value is replaced by a NaN, by a
// value at or just below one tolerance under the lowest value voted so far
// at its level, or by a value so large that the tolerance vanishes next to
// it (down to an infinity).
struct votes_groupes {
    std::mt19937 gen;
    float bruit;  // the spread around an ellipse, in quarter pixels on either side
    std::vector<vote5> centres;
    float plus_bas[5] = {0, 0, 0, 0, 0};

    votes_groupes(unsigned graine, int nb_centres, float bruit_) : gen(graine), bruit(bruit_) {
        for (int i = 0; i < nb_centres; ++i) centres.push_back(uniforme());
    }

    float grille(float lo, float hi) {
        return std::floor(std::uniform_real_distribution<float>(lo, hi)(gen) * 4.0f) / 4.0f;
    }
    vote5 uniforme() { return {grille(0, 1000), grille(0, 800), grille(2, 400), grille(2, 200), grille(-180, 180)}; }

    vote5 operator()() {
        std::uniform_int_distribution<int> de(0, 199);
        vote5 v;
        if (de(gen) < 50) {
            v = uniforme();
        } else {
            v = centres[static_cast<std::size_t>(de(gen)) % centres.size()];
            for (float& x : v) x += grille(-bruit, bruit);
        }
        const int L = de(gen) % 5;
        float& x = v[static_cast<std::size_t>(L)];
        const float sous_le_plus_bas = plus_bas[L] - hough::tolerances[L + 1];
        switch (de(gen)) {
            case 0: case 1: case 2: x = nan_f; break;
            case 3: case 4: x = sous_le_plus_bas; break;
            case 5: case 6: x = std::nextafter(sous_le_plus_bas, -inf_f); break;
            case 7: x = 1e30f; break;
            case 8: x = std::nextafter(1e30f, inf_f); break;
            case 9: x = inf_f; break;
            case 10: x = -inf_f; break;
            default: break;
        }
        for (int l = 0; l < 5; ++l)
            if (v[l] < plus_bas[l]) plus_bas[l] = v[l];
        return v;
    }
};

void vote(etat_detection& e, const vote5& v) {
    const float p[6] = {0.0f, v[0], v[1], v[2], v[3], v[4]};
    hough::ajoute(e, e.addacc, p, 1);
}

int max_par_parcours(etat_detection& e) {
    e.max = -1;
    hough::cherche_max2(e, e.addacc, 1);
    return e.max;
}

// The largest count reached, kept by ajoute, is the largest count a walk
// finds, from the tree without leaves on.
TEST(MaxAtteint, EgalAuParcours) {
    etat_detection e;
    e.addacc = e.accumulateur.nouvelle(500.0f);
    EXPECT_EQ(e.max_atteint, -1);
    EXPECT_EQ(max_par_parcours(e), -1);
    votes_groupes tire(3, 4, 6.0f);
    for (int i = 0; i < 60000; ++i) {
        vote(e, tire());
        if (i % 997 == 0) {
            ASSERT_EQ(e.max_atteint, max_par_parcours(e)) << "after vote " << i;
        }
    }
    EXPECT_EQ(e.max_atteint, max_par_parcours(e));
    EXPECT_GT(e.max_atteint, 20);  // counts went well past the first few
}

bool memes_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Every cell, by id: the same value to the bit and the same links.
void compare_arbres(const arbre_reference& ref, const etat_detection& e) {
    ASSERT_EQ(e.addacc, ref.addacc);
    ASSERT_EQ(e.accumulateur.taille(), ref.cells.size() - 1);
    for (cell_id i = 1; i < ref.cells.size(); ++i) {
        const cell& a = e.accumulateur[i];
        const cell& b = ref.cells[i];
        ASSERT_TRUE(memes_bits(a.valeur, b.valeur)) << "cell " << i << ": " << a.valeur << " vs " << b.valeur;
        ASSERT_EQ(a.suivant, b.suivant) << "cell " << i;
        ASSERT_EQ(a.fils, b.fils) << "cell " << i;
    }
    EXPECT_EQ(e.max_atteint, ref.max);
}

// Every index mirrors its list: the same cells, in list order, with their
// values. Not needed for the result (see place_indexee), but what keeps the
// scans from the index short.
void compare_index(const arbre_reference& ref, etat_detection& e) {
    for (const auto& [parent, ix] : e.accumulateur.index()) {
        cell_id c = parent == aucune ? ref.addacc : ref.cells[parent].fils;
        std::size_t i = 0;
        for (; c != aucune && i < ix.size(); c = ref.cells[c].suivant, ++i) {
            ASSERT_EQ(ix[i].id, c) << "list under " << parent << ", place " << i;
            ASSERT_TRUE(memes_bits(ix[i].valeur, ref.cells[c].valeur));
        }
        ASSERT_EQ(c, aucune) << "list under " << parent << " longer than its index";
        ASSERT_EQ(i, ix.size()) << "index under " << parent << " longer than its list";
    }
}

struct cas_votes {
    std::string nom;
    unsigned graine;
    int nb_centres;
    float bruit;
    int nb_votes;
};

void PrintTo(const cas_votes& k, std::ostream* os) { *os << k.nom; }

// A case's votes, each added to the reference tree as it is drawn, and the
// tree under test, from the same root.
struct face_a_reference {
    votes_groupes tire;
    float racine;
    arbre_reference ref;
    etat_detection e;

    explicit face_a_reference(const cas_votes& k)
        : tire(k.graine, k.nb_centres, k.bruit), racine(tire.grille(0, 1000)), ref(racine) {
        e.addacc = e.accumulateur.nouvelle(racine);
    }

    vote5 suivant() {
        const vote5 v = tire();
        ref.ajoute(v);
        return v;
    }

    // The same cells, indexes and largest count as the reference; the
    // level-1 list and many lists below it were long enough to be searched
    // through their index.
    void compare() {
        compare_arbres(ref, e);
        compare_index(ref, e);
        EXPECT_EQ(e.max_atteint, ref.max);
        EXPECT_EQ(e.accumulateur.index().count(aucune), 1u);
        EXPECT_GT(e.accumulateur.index().size(), 100u);
    }
};

class AjouteIndexe : public testing::TestWithParam<cas_votes> {};

TEST_P(AjouteIndexe, MemeArbreQueLeParcoursDeListe) {
    const cas_votes& k = GetParam();
    face_a_reference f(k);
    for (int i = 0; i < k.nb_votes; ++i) {
        vote(f.e, f.suivant());
        if (i % 50000 == 0) {
            compare_arbres(f.ref, f.e);
            if (HasFatalFailure()) FAIL() << "after vote " << i;
        }
    }
    f.compare();
}

INSTANTIATE_TEST_SUITE_P(
    Votes, AjouteIndexe,
    testing::Values(cas_votes{"groupes", 11, 30, 6.0f, 300000},
                    // Few wide clusters: long lists down to the axes.
                    cas_votes{"larges", 12, 4, 40.0f, 200000},
                    // Tight clusters: most votes fall into existing bins.
                    cas_votes{"serres", 13, 60, 2.0f, 200000}),
    [](const testing::TestParamInfo<cas_votes>& i) { return i.param.nom; });

// A vote added from inside an indexed level-2 list makes a cell that the
// list's index misses: the votes from the root after it, through that
// index, still build the plain tree.
TEST(AjouteIndexe, VoteDepuisUneListeIndexeePuisDepuisLaRacine) {
    face_a_reference f(cas_votes{"larges", 12, 4, 40.0f, 0});
    for (int i = 0; i < 60000; ++i) vote(f.e, f.suivant());
    hough::arbre& A = f.e.accumulateur;
    const double t1 = hough::tolerances[1], t2 = hough::tolerances[2];
    // A level-1 cell p that a root vote at its own value reaches (it lies
    // above the cell before it by more than t1), with an index below it and
    // a gap in that list after a cell c.
    cell_id p = aucune, c = aucune;
    for (cell_id q = aucune, k = f.e.addacc; k != aucune && c == aucune; q = k, k = A[k].suivant) {
        if (A.index().count(k) == 0) continue;
        if (q != aucune && !(static_cast<double>(A[k].valeur) > static_cast<double>(A[q].valeur) + t1)) continue;
        for (cell_id j = A[k].fils; A[j].suivant != aucune; j = A[j].suivant)
            if (static_cast<double>(A[A[j].suivant].valeur) - static_cast<double>(A[j].valeur) > 4 * t2) {
                p = k;
                c = j;
                break;
            }
    }
    ASSERT_NE(c, aucune);
    const float x2 = static_cast<float>(static_cast<double>(A[c].valeur) + 2 * t2);
    const vote5 v{A[p].valeur, x2, 30, 20, 10};
    const float depuis_c[6] = {0.0f, v[0], v[1], v[2], v[3], v[4]};
    hough::ajoute(f.e, c, depuis_c, 2);
    f.ref.ajoute(v);
    for (int i = 0; i < 20000; ++i) {
        vote(f.e, f.suivant());
        vote(f.e, v);
        f.ref.ajoute(v);
    }
    compare_arbres(f.ref, f.e);
}

// Every cell of a tree in walk order, its level and the bits of its value:
// two trees built by the same votes walk alike whatever ids their cells got.
std::vector<std::uint64_t> parcours_complet(const etat_detection& e) {
    std::vector<std::uint64_t> cells;
    const auto visite = [&](auto&& self, cell_id c, int level) -> void {
        for (; c != aucune; c = e.accumulateur[c].suivant) {
            std::uint32_t bits;
            std::memcpy(&bits, &e.accumulateur[c].valeur, sizeof bits);
            cells.push_back(static_cast<std::uint64_t>(level) << 32 | bits);
            if (e.accumulateur[c].fils != aucune) self(self, e.accumulateur[c].fils, level + 1);
        }
    };
    visite(visite, e.addacc, 1);
    return cells;
}

// The level-1 list's grid gives the cell the plain scan starts from: the
// last cell x lies above by more than the tolerance (aucune: the head).
cell_id depart_du_parcours(const etat_detection& e, double x) {
    cell_id d = aucune;
    for (cell_id c = e.addacc; c != aucune; c = e.accumulateur[c].suivant)
        if (x > static_cast<double>(e.accumulateur[c].valeur) + hough::tolerances[1]) d = c;
    return d;
}

// Lists whose cells lie exactly one tolerance apart, around zero and below
// it, and off the grid's cases; each x at, just inside and just outside the
// bounds of every cell and every case, zero of either sign.
TEST(GrilleNiveau1, MemeDepartQueLeParcours) {
    const std::vector<std::vector<float>> listes = {
        {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 32, 40, 41.5f, 44, 46.25f, 100},
        {-9, -7, -5, -3, -1, 1, 3.5f, 5.5f, 8, 10.25f, 12.25f, 14.5f, 17, 19, 21.75f, 23.75f, 30, 31.999f, 34},
        {-0.0f, 1.9999999f, 3.9999998f, 6.5f, 8.5f, 11, 13, 15.5f, 17.5f, 20, 22, 24, 26.125f, 28.125f, 31, 33},
    };
    for (std::size_t i = 0; i < listes.size(); ++i) {
        etat_detection e;
        e.addacc = e.accumulateur.nouvelle(listes[i][0]);
        // In a shuffled order: cells go in front, behind and between.
        std::vector<float> ordre(listes[i].begin() + 1, listes[i].end());
        std::shuffle(ordre.begin(), ordre.end(), std::mt19937(static_cast<unsigned>(i)));
        for (const float v : ordre) vote(e, {v, 50, 30, 20, 10});
        const hough::grille g = hough::quadrille(e.accumulateur, e.addacc, hough::tolerances[1], 120.0);
        std::vector<double> xs = {0.0, -0.0, 1e-30, 119.0};
        const auto autour = [&xs](float b) {
            for (const float y : {b, std::nextafter(b, -inf_f), std::nextafter(b, inf_f)}) xs.push_back(y);
        };
        for (const float v : listes[i])
            for (const float d : {-2.0f, -1.0f, 0.0f, 1.0f, 2.0f}) autour(v + d);
        for (int k = 0; k <= 60; ++k) autour(2.0f * static_cast<float>(k));
        int couverts = 0;
        for (const double x : xs) {
            if (!g.couvre(x)) {
                EXPECT_TRUE(x < 0.0 || x >= g.limite()) << "list " << i << ", x " << x;
                continue;
            }
            ++couverts;
            EXPECT_EQ(hough::depart(g, x), depart_du_parcours(e, x)) << "list " << i << ", x " << x;
        }
        EXPECT_GT(couverts, 200);
        EXPECT_FALSE(g.couvre(nan_f));
        EXPECT_FALSE(g.couvre(-1e-30));
    }
}

// The loop thread's grid follows the cells made in the level-1 list: after
// votes through ajoute_niveau1, it is the grid made afresh over the list.
TEST(GrilleNiveau1, SuitLesCellulesFaites) {
    votes_groupes tire(31, 20, 6.0f);
    etat_detection e;
    e.addacc = e.accumulateur.nouvelle(500.0f);
    for (int i = 0; i < 20000; ++i) {
        const vote5 v = tire();
        const float p[6] = {0.0f, v[0], v[1], v[2], v[3], v[4]};
        hough::ajoute_niveau1(e, p);
    }
    const hough::grille& g = e.accumulateur.principal().racine;
    ASSERT_GT(g.cases.size(), 400u);
    const hough::grille neuve = hough::quadrille(e.accumulateur, e.addacc, hough::tolerances[1], g.limite() - 2.0);
    ASSERT_EQ(neuve.cases.size(), g.cases.size());
    for (std::size_t k = 0; k < g.cases.size(); ++k) {
        EXPECT_EQ(g.cases[k].id, neuve.cases[k].id) << "case " << k;
        EXPECT_TRUE(memes_bits(g.cases[k].valeur, neuve.cases[k].valeur)) << "case " << k;
    }
}

class AjouteEnDeux : public testing::TestWithParam<cas_votes> {};

// A case's votes as the trial loop casts them (entry 0 unused), the tree
// ajoute builds from them, and a tree whose level-1 list holds them, with
// the level-1 cell of each and `nb` ateliers for the owners to finish it.
struct en_deux {
    static constexpr int nb = 3;
    std::vector<std::array<float, 6>> votes;
    etat_detection serie, e;
    std::vector<cell_id> niveau1;
    std::vector<hough::atelier*> w;
    int max[nb] = {-1, -1, -1};

    explicit en_deux(const cas_votes& k) {
        votes_groupes tire(k.graine, k.nb_centres, k.bruit);
        const float racine = tire.grille(0, 1000);
        for (int i = 0; i < k.nb_votes; ++i) {
            const vote5 v = tire();
            votes.push_back({0.0f, v[0], v[1], v[2], v[3], v[4]});
        }
        serie.addacc = serie.accumulateur.nouvelle(racine);
        for (const auto& v : votes) hough::ajoute(serie, serie.addacc, v.data(), 1);
        e.addacc = e.accumulateur.nouvelle(racine);
        w = e.accumulateur.ouvre_ateliers(nb);
        for (const auto& v : votes) niveau1.push_back(hough::ajoute_niveau1(e, v.data()));
    }

    bool mien(std::size_t t, int i) const { return niveau1[t] != aucune && niveau1[t] % nb == static_cast<cell_id>(i); }

    // Runs proprietaire(i) for every owner i, each on its own thread, all
    // at once; then the tree, cell count and largest count must be ajoute's.
    template <typename F>
    void compare_apres(F proprietaire) {
        std::vector<std::thread> proprietaires;
        for (int i = 0; i < nb; ++i) proprietaires.emplace_back([&, i] { proprietaire(i); });
        for (auto& t : proprietaires) t.join();
        EXPECT_TRUE(parcours_complet(e) == parcours_complet(serie));
        EXPECT_EQ(e.accumulateur.taille(), serie.accumulateur.taille());
        EXPECT_EQ(*std::max_element(max, max + nb), serie.max_atteint);
    }
};

// ajoute split in its two halves: the level-1 list on this thread in vote
// order, then the subtrees of the level-1 cells shared out round among
// owners, each on its own thread, all at once, each taking its votes in
// order. The same tree, cell count and largest count as ajoute's, with the
// votes lost at level 1 (NaN, exactly one tolerance away) lost there too.
TEST_P(AjouteEnDeux, MemeArbreQueAjoute) {
    en_deux d(GetParam());
    EXPECT_GT(std::count(d.niveau1.begin(), d.niveau1.end(), aucune), 0);  // some lost at level 1
    d.compare_apres([&d](int i) {
        for (std::size_t t = 0; t < d.votes.size(); ++t)
            if (d.mien(t, i))
                hough::ajoute_dessous(d.e.accumulateur, *d.w[static_cast<std::size_t>(i)], d.niveau1[t],
                                      d.votes[t].data(), d.max[i]);
    });
}

// The same split, each owner looking ahead at its coming votes as the trial
// loop's owners do, among the votes published so far: here the votes come
// in runs whose ends the look-aheads must not pass, as a batch is published
// a part at a time.
TEST_P(AjouteEnDeux, AvecAnticipationMemeArbreQueAjoute) {
    en_deux d(GetParam());
    constexpr std::size_t publication = 777;
    d.compare_apres([&d](int i) {
        hough::atelier& wi = *d.w[static_cast<std::size_t>(i)];
        hough::anticipation vue(d.e.accumulateur, wi);
        for (std::size_t n = 0; n < d.votes.size();) {
            const std::size_t t0 = n;
            n = std::min(d.votes.size(), n + publication);
            for (std::size_t t = t0; t < n; ++t) {
                if (!d.mien(t, i)) continue;
                const hough::regard& r = vue.avant(t, n, [&](std::size_t u) {
                    if (d.mien(u, i)) vue.depuis_niveau1(d.niveau1[u], d.votes[u].data());
                    return d.mien(u, i);
                });
                hough::ajoute_dessous_vu(d.e.accumulateur, wi, d.niveau1[t], d.votes[t].data(), d.max[i], r);
            }
        }
    });
}

INSTANTIATE_TEST_SUITE_P(Votes, AjouteEnDeux,
                         testing::Values(cas_votes{"groupes", 21, 30, 6.0f, 300000},
                                         cas_votes{"larges", 22, 4, 40.0f, 200000}),
                         [](const testing::TestParamInfo<cas_votes>& i) { return i.param.nom; });

// A scan that starts inside the level-1 list inserts a cell there without
// the index knowing; the index then misses that cell, and votes placed
// through it must still build the tree the plain scan builds.
TEST(AjouteIndexe, CelluleHorsIndex) {
    etat_detection e;
    e.addacc = e.accumulateur.nouvelle(0.0f);
    arbre_reference ref(0.0f);
    for (int i = 0; i < 40; ++i) {
        const vote5 v{10.0f * static_cast<float>(i), 50, 30, 20, 10};
        ref.ajoute(v);
        vote(e, v);
    }
    ASSERT_EQ(e.accumulateur.index().count(aucune), 1u);

    // 105 goes between 100 and 110, through a scan that starts at 100.
    cell_id c100 = e.addacc;
    while (e.accumulateur[c100].valeur != 100.0f) c100 = e.accumulateur[c100].suivant;
    const float p[6] = {0.0f, 105.0f, 50, 30, 20, 10};
    hough::ajoute(e, c100, p, 1);
    ref.ajoute({105.0f, 50, 30, 20, 10});

    // Votes on and around the cell the index does not hold.
    for (const float x : {105.0f, 106.9f, 107.0f, 103.0f, 103.5f, 108.0f, 108.25f, 101.0f, 104.0f}) {
        const vote5 v{x, 50, 30, 20, 10};
        ref.ajoute(v);
        vote(e, v);
    }
    compare_arbres(ref, e);
}

// Votes added as the serial trial loop adds them: in chunks of trials, some
// of which cast no vote, each vote looked ahead at before it is added, which
// takes the outcome the look-ahead found in each list that did not change
// since, and else starts its search where the look-ahead found it may.
// Between a look-ahead and its vote, the votes in between make cells (often
// right where the look-ahead went), so what it found is often stale: the
// tree, cell by cell and id by id, and the indexes are still those of the
// plain scan.
class AjouteVu : public testing::TestWithParam<cas_votes> {};

TEST_P(AjouteVu, MemeArbreQueLeParcoursDeListe) {
    const cas_votes& k = GetParam();
    face_a_reference f(k);
    etat_detection& e = f.e;
    constexpr std::size_t morceau = 2000;
    std::vector<std::array<float, 6>> essais(morceau);
    const auto est_vote = [](std::size_t u) { return u % 7 != 3; };  // trials without a vote among them
    for (int fait = 0; fait < k.nb_votes;) {
        for (std::size_t u = 0; u < morceau; ++u) {
            if (!est_vote(u)) continue;
            const vote5 v = f.suivant();
            essais[u] = {0.0f, v[0], v[1], v[2], v[3], v[4]};
        }
        hough::anticipation vue(e.accumulateur, e.accumulateur.principal());
        for (std::size_t t = 0; t < morceau; ++t) {
            if (!est_vote(t)) continue;
            const hough::regard& r = vue.avant(t, morceau, [&](std::size_t u) {
                if (est_vote(u)) vue.depuis_racine(e.addacc, essais[u].data());
                return est_vote(u);
            });
            hough::ajoute_vu(e, essais[t].data(), r);
            ++fait;
        }
    }
    f.compare();
}

INSTANTIATE_TEST_SUITE_P(Votes, AjouteVu,
                         testing::Values(cas_votes{"groupes", 31, 30, 6.0f, 300000},
                                         cas_votes{"larges", 32, 4, 40.0f, 200000},
                                         cas_votes{"serres", 33, 60, 2.0f, 200000}),
                         [](const testing::TestParamInfo<cas_votes>& i) { return i.param.nom; });

// Votes added as the serial loop adds them, in runs of `par_course`: each
// run's look-aheads start before the run's first vote is added.
void ajoute_en_courses(etat_detection& e, const std::vector<vote5>& votes, std::size_t par_course) {
    std::vector<std::array<float, 6>> essais;
    for (const vote5& v : votes) essais.push_back({0.0f, v[0], v[1], v[2], v[3], v[4]});
    for (std::size_t d = 0; d < essais.size(); d += par_course) {
        const std::size_t n = std::min(essais.size() - d, par_course);
        hough::anticipation vue(e.accumulateur, e.accumulateur.principal());
        for (std::size_t t = 0; t < n; ++t) {
            const hough::regard& r = vue.avant(t, n, [&](std::size_t u) {
                vue.depuis_racine(e.addacc, essais[d + u].data());
                return true;
            });
            hough::ajoute_vu(e, essais[d + t].data(), r);
        }
    }
}

// The cell of value v in the list that starts at c.
cell_id cellule(const hough::arbre& A, cell_id c, float v) {
    while (c != aucune && A[c].valeur != v) c = A[c].suivant;
    return c;
}

// The level-1 list and the level-2 list under its cell 100 hold the same
// values, both enough for an index, the lists built through the look-ahead:
// a first cell, then pairs of cells one tolerance apart, the pairs further
// apart, across zero (in the order that makes them all: the upper cell of a
// pair first, then the lower one, at exactly one tolerance below it).
struct listes_longues {
    static constexpr float cellules[] = {-30, -19, -21, -12, -14, -5, -7, 2, 0, 9, 7, 16, 14, 23, 21, 30, 28, 37, 35, 44, 42};
    static constexpr float colonne = 100;
    arbre_reference ref{cellules[0]};
    etat_detection e;
    cell_id cent = aucune;

    listes_longues() {
        e.addacc = e.accumulateur.nouvelle(cellules[0]);
        std::vector<vote5> votes;
        for (const float a : cellules) votes.insert(votes.end(), {vote5{a, 10, 30, 20, 10}, vote5{colonne, a, 30, 20, 10}});
        ajoute(votes, 1);
        cent = cellule(e.accumulateur, e.addacc, colonne);
    }
    void ajoute(const std::vector<vote5>& votes, std::size_t par_course) {
        for (const vote5& v : votes) ref.ajoute(v);
        ajoute_en_courses(e, votes, par_course);
    }
};

// Votes for both lists at each value: at a cell, at one tolerance from it
// and a float inside or outside, halfway, zero of either sign, below the
// head and past the end by one tolerance or a float more, not a number.
std::vector<vote5> bornes_des_listes() {
    const float t = hough::tolerances[1];
    std::vector<float> x{0.0f, -0.0f, 4.5f, 5.0f, 4.0f, 3.0f, nan_f, -inf_f, inf_f};
    for (const float a : listes_longues::cellules)
        for (const float d : {0.0f, t, -t, t / 2, -t / 2}) {
            const float b = a + d;
            x.insert(x.end(), {b, std::nextafter(b, inf_f), std::nextafter(b, -inf_f)});
        }
    for (const float b : {-30.0f - t, 44.0f + t}) x.insert(x.end(), {b, std::nextafter(b, inf_f), std::nextafter(b, -inf_f)});
    std::vector<vote5> votes;
    for (const float v : x) votes.insert(votes.end(), {vote5{v, 10, 30, 20, 10}, vote5{listes_longues::colonne, v, 30, 20, 10}});
    // Past the end of the level-1 list.
    for (const float b : {listes_longues::colonne + t, std::nextafter(listes_longues::colonne + t, inf_f)})
        votes.push_back(vote5{b, 10, 30, 20, 10});
    return votes;
}

// The bounds of the two long lists through the look-ahead: the level-1 list
// searched from its grid (and from its index below zero), the level-2 list
// from its index. In long runs most look-aheads meet a list a vote of the run
// changed since they started; one vote a run, none does. The tree, cell for
// cell, and the indexes are the plain scan's.
TEST(AjouteVu, BornesDesListesLongues) {
    ASSERT_EQ(hough::tolerances[1], hough::tolerances[2]);
    listes_longues l;
    hough::arbre& A = l.e.accumulateur;
    compare_arbres(l.ref, l.e);
    ASSERT_EQ(A.index().count(aucune), 1u);
    ASSERT_EQ(A.index().at(aucune).size(), std::size(listes_longues::cellules) + 1);
    ASSERT_EQ(A.index().at(l.cent).size(), std::size(listes_longues::cellules));
    for (const std::size_t par_course : {std::size_t{128}, std::size_t{1}}) {
        l.ajoute(bornes_des_listes(), par_course);
        compare_arbres(l.ref, l.e);
        compare_index(l.ref, l.e);
    }
    EXPECT_TRUE(A.principal().racine.couvre(5.0));
}

// The same after a cell made from inside each list, which the list's index
// and the grid lack: 11.5, more than one tolerance from 9 and from 14, made
// from the cell 9; then votes around it as well. The index no longer tells
// which cell follows which there, and the votes check it.
TEST(AjouteVu, BornesDUneListeQueSonIndexIgnore) {
    listes_longues l;
    hough::arbre& A = l.e.accumulateur;
    const std::size_t avant = A.taille();
    const float un[6] = {0.0f, 11.5f, 10, 30, 20, 10};
    hough::ajoute(l.e, cellule(A, l.e.addacc, 9.0f), un, 1);
    l.ref.ajoute({11.5f, 10, 30, 20, 10});
    const float deux[6] = {0.0f, listes_longues::colonne, 11.5f, 30, 20, 10};
    hough::ajoute(l.e, cellule(A, A[l.cent].fils, 9.0f), deux, 2);
    l.ref.ajoute({listes_longues::colonne, 11.5f, 30, 20, 10});
    ASSERT_EQ(A.taille(), avant + 6 + 5);
    std::vector<vote5> bornes = bornes_des_listes();
    for (const float v : {11.5f, 10.0f, 13.0f, 12.0f, 11.0f, 13.5f, 9.5f, std::nextafter(13.5f, 0.0f)})
        bornes.insert(bornes.begin(), {vote5{v, 10, 30, 20, 10}, vote5{listes_longues::colonne, v, 30, 20, 10}});
    for (const std::size_t par_course : {std::size_t{128}, std::size_t{1}}) {
        l.ajoute(bornes, par_course);
        compare_arbres(l.ref, l.e);
    }
}

// One pass of the ellipse search written plainly: the walk in list order,
// each leaf of the pass's count tested against every record.
struct passe_simple {
    const etat_detection& e;
    std::vector<int> tabel;
    int nbell;
    float path[7] = {};

    bool trop_proche(float col, float row) const {
        for (int k = 1; k <= nbell; ++k) {
            const double dc = static_cast<double>(col) - static_cast<float>(tabel[5 * static_cast<std::size_t>(k)]);
            const double dr = static_cast<double>(row) - static_cast<float>(tabel[5 * static_cast<std::size_t>(k) + 1]);
            if (static_cast<float>(std::sqrt(dc * dc + dr * dr)) < 20.0f) return true;
        }
        return false;
    }

    void parcourt(cell_id c, int level, int compte) {
        for (; c != aucune; c = e.accumulateur[c].suivant) {
            path[level] = e.accumulateur[c].valeur;
            if (level == 6 && path[6] == static_cast<float>(compte) && !trop_proche(path[1], path[2])) {
                ++nbell;
                tabel.resize(5 * static_cast<std::size_t>(nbell) + 5);
                for (int j = 0; j < 5; ++j) tabel[5 * static_cast<std::size_t>(nbell) + j] = hough::detail::tronque(path[j + 1]);
            }
            if (e.accumulateur[c].fils != aucune) parcourt(e.accumulateur[c].fils, level + 1, compte);
        }
    }
};

// Passes of low counts over a tree of many close bins, after records the
// driver would never make (centres at the ends of the integers, and one that
// a float cannot hold exactly): the same records as with the plain test.
TEST(CentresEnregistres, MemesEllipsesQueLeTestDeChaqueRecord) {
    etat_detection e;
    e.nlig = e.ncol = 64;
    e.imael = hough::alloue_image(e.nlig, e.ncol);
    votes_groupes tire(21, 40, 30.0f);
    e.addacc = e.accumulateur.nouvelle(tire.grille(0, 1000));
    for (int i = 0; i < 150000; ++i) vote(e, tire());
    // Far-out centres, each but the last within reach of a record below
    // (1000000010 and INT_MAX become 1e9 and 2^31 as floats).
    for (const float col : {2000.5f, 1e9f, 2147483648.0f, 8589934592.0f}) vote(e, {col, 5, 30, 20, 0});

    const std::vector<std::array<int, 2>> etranges{{INT_MIN, INT_MIN}, {INT_MAX, 5},  {-40, 300},
                                                   {16777217, 0},      {500, 400},    {531, 400},
                                                   {532, 431},         {2010, 10},    {1000000010, 5}};
    e.tabel.assign(5, 0);
    for (const auto& c : etranges) e.tabel.insert(e.tabel.end(), {c[0], c[1], 10, 5, 0});
    e.nbell = static_cast<int>(etranges.size());
    e.trouvees.assign(etranges.size(), {});

    passe_simple ref{e, e.tabel, e.nbell};
    float path[7] = {};
    for (int compte = 3; compte >= 1; --compte) {
        e.maxcourant = compte;
        hough::cherche_ellipse(e, e.addacc, 1, path);
        ref.parcourt(e.addacc, 1, compte);
        ASSERT_EQ(e.nbell, ref.nbell) << "count " << compte;
        e.tabel.resize(5 * static_cast<std::size_t>(e.nbell) + 5);
        ASSERT_EQ(e.tabel, ref.tabel) << "count " << compte;
    }
    EXPECT_GT(e.nbell, 1000);  // the table grew large: the cells were put to work
}

// The extraction, whose passes go over the bins above the noise threshold
// gathered once, against passes that walk the whole tree for the search and
// for the next count: the same passes, records, bins, counts and image, for
// thresholds from below every count to above the largest.
class ExtractionRassemblee : public testing::TestWithParam<int> {};

TEST_P(ExtractionRassemblee, MemesPassesQueLesParcours) {
    etat_detection e;
    e.nlig = e.ncol = 256;
    e.imael = hough::alloue_image(e.nlig, e.ncol);
    votes_groupes tire(31, 25, 3.0f);
    e.addacc = e.accumulateur.nouvelle(tire.grille(0, 1000));
    for (int i = 0; i < 120000; ++i) vote(e, tire());
    e.seuilbruit = GetParam();
    const auto efface = [&e] {
        for (int r = 0; r <= e.nlig; ++r)
            for (int c = 0; c <= e.ncol; ++c) e.imael[r][c] = 0;
    };

    // The passes as plain walks.
    efface();
    e.oldmax = -7;  // left alone when no pass runs
    e.max = -1;
    hough::cherche_max2(e, e.addacc, 1);
    e.maxcourant = e.max;
    e.tabel.assign(5, 0);
    e.nbell = 0;
    e.trouvees.clear();
    std::string passes;
    float path[7] = {};
    while (e.maxcourant > e.seuilbruit) {
        hough::cherche_ellipse(e, e.addacc, 1, path);
        passes += " - " + std::to_string(e.maxcourant);
        e.oldmax = e.maxcourant;
        e.maxcourant = 0;
        hough::updatmaxcourant(e, e.addacc, 1);
        if (e.maxcourant == 0) break;
    }
    const etat_detection attendu_etat = [&e] {
        etat_detection x;
        x.tabel = e.tabel;
        x.trouvees = e.trouvees;
        x.nbell = e.nbell;
        x.maxcourant = e.maxcourant;
        x.oldmax = e.oldmax;
        return x;
    }();
    std::vector<std::vector<std::uint8_t>> attendu_image;
    for (int r = 0; r <= e.nlig; ++r) attendu_image.emplace_back(e.imael[r], e.imael[r] + e.ncol + 1);

    efface();
    e.oldmax = -7;
    hough::hote_memoire h(1, 1, {0});
    std::FILE* console = std::tmpfile();
    ASSERT_NE(console, nullptr);
    hough::extraction(e, h, console);
    std::rewind(console);
    std::string texte;
    for (int ch; (ch = std::fgetc(console)) != EOF;) texte += static_cast<char>(ch);
    std::fclose(console);

    EXPECT_NE(texte.find("Parcours de l'arbre\n" + passes + "\nnb ellipses trouvees = "), std::string::npos) << texte;
    EXPECT_EQ(e.nbell, attendu_etat.nbell);
    EXPECT_EQ(e.tabel, attendu_etat.tabel);
    EXPECT_EQ(e.trouvees, attendu_etat.trouvees);
    EXPECT_EQ(e.maxcourant, attendu_etat.maxcourant);
    EXPECT_EQ(e.oldmax, attendu_etat.oldmax);
    for (int r = 0; r <= e.nlig; ++r)
        ASSERT_TRUE(std::equal(attendu_image[r].begin(), attendu_image[r].end(), e.imael[r])) << "row " << r;
    if (GetParam() == 2) {
        EXPECT_GT(e.nbell, 10);  // many passes, many records
    }
}

INSTANTIATE_TEST_SUITE_P(Seuils, ExtractionRassemblee, testing::Values(-3, 0, 1, 2, 5, 1000));

}  // namespace

namespace {

// A tree as the trial loop builds it, on a scene with noise: the largest
// count it keeps and the size of its pool are what the walks find, so the
// extraction that takes them gives the account and records of the walks.
TEST(ComptesSuivis, ArbreDesTiragesCommeLesParcours) {
    const hough_test::scene s{160, 120, 12, {{60, 50, 40, 25, 20}, {115, 75, 30, 28, -30}}};
    hough::hote_memoire h(s.width, s.height, hough_test::draw_scene(s));
    etat_detection e;
    e.nlig = s.height;
    e.ncol = s.width;
    e.seuilbruit = 2;
    hough::image_nb ima = hough::alloue_image(e.nlig, e.ncol), cont = hough::alloue_image(e.nlig, e.ncol);
    hough::image_float norme = hough::alloue_image_float(e.nlig, e.ncol), dir = hough::alloue_image_float(e.nlig, e.ncol);
    hough::charge_raw_nb(ima, e.nlig, e.ncol, 0, 0, h);
    hough::sobel(100, ima, cont, norme, dir, e.nlig, e.ncol);
    hough::tirages(e, hough::liste_contours(cont, dir, e.nlig, e.ncol), e.seuilbruit);
    ASSERT_TRUE(e.comptes_suivis);
    ASSERT_GT(e.accumulateur.taille(), 10000u);  // a large tree, many lists indexed

    EXPECT_EQ(e.max_atteint, max_par_parcours(e));
    e.nbcells = 0;
    hough::cmptcell(e, e.addacc);
    EXPECT_EQ(static_cast<std::size_t>(e.nbcells), e.accumulateur.taille());

    const auto extrait = [&e](bool suivis) {
        e.comptes_suivis = suivis;
        e.imael = hough::alloue_image(e.nlig, e.ncol);
        for (int r = 0; r < e.nlig; ++r) std::fill(e.imael[r], e.imael[r] + e.ncol, std::uint8_t{0});
        hough::hote_memoire hh(1, 1, {0});
        hough_test::console_capture cap;
        hough::extraction(e, hh, cap.file());
        std::vector<std::uint8_t> image;
        for (int r = 0; r < e.nlig; ++r) image.insert(image.end(), e.imael[r], e.imael[r] + e.ncol);
        return std::make_tuple(cap.text(), e.tabel, e.maxcourant, e.oldmax, image);
    };
    const auto par_parcours = extrait(false);
    EXPECT_EQ(extrait(true), par_parcours);
    EXPECT_NE(std::get<0>(par_parcours).find("nb ellipses trouvees = "), std::string::npos);
}

}  // namespace
