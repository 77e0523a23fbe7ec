// The run decisions of the plug-in, without GIMP: where the thresholds come
// from, and whether stored data is read. What a run does once the detection
// is over (redraw, store) is checked on the host's side, in the in-GIMP tests
// of the run modes and of the dialog.

#include <gtest/gtest.h>

#include <cstdint>

#include "plugin/dispatch.h"

namespace {

using hough_plugin::call;
using hough_plugin::choose_source;
using hough_plugin::source;

constexpr char procedure[] = "vemo-hough-ellipse";
constexpr int n_args = 5;

struct source_case {
    const char* label;
    call c;
    source expected;
};

std::ostream& operator<<(std::ostream& os, const source_case& k) { return os << k.label; }

class ChooseSource : public testing::TestWithParam<source_case> {};

TEST_P(ChooseSource, PicksTheThresholdsOfTheRun) {
    const source_case& k = GetParam();
    EXPECT_EQ(choose_source(k.c, procedure, n_args), k.expected);
}

INSTANTIATE_TEST_SUITE_P(
    RunModes, ChooseSource,
    testing::Values(
        source_case{"interactive", {procedure, 5, 0}, source::dialog},
        source_case{"interactive_short", {procedure, 3, 0}, source::dialog},
        source_case{"noninteractive", {procedure, 5, 1}, source::parameters},
        source_case{"noninteractive_four", {procedure, 4, 1}, source::calling_error},
        source_case{"noninteractive_six", {procedure, 6, 1}, source::calling_error},
        source_case{"noninteractive_three", {procedure, 3, 1}, source::calling_error},
        source_case{"last_vals", {procedure, 3, 2}, source::last_vals},
        source_case{"unknown_mode", {procedure, 5, 7}, source::defaults},
        source_case{"negative_mode", {procedure, 5, -1}, source::defaults},
        // A call that names no drawable is refused whatever its mode.
        source_case{"two_params", {procedure, 2, 1}, source::calling_error},
        source_case{"no_params", {procedure, 0, 0}, source::calling_error},
        source_case{"negative_count", {procedure, -1, 0}, source::calling_error}));

// The name is compared as a whole string: one more character, a proper
// prefix, a case change or no name at all is another procedure.
INSTANTIATE_TEST_SUITE_P(
    Names, ChooseSource,
    testing::Values(source_case{"longer", {"vemo-hough-ellipses", 5, 1}, source::calling_error},
                    source_case{"prefix", {"vemo-hough-ellips", 5, 1}, source::calling_error},
                    source_case{"case", {"Vemo-hough-ellipse", 5, 0}, source::calling_error},
                    source_case{"empty", {"", 5, 2}, source::calling_error},
                    source_case{"null", {nullptr, 5, 2}, source::calling_error}),
    [](const testing::TestParamInfo<source_case>& i) { return std::string(i.param.label); });

TEST(StoredData, IsReadOnlyAtTheRecordsOwnSize) {
    EXPECT_TRUE(hough_plugin::stored_size_fits(8, 8));
    EXPECT_TRUE(hough_plugin::stored_size_fits(4, sizeof(std::int32_t)));
    EXPECT_FALSE(hough_plugin::stored_size_fits(0, 8));   // nothing stored
    EXPECT_FALSE(hough_plugin::stored_size_fits(4, 8));   // too short: half a record
    EXPECT_FALSE(hough_plugin::stored_size_fits(12, 8));  // too long: would overrun it
    EXPECT_FALSE(hough_plugin::stored_size_fits(-1, 8));
}

}  // namespace
