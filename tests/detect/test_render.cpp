// The whole detection through the in-memory host: the reference outputs to
// the byte, the frame around the stages, and the mended corner cases.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "detect/accumulateur.h"
#include "detect/extraction.h"
#include "detect/detecteur.h"
#include "detect/tirage.h"
#include "image/hote_memoire.h"
#include "common/known_ellipses.h"
#include "common/pgm_fixture.h"

namespace {

using hough::bilan;
using hough::hote_memoire;
using hough::rectangle;
using hough::seuils;

const std::string data = HOUGH_TEST_DATA;

struct run_result {
    bilan b;
    std::string console;
};

run_result run(hote_memoire& h, seuils vals = {}) {
    hough_test::console_capture cap;
    run_result r;
    h.keep_snapshots(true);
    r.b = render(h, vals, cap.file());
    r.console = cap.text();
    return r;
}

hote_memoire load(const std::string& name) {
    const auto img = hough_test::read_pgm(data + "/" + name + ".pgm");
    return hote_memoire(img.width, img.height, img.pixels);
}

// An in-memory drawable that only copies rows, as the plug-in's does: the
// detector then works on images of its own.
class hote_qui_copie : public hote_memoire {
public:
    using hote_memoire::hote_memoire;
    bool lends_rows(const rectangle&) const override { return false; }
};

std::unique_ptr<hote_memoire> load(const std::string& name, bool lends) {
    const auto img = hough_test::read_pgm(data + "/" + name + ".pgm");
    if (lends) return std::make_unique<hote_memoire>(img.width, img.height, img.pixels);
    return std::make_unique<hote_qui_copie>(img.width, img.height, img.pixels);
}

std::vector<std::uint8_t> crop(const std::vector<std::uint8_t>& whole, int width, const rectangle& r) {
    std::vector<std::uint8_t> out;
    for (int y = r.y1; y < r.y2; ++y)
        for (int x = r.x1; x < r.x2; ++x) out.push_back(whole[static_cast<std::size_t>(y) * width + x]);
    return out;
}

std::vector<std::uint8_t> uniform(int w, int h, std::uint8_t v = 128) {
    return std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h, v);
}

// ---------------------------------------------------------------------------
// Reference cases, worked out independently of this code.

struct reference_case {
    const char* image;
    const char* outputs;  // file stem of the expected outputs
    rectangle rect;       // x2 = 0: the whole image
    int trials;
    std::vector<double> progress;
    std::vector<std::string> messages;
};

class Reference : public ::testing::TestWithParam<reference_case> {};

TEST_P(Reference, reproduces_console_edges_and_drawable) {
    const reference_case& c = GetParam();
    // Both ways of the host: lending its rows, which the detector reads and
    // fills where they lie, and only copying them (as the plug-in's does).
    for (const bool lends : {true, false}) {
        SCOPED_TRACE(lends ? "rows lent" : "rows copied");
        const std::unique_ptr<hote_memoire> held = load(c.image, lends);
        hote_memoire& h = *held;
        const rectangle rect = c.rect.x2 ? c.rect : rectangle{0, 0, h.width(), h.height()};
        h.set_selection(rect);

        const run_result r = run(h);

        // The account after the banner's first three writes, whose credit line
        // is ours: a framed line of 68 characters.
        const std::string expected = hough_test::read_file(data + "/" + c.outputs + ".txt");
        ASSERT_GE(r.console.size(), expected.size());
        EXPECT_EQ(r.console.substr(r.console.size() - expected.size()), expected);
        const std::string head = r.console.substr(0, r.console.size() - expected.size());
        const std::string credit = head.substr(head.rfind('\n', head.size() - 2) + 1);
        EXPECT_EQ(credit.size(), 69u) << credit;
        EXPECT_EQ(credit.substr(0, 5), " **  ");
        EXPECT_EQ(credit.substr(66), "**\n");

        // Two undo steps, both over the rectangle: the edge map, then the result.
        ASSERT_EQ(h.commits().size(), 2u);
        for (const rectangle& cr : h.commit_rects()) {
            EXPECT_EQ(cr.x1, rect.x1);
            EXPECT_EQ(cr.y1, rect.y1);
            EXPECT_EQ(cr.x2, rect.x2);
            EXPECT_EQ(cr.y2, rect.y2);
        }
        const auto edges = hough_test::read_pgm(data + "/" + c.outputs + "_edges.pgm");
        EXPECT_EQ(crop(h.commits()[0], h.width(), rect), edges.pixels);
        const auto drawable = hough_test::read_pgm(data + "/" + c.outputs + "_drawable.pgm");
        EXPECT_EQ(h.pixels(), drawable.pixels);

        EXPECT_EQ(r.b.nbtirages, c.trials);
        ASSERT_EQ(h.progress().size(), c.progress.size());
        for (std::size_t i = 0; i < c.progress.size(); ++i) EXPECT_DOUBLE_EQ(h.progress()[i], c.progress[i]);
        EXPECT_EQ(h.messages(), c.messages);

        // One read of the rectangle and two write-backs of it, row by row.
        EXPECT_EQ(h.rows_read(), rect.y2 - rect.y1);
        EXPECT_EQ(h.rows_written(), 2 * (rect.y2 - rect.y1));
    }
}

