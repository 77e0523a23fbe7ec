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
#include <vector>

#include "gimp_session.h"
#include "plugin/dispatch.h"
#include "xvfb.h"

namespace {

using hough_gimp_test::contains;
using hough_gimp_test::gimp_profile;
using hough_gimp_test::occurrences;
using hough_gimp_test::quote;
using hough_gimp_test::read_pgm;
using hough_gimp_test::read_text;
using hough_gimp_test::render_in_memory;
using hough_gimp_test::session_result;
using hough_gimp_test::typist;
using hough_gimp_test::xvfb;

const std::string data_dir = HOUGH_TEST_DATA;

// Bounded waits: a first GIMP start in a fresh profile takes a few seconds
// on an idle machine and over a minute and a half on one loaded 40 deep;
// far more than that means the dialog never came.
constexpr auto dialog_wait = std::chrono::seconds(240);
constexpr auto poll_step = std::chrono::milliseconds(100);
constexpr int batch_end_wait_s = 240;  // the last detection and GIMP's exit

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
                // The last line of one: the help button, whatever its label's language.
                const std::string help_button = " response=-1";
                complete = line.find("GtkButton ") != std::string::npos && line.size() >= help_button.size() &&
                           line.compare(line.size() - help_button.size(), help_button.size(), help_button) == 0;
            }
        }
        if (seen >= n && complete) return d;
        std::this_thread::sleep_for(poll_step);
    }
    return std::nullopt;
}

// The plug-in's dialog window titled `title`, once the X server shows it.
std::string dialog_window(const xvfb& x, const shown_dialog& d, const std::string& title) {
    const auto deadline = std::chrono::steady_clock::now() + dialog_wait;
    while (std::chrono::steady_clock::now() < deadline) {
        std::istringstream ids(x.run(HOUGH_XDOTOOL " search --onlyvisible --pid " + d.pid + " --name " +
                                     quote("^" + title + "$")));
        std::string window;
        if (ids >> window) return window;
        std::this_thread::sleep_for(poll_step);
    }
    return {};
}

