// The threshold dialog for real: the plug-in started interactively inside
// gimp-console, its dialog on a virtual X server, answered with the keyboard
// through xdotool as a user would. A GTK module loaded into the plug-in
// describes each dialog once it is on screen.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "gimp_session.h"
#include "xvfb.h"

namespace {

using hough_gimp_test::gimp_profile;
using hough_gimp_test::occurrences;
using hough_gimp_test::quote;
using hough_gimp_test::read_pgm;
using hough_gimp_test::read_text;
using hough_gimp_test::render_in_memory;
using hough_gimp_test::session_result;
using hough_gimp_test::xvfb;

const std::string data_dir = HOUGH_TEST_DATA;

// Bounded waits: a first GIMP start in a fresh profile takes a few seconds;
// far more than that means the dialog never came.
constexpr auto dialog_wait = std::chrono::seconds(90);
constexpr auto poll_step = std::chrono::milliseconds(100);
constexpr int window_search_tries = 20;
constexpr int batch_end_wait_s = 60;  // the last detection and GIMP's exit

// The dialog as the module describes it, with the spin buttons at `sobel`
// and `bruit`. GtkTable lists its children last attached first; GimpFrame
// shows its title in a label of its own; the Sobel spin button has the focus.
std::string expected_tree(int sobel, int bruit) {
    const std::string spin_cells = " options=5,5 padding=0,0 value=";
    return "GimpDialog title=\"Detection d'ellipses\" role=\"vemo-hough-ellipse\" help-id=\"tessaly\"\n"
           "  GtkVBox spacing=0 homogeneous=0\n"
           "    GtkVBox spacing=6 homogeneous=0 packing=1,1,0\n"
           "      GimpFrame label=\"Seuils\" packing=0,0,0\n"
           "        GtkTable size=3x3 col-spacing=20 row-spacing=6 homogeneous=0\n"
           "          GimpSpinButton cell=1-2,1-2" + spin_cells + std::to_string(bruit) +
           " range=1..30 step=1 page=1 page-size=0 climb-rate=5 digits=0\n"
           "          GtkLabel cell=0-1,1-2 options=5,5 padding=0,0 text=\"_Bruit:\" mnemonic=1 justify=right\n"
           "          GimpSpinButton cell=1-2,0-1" + spin_cells + std::to_string(sobel) +
           " range=1..300 step=10 page=1 page-size=0 climb-rate=5 digits=0 focus\n"
           "          GtkLabel cell=0-1,0-1 options=5,5 padding=0,0 text=\"_Sobel:\" mnemonic=1 justify=right\n"
           "        GtkLabel text=\"Seuils\" mnemonic=0 justify=left\n"
           "    GtkHButtonBox packing=0,1,0\n"
           "      GtkButton packing=0,1,0 label=\"gtk-ok\" response=-5\n"
           "      GtkButton packing=0,1,0 label=\"gtk-cancel\" response=-6\n"
           "      GtkButton packing=0,1,0 label=\"_Help\" response=-1\n";
}

struct shown_dialog {
    std::string pid;   // of the plug-in process that shows it
    std::string tree;  // the module's description
};

// The n-th dialog (from 1) that the module has described, once there is one.
std::optional<shown_dialog> wait_for_dialog(const gimp_profile& p, int n) {
    const auto deadline = std::chrono::steady_clock::now() + dialog_wait;
    while (std::chrono::steady_clock::now() < deadline) {
        std::string text;
        try {
            text = read_text(p.path("widgets.txt"));
        } catch (const std::exception&) {
        }
        std::istringstream in(text);
        std::string line;
        int seen = 0;
        shown_dialog d;
        bool complete = false;
        while (std::getline(in, line)) {
            if (line.rfind("== dialog ", 0) == 0) {
                if (++seen > n) break;
                d.pid = line.substr(10);
                d.tree.clear();
                complete = false;
            } else if (seen == n) {
                d.tree += line + "\n";
                complete = line.find("_Help") != std::string::npos;  // the last line of one
            }
        }
        if (seen >= n && complete) return d;
        std::this_thread::sleep_for(poll_step);
    }
    return std::nullopt;
}

// Gives the keyboard focus to the plug-in's dialog window, then types `keys`.
bool answer(const xvfb& x, const shown_dialog& d, const std::string& keys) {
    std::string window;
    for (int i = 0; i < window_search_tries && window.empty(); ++i) {
        std::istringstream ids(x.run(HOUGH_XDOTOOL " search --onlyvisible --pid " + d.pid +
                                     " --name " + quote("^Detection d'ellipses$")));
        ids >> window;
        if (window.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    if (window.empty()) return false;
    x.run(HOUGH_XDOTOOL " windowfocus --sync " + window);
    x.run(HOUGH_XDOTOOL " key --clearmodifiers --delay 100 " + keys);
    return true;
}

std::string stored_bytes(int sobel, int bruit) {
    return "(8 #(" + std::to_string(sobel) + " 0 0 0 " + std::to_string(bruit) + " 0 0 0))";
}

// Three interactive runs in one session, so that the stored data of the
// first confirmed dialog is there for the next one:
//   1. defaults shown; Sobel one step up; Cancel      -> nothing stored
//   2. defaults shown again; one step up; OK          -> {110, 5} stored
//   3. 110 and 5 shown; one step up; window closed    -> still {110, 5}
TEST(GimpDialog, ShowsTheThresholdsAndStoresOnlyAConfirmedRun) {
    if (std::string(HOUGH_XVFB).empty() || std::string(HOUGH_XDOTOOL).empty())
        GTEST_SKIP() << "Xvfb or xdotool missing";
    const std::string input = data_dir + "/e48_one.pgm";
    xvfb x;
    gimp_profile p;

    std::string scheme = "(results-open \"" + p.path("results.txt") + "\")\n";
    for (const char* run : {"cancelled", "confirmed", "closed"})
        scheme += std::string("(let* ((g (load-grey \"") + input + "\")) (img (car g)) (drw (cadr g)))\n"
                  "  (result '" + run + " (ellipses RUN-INTERACTIVE img drw 0 0))\n"
                  "  (result 'stored (stored \"vemo_hough_ellipse\"))\n"
                  "  (result 'stored-ui (stored \"vemo_hough_ellipse_ui\"))\n"
                  "  (save-grey img drw \"" + p.path(std::string(run) + ".pgm") + "\")\n"
                  "  (gimp-image-delete img))\n";
    scheme += "(results-close)\n";
    p.start_batch(scheme, x.display(),
                  "GTK_MODULES=" + quote(HOUGH_WIDGET_DUMP_MODULE) +
                      " HOUGH_WIDGET_DUMP=" + quote(p.path("widgets.txt")) + " " + p.trace_env());

    struct step {
        int shown_sobel;
        const char* keys;
    };
    // alt+c and alt+o are the mnemonics of the Cancel and OK buttons.
    const step steps[] = {{100, "Up alt+c"}, {100, "Up alt+o"}, {110, "Up Escape"}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE("dialog " + std::to_string(i + 1));
        const auto d = wait_for_dialog(p, i + 1);
        if (!d) {
            p.abort_batch();
            FAIL() << "no dialog on screen";
        }
        EXPECT_EQ(d->tree, expected_tree(steps[i].shown_sobel, 5));
        if (!answer(x, *d, steps[i].keys)) {
            p.abort_batch();
            FAIL() << "no dialog window to answer";
        }
    }

    const session_result r = p.wait_batch(batch_end_wait_s);
    ASSERT_TRUE(r.batch_ok()) << r.err;
    EXPECT_EQ(read_text(p.path("results.txt")),
              "(cancelled (#f))\n(stored none)\n(stored-ui none)\n"
              "(confirmed (#t))\n(stored " + stored_bytes(110, 5) + ")\n(stored-ui (4 #(1 0 0 0)))\n"
              "(closed (#f))\n(stored " + stored_bytes(110, 5) + ")\n(stored-ui (4 #(1 0 0 0)))\n");

    // Only the confirmed run detected (two write-backs, each merged with
    // undo), redrew the displays and stored its two records, in this order,
    // before letting the drawable go.
    const std::string calls = p.trace();
    const std::string ending =
        "displays_flush\nset_data vemo_hough_ellipse 8\nset_data vemo_hough_ellipse_ui 4\ndrawable_detach\n";
    EXPECT_EQ(occurrences(calls, ending), 1) << calls;
    EXPECT_EQ(occurrences(calls, "merge_shadow undo=1\n"), 2) << calls;

    // Only the confirmed run detected, with the thresholds of its dialog.
    EXPECT_EQ(read_pgm(p.path("cancelled.pgm")).pixels, read_pgm(input).pixels);
    EXPECT_EQ(read_pgm(p.path("confirmed.pgm")).pixels, render_in_memory(input, 110, 5).pixels);
    EXPECT_EQ(read_pgm(p.path("closed.pgm")).pixels, read_pgm(input).pixels);
}

}  // namespace
