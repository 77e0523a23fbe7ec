#pragma once
// The host of the paths procedure: the detector works on a copy of the
// drawable's pixels in one rectangle, read once, so that the image itself is
// never written. Progress and messages go to GIMP; what the detector writes
// back (edge map, traced ellipses) stays in the copy and is dropped.

#include <libgimp/gimp.h>

#include "image/hote.h"
#include "image/hote_memoire.h"
#include "plugin/paths_progress.h"

namespace hough_plugin {

class hote_copie final : public hough::hote_memoire, public hough::detection_observer {
public:
    // Copies `rect` (drawable coordinates, x2 and y2 exclusive) of a grey
    // drawable, or the luma of an RGB one (no alpha either way); the copy's
    // origin is the rectangle's corner.
    hote_copie(GimpDrawable& drawable, const hough::rectangle& rect);

    // Nothing of the copy is ever shown: no snapshot per write-back.
    void commit(int, int, int, int) override {}

    // The detector's progress values (0.1 before its edges, 0.2 once it
    // starts voting, then from 0.5 on per reported ellipse), and as its
    // observer the trial loop's checkpoints and the extraction's passes,
    // move one bar through the stages (paths_bar), each with its label.
    void progress_update(double value) override;
    void trials(const hough::trial_checkpoint& c) override;
    void pass(const hough::extraction_pass& p) override;
    void log_message(const std::string& text) override;

private:
    void show(const bar_position& at);

    paths_bar bar_;
    bool labelled_ = false;
    paths_stage stage_ = paths_stage::edges;
    double shown_ = -1.0;
};

}  // namespace hough_plugin
