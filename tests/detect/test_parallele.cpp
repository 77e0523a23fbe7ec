// The trial loop on several threads against the serial loop: everything a
// detection outputs (console account, edge map, final drawable, progress,
// messages, the counts and the table of ellipses) and the whole tree, bit
// for bit, at 1, 2, 4 and 8 threads; an observer of the checkpoints and
// passes at 1 and 4 threads; several detections at once in one process;
// running out of memory while batches run.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/arbre_reference.h"
#include "common/edge_pixels.h"
#include "common/memory_limit.h"
#include "common/pgm_fixture.h"
#include "common/scenes.h"
#include "detect/ajoute.h"
#include "detect/contours_bandes.h"
#include "detect/parcours.h"
#include "detect/detecteur.h"
#include "detect/tirage.h"
#include "image/hote_memoire.h"
#include "image/sobel.h"

namespace {

using hough_test::walk;

using hough::rectangle;

struct image_case {
    std::string name;
    int width, height;
    std::vector<std::uint8_t> pixels;
    rectangle rect;  // x2 = 0: the whole image
};

// Failure messages name the case instead of dumping its bytes.
void PrintTo(const image_case& c, std::ostream* os) { *os << c.name; }

image_case from_file(const char* name, rectangle rect = {}) {
    const auto img = hough_test::read_pgm(std::string(HOUGH_TEST_DATA) + "/" + name + ".pgm");
    return {name, img.width, img.height, img.pixels, rect};
}

image_case from_scene(const char* name, const hough_test::scene& s) {
    return {name, s.width, s.height, hough_test::draw_scene(s), {}};
}

// Everything one detection puts out, flattened to text and bytes.
struct outputs {
    std::string console;
    std::vector<std::vector<std::uint8_t>> commits;
    std::vector<std::uint8_t> pixels;
    std::vector<double> progress;
    std::vector<std::string> messages;
    std::string counts;  // the summary's numbers and its table, bits of the floats included

    bool operator==(const outputs& o) const {
        return console == o.console && commits == o.commits && pixels == o.pixels && progress == o.progress &&
               messages == o.messages && counts == o.counts;
    }
};

std::string counts_of(const hough::bilan& b) {
    std::string s = std::to_string(b.nbcont) + " " + std::to_string(b.nbtirages) + " " + std::to_string(b.max) +
                    " " + std::to_string(b.nbcells);
    for (const auto& el : b.ellipses) {
        for (int v : el.entiers) s += " " + std::to_string(v);
        for (float v : el.valeurs) {
            std::uint32_t bits;
            std::memcpy(&bits, &v, sizeof bits);
            s += " " + std::to_string(bits);
        }
        s += " " + std::to_string(el.votes);
    }
    return s;
}

outputs detect(const image_case& c, int threads, hough::seuils vals = {},
               hough::detection_observer* observer = nullptr) {
    hough::hote_memoire h(c.width, c.height, c.pixels);
    if (c.rect.x2) h.set_selection(c.rect);
    hough::options_detection opt;
    opt.threads = threads;
    opt.observer = observer;
    std::FILE* console = std::tmpfile();
    const hough::bilan b = hough::render(h, vals, console, opt);
    outputs o;
    std::rewind(console);
    for (int ch; (ch = std::fgetc(console)) != EOF;) o.console += static_cast<char>(ch);
    std::fclose(console);
    o.commits = h.commits();
    o.pixels = h.pixels();
    o.progress = h.progress();
    o.messages = h.messages();
    o.counts = counts_of(b);
    return o;
}

// The reference images, and larger scenes: noise with occlusion (its tree
// grows to the budget's end), nested ellipses, and several apart.
std::vector<image_case> cases() {
    using hough_test::scene;
    return {
        from_file("e48_one"),
        from_file("e64_two", {8, 4, 56, 52}),
        from_file("n64_mid"),
        from_file("u32"),
        from_scene("occluded_noisy_256", scene{256, 256, 10, {{100, 110, 70, 40, 25}, {160, 140, 60, 55, -20}}}),
        from_scene("nested_200", scene{200, 200, 0, {{100, 100, 90, 60, 0}, {100, 100, 60, 40, 0}, {100, 100, 30, 20, 0}},
                                       true}),
        from_scene("apart_320x240", scene{320, 240, 4, {{80, 70, 50, 30, 10}, {230, 80, 45, 35, -40},
                                                          {160, 180, 70, 35, 80}}}),
    };
}

class Parallele : public testing::TestWithParam<image_case> {};

TEST_P(Parallele, MemesSortiesAChaqueNombreDeThreads) {
    const image_case& c = GetParam();
    const outputs serial = detect(c, 1);
    ASSERT_NE(serial.console.find("\n Fin \n"), std::string::npos);
    for (int n : {2, 4, 8}) EXPECT_TRUE(detect(c, n) == serial) << c.name << " at " << n << " threads";
}

INSTANTIATE_TEST_SUITE_P(Images, Parallele, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<image_case>& i) { return i.param.name; });