// Types `keys` into the plug-in's dialog window, the one titled `title`,
// each key once it is known to have arrived.
bool answer(const xvfb& x, const typist& keyboard, const shown_dialog& d, const std::string& keys,
            const std::string& title = "Detection d'ellipses") {
    const std::string window = dialog_window(x, d, title);
    return !window.empty() && keyboard.keys(window, keys);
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
    const typist keyboard(x, p.path("keys.txt"));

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
                  "GTK_MODULES=" + quote(HOUGH_WIDGET_DUMP_MODULE) + " HOUGH_WIDGET_DUMP=" +
                      quote(p.path("widgets.txt")) + " " + keyboard.env() + " " + p.trace_env());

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
        if (!answer(x, keyboard, *d, steps[i].keys)) {
            p.abort_batch();
            FAIL() << "no dialog window to answer, or a key did not reach it";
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

// The title line of a dialog's description.
std::string title_line(const shown_dialog& d) { return d.tree.substr(0, d.tree.find('\n')); }

struct language_case {
    const char* language;  // LANGUAGE of GIMP's environment
    const char* titles[2];  // of the two dialogs
    std::vector<std::string> texts;  // labels and frames of the two, in order
};

std::ostream& operator<<(std::ostream& os, const language_case& c) { return os << c.language; }

// The labels and frame titles of a description, in order.
std::vector<std::string> texts_of(const std::string& tree) {
    std::vector<std::string> out;
    std::istringstream in(tree);
    for (std::string line; std::getline(in, line);) {
        for (const char* key : {" text=\"", " label=\""}) {
            const auto at = line.find(key);
            if (at == std::string::npos || contains(line, "GtkButton ") || contains(line, "GimpFrame ")) continue;
            const auto from = at + std::string(key).size();
            out.push_back(line.substr(from, line.find('"', from) - from));
        }
    }
    return out;
}

class DialogLanguage : public testing::TestWithParam<language_case> {};

// After the user install alone, in the language of GIMP's environment: both
// dialogs speak it, labels included, and the help domain that GIMP keeps
// for the plug-in leads to that language's help map beside the executable,
// whose page exists. Both dialogs are cancelled.
TEST_P(DialogLanguage, SpeaksTheUsersLanguageAndFindsItsHelpAfterTheUserInstall) {
    if (std::string(HOUGH_XVFB).empty() || std::string(HOUGH_XDOTOOL).empty())
        GTEST_SKIP() << "Xvfb or xdotool missing";
    const language_case& c = GetParam();
    const std::string input = data_dir + "/e48_one.pgm";
    xvfb x;
    gimp_profile p;
    const typist keyboard(x, p.path("keys.txt"));
    const std::string scheme =
        "(results-open \"" + p.path("results.txt") + "\")\n"
        "(let* ((g (load-grey \"" + input + "\")) (img (car g)) (drw (cadr g)))\n"
        "  (result 'ellipses (ellipses RUN-INTERACTIVE img drw 0 0))\n"
        "  (result 'paths (ellipses-as-paths RUN-INTERACTIVE img drw 0 0 FALSE))\n"
        "  (gimp-image-delete img))\n"
        "(results-close)\n";
    p.start_batch(scheme, x.display(),
                  std::string("LC_ALL=C.UTF-8 LANGUAGE=") + c.language + " GTK_MODULES=" +
                      quote(HOUGH_WIDGET_DUMP_MODULE) + " HOUGH_WIDGET_DUMP=" + quote(p.path("widgets.txt")) +
                      " " + keyboard.env());

    const char* roles[] = {"vemo-hough-ellipse", "vemo-hough-ellipse-paths"};
    const char* help_ids[] = {"tessaly", "vemo-hough-ellipse-paths"};
    std::vector<std::string> texts;
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(roles[i]);
        const auto d = wait_for_dialog(p, i + 1);
        if (!d) {
            p.abort_batch();
            FAIL() << "no dialog on screen";
        }
        EXPECT_EQ(title_line(*d), std::string("GimpDialog title=\"") + c.titles[i] + "\" role=\"" + roles[i] +
                                      "\" help-id=\"" + help_ids[i] + "\"");
        for (const std::string& t : texts_of(d->tree)) texts.push_back(t);
        if (!answer(x, keyboard, *d, "Escape", c.titles[i])) {
            p.abort_batch();
            FAIL() << "no dialog window to answer, or a key did not reach it";
        }
    }
    EXPECT_EQ(texts, c.texts);
    const session_result r = p.wait_batch(batch_end_wait_s);
    ASSERT_TRUE(r.batch_ok()) << r.err;
    EXPECT_EQ(read_text(p.path("results.txt")), "(ellipses (#f))\n(paths (#f))\n");

    // GIMP keeps the registered help location in its plug-in registry.
    const std::string registry = read_text(p.path("config/GIMP/2.10/pluginrc"));
    const std::string def = "(help-def \"https://vemo.example.org/tessaly/help\" \"file://";
    const auto at = registry.find(def);
    ASSERT_NE(at, std::string::npos) << registry;
    const std::string help = registry.substr(at + def.size(), registry.find('"', at + def.size()) - at - def.size());
    EXPECT_EQ(help, p.path("config/GIMP/2.10/plug-ins/vemo-hough-ellipse/help"));
    const std::string map = read_text(help + "/" + c.language + "/gimp-help.xml");
    const std::string item = "<help-item id=\"tessaly\" ref=\"";
    const auto ref = map.find(item);
    ASSERT_NE(ref, std::string::npos) << map;
    const std::string page = map.substr(ref + item.size(), map.find('"', ref + item.size()) - ref - item.size());
    EXPECT_FALSE(read_text(help + "/" + c.language + "/" + page).empty()) << page;
}

