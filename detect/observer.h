#pragma once
// What a host may hear of a detection between the progress values it
// reports: the trial loop's checkpoints and the extraction's passes, for an
// indicator that moves while the long stages run.
//
// The detection calls its observer on the thread that runs the detection,
// never from a worker thread of the trial loop, and hands it copies of a
// few counts: nothing it does can change what the detection finds. Without
// an observer (the default) nothing is called at all. An exception thrown
// by the observer ends the detection and reaches the caller of render.

namespace hough {

// A checkpoint of the trial loop, every 100000 trials.
struct trial_checkpoint {
    int done = 0;     // trials made so far: a multiple of 100000
    int budget = 0;   // trials allowed; the loop ends at the first checkpoint past it...
    int limit = 0;    // ... so it makes at most this many (tirages_au_plus)
    int largest = 0;  // the largest vote count so far; above 100 the loop ends here
};

// An extraction pass that has just ended. The passes look for the distinct
// vote counts from `largest` down, and none for a count at or below
// `noise`.
struct extraction_pass {
    int passes = 0;     // passes made so far, this one included
    int count = 0;      // the vote count this pass looked for
    int largest = 0;    // the count of the first pass
    int noise = 0;      // the noise threshold (seuilbruit)
    int found = 0;      // ellipses recorded so far
};

class detection_observer {
public:
    virtual ~detection_observer() = default;

    // After every checkpoint of the detection's trial loop, the last one
    // included: `done` only grows. The verified mode's later rounds run the
    // loop again on a state of their own without the observer, so a host
    // hears none of their checkpoints.
    virtual void trials(const trial_checkpoint&) {}

    // After every extraction pass.
    virtual void pass(const extraction_pass&) {}
};

}  // namespace hough
