#pragma once
// One image through the detector: the single-image run of hough-ellipse, and
// each image of a run over many.

#include <cstdio>

#include "cli/options.h"
#include "detect/observer.h"

namespace cli {

// Hears what the detector says while it runs, for an indicator beside the
// account (see progress.h): its progress values, and as the detection's
// observer the trial loop's checkpoints and the extraction's passes.
struct run_listener : hough::detection_observer {
    virtual void progress(double value) = 0;
    // The detection has ended; nothing more to show.
    virtual void detection_done() = 0;
};

// Reads o.input, runs the detection with its account on `account` (or into
// o.log when that is set, with the notes and messages), and writes every
// output asked for. A refusal is reported on the standard error stream as
// one line "hough-ellipse: error: FILE: reason", with nothing written.
// Returns the exit status: 0, or exit_bad_input.
int run_image(const options& o, std::FILE* account, run_listener* listener = nullptr);

}  // namespace cli