// GtkTable lists its children last attached first; a frame's title comes
// last, in a label of its own.
INSTANTIATE_TEST_SUITE_P(
    Languages, DialogLanguage,
    testing::Values(
        language_case{"en", {"Ellipse detection", "Ellipses as Paths"},
                      {"_Noise:", "_Sobel:", "Thresholds",
                       "_Noise:", "_Sobel:", "Edge threshold: _automatic", "Thresholds",
                       "_Minimum coverage:", "_Verify each ellipse", "Detection",
                       "Also draw them on a new _layer", "Result"}},
        language_case{"fr", {"D\xc3\xa9tection d'ellipses", "Ellipses en chemins"},
                      {"_Bruit :", "_Sobel :", "Seuils",
                       "_Bruit :", "_Sobel :", "Seuil des contours : au_tomatique", "Seuils",
                       "Couverture _minimale :", "V\xc3\xa9_rifier chaque ellipse", "D\xc3\xa9tection",
                       "Les tracer aussi sur un nouveau _calque", "R\xc3\xa9sultat"}}),
    [](const testing::TestParamInfo<language_case>& i) { return std::string(i.param.language); });

// The paths procedure's dialog: the automatic edge threshold and the
// verification on, the Sobel field greyed; every field with a tooltip and
// its label's mnemonic leading to it. Typed as a user would: Alt+A turns
// the automatic threshold off, Alt+S goes to the Sobel field, Up moves it,
// Alt+L asks for the layer, Alt+O confirms. A confirmed run stores its 32
// bytes, which a run with last values takes up again; each run ends with
// its result shown as information.
TEST(GimpDialog, PathsDialogStoresItsRecordWhenConfirmed) {
    if (std::string(HOUGH_XVFB).empty() || std::string(HOUGH_XDOTOOL).empty())
        GTEST_SKIP() << "Xvfb or xdotool missing";
    const std::string input = data_dir + "/e48_one.pgm";
    xvfb x;
    gimp_profile p;
    const typist keyboard(x, p.path("keys.txt"));
    const std::string scheme =
        "(results-open \"" + p.path("results.txt") + "\")\n"
        "(let* ((g (load-grey \"" + input + "\")) (img (car g)) (drw (cadr g)))\n"
        "  (result 'confirmed (ellipses-as-paths RUN-INTERACTIVE img drw 0 0 TRUE))\n"
        "  (result 'stored (stored \"vemo_hough_ellipse_paths\"))\n"
        "  (result 'last (ellipses-as-paths RUN-WITH-LAST-VALS img drw 0 0 TRUE))\n"
        "  (result 'paths (car (gimp-image-get-vectors img)))\n"
        "  (result 'layers (car (gimp-image-get-layers img)))\n"
        "  (gimp-image-delete img))\n"
        "(results-close)\n";
    p.start_batch(scheme, x.display(),
                  "GTK_MODULES=" + quote(HOUGH_WIDGET_DUMP_MODULE) + " HOUGH_WIDGET_DUMP=" + quote(p.path("widgets.txt")) +
                      " " + keyboard.env());
    const auto d = wait_for_dialog(p, 1);
    if (!d) {
        p.abort_batch();
        FAIL() << "no dialog on screen";
    }
    const std::string cells = " options=5,5 padding=0,0";
    EXPECT_EQ(d->tree,
              "GimpDialog title=\"Ellipses as Paths\" role=\"vemo-hough-ellipse-paths\" help-id=\"vemo-hough-ellipse-paths\"\n"
              "  GtkVBox spacing=0 homogeneous=0\n"
              "    GtkVBox spacing=12 homogeneous=0 packing=1,1,0\n"
              "      GimpFrame label=\"Seuils\" packing=0,0,0\n"
              "        GtkTable size=3x2 col-spacing=12 row-spacing=6 homogeneous=0\n"
              "          GimpSpinButton cell=1-2,2-3" + cells + " value=5 range=1..30 step=1 page=1 page-size=0 climb-rate=5 digits=0 tooltip\n"
              "          GtkLabel cell=0-1,2-3" + cells + " text=\"_Bruit:\" mnemonic=1 justify=right target=GimpSpinButton\n"
              "          GimpSpinButton cell=1-2,1-2" + cells + " value=100 range=1..300 step=10 page=1 page-size=0 climb-rate=5 digits=0 tooltip insensitive\n"
              "          GtkLabel cell=0-1,1-2" + cells + " text=\"_Sobel:\" mnemonic=1 justify=right target=GimpSpinButton insensitive\n"
              "          GtkCheckButton cell=0-2,0-1" + cells + " label=\"Edge threshold: _automatic\" response=-1 active=1 tooltip focus\n"
              "        GtkLabel text=\"Seuils\" mnemonic=0 justify=left\n"
              "      GimpFrame label=\"Detection\" packing=0,0,0\n"
              "        GtkTable size=2x2 col-spacing=12 row-spacing=6 homogeneous=0\n"
              "          GimpSpinButton cell=1-2,1-2" + cells + " value=0.5 range=0..1 step=0.05 page=0.1 page-size=0 climb-rate=0.05 digits=2 tooltip\n"
              "          GtkLabel cell=0-1,1-2" + cells + " text=\"_Minimum coverage:\" mnemonic=1 justify=right target=GimpSpinButton\n"
              "          GtkCheckButton cell=0-2,0-1" + cells + " label=\"_Verify each ellipse\" response=-1 active=1 tooltip\n"
              "        GtkLabel text=\"Detection\" mnemonic=0 justify=left\n"
              "      GimpFrame label=\"Result\" packing=0,0,0\n"
              "        GtkTable size=1x2 col-spacing=12 row-spacing=6 homogeneous=0\n"
              "          GtkCheckButton cell=0-2,0-1" + cells + " label=\"Also draw them on a new _layer\" response=-1 active=0 tooltip\n"
              "        GtkLabel text=\"Result\" mnemonic=0 justify=left\n"
              "    GtkHButtonBox packing=0,1,0\n"
              "      GtkButton packing=0,1,0 label=\"gtk-ok\" response=-5\n"
              "      GtkButton packing=0,1,0 label=\"gtk-cancel\" response=-6\n"
              "      GtkButton packing=0,1,0 label=\"_Help\" response=-1\n");
    if (!answer(x, keyboard, *d, "alt+a alt+s Up alt+l alt+o", "Ellipses as Paths")) {
        p.abort_batch();
        FAIL() << "no dialog window to answer, or a key did not reach it";
    }
    // Each run's result, as information with its OK button.
    for (int i = 2; i <= 3; ++i) {
        SCOPED_TRACE("result " + std::to_string(i - 1));
        const auto m = wait_for_dialog(p, i);
        if (!m) {
            p.abort_batch();
            FAIL() << "no result on screen";
        }
        EXPECT_TRUE(contains(m->tree, "GtkImage packing=0,0,0 icon=\"gimp-info\"")) << m->tree;
        EXPECT_TRUE(contains(m->tree, "text=\"1 ellipse found:\"")) << m->tree;
        EXPECT_TRUE(contains(m->tree, "text=\"Ellipse 1: centre ")) << m->tree;
        EXPECT_TRUE(contains(m->tree, "label=\"gtk-ok\" response=-5")) << m->tree;
        if (!answer(x, keyboard, *m, "Return", "Ellipses as Paths")) {
            p.abort_batch();
            FAIL() << "no result window to answer, or a key did not reach it";
        }
    }
    const session_result r = p.wait_batch(batch_end_wait_s);
    ASSERT_TRUE(r.batch_ok()) << r.err;
    // {110, 5}, verification on, automatic threshold off, the layer on,
    // then 0.5 as a double: 32 bytes. The run with last values finds the
    // same ellipse and adds its path and its layer a second time.
    const std::string results = read_text(p.path("results.txt"));
    const std::string stored = "(stored (32 #(110 0 0 0 5 0 0 0 1 0 0 0 0 0 0 0 1 0 0 0 0 0 0 0 0 0 0 0 0 0 224 63)))\n";
    EXPECT_TRUE(contains(results, stored)) << results;
    const std::string confirmed = results.substr(0, results.find('\n'));
    ASSERT_EQ(confirmed.rfind("(confirmed (1 5 #(", 0), 0u) << results;
    EXPECT_TRUE(contains(results, "(last " + confirmed.substr(std::string("(confirmed ").size()) + "\n")) << results;
    EXPECT_TRUE(contains(results, "(paths 2)\n(layers 3)\n")) << results;
}

}  // namespace
