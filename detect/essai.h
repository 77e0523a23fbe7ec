#pragma once
// One trial's five stages, a block of trials at a time: what a trial finds
// from its three draws, the edge list and the rectangle alone, without
// reading the tree. The loops (serial and parallel) apply what it finds.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace hough {

// An edge pixel as the trials read it: position and tangent side by side,
// so that drawing it touches one place in memory. The slope of the tangent
// depends on the pixel alone, so it is worked out once per pixel rather
// than in every trial that draws it.
struct point_tire {
    int x, y;
    float theta;  // tangent angle, radians
    float pente;  // tan(theta), rounded to single precision
};

point_tire point(int x, int y, float theta);

// How far a trial went, for the part of the loop that changes the tree.
enum class issue : std::uint8_t {
    rejete,        // stopped before the solvers: nothing to apply
    resolu,        // passed the determinant test: may place the root, may vote
    fatal_gaussj,  // the solvers' fatal cases, reported when applied
    fatal_jacobi,
};

// What one trial found: everything the tree needs from it, computed from
// its three draws, the edge list and the rectangle alone. It never reads the
// tree, so the trials of a batch can be worked out in any order, on any
// thread, and applied in trial order afterwards.
struct essai_calcule {
    issue i = issue::rejete;
    bool racine = false;  // the centre fits the root's test
    bool vote = false;    // ... and the vote's
    float pvote[6] = {};  // entries 1..5: the vote (entry 1 is the centre column)
};

// A trial that adds a vote to the tree when applied.
inline bool a_un_vote(const essai_calcule& r) { return r.i == issue::resolu && r.vote; }

// A trial the loop's thread must see, with its index in the batch: one that
// votes, or one that ends the process (a solver's fatal case).
struct essai_note {
    std::uint32_t t;
    essai_calcule r;
};

// What one chunk of trials leaves for the loop's thread: its trials that
// vote or end the process, in trial order, and its first solved trial,
// which places the root when it is the first of all. The rejected trials,
// and the solved ones without a vote after the first, change nothing in the
// tree: they are not kept, so that the loop's thread reads a few trials in
// ten instead of every one.
struct morceau_calcule {
    std::vector<essai_note> notes;  // room for the whole chunk: filling it never allocates
    bool a_resolu = false;
    essai_note premier_resolu{};
};

// Works out trials [debut, fin) of a batch from its draws (three per trial,
// from trial 0) into chunk m. Once the root is placed (racine_placee), the
// trials' root test is never read again: a trial whose centre fails only
// the vote's test may then say it fails the root's too.
void calcule_morceau(const point_tire* pts, const int* tirages, int nlig, int ncol, std::size_t debut,
                     std::size_t fin, morceau_calcule& m, bool racine_placee = false);

// The instruction sets the trials' centre and conic system can be worked
// out with: the scalar code, or several trials per instruction in the wide
// registers of the processors that have them. Every path gives the same
// bits; only the time differs.
enum class geometrie : std::uint8_t { scalaire, avx2, avx512 };

// The widest path this build and this processor offer (scalaire off x86-64).
geometrie geometrie_possible();

// The path the trials take: the widest possible, or the one the environment
// variable HOUGH_SIMD names ("scalar", "avx2", "avx512") when it is not
// wider, or the one choisit_geometrie asked for last.
geometrie geometrie_choisie();

// From now on, for every detection in the process: g, or the widest
// possible path below it (tests and benchmarks compare the paths).
void choisit_geometrie(geometrie g);

const char* nom(geometrie g);

// Every value a trial's stages produce, to compare the paths trial for
// trial. etape: how far it went (1: stopped by the spacing and angle tests,
// 2: by the centre's, 3: by the determinant's, 4: reached the solver); the
// values of the stages it did not reach are zero.
struct etapes_essai {
    std::uint8_t etape = 0;
    float xc = 0, yc = 0;  // stage 2
    float m[9] = {};       // stage 3: the system's rows
    double det = 0;
    bool resolu = true;     // stage 4: the solver ran (not when the outcome was known without it)
    float inverse[9] = {};  // the solver's inverse, when it ran and succeeded
    essai_calcule r;        // what the loop applies
};

// Trials [debut, fin) as calcule_morceau works them out on path g (or the
// widest possible below it), each trial's values into out[t - debut]; or,
// without `raccourci`, every system that passed the determinant test
// solved, even those whose outcome is known without it.
void releve_essais(const point_tire* pts, const int* tirages, int nlig, int ncol, std::size_t debut,
                   std::size_t fin, geometrie g, std::vector<etapes_essai>& out, bool raccourci = true,
                   bool racine_placee = false);

// Whether the trials take a system (rows m, 3 by 3, and its determinant as
// the trials compute it) for one whose elimination stores nothing but
// finite values, and do not solve it when its centre rules out any vote.
bool inverse_sure(const float m[9], double det);

}  // namespace hough
