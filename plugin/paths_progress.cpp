#include "plugin/paths_progress.h"

#include <algorithm>

namespace hough_plugin {

namespace {

// Where each stage starts on the bar: the edges up to the detector's 0.2,
// the trial loop up to trials_end, the passes up to passes_end, and the
// report of the ellipses (the detector's 0.5 to 1.0) in the rest.
constexpr double trials_start = 0.2;
constexpr double trials_end = 0.8;
constexpr double passes_end = 0.9;
constexpr double report_start = 0.5;  // the detector's value before its first reported ellipse

double share(double done, double whole) { return whole > 0 ? std::clamp(done / whole, 0.0, 1.0) : 1.0; }

}  // namespace

bar_position paths_bar::detector(double value) {
    if (value < report_start) return at(value, value < trials_start ? paths_stage::edges : paths_stage::trials);
    const double report = share(value - report_start, 1.0 - report_start);
    return at(passes_end + (1.0 - passes_end) * report, paths_stage::extraction);
}

bar_position paths_bar::trials(const hough::trial_checkpoint& c) {
    return at(trials_start + (trials_end - trials_start) * share(c.done, c.limit), paths_stage::trials);
}

bar_position paths_bar::pass(const hough::extraction_pass& p) {
    // the counts go down from the largest to just above the noise threshold
    const double done = share(static_cast<double>(p.largest) - p.count + 1, static_cast<double>(p.largest) - p.noise);
    return at(trials_end + (passes_end - trials_end) * done, paths_stage::extraction);
}

bar_position paths_bar::at(double value, paths_stage stage) {
    // A trial loop run again (in rounds) starts its count over: the bar
    // waits where it stands instead of going back.
    value_ = std::max(value_, std::clamp(value, 0.0, 1.0));
    return {value_, stage};
}

}  // namespace hough_plugin