const char* const sparse =
    "Peu de contours ont ete detectes !\nLe seuil de Sobel est peut-\xc3\xaatre trop haut.\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, Reference,
    ::testing::Values(
        reference_case{"e48_one", "e48_one_s100_b5", {}, 100000, {0.1, 0.2, 1.0}, {}},
        reference_case{"e64_two",
                       "e64_two_s100_b5_r8-4-56-52",
                       {8, 4, 56, 52},
                       100000,
                       {0.1, 0.2, 0.5 + 0.5 * 1 / 3.0, 0.5 + 0.5 * 2 / 3.0, 1.0},
                       {}},
        reference_case{"n64_mid", "n64_mid_s100_b5", {}, 600000, {0.1, 0.2, 1.0}, {}},
        reference_case{"u32", "u32_s100_b5", {}, 0, {0.1, 0.2}, {sparse}}),
    [](const auto& info) { return std::string(info.param.image); });

// ---------------------------------------------------------------------------
// The frame.

TEST(Render, refuses_a_drawable_with_alpha_and_touches_nothing) {
    std::vector<std::uint8_t> px(16 * 16 * 2, 200);
    hote_memoire h(16, 16, px, 2);
    const run_result r = run(h);

    EXPECT_EQ(r.b.fin, hough::statut::refusee);
    EXPECT_EQ(r.console, "");
    EXPECT_TRUE(h.progress().empty());
    EXPECT_TRUE(h.commits().empty());
    EXPECT_EQ(h.rows_read(), 0);
    EXPECT_EQ(h.pixels(), px);
    ASSERT_EQ(h.messages().size(), 1u);
    EXPECT_EQ(h.messages()[0],
              "L'image contient plusieurs canaux. Elle doit en avoir un seul. Essayez de supprimer le "
              "canal alpha depuis le menu\nCalque->Transparence->Supprimer le canal alpha.\n"
              "Nombre de canaux : 2\n");
}

TEST(Render, warns_of_sparse_edges_only_below_one_pixel_in_a_hundred) {
    struct {
        int size;
        bool step;  // a vertical step from 0 to 255 in the middle
        bool warned;
    } cases[] = {
        {9, false, false},   // 81 / 100 = 0: never
        {10, false, true},   // no edge at all
        {10, true, false},   // plenty of edges
        {1, false, false},
        {4, false, false},
    };
    for (const auto& c : cases) {
        std::vector<std::uint8_t> px = uniform(c.size, c.size, 0);
        if (c.step)
            for (int y = 0; y < c.size; ++y)
                for (int x = c.size / 2; x < c.size; ++x) px[static_cast<std::size_t>(y) * c.size + x] = 255;
        hote_memoire h(c.size, c.size, px);
        const run_result r = run(h);
        EXPECT_EQ(h.messages().size(), c.warned ? 1u : 0u) << c.size << (c.step ? " step" : "");
        EXPECT_EQ(h.commits().size(), 2u);
        EXPECT_NE(r.console.find("\n Fin \n"), std::string::npos);
    }
}

TEST(Render, leaves_pixels_outside_the_selection_in_both_undo_steps) {
    const auto img = hough_test::read_pgm(data + "/e64_two.pgm");
    hote_memoire h(img.width, img.height, img.pixels);
    const rectangle rect{8, 4, 56, 52};
    h.set_selection(rect);
    run(h);
    ASSERT_EQ(h.commits().size(), 2u);
    for (const auto& snapshot : h.commits())
        for (int y = 0; y < img.height; ++y)
            for (int x = 0; x < img.width; ++x) {
                const std::size_t i = static_cast<std::size_t>(y) * img.width + x;
                const bool inside = x >= rect.x1 && x < rect.x2 && y >= rect.y1 && y < rect.y2;
                if (inside)
                    EXPECT_TRUE(snapshot[i] == 0 || snapshot[i] == 255);
                else
                    EXPECT_EQ(snapshot[i], img.pixels[i]) << x << "," << y;
            }
}

