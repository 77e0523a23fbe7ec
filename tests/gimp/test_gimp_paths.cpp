// The paths procedure inside the real host, and the two calls that once
// made libgimp log criticals: Script-Fu calls it as any script would, the
// command line's JSON on the same pixels tells what it must return.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "gimp_session.h"

namespace {

using hough_gimp_test::contains;
using hough_gimp_test::gimp_profile;
using hough_gimp_test::occurrences;
using hough_gimp_test::quote;
using hough_gimp_test::read_pgm;
using hough_gimp_test::read_text;
using hough_gimp_test::session_result;
using hough_gimp_test::shell;

const std::string data_dir = HOUGH_TEST_DATA;

// The numbers of the first "#(...)" vector of `line`.
std::vector<double> vector_numbers(const std::string& line) {
    std::vector<double> v;
    const auto open = line.find("#(");
    if (open == std::string::npos) return v;
    std::istringstream in(line.substr(open + 2, line.find(')', open) - open - 2));
    for (double x; in >> x;) v.push_back(x);
    return v;
}

// The value lines of the results file whose name is `name`.
std::vector<std::string> lines_named(const std::string& results, const std::string& name) {
    std::vector<std::string> out;
    std::istringstream in(results);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("(" + name + " ", 0) == 0) out.push_back(line.substr(name.size() + 2));
    return out;
}

// The command line's account of `input` in `rect` (drawable coordinates).
nlohmann::json cli_json(const gimp_profile& p, const std::string& input, int x1, int y1, int x2, int y2,
                        bool verify) {
    const std::string json = p.path("cli.json");
    const std::string cmd = quote(HOUGH_CLI) + (verify ? " --verify" : "") + " --rect " + std::to_string(x1) + "," + std::to_string(y1) + "," +
                            std::to_string(x2) + "," + std::to_string(y2) + " --json " + quote(json) + " " +
                            quote(input) + " " + quote(p.path("cli.pgm")) + " 2>/dev/null";
    if (shell(cmd) != 0) throw std::runtime_error("hough-ellipse failed: " + cmd);
    return nlohmann::json::parse(read_text(json));
}

// The values of the traced gimp_progress_update calls, in order.
std::vector<double> progress_values(const std::string& calls) {
    std::vector<double> values;
    std::istringstream in(calls);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("progress ", 0) == 0) values.push_back(std::stod(line.substr(9)));
    return values;
}

std::string one_decimal(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", v);
    return text;
}

