#pragma once
// The paths procedure's progress bar, without libgimp: where the bar stands
// after each thing the detector tells, and under which label. The bar goes
// through the stages in proportion to the time they take (the trial loop
// takes most of a run), and never back.

#include "detect/observer.h"

namespace hough_plugin {

enum class paths_stage { edges, trials, extraction };

struct bar_position {
    double value;       // 0 to 1
    paths_stage stage;  // the label the bar shows
};

class paths_bar {
public:
    // The detector's own progress values: 0.1 and 0.2 around the edges,
    // then 0.5 to 1.0 as it reports the ellipses.
    bar_position detector(double value);
    bar_position trials(const hough::trial_checkpoint& c);
    bar_position pass(const hough::extraction_pass& p);

private:
    bar_position at(double value, paths_stage stage);
    double value_ = 0.0;
};

}  // namespace hough_plugin