// What an observer hears, and on which threads.
struct recorder : hough::detection_observer {
    std::vector<hough::trial_checkpoint> checkpoints;
    std::vector<hough::extraction_pass> passes;
    std::thread::id caller = std::this_thread::get_id();
    bool elsewhere = false;  // a call from another thread than the detection's

    void trials(const hough::trial_checkpoint& c) override {
        elsewhere = elsewhere || std::this_thread::get_id() != caller;
        checkpoints.push_back(c);
    }
    void pass(const hough::extraction_pass& p) override {
        elsewhere = elsewhere || std::this_thread::get_id() != caller;
        passes.push_back(p);
    }
    // Everything heard, as text, to compare two runs.
    std::string text() const {
        std::string s;
        for (const auto& c : checkpoints)
            s += "t " + std::to_string(c.done) + " " + std::to_string(c.budget) + " " + std::to_string(c.limit) +
                 " " + std::to_string(c.largest) + "\n";
        for (const auto& p : passes)
            s += "p " + std::to_string(p.passes) + " " + std::to_string(p.count) + " " +
                 std::to_string(p.largest) + " " + std::to_string(p.noise) + " " + std::to_string(p.found) +
                 "\n";
        return s;
    }
};

// The pass counts of an account's line " - 57 - 43 - 30".
std::vector<int> pass_counts(const std::string& console) {
    std::vector<int> counts;
    const auto start = console.find("Parcours de l'arbre\n");
    if (start == std::string::npos) return counts;
    const std::string line = console.substr(start + 20, console.find('\n', start + 20) - start - 20);
    for (std::size_t at = 0; (at = line.find(" - ", at)) != std::string::npos; at += 3)
        counts.push_back(std::atoi(line.c_str() + at + 3));
    return counts;
}

