// The verified mode's pieces: the support of an ellipse on an edge map and
// its a-contrario figure, the least-squares refit, the duplicate test, the
// automatic edge threshold, and the stage as the driver runs it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "detect/accumulateur.h"
#include "detect/detecteur.h"
#include "detect/verif/verification.h"
#include "detect/verif/ajustement.h"
#include "detect/verif/carte.h"
#include "detect/verif/doublons.h"
#include "detect/verif/nfa.h"
#include "detect/verif/support.h"
#include "image/hote_memoire.h"
#include "image/sobel.h"
#include "common/pgm_fixture.h"

namespace {

using hough::ellipse_geo;

constexpr double pi = 3.14159265358979323846;

double rad(double deg) { return deg * pi / 180.0; }

// A bright filled ellipse on a dark ground, angle counter-clockwise on the
// image, as a grey image of h rows and w columns.
hough::image_nb filled(int w, int h, const ellipse_geo& g) {
    hough::image_nb im = hough::alloue_image(h, w);
    const double c = std::cos(g.theta), s = std::sin(g.theta);
    for (int r = 0; r < h; ++r)
        for (int col = 0; col < w; ++col) {
            const double dx = col - g.xc, dy = -(r - g.yc);  // y up
            const double u = dx * c + dy * s, v = -dx * s + dy * c;
            im[r][col] = (u * u) / (g.a * g.a) + (v * v) / (g.b * g.b) <= 1.0 ? 200 : 30;
        }
    return im;
}

// A Gaussian blur of sigma pixels, the borders clamped.
hough::image_nb blur(const hough::image_nb& im, int w, int h, double sigma) {
    const int n = static_cast<int>(std::ceil(3 * sigma));
    std::vector<double> k;
    double sum = 0;
    for (int i = -n; i <= n; ++i) sum += k.emplace_back(std::exp(-0.5 * i * i / (sigma * sigma)));
    std::vector<double> tmp(static_cast<std::size_t>(w) * h);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            double v = 0;
            for (int i = -n; i <= n; ++i) v += k[i + n] * im[r][std::clamp(c + i, 0, w - 1)];
            tmp[static_cast<std::size_t>(r) * w + c] = v / sum;
        }
    hough::image_nb out = hough::alloue_image(h, w);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            double v = 0;
            for (int i = -n; i <= n; ++i) v += k[i + n] * tmp[static_cast<std::size_t>(std::clamp(r + i, 0, h - 1)) * w + c];
            out[r][c] = static_cast<std::uint8_t>(std::lround(v / sum));
        }
    return out;
}

// The edge map of a grey image at the usual threshold, and its directions.
struct scene {
    int w, h;
    hough::image_nb grey, edges;
    hough::carte_contours m;
};

scene edges_of(hough::image_nb grey, int w, int h) {
    scene s{w, h, std::move(grey), hough::alloue_image(h, w), {}};
    hough::image_float norme = hough::alloue_image_float(h, w), dir = hough::alloue_image_float(h, w);
    hough::sobel(100, s.grey, s.edges, norme, dir, h, w);
    s.m = hough::carte(s.grey, s.edges, h, w);
    return s;
}

double nfa_of(const hough::carte_contours& m, const hough::mesure_support& s) {
    return hough::log10_nfa(s.echantillons, s.supportes, m.densite(), m.nlig, m.ncol);
}

// ---------------------------------------------------------------------------
// The binomial tail, against values worked out by hand.

TEST(queue_binomiale, exact_values_and_limits) {
    struct {
        int n, k;
        double p, log10;
    } const cases[] = {
        {10, 10, 0.5, -10 * std::log10(2.0)},  // all ten: 2^-10
        {3, 2, 0.5, std::log10(0.5)},           // (3 + 1) / 8
        {4, 1, 0.25, std::log10(1 - 0.75 * 0.75 * 0.75 * 0.75)},
        {5, 0, 0.1, 0.0},   // at least none: certain
        {2000, 10, 0.5, 0.0},  // far below the mean: certain, and no overflow
    };
    for (const auto& c : cases)
        EXPECT_NEAR(hough::log10_queue_binomiale(c.n, c.k, c.p), c.log10, 1e-9) << c.n << " " << c.k << " " << c.p;
    // more than n successes, or none possible: as unlikely as the figure goes, still a number
    for (const double v : {hough::log10_queue_binomiale(5, 6, 0.5), hough::log10_queue_binomiale(5, 3, 0.0)}) {
        EXPECT_TRUE(std::isfinite(v));
        EXPECT_LT(v, -100);
    }
    // a long tail far above the mean stays finite and very small
    const double far = hough::log10_queue_binomiale(5000, 4000, 0.05);
    EXPECT_TRUE(std::isfinite(far));
    EXPECT_LT(far, -300);
}

// ---------------------------------------------------------------------------
// Support and the a-contrario figure on hand-built edge maps.

