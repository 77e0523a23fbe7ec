// Where the plug-in finds its catalogues and help pages, and how a path
// name writes its numbers: the host-free parts of the paths procedure.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "plugin/ellipse_list.h"
#include "plugin/locations.h"

namespace {

namespace fs = std::filesystem;

struct folder_case {
    const char* name;
    bool locale_beside, help_beside;  // folders made beside the executable
    bool exe_known;
};

class Locations : public testing::TestWithParam<folder_case> {};

// Each folder beside the executable wins on its own; a missing one, or an
// unknown executable, falls back to the system folder.
TEST_P(Locations, PreferTheFoldersBesideTheExecutable) {
    const folder_case& c = GetParam();
    const fs::path dir = fs::temp_directory_path() / ("hough-locations-" + std::string(c.name));
    fs::remove_all(dir);
    fs::create_directories(dir);
    if (c.locale_beside) fs::create_directory(dir / "locale");
    if (c.help_beside) fs::create_directory(dir / "help");
    // A plain file of the right name is no folder.
    if (!c.help_beside) std::ofstream(dir / "help") << "not a folder";
    const std::string exe = c.exe_known ? (dir / "vemo-hough-ellipse").string() : "";

    const auto found = hough_plugin::find_locations(exe, "/sys/locale", "/sys/help");
    EXPECT_EQ(found.locale_dir, c.exe_known && c.locale_beside ? (dir / "locale").string() : "/sys/locale");
    EXPECT_EQ(found.help_dir, c.exe_known && c.help_beside ? (dir / "help").string() : "/sys/help");
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(
    Folders, Locations,
    testing::Values(folder_case{"both", true, true, true}, folder_case{"locale_only", true, false, true},
                    folder_case{"none", false, false, true}, folder_case{"unknown_exe", true, true, false}),
    [](const testing::TestParamInfo<folder_case>& i) { return std::string(i.param.name); });

TEST(Locations, FindTheRunningExecutable) {
    const std::string self = hough_plugin::own_executable(nullptr);
    EXPECT_TRUE(fs::is_regular_file(self)) << self;
    EXPECT_EQ(fs::path(self).filename(), "test_plugin_locations");
}

// One decimal, a full stop in every locale, no "-0.0".
TEST(PathNames, WriteOneDecimal) {
    EXPECT_EQ(hough_plugin::one_decimal(500.44), "500.4");
    EXPECT_EQ(hough_plugin::one_decimal(370.06), "370.1");
    EXPECT_EQ(hough_plugin::one_decimal(-21.04), "-21.0");
    EXPECT_EQ(hough_plugin::one_decimal(-0.04), "0.0");
    EXPECT_EQ(hough_plugin::one_decimal(1e9), "1000000000.0");
}

}  // namespace
