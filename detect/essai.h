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
// from trial 0) into chunk m.
void calcule_morceau(const point_tire* pts, const int* tirages, int nlig, int ncol, std::size_t debut,
                     std::size_t fin, morceau_calcule& m);

}  // namespace hough