TEST(support, full_ellipse_is_meaningful_all_round) {
    const ellipse_geo g{60, 50, 30, 18, rad(25)};
    const scene s = edges_of(filled(120, 100, g), 120, 100);
    const hough::mesure_support m = hough::support(s.m, g);
    // about one sample a pixel of perimeter (Ramanujan: 153.8)
    EXPECT_NEAR(m.echantillons, 154, 4);
    EXPECT_GE(m.supportes, m.echantillons - 2);
    EXPECT_GT(m.coverage, 0.98);
    EXPECT_LT(nfa_of(s.m, m), -50);
    // the supporting pixels are edge pixels within a pixel of the curve: the
    // two-pixel-wide outline gives about two for each sample
    EXPECT_GT(m.pixels.size(), m.echantillons * 1.5);
}

TEST(support, half_ellipse_is_meaningful_over_half_a_turn) {
    const ellipse_geo g{60, 50, 30, 18, 0};
    scene s = edges_of(filled(120, 100, g), 120, 100);
    // keep the upper half of the outline only
    for (int r = 50; r < 100; ++r)
        for (int c = 0; c < 120; ++c) s.edges[r][c] = 0;
    s.m = hough::carte(s.grey, s.edges, 100, 120);
    const hough::mesure_support m = hough::support(s.m, g);
    EXPECT_NEAR(m.coverage, 0.5, 0.03);  // about 180 degrees
    EXPECT_NEAR(m.couverture_normale, 0.5, 0.03);  // and its normals turn by as much
    EXPECT_NEAR(m.supportes, m.echantillons / 2, 3);
    EXPECT_LT(nfa_of(s.m, m), -20);
}

// Two parallel lines of edge pixels, each pointing toward the other (a bar
// brighter than its ground): a flat ellipse between them is supported along
// most of its length and round most of its centre, but its normals hardly
// turn.
TEST(support, parallel_lines_span_little_of_the_normals_turn) {
    hough::carte_contours m;
    m.nlig = 60;
    m.ncol = 140;
    m.dir.assign(60 * 140, hough::hors_contour);
    for (int c = 10; c < 130; ++c) {
        m.dir[25 * 140 + c] = 45;   // gradient down (90 degrees), on the upper line
        m.dir[35 * 140 + c] = 135;  // gradient up (270 degrees), on the lower one
        m.nbcont += 2;
    }
    const hough::mesure_support s = hough::support(m, {70, 30, 60, 5, 0});
    EXPECT_GT(s.coverage, 0.7);
    EXPECT_LT(s.couverture_normale, 0.25);
    EXPECT_EQ(s.couverture_arcs, 0.0);  // a straight edge makes no curved arc
    EXPECT_EQ(s.sens, hough::polarite::claire);
}

// The curved arcs of a support: an ellipse seen at its two ends only (its
// middle hidden) spans less than half the turn round its centre but most of
// its normals' turn, in two unbroken arcs; the same outline kept in short
// pieces has no arc long enough to count, and a whole one is one arc.
TEST(support, curved_arcs_of_ends_pieces_and_whole_outlines) {
    const ellipse_geo g{80, 60, 50, 25, 0};
    const scene whole = edges_of(filled(160, 120, g), 160, 120);
    auto kept = [&](auto keep) {
        hough::image_nb edges = hough::alloue_image(120, 160);
        for (int r = 0; r < 120; ++r)
            for (int c = 0; c < 160; ++c) edges[r][c] = keep(r, c) ? whole.edges[r][c] : 0;
        return hough::support(hough::carte(whole.grey, edges, 120, 160), g);
    };
    const hough::mesure_support ends = kept([](int, int c) { return std::abs(c - 80) >= 28; });
    EXPECT_LT(ends.coverage, 0.45);
    EXPECT_GT(ends.couverture_normale, 0.7);
    EXPECT_NEAR(ends.couverture_arcs, ends.couverture_normale, 0.02);
    // pieces 6 degrees round the centre apart: their normals turn by 24
    // degrees at most (at the ends, where the curve turns fastest)
    const hough::mesure_support pieces = kept([](int r, int c) {
        const double deg = std::atan2(r - 60.0, c - 80.0) * 180 / pi + 180;
        return static_cast<int>(deg / 6) % 2 == 0;
    });
    EXPECT_GT(pieces.coverage, 0.3);
    EXPECT_EQ(pieces.couverture_arcs, 0.0);
    const hough::mesure_support all = hough::support(whole.m, g);
    EXPECT_NEAR(all.couverture_arcs, all.couverture_normale, 0.02);
    EXPECT_GT(all.couverture_arcs, 0.95);
}