TEST(Render, two_detections_in_one_process_agree) {
    hote_memoire a = load("e48_one"), b = load("e48_one");
    const run_result ra = run(a), rb = run(b);
    EXPECT_EQ(ra.console, rb.console);
    EXPECT_EQ(a.pixels(), b.pixels());
    EXPECT_EQ(ra.b.nbcells, rb.b.nbcells);
}

TEST(Render, noise_threshold_at_the_largest_count_finds_nothing) {
    hote_memoire first = load("e48_one");
    const int max = run(first).b.max;
    ASSERT_GT(max, 5);

    hote_memoire h = load("e48_one");
    const run_result r = run(h, {100, max});
    EXPECT_NE(r.console.find("Parcours de l'arbre\n\nnb ellipses trouvees = 0\n"), std::string::npos);
    EXPECT_TRUE(r.b.ellipses.empty());
    for (std::uint8_t v : h.pixels()) ASSERT_EQ(v, 0);
    EXPECT_EQ(h.progress(), (std::vector<double>{0.1, 0.2}));
}

TEST(Render, negative_noise_threshold_ends_after_the_smallest_count) {
    hote_memoire h = load("e48_one");
    const run_result r = run(h, {100, -3});
    // Every count down to 1 gets its pass, and the passes stop there.
    const std::size_t passes = r.console.find("Parcours de l'arbre\n");
    const std::size_t end = r.console.find("\nnb ellipses trouvees");
    ASSERT_NE(end, std::string::npos);
    const std::string line = r.console.substr(passes, end - passes);
    EXPECT_EQ(line.substr(line.size() - 4), " - 1");
    EXPECT_EQ(line.find(" - 0"), std::string::npos);
    EXPECT_GE(r.b.ellipses.size(), 1u);
}

TEST(Render, the_report_carries_the_recorded_integers_and_bins) {
    hote_memoire h = load("e48_one");
    const run_result r = run(h);
    ASSERT_EQ(r.b.ellipses.size(), 1u);
    const auto& el = r.b.ellipses[0];
    // The record's integers are the ones the committed account reports.
    const auto reported = hough_test::reported_ellipses(hough_test::read_file(data + "/e48_one_s100_b5.txt"));
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ((std::array<double, 5>{static_cast<double>(el.entiers[0]), static_cast<double>(el.entiers[1]),
                                     static_cast<double>(el.entiers[2]), static_cast<double>(el.entiers[3]),
                                     static_cast<double>(el.entiers[4])}),
              (std::array<double, 5>{reported[0].xc, reported[0].yc, reported[0].a, reported[0].b,
                                     reported[0].angle}));
    for (int k = 0; k < 5; ++k) EXPECT_EQ(el.entiers[k], static_cast<int>(el.valeurs[k]));
    EXPECT_EQ(el.votes, r.b.max);
}

TEST(Render, a_rectangle_too_large_for_memory_ends_cleanly) {
    hote_memoire h(4, 4, uniform(4, 4));
    h.set_selection({0, 0, 2000000000, 2000000000});
    const run_result r = run(h);
    EXPECT_EQ(r.b.fin, hough::statut::memoire);
    EXPECT_TRUE(h.commits().empty());
    EXPECT_EQ(h.rows_read(), 0);
    ASSERT_EQ(h.messages().size(), 1u);
    EXPECT_NE(h.messages()[0].find("memoire"), std::string::npos);
    EXPECT_EQ(h.pixels(), uniform(4, 4));
}

// ---------------------------------------------------------------------------
// Sampling pieces.

TEST(Sampling, budget_follows_the_cube_of_the_edge_count) {
    const struct {
        int nbcont, budget;
    } cases[] = {{0, 0},           {1, 0},           {2, 0},           {100, 3332},
                 {766, 1498182},   {767, 3000000},   {1000, 3000000},  {1001, 3000000},
                 {2000000000, 3000000}};
    for (const auto& c : cases) EXPECT_EQ(hough::budget_tirages(c.nbcont), c.budget) << c.nbcont;
}

// The stop test runs every 100000 trials: the loop can go up to the first
// checkpoint past its budget, however small the budget.
TEST(Sampling, at_most_up_to_the_first_checkpoint_past_the_budget) {
    const struct {
        int budget, most;
    } cases[] = {{0, 100000},        {3332, 100000},      {99999, 100000}, {100000, 200000},
                 {1498182, 1500000}, {3000000, 3100000}, {-1, 100000}};
    for (const auto& c : cases) EXPECT_EQ(hough::tirages_au_plus(c.budget), c.most) << c.budget;
}

