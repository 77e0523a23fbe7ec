// The trials' centre and conic system worked out in the wide registers
// against the scalar code: every value of every stage, to the bit, on the
// detector's own trials over the reference images and larger scenes and on
// random triples that reach each rejection (non-numeric centres, centres
// too far out for the wide products, near-singular systems); and whole
// detections on each path, their outputs to the byte, at 1, 2, 4 and 8
// threads.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/edge_pixels.h"
#include "common/pgm_fixture.h"
#include "common/scenes.h"
#include "detect/boucle.h"
#include "detect/contours.h"
#include "detect/detecteur.h"
#include "detect/essai.h"
#include "image/hote_memoire.h"
#include "image/sobel.h"

namespace {

using hough::geometrie;

struct grey_image {
    std::string name;
    int width, height;
    std::vector<std::uint8_t> pixels;
};

void PrintTo(const grey_image& c, std::ostream* os) { *os << c.name; }

grey_image from_file(const char* name) {
    const auto img = hough_test::read_pgm(std::string(HOUGH_TEST_DATA) + "/" + name + ".pgm");
    return {name, img.width, img.height, img.pixels};
}

grey_image from_scene(const char* name, const hough_test::scene& s) {
    return {name, s.width, s.height, hough_test::draw_scene(s)};
}

std::vector<grey_image> images() {
    using hough_test::scene;
    return {
        from_file("e48_one"),
        from_file("n64_mid"),
        from_scene("occluded_noisy_256", scene{256, 256, 10, {{100, 110, 70, 40, 25}, {160, 140, 60, 55, -20}}}),
        from_scene("nested_200", scene{200, 200, 0, {{100, 100, 90, 60, 0}, {100, 100, 60, 40, 0}, {100, 100, 30, 20, 0}},
                                       true}),
        from_scene("noisy_640x480", scene{640, 480, 8, {{160, 150, 110, 60, 10}, {420, 170, 90, 70, -35},
                                                         {330, 350, 150, 80, 75}}}),
    };
}

// The wide paths this processor has: the scalar code is compared with each.
std::vector<geometrie> wide_paths() {
    std::vector<geometrie> v;
    for (geometrie g : {geometrie::avx2, geometrie::avx512})
        if (g <= hough::geometrie_possible()) v.push_back(g);
    return v;
}

template <class T>
bool same_bits(const T& a, const T& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool same_values(const hough::etapes_essai& a, const hough::etapes_essai& b) {
    return a.etape == b.etape && same_bits(a.xc, b.xc) && same_bits(a.yc, b.yc) && same_bits(a.m, b.m) &&
           same_bits(a.det, b.det) && same_bits(a.inverse, b.inverse) && a.r.i == b.r.i &&
           a.r.racine == b.r.racine && a.r.vote == b.r.vote && same_bits(a.r.pvote, b.r.pvote);
}

struct trials {
    std::vector<hough::point_tire> pts;
    std::vector<int> draws;
    int nlig, ncol;
};

// Every trial's values on the scalar path and on each wide one; the first
// difference is reported.
void expect_same_trials(const trials& s, const char* name) {
    const std::size_t n = s.draws.size() / 3;
    std::vector<hough::etapes_essai> scalar, wide;
    hough::releve_essais(s.pts.data(), s.draws.data(), s.nlig, s.ncol, 0, n, geometrie::scalaire, scalar);
    int reached[5] = {};
    for (const auto& e : scalar) ++reached[e.etape];
    // Each rejection images give is met, so each is compared (a centre that
    // is not a number: see TriplesExtremes).
    for (int k : {1, 3, 4}) EXPECT_GT(reached[k], 0) << name << ": no trial stops at stage " << k;
    for (geometrie g : wide_paths()) {
        hough::releve_essais(s.pts.data(), s.draws.data(), s.nlig, s.ncol, 0, n, g, wide);
        ASSERT_EQ(wide.size(), n);
        for (std::size_t t = 0; t < n; ++t)
            if (!same_values(scalar[t], wide[t])) {
                ADD_FAILURE() << name << ", " << hough::nom(g) << ": trial " << t << " differs (stage "
                              << int(scalar[t].etape) << " / " << int(wide[t].etape) << "; same centre "
                              << same_bits(scalar[t].xc, wide[t].xc) << same_bits(scalar[t].yc, wide[t].yc)
                              << ", system " << same_bits(scalar[t].m, wide[t].m) << ", determinant "
                              << same_bits(scalar[t].det, wide[t].det) << ", inverse "
                              << same_bits(scalar[t].inverse, wide[t].inverse) << ")";
                break;
            }
    }
}

// The detector's own first trials on an image's edge pixels.
trials detector_trials(const grey_image& c, int count) {
    const hough::contours e = hough_test::edge_pixels(c.width, c.height, c.pixels);
    trials s{{}, {}, c.height, c.width};
    for (int k = 0; k < e.nbcont(); ++k) s.pts.push_back(hough::point(e.xcont[k], e.ycont[k], e.tancont[k]));
    if (s.pts.empty()) return s;
    hough::etat_detection st;
    s.draws.resize(3 * static_cast<std::size_t>(count));
    for (int t = 0; t < count; ++t) hough::tire(st, e.nbcont(), &s.draws[3 * static_cast<std::size_t>(t)]);
    return s;
}

class Geometrie : public testing::TestWithParam<grey_image> {};

TEST_P(Geometrie, ChaqueEtapeAuBitPres) {
    if (wide_paths().empty()) GTEST_SKIP() << "no wide path on this processor";
    const trials s = detector_trials(GetParam(), 100000);
    ASSERT_FALSE(s.pts.empty());
    expect_same_trials(s, GetParam().name.c_str());
}

INSTANTIATE_TEST_SUITE_P(Images, Geometrie, testing::ValuesIn(images()),
                         [](const testing::TestParamInfo<grey_image>& i) { return i.param.name; });

// Triples no image gives so often: tangent angles a half-turn apart (equal
// slopes: infinite and non-numeric centres), nearly parallel tangents far
// apart (centres beyond 2^26 pixels, whose system the scalar code poses),
// slopes of 0 and near-vertical ones, pixels far out in a large rectangle.
TEST(Geometrie, TriplesExtremes) {
    if (wide_paths().empty()) GTEST_SKIP() << "no wide path on this processor";
    std::mt19937 gen(7);
    std::uniform_int_distribution<int> coord(0, 60000);
    std::uniform_real_distribution<float> angle(-3.1f, 3.1f);
    const float remarquables[] = {0.0f, 1.5707963f, -1.5707963f, 3.1415927f, -3.1415927f, 0.7853982f, 2.3561945f};
    std::uniform_int_distribution<int> near(0, 120);
    trials s{{}, {}, 60001, 60001};
    for (int k = 0; k < 4000; ++k) {
        float th = angle(gen);
        if (k % 5 == 0) th = remarquables[(k / 5) % 7];
        if (k % 7 == 6) th = s.pts.back().theta + 3.1415927f;
        const bool small = k % 2 == 0;
        s.pts.push_back(hough::point(small ? near(gen) : coord(gen), small ? near(gen) : coord(gen), th));
        // The same slope as the pixel before, at a tangent angle far enough
        // from it for the angle test.
        if (k % 11 == 10) {
            hough::point_tire q = s.pts.back();
            q.theta = q.theta > 0 ? q.theta - 2.0f : q.theta + 2.0f;
            q.x = near(gen);
            q.y = near(gen);
            s.pts.push_back(q);
        }
    }
    const int firsts = static_cast<int>(s.pts.size());
    // Pairs of nearly parallel tangents (a half-turn apart, but for an ulp
    // or two) at far-apart pixels.
    for (int k = 0; k < 400; ++k) {
        const float th = angle(gen);
        float op = th + 3.1415927f;
        for (int u = 0; u <= k % 3; ++u) op = std::nextafter(op, 10.0f);
        s.pts.push_back(hough::point(coord(gen), coord(gen), th));
        s.pts.push_back(hough::point(coord(gen), coord(gen), op));
    }
    std::uniform_int_distribution<int> any(0, static_cast<int>(s.pts.size()) - 1);
    std::uniform_int_distribution<int> pair(0, 399);
    for (int t = 0; t < 300000; ++t) {
        int d[3] = {any(gen), any(gen), any(gen)};
        if (t % 5 == 1) d[1] = d[0] + 1 < firsts ? d[0] + 1 : d[1];  // often a pair of equal slopes
        if (t % 3 == 0) {
            const int p = firsts + 2 * pair(gen);
            d[0] = p;
            d[1] = p + 1;
        }
        s.draws.insert(s.draws.end(), d, d + 3);
    }

    std::vector<hough::etapes_essai> scalar;
    hough::releve_essais(s.pts.data(), s.draws.data(), s.nlig, s.ncol, 0, s.draws.size() / 3, geometrie::scalaire,
                         scalar);
    int far = 0, inf = 0;
    for (const auto& e : scalar) {
        if (e.etape >= 3 && (std::fabs(e.xc) >= 67108864.0f || std::fabs(e.yc) >= 67108864.0f)) ++far;
        if (e.etape == 2 && !std::isfinite(e.xc)) ++inf;
    }
    EXPECT_GT(far, 0) << "no centre beyond the wide products' range";
    EXPECT_GT(inf, 0) << "no centre at infinity or not a number";
    expect_same_trials(s, "extreme triples");
}

// Whole detections: everything they put out.
std::string detect(const grey_image& c, int threads) {
    hough::hote_memoire h(c.width, c.height, c.pixels);
    hough::options_detection opt;
    opt.threads = threads;
    std::FILE* console = std::tmpfile();
    const hough::bilan b = hough::render(h, {}, console, opt);
    std::string o;
    std::rewind(console);
    for (int ch; (ch = std::fgetc(console)) != EOF;) o += static_cast<char>(ch);
    std::fclose(console);
    for (const auto& commit : h.commits()) o.append(commit.begin(), commit.end());
    const auto px = h.pixels();
    o.append(px.begin(), px.end());
    o += " " + std::to_string(b.nbcont) + " " + std::to_string(b.nbtirages) + " " + std::to_string(b.nbcells);
    for (const auto& el : b.ellipses) {
        for (int v : el.entiers) o += " " + std::to_string(v);
        for (float v : el.valeurs) o.append(reinterpret_cast<const char*>(&v), sizeof v);
    }
    return o;
}

// Restores the process's path when a test ends.
struct path_guard {
    geometrie before = hough::geometrie_choisie();
    ~path_guard() { hough::choisit_geometrie(before); }
};

class Detections : public testing::TestWithParam<grey_image> {};

TEST_P(Detections, MemesSortiesSurChaqueChemin) {
    if (wide_paths().empty()) GTEST_SKIP() << "no wide path on this processor";
    const path_guard guard;
    hough::choisit_geometrie(geometrie::scalaire);
    const std::string scalar = detect(GetParam(), 1);
    ASSERT_NE(scalar.find("\n Fin \n"), std::string::npos);
    for (geometrie g : wide_paths()) {
        hough::choisit_geometrie(g);
        ASSERT_EQ(hough::geometrie_choisie(), g);
        for (int n : {1, 2, 4, 8}) EXPECT_TRUE(detect(GetParam(), n) == scalar) << hough::nom(g) << " at " << n;
    }
}

INSTANTIATE_TEST_SUITE_P(Images, Detections, testing::ValuesIn(images()),
                         [](const testing::TestParamInfo<grey_image>& i) { return i.param.name; });

// A path wider than the processor's falls back to the widest it has.
TEST(Geometrie, CheminPlafonne) {
    const path_guard guard;
    hough::choisit_geometrie(geometrie::avx512);
    EXPECT_EQ(hough::geometrie_choisie(), hough::geometrie_possible());
    hough::choisit_geometrie(geometrie::scalaire);
    EXPECT_EQ(hough::geometrie_choisie(), geometrie::scalaire);
}

}  // namespace