// An observer sees every checkpoint of the trial loop in order, with the
// loop's own counts, and every extraction pass the account shows; always on
// the detection's thread, and the same at any thread count. The detection
// finds exactly what it finds without one.
TEST_P(Parallele, UnObservateurVoitChaqueControleSansRienChanger) {
    const image_case& c = GetParam();
    const outputs plain = detect(c, 1);
    std::string heard;
    for (int n : {1, 4}) {
        SCOPED_TRACE(std::to_string(n) + " threads");
        recorder r;
        const outputs seen = detect(c, n, {}, &r);
        EXPECT_TRUE(seen == plain);
        EXPECT_FALSE(r.elsewhere);
        if (n == 1) heard = r.text();
        EXPECT_EQ(r.text(), heard);

        // The counts line: edge pixels, trials, largest count, cells.
        int nbcont = 0, nbtirages = 0, max = 0;
        std::sscanf(seen.counts.c_str(), "%d %d %d", &nbcont, &nbtirages, &max);
        const int budget = hough::budget_tirages(nbcont);
        ASSERT_EQ(r.checkpoints.size(), static_cast<std::size_t>(nbtirages / 100000));
        for (std::size_t k = 0; k < r.checkpoints.size(); ++k) {
            const hough::trial_checkpoint& t = r.checkpoints[k];
            EXPECT_EQ(t.done, static_cast<int>(k + 1) * 100000);
            EXPECT_EQ(t.budget, budget);
            EXPECT_EQ(t.limit, hough::tirages_au_plus(budget));
            EXPECT_LE(t.done, t.limit);
            if (k > 0) {
                EXPECT_GE(t.largest, r.checkpoints[k - 1].largest);
            }
            // the loop ends at the first checkpoint that passes its stop test
            const bool stops = t.largest > 100 || t.done > budget;
            EXPECT_EQ(stops, k + 1 == r.checkpoints.size()) << t.done;
        }
        if (!r.checkpoints.empty()) {
            EXPECT_EQ(r.checkpoints.back().largest, max);
        }

        const std::vector<int> counts = pass_counts(seen.console);
        ASSERT_EQ(r.passes.size(), counts.size());
        for (std::size_t k = 0; k < counts.size(); ++k) {
            EXPECT_EQ(r.passes[k].passes, static_cast<int>(k + 1));
            EXPECT_EQ(r.passes[k].count, counts[k]);
            EXPECT_EQ(r.passes[k].largest, max);
            EXPECT_EQ(r.passes[k].noise, 5);
        }
        const auto found = seen.console.find("nb ellipses trouvees = ");
        ASSERT_NE(found, std::string::npos);
        if (!r.passes.empty()) {
            EXPECT_EQ(r.passes.back().found, std::atoi(seen.console.c_str() + found + 23));
        }
    }
}

// An observer that throws at a checkpoint ends the detection there, with
// the batch the workers are working out left behind cleanly, and the
// exception reaches the caller.
TEST(Parallele, UnObservateurQuiLanceArreteLaDetection) {
    struct thrower : hough::detection_observer {
        void trials(const hough::trial_checkpoint& c) override {
            if (c.done == 200000) throw std::runtime_error("stop");
        }
    } observer;
    const image_case c = cases()[4];  // its loop runs to the budget's end
    for (int n : {1, 4}) {
        hough::hote_memoire h(c.width, c.height, c.pixels);
        hough::options_detection opt;
        opt.threads = n;
        opt.observer = &observer;
        std::FILE* console = std::tmpfile();
        ASSERT_NE(console, nullptr);
        EXPECT_THROW(hough::render(h, {}, console, opt), std::runtime_error) << n << " threads";
        std::fclose(console);
        EXPECT_EQ(h.progress(), (std::vector<double>{0.1, 0.2})) << "no extraction";
    }
}


// The edge pixels of a whole image, as the driver lists them.
hough::contours edge_list(const image_case& c) { return hough_test::edge_pixels(c.width, c.height, c.pixels); }

// The tree of every case at 1, 2, 4 and 8 threads against the tree built
// the plain way from the serial loop's votes, in their order: every cell in
// walk order with its value to the bit (so every tie went the same way),
// the cell count, the largest count and the trials made.
TEST_P(Parallele, MemeArbreQueLeParcoursSimple) {
    const image_case& c = GetParam();
    const hough::contours pts = edge_list(c);

    std::vector<float> votes;
    const auto run = [&](int threads) {
        hough::etat_detection e;
        e.nlig = c.height;
        e.ncol = c.width;
        e.threads = threads;
        if (threads == 1) e.releve_votes = &votes;
        const int trials = hough::tirages(e, pts, 5);
        std::vector<std::uint64_t> w = walk(e);
        w.push_back(static_cast<std::uint64_t>(trials));
        w.push_back(static_cast<std::uint64_t>(e.max_atteint));
        return w;
    };
    const auto serial = run(1);
    if (votes.empty()) {  // no vote (u32 has no edge): the root alone
        EXPECT_EQ(serial.size(), 4u);
        for (int n : {2, 4, 8}) EXPECT_TRUE(run(n) == serial) << n << " threads";
        return;
    }
    hough_test::arbre_reference ref(votes[0]);
    for (std::size_t k = 1; k + 5 <= votes.size(); k += 5)
        ref.ajoute({votes[k], votes[k + 1], votes[k + 2], votes[k + 3], votes[k + 4]});
    std::vector<std::uint64_t> plain = ref.parcours();
    plain.push_back(ref.cells.size() - 1);
    plain.push_back(serial[serial.size() - 2]);
    plain.push_back(static_cast<std::uint64_t>(ref.max));
    EXPECT_TRUE(serial == plain) << "1 thread";
    for (int n : {2, 4, 8}) EXPECT_TRUE(run(n) == plain) << n << " threads";
}

