// The paths procedure's bar without GIMP: where it stands after each thing
// the detector tells, under which label, and that it never goes back.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "plugin/paths_progress.h"

namespace {

using hough_plugin::bar_position;
using hough_plugin::paths_bar;
using hough_plugin::paths_stage;

struct step {
    std::string what;
    std::function<bar_position(paths_bar&)> tell;
    double value;
    paths_stage stage;
};

hough::trial_checkpoint checkpoint(int done, int budget, int limit) { return {done, budget, limit, 0}; }
hough::extraction_pass pass(int n, int count) { return {n, count, 57, 5, n}; }

// A run with the budget 3000000 (at most 3100000 trials), the counts 57
// down to 6 above the noise threshold 5, three ellipses reported; then a
// second round of trials, which leaves the bar where it stands.
TEST(PathsBar, MovesThroughTheStagesAndNeverBack) {
    const std::vector<step> run = {
        {"edges", [](paths_bar& b) { return b.detector(0.1); }, 0.1, paths_stage::edges},
        {"voting", [](paths_bar& b) { return b.detector(0.2); }, 0.2, paths_stage::trials},
        {"first checkpoint", [](paths_bar& b) { return b.trials(checkpoint(100000, 3000000, 3100000)); },
         0.2 + 0.6 * 100000 / 3100000, paths_stage::trials},
        {"half way", [](paths_bar& b) { return b.trials(checkpoint(1550000, 3000000, 3100000)); }, 0.5,
         paths_stage::trials},
        {"budget spent", [](paths_bar& b) { return b.trials(checkpoint(3100000, 3000000, 3100000)); }, 0.8,
         paths_stage::trials},
        {"pass 1", [](paths_bar& b) { return b.pass(pass(1, 57)); }, 0.8 + 0.1 * 1 / 52, paths_stage::extraction},
        {"pass at 30", [](paths_bar& b) { return b.pass(pass(3, 30)); }, 0.8 + 0.1 * 28 / 52,
         paths_stage::extraction},
        {"last pass", [](paths_bar& b) { return b.pass(pass(9, 6)); }, 0.9, paths_stage::extraction},
        {"ellipse 1 of 3", [](paths_bar& b) { return b.detector(0.5 + 0.5 * 1 / 3.0); }, 0.9 + 0.1 / 3,
         paths_stage::extraction},
        {"ellipse 3 of 3", [](paths_bar& b) { return b.detector(1.0); }, 1.0, paths_stage::extraction},
        {"a second round", [](paths_bar& b) { return b.trials(checkpoint(100000, 3000000, 3100000)); }, 1.0,
         paths_stage::trials},
    };
    paths_bar bar;
    for (const step& s : run) {
        const bar_position at = s.tell(bar);
        EXPECT_NEAR(at.value, s.value, 1e-12) << s.what;
        EXPECT_EQ(at.stage, s.stage) << s.what;
    }
}

}  // namespace