TEST(support, random_edge_pixels_are_not_meaningful) {
    // 5 % of the pixels are edges pointing anywhere: no ellipse is borne out
    hough::carte_contours m;
    m.nlig = m.ncol = 120;
    m.dir.assign(120 * 120, hough::hors_contour);
    std::mt19937 gen(7);
    std::uniform_real_distribution<double> u(0, 1);
    for (auto& d : m.dir)
        if (u(gen) < 0.05) {
            d = static_cast<std::uint8_t>(u(gen) * 180);
            ++m.nbcont;
        }
    for (const ellipse_geo& g : {ellipse_geo{60, 60, 40, 25, 0.3}, ellipse_geo{50, 70, 15, 10, 1.2},
                                 ellipse_geo{60, 60, 55, 50, 0}}) {
        const hough::mesure_support s = hough::support(m, g);
        EXPECT_GT(s.echantillons, 50);
        EXPECT_GT(nfa_of(m, s), 0) << g.a << " " << g.b << ": " << s.supportes << " of " << s.echantillons;
        EXPECT_LT(s.coverage, 0.3);
    }
}

TEST(support, gradient_across_the_curve_does_not_support_it) {
    // a vertical step crossing a circle: its edge pixels point along rows,
    // the circle's normal there points along rows only near its left and
    // right ends, which the step does not reach
    const int w = 100, h = 100;
    hough::image_nb grey = hough::alloue_image(h, w);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) grey[r][c] = c < 50 ? 30 : 200;
    const scene s = edges_of(std::move(grey), w, h);
    const hough::mesure_support m = hough::support(s.m, {50, 50, 30, 30, 0});
    EXPECT_EQ(m.supportes, 0);
}

// A negative threshold makes every pixel an edge, flat ground included: a
// pixel without a gradient counts for the density but supports nothing.
TEST(support, pixels_without_gradient_support_nothing) {
    const int w = 60, h = 60;
    hough::image_nb grey = hough::alloue_image(h, w), edges = hough::alloue_image(h, w);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            grey[r][c] = 90;
            edges[r][c] = 255;
        }
    const hough::carte_contours m = hough::carte(grey, edges, h, w);
    EXPECT_EQ(m.nbcont, w * h);
    const hough::mesure_support s = hough::support(m, {30, 30, 20, 12, 0.4});
    EXPECT_GT(s.echantillons, 80);
    EXPECT_EQ(s.supportes, 0);
}

TEST(support, degenerate_ellipses_give_nothing) {
    hough::carte_contours m;
    m.nlig = m.ncol = 10;
    m.dir.assign(100, 0);
    m.nbcont = 100;
    for (const ellipse_geo& g : {ellipse_geo{5, 5, 0, 3, 0}, ellipse_geo{5, 5, 4, -1, 0},
                                 ellipse_geo{5, 5, NAN, 3, 0}, ellipse_geo{5, 5, INFINITY, 3, 0},
                                 ellipse_geo{5, 5, 1e9, 1e9, 0}})
        EXPECT_EQ(hough::support(m, g, 10000).echantillons, 0) << g.a << " " << g.b;
}

// ---------------------------------------------------------------------------
// The least-squares fit.

std::vector<hough::point_image> on_ellipse(const ellipse_geo& g, int n, double from, double to, double noise,
                                           unsigned seed) {
    std::mt19937 gen(seed);
    std::normal_distribution<double> jitter(0, noise);
    std::vector<hough::point_image> p;
    const double c = std::cos(g.theta), s = std::sin(g.theta);
    for (int i = 0; i < n; ++i) {
        const double t = from + (to - from) * i / n;
        const double u = g.a * std::cos(t), v = g.b * std::sin(t);
        const double x = u * c - v * s, y = u * s + v * c;  // y up
        p.push_back({g.xc + x + (noise > 0 ? jitter(gen) : 0), g.yc - y + (noise > 0 ? jitter(gen) : 0)});
    }
    return p;
}

double angle_gap(double u, double v) {
    const double d = std::fmod(std::fabs(u - v), pi);
    return std::min(d, pi - d);
}

TEST(ajuste_ellipse, recovers_known_parameters) {
    struct {
        const char* name;
        ellipse_geo g;
        double from, to, noise;
        double tol_px, tol_rad;
    } const cases[] = {
        {"exact", {100, 80, 40, 20, rad(30)}, 0, 2 * pi, 0, 1e-6, 1e-6},
        {"exact_far_from_origin", {3000, 2000, 40, 25, rad(-60)}, 0, 2 * pi, 0, 1e-5, 1e-6},
        {"exact_near_vertical", {50, 50, 30, 10, rad(89.5)}, 0, 2 * pi, 0, 1e-6, 1e-6},
        {"exact_arc_of_a_third", {60, 60, 35, 20, rad(10)}, 0, 2 * pi / 3, 0, 1e-5, 1e-6},
        {"noisy", {100, 80, 40, 20, rad(30)}, 0, 2 * pi, 0.5, 0.2, rad(1)},
        {"noisy_half", {100, 80, 50, 30, rad(-20)}, 0, pi, 0.3, 0.6, rad(2)},
    };
    for (const auto& c : cases) {
        const auto f = hough::ajuste_ellipse(on_ellipse(c.g, 300, c.from, c.to, c.noise, 3));
        ASSERT_TRUE(f) << c.name;
        EXPECT_NEAR(f->xc, c.g.xc, c.tol_px) << c.name;
        EXPECT_NEAR(f->yc, c.g.yc, c.tol_px) << c.name;
        EXPECT_NEAR(f->a, c.g.a, c.tol_px) << c.name;
        EXPECT_NEAR(f->b, c.g.b, c.tol_px) << c.name;
        EXPECT_LE(angle_gap(f->theta, c.g.theta), c.tol_rad) << c.name;
        EXPECT_GT(f->theta, -pi / 2) << c.name;
        EXPECT_LE(f->theta, pi / 2) << c.name;
    }
}