TEST(Sampling, tangent_angles_of_the_main_directions) {
    hough::image_float dir = hough::alloue_image_float(1, 3);
    dir[0][0] = 0.0f;
    dir[0][1] = 90.0f;
    dir[0][2] = 180.0f;
    hough::angles_tangentes(dir, 1, 3);
    EXPECT_EQ(dir[0][0], 1.5705f);
    EXPECT_EQ(dir[0][1], 0.0f);
    EXPECT_EQ(dir[0][2], -1.5705f);
}

TEST(Sampling, edge_list_is_raster_order_with_y_up) {
    hough::image_nb cont = hough::alloue_image(3, 4);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) cont[r][c] = 0;
    cont[0][3] = 255;
    cont[2][1] = 255;
    cont[0][1] = 255;
    const auto pts = hough::liste_contours(cont, 3, 4);
    EXPECT_EQ(pts.xcont, (std::vector<int>{1, 3, 1}));
    EXPECT_EQ(pts.ycont, (std::vector<int>{3, 3, 1}));

    // Listed with the directions, each pixel carries its own direction and
    // the tangent angle that angles_tangentes puts in its place.
    hough::image_float dir = hough::alloue_image_float(3, 4);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) dir[r][c] = 45.0f * r + 10.0f * c;
    const auto avec = hough::liste_contours(cont, dir, 3, 4);
    EXPECT_EQ(avec.xcont, pts.xcont);
    EXPECT_EQ(avec.ycont, pts.ycont);
    EXPECT_EQ(avec.dircont, (std::vector<float>{10.0f, 30.0f, 100.0f}));
    hough::angles_tangentes(dir, 3, 4);
    EXPECT_EQ(avec.tancont, (std::vector<float>{dir[0][1], dir[0][3], dir[2][1]}));
}

TEST(Sampling, too_few_points_make_one_checkpoint_and_no_vote) {
    for (int n : {1, 2}) {
        hough::etat_detection e;
        e.nlig = e.ncol = 40;
        hough::image_float tang = hough::alloue_image_float(40, 40);
        for (int r = 0; r < 40; ++r)
            for (int c = 0; c < 40; ++c) tang[r][c] = static_cast<float>(r + c);
        hough::contours pts;
        for (int k = 0; k < n; ++k) {
            pts.xcont.push_back(5 + 20 * k);
            pts.ycont.push_back(5 + 20 * k);
        }
        EXPECT_EQ(hough::tirages(e, pts, tang), 100000) << n;
        EXPECT_EQ(e.accumulateur.taille(), 1u);
        EXPECT_EQ(e.accumulateur[e.addacc].valeur, 1.0f);
        EXPECT_EQ(e.max, -1);
    }
}

// Three edge pixels on a circle, with the circle's own tangent angles, in a
// rectangle of ncol x nlig: every trial that draws three different pixels
// finds (about) that circle.
struct three_points {
    int ncol, nlig;
    double centre_col, centre_row, radius;
    double phi[3];  // positions on the circle, degrees from +x towards the top
};

struct voted {
    hough::etat_detection e;
    int trials = 0;
};

void vote_on(const three_points& c, voted& v) {
    hough::etat_detection& e = v.e;
    e.ncol = c.ncol;
    e.nlig = c.nlig;
    hough::image_float tang = hough::alloue_image_float(c.nlig, c.ncol);
    hough::contours pts;
    const double cy = c.nlig - c.centre_row;  // the sampling works with y up
    for (double phi : c.phi) {
        const double rad = phi * M_PI / 180.0;
        const int x = static_cast<int>(std::lround(c.centre_col + c.radius * std::cos(rad)));
        const int y = static_cast<int>(std::lround(cy + c.radius * std::sin(rad)));
        // The tangent turns a quarter turn from the radius; kept in [0, pi).
        const double t = std::fmod(phi + 90.0, 180.0);
        tang[c.nlig - y][x] = static_cast<float>(t * M_PI / 180.0);
        pts.xcont.push_back(x);
        pts.ycont.push_back(y);
    }
    v.trials = hough::tirages(e, pts, tang);
}