// A short budget with short checkpoints, as the verified mode's later
// rounds run it: the loop ends at the first checkpoint past the budget, not
// at the standard period's, and builds the same tree and makes the same
// trials at every thread count (such a period always runs the serial loop).
// The standard period on the same budget still makes its 100000 trials.
TEST(Parallele, UnBudgetCourtSArreteAuControleQuiLeSuit) {
    const image_case c = cases()[5];
    const hough::contours pts = edge_list(c);
    constexpr int budget = 5000;
    const auto run = [&](int threads, int periode) {
        hough::etat_detection e;
        e.nlig = c.height;
        e.ncol = c.width;
        e.threads = threads;
        const int trials = hough::tirages_limites(e, pts, budget, 0, periode);
        std::vector<std::uint64_t> w = walk(e);
        w.push_back(static_cast<std::uint64_t>(trials));
        return w;
    };
    const std::vector<std::uint64_t> serial = run(1, hough::periode_min);
    const std::uint64_t trials = serial.back();
    EXPECT_GT(trials, static_cast<std::uint64_t>(budget));
    EXPECT_LE(trials, static_cast<std::uint64_t>(hough::tirages_au_plus(budget, hough::periode_min)));
    for (int n : {2, 4}) EXPECT_TRUE(run(n, hough::periode_min) == serial) << n << " threads";
    // a period between the two is rounded up to a whole number of chunks
    EXPECT_EQ(run(1, hough::periode_min - 1).back(), trials);
    EXPECT_EQ(run(4, hough::periode_controle).back(), static_cast<std::uint64_t>(hough::periode_controle));
}

// Gathered bins and the count left below them, as bits.
std::vector<std::uint32_t> bits_of(const std::vector<hough::chemin>& bins, int dessous) {
    std::vector<std::uint32_t> bits(bins.size() * 7 + 1);
    if (!bins.empty()) std::memcpy(bits.data(), bins.data(), bins.size() * sizeof(hough::chemin));
    bits.back() = static_cast<std::uint32_t>(dessous);
    return bits;
}

// The bins above a count, gathered by level-1 subtree on several threads,
// come in the single walk's order with the same largest count left below;
// at floors below every count, among them, and above them all.
TEST(Parallele, MemesBinsAuDessus) {
    const image_case c = cases()[4];
    const hough::contours pts = edge_list(c);
    hough::etat_detection e;
    e.nlig = c.height;
    e.ncol = c.width;
    hough::tirages(e, pts);
    ASSERT_GT(e.accumulateur.taille(), 8u << 16);  // large enough to be split at 8 threads

    const auto gather = [&e](int threads, int plancher) {
        e.threads = threads;
        int dessous = -1;
        const std::vector<hough::chemin> bins = hough::bins_au_dessus(e, plancher, &dessous);
        return bits_of(bins, dessous);
    };
    for (int plancher : {0, 5, 12, e.max_atteint - 1, e.max_atteint}) {
        const auto serial = gather(1, plancher);
        for (int n : {2, 3, 8})
            EXPECT_TRUE(gather(n, plancher) == serial) << "floor " << plancher << ", " << n << " threads";
    }
}

// The plain walk of every leaf: the bins above plancher in walk order and
// the largest count at or below it (0 when none).
std::vector<std::uint32_t> walked_bins(const hough::etat_detection& e, int plancher) {
    std::vector<hough::chemin> bins;
    int dessous = 0;
    hough::chemin path{};
    hough::feuilles(e.accumulateur, e.addacc, 1, path.data(), [&](const float* p) {
        const double v = p[hough::niveau_feuille];
        if (v > plancher)
            bins.push_back(path);
        else
            dessous = std::max(dessous, static_cast<int>(v));
    });
    return bits_of(bins, dessous);
}