TEST(ajuste_ellipse, refuses_what_is_no_ellipse) {
    std::vector<hough::point_image> line;
    for (int i = 0; i < 50; ++i) line.push_back({1.0 * i, 2.0 * i + 1});
    EXPECT_FALSE(hough::ajuste_ellipse({}));
    EXPECT_FALSE(hough::ajuste_ellipse(on_ellipse({0, 0, 10, 5, 0}, 5, 0, 2 * pi, 0, 1)));  // too few
    EXPECT_FALSE(hough::ajuste_ellipse(line));
    EXPECT_FALSE(hough::ajuste_ellipse(std::vector<hough::point_image>(20, {3, 4})));
}

// ---------------------------------------------------------------------------
// Duplicates, on the outlines of real edge maps.

TEST(meme_courbe, merges_one_outline_and_keeps_concentric_ones) {
    // two concentric filled ellipses (a ring): two outlines 12 pixels apart
    const int w = 140, h = 120;
    const ellipse_geo outer{70, 60, 50, 35, rad(15)}, inner{70, 60, 38, 23, rad(15)};
    hough::image_nb grey = filled(w, h, outer);
    const hough::image_nb hole = filled(w, h, inner);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c)
            if (hole[r][c] == 200) grey[r][c] = 30;
    const scene s = edges_of(std::move(grey), w, h);
    struct traced {
        hough::mesure_support s;
        std::vector<int> band;
    };
    auto trace = [&](const ellipse_geo& g) { return traced{hough::support(s.m, g), hough::bande(s.m, g, 2.0)}; };
    const traced o = trace(outer), i = trace(inner);
    // the outer outline as another bin would see it: a pixel and a half off
    // and two degrees turned; and its inner rim, a pixel inside
    const traced shifted = trace({71.5, 59, 50, 35, rad(17)}), rim = trace({70, 60, 49, 34, rad(15)});
    ASSERT_GT(o.s.supportes, 200);
    ASSERT_GT(i.s.supportes, 150);
    EXPECT_FALSE(hough::meme_courbe({o.s.pixels, o.band}, {i.s.pixels, i.band}));
    EXPECT_TRUE(hough::meme_courbe({o.s.pixels, o.band}, {shifted.s.pixels, shifted.band}));
    EXPECT_TRUE(hough::meme_courbe({o.s.pixels, o.band}, {rim.s.pixels, rim.band}));
    EXPECT_FALSE(hough::meme_courbe({rim.s.pixels, rim.band}, {i.s.pixels, i.band}));
    const std::vector<int> none;
    EXPECT_FALSE(hough::meme_courbe({none, none}, {o.s.pixels, o.band}));
}

// Two fits of one thick edge band share few one-pixel supports but are one
// outline: their curves stay within a few pixels of each other everywhere.
TEST(meme_contour, bounds_how_far_two_curves_get) {
    struct {
        const char* name;
        ellipse_geo u, v;
        bool same;
    } const cases[] = {
        {"identical", {50, 50, 30, 20, 0.3}, {50, 50, 30, 20, 0.3}, true},
        {"centre_2_axes_2", {50, 50, 30, 20, 0.3}, {52, 50, 32, 21, 0.3}, true},
        {"rims_6_apart", {50, 50, 30, 20, 0.3}, {50, 50, 24, 14, 0.3}, false},
        {"turned_ends_move", {50, 50, 60, 20, 0.0}, {50, 50, 60, 20, 0.2}, false},  // 40 x sin 0.2 = 7.9
        {"axis_has_no_sense", {50, 50, 30, 20, 1.5}, {50, 50, 30, 20, 1.5 - pi}, true},
        {"circle_turned", {50, 50, 30, 30, 0.0}, {50, 50, 30, 30, 1.0}, true},
        {"concentric_pupil", {80, 70, 55, 40, 0.2}, {80, 70, 40, 26, 0.2}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hough::meme_contour(c.u, c.v), c.same) << c.name << ": " << hough::ecart_contours(c.u, c.v);
        EXPECT_EQ(hough::meme_contour(c.v, c.u), c.same) << c.name;
    }
}

// ---------------------------------------------------------------------------
// The automatic edge threshold.