TEST(Sampling, a_centre_inside_votes_with_its_row_counted_from_the_top) {
    voted v;
    vote_on({100, 100, 50, 10, 30, {210, 270, 330}}, v);
    EXPECT_EQ(v.trials, 100000);
    EXPECT_GT(v.e.max_atteint, 100);
    // Some level-1 cell holds the centre column, and one of its level-2
    // cells the centre row: 10 from the top, not 90.
    bool found = false;
    for (hough::cell_id c = v.e.addacc; c != hough::aucune; c = v.e.accumulateur[c].suivant) {
        if (std::fabs(v.e.accumulateur[c].valeur - 50.0f) > 2.0f) continue;
        for (hough::cell_id r = v.e.accumulateur[c].fils; r != hough::aucune; r = v.e.accumulateur[r].suivant)
            found = found || std::fabs(v.e.accumulateur[r].valeur - 10.0f) <= 2.0f;
    }
    EXPECT_TRUE(found);
}

TEST(Sampling, a_centre_outside_casts_no_vote_and_may_still_move_the_root) {
    const struct {
        three_points circle;
        double root;  // the root's value afterwards
    } cases[] = {
        // Right of the rectangle: the first solved trial leaves the root alone.
        {{120, 120, 130, 60, 60, {120, 180, 240}}, 1.0},
        // Left of it: the root takes that trial's centre column, which has
        // no lower bound, though the vote needs a centre column above 0.
        {{120, 120, -10, 60, 60, {-60, 0, 60}}, -10.0},
    };
    for (const auto& c : cases) {
        voted v;
        vote_on(c.circle, v);
        EXPECT_EQ(v.trials, 100000);
        EXPECT_EQ(v.e.accumulateur.taille(), 1u) << c.root;
        EXPECT_NEAR(v.e.accumulateur[v.e.addacc].valeur, c.root, 3.0);
        EXPECT_EQ(v.e.max_atteint, -1);
    }
}

// ---------------------------------------------------------------------------
// Extraction and report.

TEST(Extraction, passes_over_the_counts_above_the_threshold_and_reports_each_record) {
    hough::etat_detection e;
    e.nlig = e.ncol = 100;
    e.seuilbruit = 3;
    e.imael = hough::alloue_image(100, 100);
    e.addacc = e.accumulateur.nouvelle(10.0f);
    // Leaf counts {7, 5, 5, 2} on four centres far apart.
    const struct {
        float col, row;
        int votes;
    } bins[] = {{10, 10, 7}, {60, 10, 5}, {60, 70, 5}, {10, 70, 2}};
    for (const auto& b : bins)
        for (int k = 0; k < b.votes; ++k) {
            const float vote[6] = {0, b.col, b.row, 8.5f, 4.5f, 30.5f};
            hough::ajoute(e, e.addacc, vote, 1);
        }

    struct : hough::detection_observer {
        std::vector<std::array<int, 5>> heard;
        void pass(const hough::extraction_pass& p) override {
            heard.push_back({p.passes, p.count, p.largest, p.noise, p.found});
        }
    } observer;
    e.observer = &observer;

    hote_memoire h(1, 1, {0});
    hough_test::console_capture cap;
    hough::extraction(e, h, cap.file());

    EXPECT_EQ(cap.text(),
              " max 7\n"
              "nombre de cellules : 22\n"
              "Parcours de l'arbre\n"
              " - 7 - 5\n"
              "nb ellipses trouvees = 3\n"
              "Parametres ellipse1 : centre 10 10   axes 8 4  angle 30 \n"
              "Parametres ellipse2 : centre 60 10   axes 8 4  angle 30 \n"
              "Parametres ellipse3 : centre 60 70   axes 8 4  angle 30 \n");
    EXPECT_EQ(h.progress(), (std::vector<double>{0.5 + 0.5 * 1 / 3.0, 0.5 + 0.5 * 2 / 3.0, 1.0}));
    // Each pass told as it ends: pass 1 (count 7) records one bin, pass 2
    // (count 5) two more.
    EXPECT_EQ(observer.heard, (std::vector<std::array<int, 5>>{{1, 7, 7, 3, 1}, {2, 5, 7, 3, 3}}));
    // The three records are traced; the count-2 bin never is.
    auto traced_near = [&e](int col, int row) {
        int n = 0;
        for (int r = row - 10; r <= row + 10; ++r)
            for (int c = std::max(0, col - 10); c <= col + 10; ++c) n += e.imael[r][c] == 255;
        return n;
    };
    EXPECT_GT(traced_near(10, 10), 0);
    EXPECT_GT(traced_near(60, 10), 0);
    EXPECT_GT(traced_near(60, 70), 0);
    EXPECT_EQ(traced_near(10, 70), 0);
}

}  // namespace
