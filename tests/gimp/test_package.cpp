// The plug-in of the Debian package, inside the real host: GIMP searches the
// plug-in folder of the unpacked package (HOUGH_PACKAGE_PLUGINS, which
// scripts/check-package.sh sets), registers the plug-in from there, and a run
// gives the reference result. Not part of the ctest suite: it needs a package.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "gimp_session.h"

namespace {

using hough_gimp_test::contains;
using hough_gimp_test::gimp_profile;
using hough_gimp_test::read_pgm;
using hough_gimp_test::read_text;
using hough_gimp_test::session_result;

std::string packaged_plugins() {
    const char* dir = std::getenv("HOUGH_PACKAGE_PLUGINS");
    return dir ? dir : "";
}

class PackagedPlugin : public testing::Test {
protected:
    void SetUp() override {
        if (packaged_plugins().empty()) FAIL() << "HOUGH_PACKAGE_PLUGINS names no plug-in folder";
    }
};

TEST_F(PackagedPlugin, RegistersFromItsOwnFolder) {
    gimp_profile p(packaged_plugins());
    const session_result r = p.run_batch(R"(
(results-open ")" + p.path("results.txt") + R"(")
(result 'blurb (car (gimp-procedural-db-proc-info "vemo-hough-ellipse")))
(results-close)
)");
    ASSERT_TRUE(r.batch_ok()) << r.err;
    EXPECT_EQ(read_text(p.path("results.txt")), "(blurb \"Ellipses\")\n");
    // GIMP keeps where each plug-in came from in the profile's pluginrc, and
    // where its catalogues and help pages are: the package's own, through
    // the links beside the executable.
    const std::string pluginrc = read_text(p.path("config/GIMP/2.10/pluginrc"));
    const std::string folder = packaged_plugins() + "/vemo-hough-ellipse";
    EXPECT_TRUE(contains(pluginrc, "\"" + folder + "/vemo-hough-ellipse\"")) << pluginrc;
    EXPECT_TRUE(contains(pluginrc, "(locale-def \"vemo-hough-ellipse\" \"" + folder + "/locale\")")) << pluginrc;
    EXPECT_TRUE(contains(pluginrc, "\"file://" + folder + "/help\")")) << pluginrc;
}

TEST_F(PackagedPlugin, GivesTheReferenceResult) {
    const std::string input = HOUGH_TEST_DATA "/e64_two.pgm";
    const std::string stem = HOUGH_TEST_DATA "/e64_two_s100_b5_r8-4-56-52";
    gimp_profile p(packaged_plugins());
    const session_result r = p.run_on_rectangle(input, {8, 4, 56, 52}, 100, 5);
    ASSERT_TRUE(r.batch_ok()) << r.err;
    EXPECT_EQ(read_text(p.path("results.txt")), "(status (#t))\n");
    EXPECT_EQ(read_pgm(p.path("after.pgm")).pixels, read_pgm(stem + "_drawable.pgm").pixels);
    EXPECT_TRUE(contains(r.err, read_text(stem + ".txt"))) << r.err;
}

}  // namespace