TEST(seuil_sobel_auto, percentile_with_a_floor) {
    auto image = [](int w, int h, auto value) {
        hough::image_nb im = hough::alloue_image(h, w);
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c) im[r][c] = static_cast<std::uint8_t>(value(r, c));
        return im;
    };
    const auto step = [](int, int c) { return c < 20 ? 0 : 255; };
    // uniform: every magnitude 0, so the floor
    EXPECT_EQ(hough::seuil_sobel_auto(image(40, 40, [](int, int) { return 90; }), 40, 40), 100);
    // one step: two columns at 1020 among the 36 interior ones (5.6 %) reach
    // into the top 5 %; among 56 (3.6 %) they do not, and the floor holds
    EXPECT_EQ(hough::seuil_sobel_auto(image(40, 40, step), 40, 40), 1020);
    EXPECT_EQ(hough::seuil_sobel_auto(image(60, 40, step), 40, 60), 100);
    // stripes two columns wide: every interior magnitude is 1020
    EXPECT_EQ(hough::seuil_sobel_auto(image(40, 40, [](int, int c) { return (c / 2) % 2 ? 255 : 0; }), 40, 40), 1020);
    // fewer than 5 rows: no magnitude computed
    EXPECT_EQ(hough::seuil_sobel_auto(image(40, 4, [](int, int c) { return c % 2 ? 255 : 0; }), 4, 40), 100);
}

// Down on a quiet picture whose outlines are below the usual threshold (a
// step of 20 grey levels: magnitude 80); not on a blurred one, whose wide
// bands are above it.
TEST(seuil_verification_auto, goes_down_only_on_quiet_pictures) {
    const int w = 120, h = 100;
    const ellipse_geo g{60, 50, 35, 22, rad(20)};
    hough::image_nb faint = filled(w, h, g), blurred = filled(w, h, g);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) faint[r][c] = faint[r][c] == 200 ? 120 : static_cast<std::uint8_t>(100 + (r * 7 + c * 3) % 3);
    blurred = blur(blurred, w, h, 2.5);
    const int bas = hough::seuil_verification_auto(faint, h, w);
    EXPECT_LT(bas, 80);
    EXPECT_GE(bas, hough::seuil_bas_min);
    EXPECT_GE(hough::seuil_verification_auto(blurred, h, w), 100);
}

// Up on a noisy picture, past the 95th percentile of the magnitude (where
// the ground's own ridges still crowd the map) to 3.5 times its median.
TEST(seuil_verification_auto, goes_up_with_the_ground_s_magnitude) {
    const int w = 120, h = 100;
    hough::image_nb im = filled(w, h, {60, 50, 35, 22, rad(20)});
    std::mt19937 gen(3);
    std::normal_distribution<double> noise(0, 20);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) im[r][c] = static_cast<std::uint8_t>(std::clamp(im[r][c] + noise(gen), 0.0, 255.0));
    std::vector<int> mag;
    for (int r = 2; r <= h - 3; ++r)
        for (int c = 2; c <= w - 3; ++c) {
            auto g = [&](int dr, int dc) { return static_cast<int>(im[r + dr][c + dc]); };
            const int dh = g(-1, -1) + 2 * g(0, -1) + g(1, -1) - g(-1, 1) - 2 * g(0, 1) - g(1, 1);
            const int dv = g(-1, -1) + 2 * g(-1, 0) + g(-1, 1) - g(1, -1) - 2 * g(1, 0) - g(1, 1);
            mag.push_back(static_cast<int>(std::sqrt(static_cast<double>(dh) * dh + static_cast<double>(dv) * dv)));
        }
    std::sort(mag.begin(), mag.end());
    const int median = mag[(mag.size() + 1) / 2 - 1], p95 = mag[static_cast<std::size_t>(std::ceil(0.95 * mag.size())) - 1];
    const int t = hough::seuil_verification_auto(im, h, w);
    EXPECT_EQ(t, std::lround(hough::bruit_haut * median));
    EXPECT_GT(t, p95);
    EXPECT_EQ(hough::seuil_sobel_auto(im, h, w), p95);  // the standard rule does not move
}

// ---------------------------------------------------------------------------
// The stage as the driver runs it.

const std::string data = HOUGH_TEST_DATA;

struct verified_run {
    hough::bilan b;
    std::string console;
};

verified_run run_verified(hough::hote_memoire& h, hough::options_detection opt = {}) {
    opt.verify = true;
    hough_test::console_capture cap;
    verified_run r;
    r.b = hough::render(h, hough::seuils{}, cap.file(), opt);
    r.console = cap.text();
    return r;
}

// The verified parts of a verified detection's ellipses, which every one has.
std::vector<hough::ellipse_verifiee> parts(const hough::bilan& b) {
    std::vector<hough::ellipse_verifiee> v;
    for (const hough::ellipse_trouvee& e : b.ellipses) {
        EXPECT_TRUE(e.verifiee.has_value());
        if (e.verifiee) v.push_back(*e.verifiee);
    }
    return v;
}

