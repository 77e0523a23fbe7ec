// The plug-in in GIMP's whole user interface, for what only an image window
// shows: the paths dialog stays over the window it was started from, and F1
// on the procedures (their help ids) leads to their help pages. The dialog
// is started as a user starts it, from the image window (GIMP's action
// search, "/"), so that GIMP knows which window it came from.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "gimp_session.h"
#include "xvfb.h"

namespace {

using hough_gimp_test::contains;
using hough_gimp_test::gimp_profile;
using hough_gimp_test::quote;
using hough_gimp_test::read_text;
using hough_gimp_test::typist;
using hough_gimp_test::xvfb;

const std::string data_dir = HOUGH_TEST_DATA;

// A fresh profile starts GIMP's interface in well under a minute on an idle
// machine, and in over a minute and a half on one loaded 40 deep.
constexpr auto window_wait = std::chrono::seconds(240);
constexpr auto poll_step = std::chrono::milliseconds(250);

// The first visible window whose title matches `pattern`, once there is one.
std::string wait_for_window(const xvfb& x, const std::string& pattern) {
    const auto deadline = std::chrono::steady_clock::now() + window_wait;
    while (std::chrono::steady_clock::now() < deadline) {
        std::istringstream ids(x.run(HOUGH_XDOTOOL " search --onlyvisible --name " + quote(pattern)));
        std::string id;
        if (ids >> id) return id;
        std::this_thread::sleep_for(poll_step);
    }
    return {};
}

// The lines of a file once it has `n` of them (or what it has at the deadline).
std::vector<std::string> wait_for_lines(const std::string& path, std::size_t n) {
    const auto deadline = std::chrono::steady_clock::now() + window_wait;
    std::vector<std::string> lines;
    while (std::chrono::steady_clock::now() < deadline) {
        lines.clear();
        try {
            std::istringstream in(read_text(path));
            for (std::string line; std::getline(in, line);) lines.push_back(line);
        } catch (const std::exception&) {
        }
        if (lines.size() >= n) break;
        std::this_thread::sleep_for(poll_step);
    }
    return lines;
}

// The window id that xprop gives for WM_TRANSIENT_FOR, as a number.
unsigned long transient_for(const xvfb& x, const std::string& window) {
    const std::string out = x.run("xprop -id " + window + " WM_TRANSIENT_FOR");
    const auto at = out.find("# 0x");
    return at == std::string::npos ? 0 : std::stoul(out.substr(at + 2), nullptr, 16);
}

TEST(GimpInterface, PathsDialogStaysOverItsImageWindowAndF1FindsTheHelpPages) {
    if (std::string(HOUGH_XVFB).empty() || std::string(HOUGH_XDOTOOL).empty() || !gimp_profile::has_gui())
        GTEST_SKIP() << "Xvfb, xdotool or gimp-2.10 missing";
    xvfb x;
    if (x.run("xprop -root -len 0 _NET_SUPPORTED").empty()) GTEST_SKIP() << "xprop missing";
    gimp_profile p;
    p.record_shown_pages();
    // The module logs the keys that GIMP and the plug-in receive, so that a
    // key typed before its window could take it is typed again.
    const typist keyboard(x, p.path("keys.txt"));
    // F1 on a menu entry asks GIMP's help for the procedure's name in the
    // plug-in's help domain; so does gimp-help.
    const std::string domain = "\"https://vemo.example.org/tessaly/help\"";
    std::string scheme;
    for (const char* id : {"vemo-hough-ellipse", "vemo-hough-ellipse-paths", "vemo-hough-ellipse-paths2"})
        scheme += "(gimp-help " + domain + " \"" + id + "\")\n";
    p.start_gui(scheme, x.display(), data_dir + "/coins_crop.pgm",
                "LC_ALL=C.UTF-8 LANGUAGE=fr GTK_MODULES=" + quote(HOUGH_WIDGET_DUMP_MODULE) + " " + keyboard.env());

    // Each page is shown by a plug-in process of its own: in any order.
    std::vector<std::string> pages = wait_for_lines(p.path("help-uri.txt"), 3);
    std::sort(pages.begin(), pages.end());
    const std::string folder = "file://" + p.path("config/GIMP/2.10/plug-ins/vemo-hough-ellipse/help/fr/");
    EXPECT_EQ(pages, (std::vector<std::string>{folder + "index.html#ellipses", folder + "index.html#paths",
                                               folder + "index.html#scripts"}));

    const std::string image_window = wait_for_window(x, "^\\[coins_crop\\].* GIMP$");
    if (image_window.empty()) {
        p.abort_batch();
        FAIL() << "no image window";
    }
    if (!keyboard.keys(image_window, "slash")) {
        p.abort_batch();
        FAIL() << "the image window took no key";
    }
    // The search window takes the typed words and runs its first match once
    // its list has followed them. Without a window manager a new window gets
    // no focus of its own: the typist gives it.
    const std::string search = wait_for_window(x, "^Recherche d");
    if (search.empty()) {
        p.abort_batch();
        FAIL() << "no action search";
    }
    if (!keyboard.text(search, "Ellipses en chemins") || !keyboard.settle(search, 10) ||
        !keyboard.keys(search, "Return")) {
        p.abort_batch();
        FAIL() << "the action search took no key";
    }
    const std::string dialog = wait_for_window(x, "^Ellipses en chemins$");
    if (dialog.empty()) {
        const std::string shown = x.run(HOUGH_XDOTOOL " search --onlyvisible --name . getwindowname %@");
        p.abort_batch();
        FAIL() << "no dialog from the action search; windows:\n" << shown;
    }
    EXPECT_EQ(transient_for(x, dialog), std::stoul(image_window));
    EXPECT_TRUE(keyboard.keys(dialog, "Escape")) << "the dialog took no key";
    p.abort_batch();
}

}  // namespace