// A tree voted while its counts are followed against the noise threshold:
// the gathering at that threshold goes down only along the paths the
// record marked, and gives the bins and the count left below of the walk
// over every leaf, whichever threads counted the votes (at 1, many bins,
// split over threads); so does a gathering at a higher floor, along the
// same paths (the counts between the two floors met on them). Floors the record does not follow: 0 and -1 (every count
// is above them) and one too large for it. On the small scene (its counts:
// 180, 170, 159, 113, 109, 104, 98, ...), a floor every leaf counted at it
// has left, and one a leaf sits at.
TEST(Parallele, BinsSuivisCommeLeParcoursEntier) {
    struct cas {
        int scene, plancher;
        std::vector<int> threads;
    };
    const std::vector<image_case> scenes = cases();
    const cas table[] = {
        {4, 5, {1, 2, 4, 8}}, {4, 1, {1, 4}},   {6, 5, {2, 8}},    {6, 4000, {1, 4}}, {6, 0, {4}},
        {6, -1, {1}},         {6, 5000, {1}},   {0, 5, {1}},       {0, 100, {1, 2}},  {0, 170, {1}},
    };
    for (const cas& k : table) {
        const image_case& c = scenes[static_cast<std::size_t>(k.scene)];
        const hough::contours pts = edge_list(c);
        for (int n : k.threads) {
            SCOPED_TRACE(c.name + ", floor " + std::to_string(k.plancher) + ", " + std::to_string(n) + " threads");
            hough::etat_detection e;
            e.nlig = c.height;
            e.ncol = c.width;
            e.threads = n;
            e.seuilbruit = k.plancher;
            hough::tirages(e, pts, k.plancher);
            ASSERT_EQ(e.accumulateur.suivi(k.plancher), k.plancher >= 1 && k.plancher <= hough::plancher_suivi_max);
            for (int p : {k.plancher, k.plancher + 1, k.plancher + 5}) {
                int dessous = -1;
                const std::vector<hough::chemin> bins = hough::bins_au_dessus(e, p, &dessous);
                EXPECT_TRUE(bits_of(bins, dessous) == walked_bins(e, p)) << "gathered at " << p;
            }
        }
    }
}

// A vote added from inside the tree does not tell its level-1 cell: the
// record stops, and a bin it lifts above the threshold under a subtree
// that had none is still gathered.
TEST(Parallele, VoteHorsRacineArreteLeSuivi) {
    const image_case c = cases()[6];
    hough::etat_detection e;
    e.nlig = c.height;
    e.ncol = c.width;
    e.seuilbruit = 5;
    hough::tirages(e, edge_list(c), e.seuilbruit);
    ASSERT_TRUE(e.accumulateur.suivi(5));
    hough::cell_id froide = e.addacc;
    while (froide != hough::aucune && e.accumulateur.chaude(froide)) froide = e.accumulateur[froide].suivant;
    ASSERT_NE(froide, hough::aucune);
    const hough::cell_id tete = e.accumulateur[froide].fils;
    ASSERT_NE(tete, hough::aucune);
    const float vote[6] = {0, 0, e.accumulateur[tete].valeur, 500.0f, 1.0f, 0.5f};
    for (int k = 0; k < 6; ++k) hough::ajoute(e, tete, vote, 2);
    EXPECT_FALSE(e.accumulateur.suivi(5));
    int dessous = -1;
    const std::vector<hough::chemin> bins = hough::bins_au_dessus(e, 5, &dessous);
    EXPECT_TRUE(bits_of(bins, dessous) == walked_bins(e, 5));
    const auto lifted = std::find_if(bins.begin(), bins.end(), [](const hough::chemin& b) { return b[3] == 500.0f; });
    EXPECT_NE(lifted, bins.end());
}