hough::hote_memoire load(const std::string& path) {
    const auto img = hough_test::read_pgm(path);
    return hough::hote_memoire(img.width, img.height, img.pixels);
}

// The reference cases in the verified mode: the standard account, edge map
// and trials are those of the standard mode; the stage only adds its lines
// before the closing one and traces its own ellipses.
TEST(verification, keeps_the_standard_account_and_edge_map) {
    struct {
        const char* image;
        const char* stem;
        hough::rectangle rect;
    } const cases[] = {
        {"e48_one", "e48_one_s100_b5", {}},
        {"e64_two", "e64_two_s100_b5_r8-4-56-52", {8, 4, 56, 52}},
        {"n64_mid", "n64_mid_s100_b5", {}},
        {"u32", "u32_s100_b5", {}},
    };
    for (const auto& c : cases) {
        hough::hote_memoire h = load(data + "/" + c.image + ".pgm");
        const hough::rectangle rect = c.rect.x2 ? c.rect : hough::rectangle{0, 0, h.width(), h.height()};
        h.set_selection(rect);
        h.keep_snapshots(true);
        const verified_run r = run_verified(h);
        const std::string fin = "\n Fin \n";
        const std::string expected = hough_test::read_file(data + "/" + c.stem + ".txt");
        const std::string standard = expected.substr(0, expected.size() - fin.size());
        const auto at = r.console.find(standard);
        ASSERT_NE(at, std::string::npos) << c.stem << "\n" << r.console;
        const std::string added = r.console.substr(at + standard.size());
        const std::string last = "nb ellipses verifiees = " + std::to_string(r.b.ellipses.size()) + "\n" + fin;
        ASSERT_GE(added.size(), last.size()) << c.stem;
        EXPECT_EQ(added.substr(added.size() - last.size()), last) << c.stem;

        EXPECT_EQ(r.b.fin, hough::statut::faite);
        EXPECT_GE(r.b.seuil_sobel, hough::seuil_bas_min);  // the verified stage's own
        ASSERT_EQ(h.commits().size(), 2u);
        const auto edges = hough_test::read_pgm(data + "/" + c.stem + "_edges.pgm");
        std::vector<std::uint8_t> shown;
        for (int y = rect.y1; y < rect.y2; ++y)
            for (int x = rect.x1; x < rect.x2; ++x) shown.push_back(h.commits()[0][static_cast<std::size_t>(y) * h.width() + x]);
        EXPECT_EQ(shown, edges.pixels) << c.stem;
        // every ellipse listed was accepted
        for (const hough::ellipse_verifiee& v : parts(r.b)) {
            EXPECT_LT(v.nfa, 0);
            EXPECT_GE(v.coverage, 0.5);
            EXPECT_GE(v.normal_coverage, 0.5);
        }
    }
}

TEST(verification, finds_the_bundled_sample_and_refines_it) {
    hough::hote_memoire h = load(std::string(HOUGH_SAMPLE_DATA) + "/sample_three.pgm");
    const verified_run r = run_verified(h);
    // drawn with (55, 50, 30, 18, 20), (140, 60, 35, 22, -30), (100, 120, 40, 20, 80)
    struct truth {
        double xc, yc, a, b, angle;
    } const drawn[] = {{55, 50, 30, 18, 20}, {140, 60, 35, 22, -30}, {100, 120, 40, 20, 80}};
    ASSERT_EQ(parts(r.b).size(), 3u) << r.console;
    for (const truth& t : drawn) {
        int matches = 0;
        for (const auto& v : parts(r.b)) {
            const auto& f = v.affinee;
            // the refit is far finer than the bins' 2-pixel cells
            if (std::hypot(f[0] - t.xc, f[1] - t.yc) < 1.0 && std::fabs(f[2] - t.a) < 1.5 &&
                std::fabs(f[3] - t.b) < 1.5 && angle_gap(rad(f[4]), rad(t.angle)) < rad(3))
                ++matches;
        }
        EXPECT_EQ(matches, 1) << t.xc << " " << t.yc;
    }
    // the traced image holds the three refined ellipses and nothing else
    hough::image_nb traced = hough::alloue_image(h.height(), h.width());
    for (int y = 0; y < h.height(); ++y)
        for (int x = 0; x < h.width(); ++x) traced[y][x] = 0;
    for (const auto& v : parts(r.b)) {
        const float params[6] = {0, v.affinee[0], v.affinee[1], v.affinee[2], v.affinee[3],
                                 static_cast<float>(v.affinee[4] * pi / 3.14)};
        hough::dessine_ellipse(traced, params, h.height(), h.width());
    }
    for (int y = 0; y < h.height(); ++y)
        for (int x = 0; x < h.width(); ++x)
            ASSERT_EQ(h.pixels()[static_cast<std::size_t>(y) * h.width() + x], traced[y][x]) << x << "," << y;
}