// What scripts see of the two procedures: their parameters, their return
// values (the count, the array's length before the array, as the protocol
// wants it; then, for the second, the layer and the edge threshold used),
// and the one menu entry beside the first procedure's, with a tooltip that
// says more than its label.
TEST(PathsProcedure, IsRegisteredForScriptsAndTheMenu) {
    gimp_profile p;
    const session_result r = p.run_batch(R"(
(results-open ")" + p.path("results.txt") + R"(")
(define (describe proc)
  (let* ((info (gimp-procedural-db-proc-info proc)) (n-args (list-ref info 6)) (n-vals (list-ref info 7)))
    (result 'counts (list (list-ref info 5) n-args n-vals))
    (let loop ((i 0))
      (if (< i n-args) (begin (result 'arg (car (gimp-procedural-db-proc-arg proc i))) (loop (+ i 1)))))
    (let loop ((i 0))
      (if (< i n-vals) (begin (result 'val (let ((v (gimp-procedural-db-proc-val proc i))) (list (car v) (cadr v)))) (loop (+ i 1)))))))
(describe "vemo-hough-ellipse-paths")
(describe "vemo-hough-ellipse-paths2")
(let ((q (gimp-plugins-query "^Ellipses as Paths")))
  (result 'menu (list-ref q 1))
  (result 'types (list-ref q 7))
  (result 'procedures (list-ref q 11)))
(result 'blurb (car (gimp-procedural-db-proc-info "vemo-hough-ellipse-paths")))
(results-close)
)");
    ASSERT_TRUE(r.batch_ok()) << r.err;
    // Types: 0 INT32, 3 FLOAT, 13 IMAGE, 14 LAYER, 16 DRAWABLE, 8
    // FLOATARRAY; procedure type 1 is GIMP_PLUGIN.
    const std::string first_vals = "(val (0 \"num-ellipses\"))\n(val (0 \"num-parameters\"))\n(val (8 \"parameters\"))\n";
    EXPECT_EQ(read_text(p.path("results.txt")),
              "(counts (1 6 3))\n"
              "(arg 0)\n(arg 13)\n(arg 16)\n(arg 0)\n(arg 0)\n(arg 0)\n" + first_vals +
              "(counts (1 9 5))\n"
              "(arg 0)\n(arg 13)\n(arg 16)\n(arg 0)\n(arg 0)\n(arg 0)\n(arg 0)\n(arg 3)\n(arg 0)\n" + first_vals +
              "(val (14 \"layer\"))\n(val (0 \"edge-threshold\"))\n"
              "(menu (\"<Image>/Hough//Ellipses as Paths...\"))\n"
              "(types (\"GRAY*, RGB*\"))\n"
              "(procedures (\"vemo-hough-ellipse-paths\"))\n"
              "(blurb \"Find the ellipses in the selection (photographs too) and add each one as a path; "
              "no pixel changes\")\n");
}

struct paths_case {
    const char* name;
    const char* input;
    int off_x, off_y;        // the layer's offsets in the image
    int x1, y1, x2, y2;      // the selection's rectangle, drawable coordinates; 0s: none
    bool verify;             // the verified mode: the refined ellipses
};

std::ostream& operator<<(std::ostream& os, const paths_case& c) { return os << c.name; }

class PathsProcedure : public testing::TestWithParam<paths_case> {};

// One path per ellipse, named with its parameters, drawn as that ellipse in
// image coordinates; the return values are the command line's bins (or, when
// verifying, its refined ellipses) moved by the rectangle's corner and the
// layer's offsets; the pixels stay.
TEST_P(PathsProcedure, AddsOnePathPerEllipseAndLeavesThePixels) {
    const paths_case& c = GetParam();
    const std::string input = data_dir + "/" + c.input;
    const auto before = read_pgm(input);
    const bool selected = c.x2 > 0;
    const int x1 = selected ? c.x1 : 0, y1 = selected ? c.y1 : 0;
    const int x2 = selected ? c.x2 : before.width, y2 = selected ? c.y2 : before.height;

    gimp_profile p;
    std::string scheme = "(results-open \"" + p.path("results.txt") + "\")\n"
                         "(let* ((g (load-grey \"" + input + "\")) (img (car g)) (drw (cadr g)))\n"
                         "  (gimp-layer-set-offsets drw " + std::to_string(c.off_x) + " " +
                         std::to_string(c.off_y) + ")\n";
    if (selected)
        scheme += "  (select-rect img " + std::to_string(c.off_x + x1) + " " + std::to_string(c.off_y + y1) + " " +
                  std::to_string(c.off_x + x2) + " " + std::to_string(c.off_y + y2) + ")\n";
    scheme += "  (result 'ret (ellipses-as-paths RUN-NONINTERACTIVE img drw 100 5 " +
              std::string(c.verify ? "TRUE" : "FALSE") + "))\n"
              "  (path-report img)\n"
              "  (save-grey img drw \"" + p.path("after.pgm") + "\")\n"
              "  (gimp-image-delete img))\n"
              "(results-close)\n";
    const session_result r = p.run_batch(scheme, "LC_ALL=C.UTF-8 " + p.trace_env());
    ASSERT_TRUE(r.batch_ok()) << r.err;
    const std::string res = read_text(p.path("results.txt"));

    // What the command line finds in the same rectangle, moved to the image.
    const nlohmann::json cli = cli_json(p, input, x1, y1, x2, y2, c.verify);
    ASSERT_EQ(cli.contains("verified"), c.verify);
    const double ox = c.off_x + x1, oy = c.off_y + y1;
    std::vector<std::vector<double>> expected;
    for (const auto& e : cli["ellipses"]) {
        const auto& b = e[c.verify ? "refined" : "bin"];
        // The JSON holds the shortest decimal of each float: back to the float first.
        auto f = [&b](const char* k) { return static_cast<double>(b[k].get<float>()); };
        expected.push_back({ox + f("centre_column"), oy + f("centre_row"), f("semi_major"), f("semi_minor"),
                            f("angle")});
    }
    const std::size_t n = expected.size();

    // 1. return values: the count, the array's length, 5 values per ellipse
    const auto ret = lines_named(res, "ret");
    ASSERT_EQ(ret.size(), 1u) << res;
    std::istringstream head(ret[0].substr(1));
    std::size_t count = 0, length = 0;
    head >> count >> length;
    ASSERT_EQ(count, n) << ret[0];
    ASSERT_EQ(length, 5 * n) << ret[0];
    const std::vector<double> values = vector_numbers(ret[0]);
    ASSERT_EQ(values.size(), 5 * n) << ret[0];
    for (std::size_t i = 0; i < n; ++i)
        for (int k = 0; k < 5; ++k) EXPECT_NEAR(values[5 * i + k], expected[i][k], 1e-5) << i << "," << k;

    // 2. one path per ellipse, top first in the order found, with its name
    ASSERT_EQ(lines_named(res, "paths"), std::vector<std::string>{std::to_string(n) + ")"}) << res;
    const auto names = lines_named(res, "name");
    const auto points = lines_named(res, "points");
    ASSERT_EQ(names.size(), n);
    ASSERT_EQ(points.size(), n);
    std::string created;
    for (std::size_t i = 0; i < n; ++i) {
        SCOPED_TRACE("ellipse " + std::to_string(i + 1));
        const auto& e = expected[i];
        const std::string name = "Ellipse " + std::to_string(i + 1) + ": centre " + one_decimal(e[0]) + ", " +
                                 one_decimal(e[1]) + "; axes " + one_decimal(e[2]) + " \xc3\x97 " +
                                 one_decimal(e[3]) + "; angle " + one_decimal(e[4]) + "\xc2\xb0";
        EXPECT_EQ(names[i], "\"" + name + "\")");
        created += "vectors_new " + name + "\n";

        // A closed Bezier ellipse: four anchors, each between its two
        // handles, at the ends of the axes. A bin's degrees were made with
        // 3.14 for pi, the refined ones with pi; the angle turns
        // counter-clockwise on screen (y down).
        EXPECT_TRUE(contains(points[i], ") 1))")) << "closed: " << points[i];
        const std::vector<double> pt = vector_numbers(points[i]);
        ASSERT_EQ(pt.size(), 24u) << points[i];
        const double phi = e[4] * (c.verify ? M_PI : 3.14) / 180.0;
        int on_major = 0, on_minor = 0;
        for (int a = 0; a < 4; ++a) {
            const double dx = pt[6 * a + 2] - e[0], dy = pt[6 * a + 3] - e[1];
            const double u = dx * std::cos(phi) - dy * std::sin(phi);   // along the major axis
            const double v = -dx * std::sin(phi) - dy * std::cos(phi);  // along the minor axis
            if (std::fabs(std::fabs(u) - e[2]) < 0.01 && std::fabs(v) < 0.01) ++on_major;
            if (std::fabs(u) < 0.01 && std::fabs(std::fabs(v) - e[3]) < 0.01) ++on_minor;
        }
        EXPECT_EQ(on_major, 2) << points[i];
        EXPECT_EQ(on_minor, 2) << points[i];
    }

    // 3. the pixels are those of the file; nothing was written back
    EXPECT_EQ(read_pgm(p.path("after.pgm")).pixels, before.pixels);
    const std::string calls = p.trace();
    EXPECT_EQ(occurrences(calls, "dirty=1"), 0) << calls;
    EXPECT_EQ(occurrences(calls, "merge_shadow"), 0) << calls;

    // 4. the paths as one undo group, the progress labelled
    if (n > 0) {
        EXPECT_TRUE(contains(calls, "undo_group_start\n" + created + "undo_group_end\n")) << calls;
    }
    EXPECT_EQ(occurrences(calls, "undo_group_start"), n > 0 ? 1 : 0) << calls;
    EXPECT_EQ(occurrences(calls, "vectors_new"), static_cast<int>(n)) << calls;
    EXPECT_TRUE(contains(calls, "progress_init Detecting ellipses\xe2\x80\xa6\n")) << calls;
    for (const char* stage : {"Finding edges", "Voting for ellipses"})
        EXPECT_TRUE(contains(calls, std::string("progress_text ") + stage + "\xe2\x80\xa6\n")) << calls;
    if (n > 0) {
        EXPECT_TRUE(contains(calls, "progress_text Extracting ellipses\xe2\x80\xa6\n")) << calls;
    }
    // The bar only goes forward, moves while the trials run (past the
    // edges' 0.2, short of the extraction) when there are edges, and ends full.
    const std::vector<double> bar = progress_values(calls);
    ASSERT_FALSE(bar.empty()) << calls;
    for (std::size_t k = 1; k < bar.size(); ++k) EXPECT_GE(bar[k], bar[k - 1]) << calls;
    EXPECT_EQ(bar.back(), 1.0) << calls;
    const bool edges = std::string(c.input) != "u32.pgm";
    EXPECT_EQ(std::any_of(bar.begin(), bar.end(), [](double v) { return v > 0.2 && v < 0.9; }), edges) << calls;

    // 5. a script has the list in the return values: no message of it
    // (the detector's own warnings still come)
    for (const char* list : {"No ellipse found", "ellipse found:", "ellipses found:"})
        EXPECT_FALSE(contains(r.err, list)) << r.err;
}

// The reference images, whole and in a selection of an offset layer.
INSTANTIATE_TEST_SUITE_P(
    Reference, PathsProcedure,
    testing::Values(paths_case{"two_whole", "e64_two.pgm", 0, 0, 0, 0, 0, 0, false},
                    paths_case{"two_selection_offset_layer", "e64_two.pgm", 5, 7, 8, 4, 56, 52, false},
                    paths_case{"one_whole", "e48_one.pgm", 0, 0, 0, 0, 0, 0, false},
                    paths_case{"noise_offset_layer", "n64_mid.pgm", -3, 2, 0, 0, 0, 0, false},
                    paths_case{"uniform", "u32.pgm", 0, 0, 0, 0, 0, 0, false},
                    paths_case{"two_whole_verified", "e64_two.pgm", 0, 0, 0, 0, 0, 0, true},
                    paths_case{"two_selection_offset_layer_verified", "e64_two.pgm", 5, 7, 8, 4, 56, 52, true},
                    paths_case{"uniform_verified", "u32.pgm", 0, 0, 0, 0, 0, 0, true}),
    [](const testing::TestParamInfo<paths_case>& i) { return std::string(i.param.name); });

// Calls the procedures cannot serve: a calling error, a message for the
// drawables they refuse and the values out of range, and nothing added,
// read or written. Script-Fu refuses a wrong argument count itself, so a
// small plug-in of the tests makes the call with four parameters.
TEST(PathsProcedure, RefusesBadCallsAndAddsNothing) {
    const std::string input = data_dir + "/e64_two.pgm";
    gimp_profile p;
    p.install_plugin(HOUGH_SHORT_CALLER);
    const session_result r = p.run_batch(R"(
(results-open ")" + p.path("results.txt") + R"(")
(define (on-fresh-image prepare call)
  (let* ((g (load-grey ")" + input + R"(")) (img (car g)) (drw (cadr g)))
    (prepare img drw)
    (result 'status (call img drw))
    (result 'paths (car (gimp-image-get-vectors img)))
    (result 'layers (car (gimp-image-get-layers img)))
    img))
(define (direct img drw) (ellipses-as-paths RUN-NONINTERACTIVE img drw 100 5 FALSE))
(define (nothing img drw) #t)
(define (indexed img drw)
  (gimp-image-convert-indexed img CONVERT-DITHER-NONE CONVERT-PALETTE-GENERATE 4 FALSE FALSE ""))
(gimp-image-delete (on-fresh-image indexed direct))
(gimp-image-delete (on-fresh-image indexed (lambda (img drw) (ellipses-as-paths RUN-INTERACTIVE img drw 100 5 FALSE))))
(let ((img (on-fresh-image (lambda (img drw) (gimp-layer-add-alpha drw)) direct)))
  (let ((drw (car (gimp-image-get-active-drawable img))))
    ; The alpha is opaque everywhere: removing it gives back the grey values.
    (gimp-layer-flatten drw)
    (save-grey img drw ")" + p.path("alpha.pgm") + R"(")
    (gimp-image-delete img)))
(gimp-image-delete (on-fresh-image nothing (lambda (img drw) (test-vemo-short-call-paths RUN-NONINTERACTIVE img drw))))
(gimp-image-delete (on-fresh-image nothing (lambda (img drw) (ellipses-as-paths RUN-NONINTERACTIVE img -1 100 5 FALSE))))
(gimp-image-delete
  (on-fresh-image nothing
    (lambda (img drw)
      (let ((group (car (gimp-layer-group-new img))))
        (gimp-image-insert-layer img group 0 0)
        (ellipses-as-paths RUN-NONINTERACTIVE img group 100 5 FALSE)))))
; The second procedure's values out of range: coverage, thresholds, booleans.
(for-each
  (lambda (args)
    (gimp-image-delete
      (on-fresh-image nothing
        (lambda (img drw) (apply ellipses-as-paths2 (append (list RUN-NONINTERACTIVE img drw) args))))))
  '((100 5 1 1 1.5 1) (100 5 1 1 -0.1 0) (0 5 1 0 0.5 0) (1142 5 0 0 0.5 0) (100 0 1 1 0.5 0)
    (100 5 2 1 0.5 0) (100 5 1 -1 0.5 0) (100 5 1 1 0.5 7)))
(results-close)
)", p.trace_env());
    ASSERT_TRUE(r.batch_ok()) << r.err;
    // The short call returns the status it got: 1 is GIMP_PDB_CALLING_ERROR.
    std::string expected =
        "(status error)\n(paths 0)\n(layers 1)\n"   // indexed
        "(status error)\n(paths 0)\n(layers 1)\n"   // indexed, interactive: before any dialog
        "(status error)\n(paths 0)\n(layers 1)\n"   // alpha channel
        "(status (1))\n(paths 0)\n(layers 1)\n"     // four parameters
        "(status error)\n(paths 0)\n(layers 1)\n"   // no drawable
        "(status error)\n(paths 0)\n(layers 2)\n";  // a layer group (the only layer added)
    for (int i = 0; i < 8; ++i) expected += "(status error)\n(paths 0)\n(layers 1)\n";
    EXPECT_EQ(read_text(p.path("results.txt")), expected);
    EXPECT_EQ(read_pgm(p.path("alpha.pgm")).pixels, read_pgm(input).pixels);
    EXPECT_EQ(p.trace(), "") << "no pixel read, no progress, no path";
    EXPECT_EQ(occurrences(r.err, "Ellipses as Paths works on grey and RGB images, not on indexed ones"), 2) << r.err;
    EXPECT_EQ(occurrences(r.err, "Ellipses as Paths needs a layer without an alpha channel"), 1) << r.err;
    EXPECT_EQ(occurrences(r.err, "Ellipses as Paths works on a layer, not on a layer group"), 1) << r.err;
    EXPECT_EQ(occurrences(r.err, "vemo-hough-ellipse-paths2: "), 8) << r.err;
    EXPECT_FALSE(contains(r.err, "CRITICAL")) << r.err;
}

// Two calls that end as they must, but once left criticals in GIMP's log:
// a drawable id of -1 (a calling error) and a selection wholly outside an
// offset layer (an empty rectangle: the whole account, nothing merged).
TEST(GimpHost, EndsWithoutCriticalsOnNoDrawableAndAnEmptyRectangle) {
    const std::string input = data_dir + "/e64_two.pgm";
    gimp_profile p;
    const session_result r = p.run_batch(R"(
(results-open ")" + p.path("results.txt") + R"(")
(let* ((g (load-grey ")" + input + R"(")) (img (car g)) (drw (cadr g)))
  (result 'no-drawable (ellipses RUN-NONINTERACTIVE img -1 100 5))
  (gimp-layer-set-offsets drw 40 40)
  (select-rect img 0 0 20 20)
  (result 'empty (ellipses RUN-NONINTERACTIVE img drw 100 5))
  (result 'empty-paths (ellipses-as-paths RUN-NONINTERACTIVE img drw 100 5 FALSE))
  (result 'paths (car (gimp-image-get-vectors img)))
  (gimp-selection-none img)
  (save-grey img drw ")" + p.path("after.pgm") + R"(")
  (gimp-image-delete img))
(results-close)
)", p.trace_env());
    ASSERT_TRUE(r.batch_ok()) << r.err;
    EXPECT_EQ(read_text(p.path("results.txt")),
              "(no-drawable error)\n(empty (#t))\n(empty-paths (0 0 #()))\n(paths 0)\n");
    EXPECT_EQ(read_pgm(p.path("after.pgm")).pixels, read_pgm(input).pixels);
    EXPECT_EQ(occurrences(p.trace(), "merge_shadow"), 0) << p.trace();
    EXPECT_FALSE(contains(r.err, "CRITICAL")) << r.err;
    EXPECT_FALSE(contains(r.err, "assertion")) << r.err;
    // The empty detection still gives its whole account, with no ellipse.
    EXPECT_EQ(occurrences(r.err, "nb ellipses trouvees = 0\n"), 2) << r.err;
    EXPECT_EQ(occurrences(r.err, "\n Fin \n"), 2) << r.err;
}

}  // namespace

namespace {

// The command line's ellipses on `input` with `options`, in the order found:
// refined ones when verifying, else the bins.
std::vector<std::vector<double>> cli_ellipses(const gimp_profile& p, const std::string& input,
                                              const std::string& options, int* sobel_used = nullptr) {
    const std::string json = p.path("cli.json");
    const std::string cmd = quote(HOUGH_CLI) + " " + options + " --json " + quote(json) + " " + quote(input) +
                            " 2>/dev/null";
    if (shell(cmd) != 0) throw std::runtime_error("hough-ellipse failed: " + cmd);
    const nlohmann::json cli = nlohmann::json::parse(read_text(json));
    if (sobel_used) *sobel_used = cli["sobel_used"].get<int>();
    const bool verified = cli.contains("verified");
    std::vector<std::vector<double>> out;
    for (const auto& e : cli["ellipses"]) {
        const auto& b = e[verified ? "refined" : "bin"];
        auto f = [&b](const char* k) { return static_cast<double>(b[k].get<float>()); };
        out.push_back({f("centre_column"), f("centre_row"), f("semi_major"), f("semi_minor"), f("angle")});
    }
    return out;
}

// The values of a (count length #(...) layer threshold) return line.
struct returned_line {
    std::size_t count = 0;
    std::vector<double> values;
    int layer = 0, sobel_used = 0;
};

returned_line parse_return(const std::string& line) {
    returned_line r;
    std::istringstream head(line.substr(1));
    std::size_t length = 0;
    head >> r.count >> length;
    r.values = vector_numbers(line);
    std::istringstream tail(line.substr(line.find(')') + 1));
    tail >> r.layer >> r.sobel_used;
    return r;
}

void expect_same_ellipses(const returned_line& got, const std::vector<std::vector<double>>& expected) {
    ASSERT_EQ(got.count, expected.size());
    ASSERT_EQ(got.values.size(), 5 * expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        for (int k = 0; k < 5; ++k) EXPECT_NEAR(got.values[5 * i + k], expected[i][k], 1e-5) << i << "," << k;
}

}  // namespace

// The procedure with every option, on a photograph-like scene whose
// automatic edge threshold is above 100, against the command line on the
// same file: the automatic threshold with Verify, a minimum coverage, an
// explicit threshold without Verify, the RGB picture read as the command
// line reads colour, and the dialog's defaults (a run with last values when
// none are stored) as --verify --sobel auto. The layer asked for holds exactly the ellipses stroked
// in the foreground colour, right above the drawable, which keeps its pixels.
TEST(PathsProcedure, TakesEveryOptionOfTheDialogAsTheCommandLine) {
    const std::string grey = data_dir + "/coins_crop.pgm";
    const std::string colour = data_dir + "/coins_crop.ppm";
    gimp_profile p;
    const session_result r = p.run_batch(R"(
(results-open ")" + p.path("results.txt") + R"(")
(define (save-png img drw path) (file-png-save2 RUN-NONINTERACTIVE img drw path path 0 9 0 0 0 0 0 0 0))
(gimp-context-set-foreground '(200 200 200))
(let* ((g (load-grey ")" + grey + R"(")) (img (car g)) (drw (cadr g))
       (ret (ellipses-as-paths2 RUN-NONINTERACTIVE img drw 100 5 TRUE TRUE 0.5 TRUE))
       (layer (list-ref ret 3)))
  (result 'auto ret)
  (result 'layers (car (gimp-image-get-layers img)))
  (result 'positions (list (car (gimp-image-get-item-position img layer)) (car (gimp-image-get-item-position img drw))))
  (result 'layer-name (car (gimp-item-get-name layer)))
  (save-grey img drw ")" + p.path("after.pgm") + R"(")
  (save-png img layer ")" + p.path("layer.png") + R"(")
  ; The same paths stroked by hand on a layer of the same kind.
  (let ((mine (car (gimp-layer-new img (car (gimp-image-width img)) (car (gimp-image-height img))
                                   GRAYA-IMAGE "mine" 100 LAYER-MODE-NORMAL))))
    (gimp-image-insert-layer img mine 0 0)
    (gimp-drawable-fill mine FILL-TRANSPARENT)
    (gimp-context-push)
    (gimp-context-set-stroke-method STROKE-LINE)
    (gimp-context-set-antialias TRUE)
    (gimp-context-set-line-width-unit UNIT-PIXEL)
    (gimp-context-set-line-width 2.0)
    (gimp-context-set-line-dash-pattern 0 #())
    (for-each (lambda (v) (gimp-drawable-edit-stroke-item mine v))
              (vector->list (cadr (gimp-image-get-vectors img))))
    (gimp-context-pop)
    (save-png img mine ")" + p.path("mine.png") + R"("))
  (result 'opaque (> (list-ref (gimp-drawable-histogram layer HISTOGRAM-ALPHA 0.0 1.0) 0) 0))
  (gimp-image-delete img))
(let* ((g (load-grey ")" + grey + R"(")) (img (car g)) (drw (cadr g)))
  (result 'coverage (ellipses-as-paths2 RUN-NONINTERACTIVE img drw 100 5 TRUE TRUE 0.9 FALSE))
  (result 'plain (ellipses-as-paths2 RUN-NONINTERACTIVE img drw 140 5 FALSE FALSE 0.5 FALSE))
  (result 'given (ellipses-as-paths2 RUN-NONINTERACTIVE img drw 140 5 TRUE FALSE 0.5 FALSE))
  (result 'defaults (ellipses-as-paths2 RUN-WITH-LAST-VALS img drw 0 0 FALSE FALSE 0 FALSE))
  (result 'layers (car (gimp-image-get-layers img)))
  (gimp-image-delete img))
(let* ((img (car (gimp-file-load RUN-NONINTERACTIVE ")" + colour + R"(" ")" + colour + R"(")))
       (drw (car (gimp-image-get-active-drawable img))))
  (result 'rgb (ellipses-as-paths2 RUN-NONINTERACTIVE img drw 100 5 TRUE TRUE 0.5 FALSE))
  (gimp-image-delete img))
(results-close)
)");
    ASSERT_TRUE(r.batch_ok()) << r.err;
    const std::string res = read_text(p.path("results.txt"));

    int sobel_auto = 0, sobel_rgb = 0;
    const auto verified_auto = cli_ellipses(p, grey, "--verify --sobel auto", &sobel_auto);
    EXPECT_GT(sobel_auto, 100) << "a scene whose automatic threshold is the floor shows nothing";
    const returned_line automatic = parse_return(lines_named(res, "auto").at(0));
    {
        SCOPED_TRACE("automatic threshold, verified");
        expect_same_ellipses(automatic, verified_auto);
        EXPECT_EQ(automatic.sobel_used, sobel_auto);
        EXPECT_GT(automatic.layer, 0);
    }
    {
        SCOPED_TRACE("minimum coverage 0.9");
        const returned_line got = parse_return(lines_named(res, "coverage").at(0));
        expect_same_ellipses(got, cli_ellipses(p, grey, "--verify --sobel auto --min-coverage 0.9"));
        EXPECT_EQ(got.layer, -1);
    }
    {
        SCOPED_TRACE("Sobel 140, not verified");
        const returned_line got = parse_return(lines_named(res, "plain").at(0));
        expect_same_ellipses(got, cli_ellipses(p, grey, "--sobel 140"));
        EXPECT_EQ(got.sobel_used, 140);
    }
    {
        SCOPED_TRACE("Sobel 140, verified: the given threshold holds for the verified map too");
        const returned_line got = parse_return(lines_named(res, "given").at(0));
        int sobel_given = 0;
        expect_same_ellipses(got, cli_ellipses(p, grey, "--verify --sobel 140", &sobel_given));
        EXPECT_EQ(sobel_given, 140);
        EXPECT_EQ(got.sobel_used, 140);
    }
    {
        SCOPED_TRACE("the dialog's defaults");
        const returned_line got = parse_return(lines_named(res, "defaults").at(0));
        expect_same_ellipses(got, verified_auto);
        EXPECT_EQ(got.sobel_used, sobel_auto);
    }
    {
        SCOPED_TRACE("RGB");
        const returned_line got = parse_return(lines_named(res, "rgb").at(0));
        expect_same_ellipses(got, cli_ellipses(p, colour, "--verify --sobel auto", &sobel_rgb));
        EXPECT_EQ(got.sobel_used, sobel_rgb);
    }

    // The layer: above the drawable, named, holding the stroked ellipses
    // and nothing else; the drawable as it was; no layer unless asked for.
    EXPECT_EQ(lines_named(res, "layers"), (std::vector<std::string>{"2)", "1)"})) << res;
    EXPECT_EQ(lines_named(res, "positions"), std::vector<std::string>{"(0 1))"}) << res;
    EXPECT_EQ(lines_named(res, "layer-name"), std::vector<std::string>{"\"Ellipses\")"}) << res;
    EXPECT_EQ(lines_named(res, "opaque"), std::vector<std::string>{"#t)"}) << res;
    EXPECT_EQ(read_text(p.path("layer.png")), read_text(p.path("mine.png")));
    EXPECT_EQ(read_pgm(p.path("after.pgm")).pixels, read_pgm(grey).pixels);
}