// The edge stage by bands of rows: the edge map and the edge list of one
// pass over the whole image, whatever the bands and threads, down to images
// with fewer rows than bands and bands of a single row.
TEST(Parallele, ContoursEnBandes) {
    struct taille {
        int nlig, ncol;
    };
    std::mt19937 gen(7);
    for (const taille t : {taille{1, 1}, taille{2, 7}, taille{3, 5}, taille{5, 40}, taille{64, 64}, taille{97, 301}}) {
        hough::image_nb ima = hough::alloue_image(t.nlig, t.ncol);
        // noise over a step: edges of every direction, and none in flat parts
        for (int r = 0; r < t.nlig; ++r)
            for (int c = 0; c < t.ncol; ++c)
                ima[r][c] = static_cast<std::uint8_t>(c < t.ncol / 2 ? gen() % 256 : 40 + 160 * (r > t.nlig / 3));
        const auto edges = [&](hough::image_nb& cont, const hough::contours& pts) {
            std::vector<std::uint8_t> bytes;
            for (int r = 0; r < t.nlig; ++r) bytes.insert(bytes.end(), cont[r], cont[r] + t.ncol);
            const auto add = [&bytes](const auto& v) {
                const auto* p = reinterpret_cast<const std::uint8_t*>(v.data());
                bytes.insert(bytes.end(), p, p + v.size() * sizeof v[0]);
            };
            add(pts.xcont);
            add(pts.ycont);
            add(pts.dircont);
            add(pts.tancont);
            return bytes;
        };
        hough::image_nb cont = hough::alloue_image(t.nlig, t.ncol);
        std::vector<float> directions;
        hough::sobel_contours(100, ima, cont, directions, t.nlig, t.ncol);
        const auto whole = edges(cont, hough::liste_contours(cont, std::move(directions), t.nlig, t.ncol));
        for (int bandes : {2, 3, 8, 64})
            for (int threads : {1, 2, 4, 8}) {
                hough::image_nb par = hough::alloue_image(t.nlig, t.ncol);
                const hough::contours pts = hough::contours_en_bandes(100, ima, par, t.nlig, t.ncol, bandes, threads);
                EXPECT_TRUE(edges(par, pts) == whole)
                    << t.nlig << " x " << t.ncol << ", " << bandes << " bands, " << threads << " threads";
            }
    }
}

// Detections in several threads of one process at once, each with its own
// trial threads: each finds what it finds alone (the random sequence is the
// detection's own, not the process's).
TEST(Parallele, DetectionsSimultanees) {
    const std::vector<image_case> images = {from_file("e48_one"), from_file("e64_two", {8, 4, 56, 52}),
                                            from_file("n64_mid")};
    std::vector<outputs> alone;
    for (const auto& c : images) alone.push_back(detect(c, 1));

    std::vector<outputs> together(6);
    std::vector<std::thread> runs;
    for (std::size_t i = 0; i < together.size(); ++i)
        runs.emplace_back([&, i] { together[i] = detect(images[i % images.size()], 1 + static_cast<int>(i % 3)); });
    for (auto& t : runs) t.join();
    for (std::size_t i = 0; i < together.size(); ++i)
        EXPECT_TRUE(together[i] == alone[i % images.size()]) << images[i % images.size()].name << ", run " << i;
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// A tree that outgrows the memory while batches are worked out: the loop's
// own thread reports it, as the serial loop does, and the process ends.
[[noreturn]] void out_of_memory_in_batches() {
    const image_case c = cases()[4];
    const hough::contours pts = edge_list(c);
    hough::etat_detection e;
    e.nlig = c.height;
    e.ncol = c.width;
    e.threads = 4;
    hough_test::only_stream_visible(fileno(stdout));
    // Room for the batches and a few blocks of cells, far from the tree's
    // size; whatever threads the system still grants, the tree runs out.
    hough_test::limit_address_space(rlim_t{40} << 20);
    hough::tirages(e, pts);
    std::fputs("the tree fitted\n", stdout);
    std::exit(0);
}
#endif

TEST(ParalleleDeathTest, CrashMemoirePendantUnLot) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve far more address space than any limit allows";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(out_of_memory_in_batches(), testing::ExitedWithCode(1), "^crash memoire\n$");
#endif
}

}  // namespace