// A ring's two outlines are concentric ellipses of clearly different sizes:
// both are kept. Later rounds find what the first left; the rounds end with
// one that accepts nothing.
TEST(verification, keeps_concentric_outlines_and_ends_its_rounds) {
    const int w = 160, h = 140;
    const ellipse_geo outer{80, 70, 55, 40, rad(15)}, inner{80, 70, 40, 26, rad(15)};
    hough::image_nb grey = filled(w, h, outer);
    const hough::image_nb hole = filled(w, h, inner);
    std::vector<std::uint8_t> px;
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) px.push_back(hole[r][c] == 200 ? 30 : grey[r][c]);
    hough::hote_memoire host(w, h, px);
    const verified_run r = run_verified(host);
    ASSERT_EQ(parts(r.b).size(), 2u) << r.console;
    std::vector<double> axes;
    for (const auto& v : parts(r.b)) {
        EXPECT_LT(std::hypot(v.affinee[0] - 80, v.affinee[1] - 70), 1.0);
        axes.push_back(v.affinee[2]);
    }
    std::sort(axes.begin(), axes.end());
    EXPECT_NEAR(axes[0], 40, 1.5);
    EXPECT_NEAR(axes[1], 55, 1.5);
    // the last round line, if any, accepts nothing, and rounds are bounded
    const auto last = r.console.rfind("Tour ");
    if (last != std::string::npos) {
        EXPECT_NE(r.console.find(" 0 acceptees\n", last), std::string::npos) << r.console;
    }
    EXPECT_EQ(r.console.find("Tour " + std::to_string(hough::tours_max + 1)), std::string::npos);
}

TEST(verification, no_edge_pixel_gives_no_ellipse) {
    hough::hote_memoire h(30, 30, std::vector<std::uint8_t>(900, 77));
    const verified_run r = run_verified(h);
    EXPECT_EQ(r.b.fin, hough::statut::faite);
    EXPECT_TRUE(r.b.ellipses.empty());
    EXPECT_NE(r.console.find("nb ellipses verifiees = 0\n\n Fin \n"), std::string::npos) << r.console;
    ASSERT_EQ(h.commit_rects().size(), 2u);
    EXPECT_EQ(h.pixels(), std::vector<std::uint8_t>(900, 0));
}

// --sobel auto: the chosen threshold reaches the edge detector and the results.
// Grey images painted by a test, as the driver reads them.
hough::hote_memoire host_of(const hough::image_nb& im, int w, int h) {
    std::vector<std::uint8_t> px;
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) px.push_back(im[r][c]);
    return hough::hote_memoire(w, h, px);
}

bool inside(const ellipse_geo& g, int col, int r) {
    const double c = std::cos(g.theta), s = std::sin(g.theta);
    const double dx = col - g.xc, dy = -(r - g.yc);
    const double u = dx * c + dy * s, v = -dx * s + dy * c;
    return (u * u) / (g.a * g.a) + (v * v) / (g.b * g.b) <= 1.0;
}

ellipse_geo grown(ellipse_geo g, double d) {
    g.a += d;
    g.b += d;
    return g;
}

std::string describe(const std::vector<hough::ellipse_verifiee>& v) {
    std::string t;
    for (const auto& f : v)
        for (float x : f.affinee) t += std::to_string(x) + (&x == &f.affinee[4] ? "\n" : " ");
    return t;
}

// Scenes whose outlines make one wide band of edge pixels, or two close
// ones, and what the stage must answer: one ellipse on the band's centre
// line, or both outlines; a small ellipse that the standard spacing of a
// triple cannot sample, found by a local round; two thin outlines that
// cross, each explained by its own pixels where they do not meet; an
// ellipse whose middle a bar hides, less than half of the turn round its
// centre in view but two long curved arcs.
TEST(verification, one_ellipse_per_band_and_small_ones) {
    const int w = 160, h = 140;
    const ellipse_geo g{80, 70, 42, 26, rad(15)}, other{95, 62, 30, 24, rad(-40)};
    struct {
        const char* name;
        std::function<int(int, int)> grey;  // grey level at (column, row)
        std::vector<ellipse_geo> truth;
        bool later_round;  // found by a round after the first
    } const cases[] = {
        {"outline_4_px_thick",
         [&](int c, int r) { return inside(grown(g, 2), c, r) && !inside(grown(g, -2), c, r) ? 220 : 40; },
         {g}, false},
        {"blurred_sigma_2.5", nullptr, {g}, false},
        {"rings_3_px_apart",
         [&](int c, int r) { return inside(grown(g, -3), c, r) ? 210 : inside(g, c, r) ? 125 : 40; },
         {g, grown(g, -3)}, false},
        {"small_6_by_4",
         [&](int c, int r) { return inside({50, 40, 6, 4, rad(30)}, c, r) ? 200 : 40; },
         {{50, 40, 6, 4, rad(30)}}, true},
        {"thin_outlines_crossing",
         [&](int c, int r) {
             const bool on = (inside(grown(g, 1), c, r) && !inside(grown(g, -1), c, r)) ||
                             (inside(grown(other, 1), c, r) && !inside(grown(other, -1), c, r));
             return on ? 220 : 40;
         },
         {g, other}, false},
        {"ends_in_view_behind_a_bar",
         [&](int c, int r) { return std::abs(c - 80) < 28 ? 110 : inside({80, 70, 50, 25, 0}, c, r) ? 200 : 40; },
         {{80, 70, 50, 25, 0}}, false},
    };
    for (const auto& k : cases) {
        hough::image_nb im = hough::alloue_image(h, w);
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c) im[r][c] = static_cast<std::uint8_t>(k.grey ? k.grey(c, r) : filled(w, h, g)[r][c]);
        if (!k.grey) im = blur(filled(w, h, g), w, h, 2.5);
        hough::hote_memoire host = host_of(im, w, h);
        const verified_run run = run_verified(host);
        const std::vector<hough::ellipse_verifiee> v = parts(run.b);
        ASSERT_EQ(v.size(), k.truth.size()) << k.name << "\n" << describe(v);
        for (const ellipse_geo& t : k.truth) {
            int matched = 0;
            for (const auto& f : v)
                if (std::hypot(f.affinee[0] - t.xc, f.affinee[1] - t.yc) < 0.8 && std::fabs(f.affinee[2] - t.a) < 1.0 &&
                    std::fabs(f.affinee[3] - t.b) < 1.0) {
                    ++matched;
                    EXPECT_EQ(f.round > 1, k.later_round) << k.name;
                }
            EXPECT_EQ(matched, 1) << k.name << ": " << t.a << " x " << t.b << " " << describe(v);
        }
        // the rounds end well before their bound
        EXPECT_LT(run.b.tours, hough::tours_max) << k.name;
    }
}

// Every thread count gives the same accepted ellipses, figures and all, and
// the same account: on a noisy blurred outline, and on a scene whose small
// ellipses only the local rounds find, among enough clutter for their
// trials and the candidates' measures to be spread over the threads.
TEST(verification, same_answer_at_every_thread_count) {
    const int w = 160, h = 140;
    hough::image_nb noisy = blur(filled(w, h, {80, 70, 42, 26, rad(15)}), w, h, 2.0);
    std::mt19937 gen(5);
    std::normal_distribution<double> noise(0, 10);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c)
            noisy[r][c] = static_cast<std::uint8_t>(std::clamp(noisy[r][c] + noise(gen), 0.0, 255.0));
    hough::image_nb small = hough::alloue_image(h, w);
    std::uniform_int_distribution<int> blob(0, 5);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            const bool in = inside({50, 40, 6, 4, rad(30)}, c, r) || inside({110, 95, 9, 5, rad(-20)}, c, r) ||
                            inside({40, 105, 7, 6, 0.0}, c, r);
            // square specks of clutter, 4 px wide, on one cell in six
            const bool speck = (r / 4 + c / 4) % 7 == 0 && blob(gen) == 0;
            small[r][c] = static_cast<std::uint8_t>(in ? 200 : speck ? 120 : 40);
        }
    for (const hough::image_nb* im : {&noisy, &small}) {
        std::vector<hough::ellipse_trouvee> first;
        std::string account;
        for (int threads : {1, 2, 4, 8}) {
            hough::hote_memoire host = host_of(*im, w, h);
            hough::options_detection opt;
            opt.threads = threads;
            const verified_run run = run_verified(host, opt);
            if (threads == 1) {
                first = run.b.ellipses;
                account = run.console;
                EXPECT_FALSE(first.empty());
            } else {
                EXPECT_EQ(run.b.ellipses, first) << threads;
                EXPECT_EQ(run.console, account) << threads;
            }
        }
    }
}

TEST(verification, automatic_threshold_is_used_and_reported) {
    hough::hote_memoire h = load(std::string(HOUGH_SAMPLE_DATA) + "/sample_three.pgm");
    hough::options_detection opt;
    opt.sobel_auto = true;
    hough_test::console_capture cap;
    const hough::bilan b = hough::render(h, hough::seuils{}, cap.file(), opt);
    for (const hough::ellipse_trouvee& e : b.ellipses) EXPECT_FALSE(e.verifiee.has_value());  // not verified
    EXPECT_GE(b.seuil_sobel, 100);
    hough::image_nb grey = hough::alloue_image(h.height(), h.width());
    const auto img = hough_test::read_pgm(std::string(HOUGH_SAMPLE_DATA) + "/sample_three.pgm");
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) grey[y][x] = img.pixels[static_cast<std::size_t>(y) * img.width + x];
    EXPECT_EQ(b.seuil_sobel, hough::seuil_sobel_auto(grey, img.height, img.width));
}

}  // namespace
