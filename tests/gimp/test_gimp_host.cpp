// The plug-in inside the real host: gimp-console-2.10 in batch mode, a fresh
// profile per test, Script-Fu calling the procedure as any script would.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/known_ellipses.h"
#include "gimp_session.h"
#include "image/hote.h"

namespace {

using hough_gimp_test::contains;
using hough_gimp_test::gimp_profile;
using hough_gimp_test::grey_image;
using hough_gimp_test::occurrences;
using hough_gimp_test::read_pgm;
using hough_gimp_test::read_text;
using hough_gimp_test::render_in_memory;
using hough_gimp_test::session_result;

const std::string data_dir = HOUGH_TEST_DATA;

// The results file that helpers.scm writes, one (name value) form per line.
std::string results(const gimp_profile& p) { return read_text(p.path("results.txt")); }

constexpr char alpha_message[] =
    "Ellipses-Warning: L'image contient plusieurs canaux. Elle doit en avoir un seul. Essayez de "
    "supprimer le canal alpha depuis le menu\nCalque->Transparence->Supprimer le canal alpha.\n"
    "Nombre de canaux : 2\n";
constexpr char banner_line[] = " **  Detection d'ellipses par transformee de Hough                **\n";

TEST(GimpHost, RegistersTheProcedure) {
    gimp_profile p;
    const session_result r = p.run_batch(R"(
(results-open ")" + p.path("results.txt") + R"(")
(result 'info (gimp-procedural-db-proc-info "vemo-hough-ellipse"))
(let loop ((i 0))
  (if (< i 5)
      (begin
        (result 'arg (gimp-procedural-db-proc-arg "vemo-hough-ellipse" i))
        (loop (+ i 1)))))
; The query matches the menu labels against a regular expression: the
; second procedure's "Ellipses as Paths..." contains "Ellipses" too.
(let ((q (gimp-plugins-query "^Ellipses$")))
  (result 'menu (list-ref q 1))
  (result 'types (list-ref q 7)))
(results-close)
)");
    ASSERT_TRUE(r.batch_ok()) << r.err;
    // Type 1 is GIMP_PLUGIN; five parameters, no return values. The host
    // shows the registered "run_mode" in its canonical spelling.
    EXPECT_EQ(results(p),
              "(info (\"Ellipses\" \"Detects ellipses\" \"VEMO project\" \"VEMO project\" \"2008\" 1 5 0))\n"
              "(arg (0 \"run-mode\" \"Interactive, non-interactive\"))\n"
              "(arg (13 \"image\" \"Input image\"))\n"
              "(arg (16 \"drawable\" \"Input drawable\"))\n"
              "(arg (0 \"seuilSobel\" \"Sobel mask threshold\"))\n"
              "(arg (0 \"seuilBruit\" \"Noise threshold\"))\n"
              // The menu path as registered, "<Image>/Hough/", with the label appended.
              "(menu (\"<Image>/Hough//Ellipses\"))\n"
              "(types (\"GRAY*\"))\n");
}

// The libgimp calls of one detection on `r` that finds `nbell` ellipses,
// as call_trace.cpp records them: one read and two write-backs of the
// rectangle a row at a time, each write-back merged with undo (one undo step
// each), progress at 0.1, 0.2 and after each reported ellipse, then the
// detach of the drawable handle (whose own flush libgimp makes inside it).
std::string detection_calls(const hough::rectangle& r, int nbell) {
    const std::string region = std::to_string(r.x1) + "," + std::to_string(r.y1) + " " +
                               std::to_string(r.x2 - r.x1) + "x" + std::to_string(r.y2 - r.y1);
    auto rows = [&r](const char* call) {
        std::string s;
        for (int y = r.y1; y < r.y2; ++y)
            s += std::string(call) + " " + std::to_string(r.x1) + "," + std::to_string(y) + " " +
                 std::to_string(r.x2 - r.x1) + "\n";
        return s;
    };
    auto write_back = [&]() {
        return "pixel_rgn_init " + region + " dirty=1 shadow=1\n" + rows("set_row") +
               "drawable_flush\nmerge_shadow undo=1\ndrawable_update " + region + "\n";
    };
    std::string t = "pixel_rgn_init " + region + " dirty=0 shadow=0\n" + rows("get_row") +
                    "progress 0.1\nprogress 0.2\n" + write_back();
    for (int i = 1; i <= nbell; ++i) {
        char p[32];
        std::snprintf(p, sizeof p, "progress %g\n", 0.5 + 0.5 * i / nbell);
        t += p;
    }
    return t + write_back() + "drawable_detach\ndrawable_flush\n";
}

// The reference run: a selection inside a 64 x 64 grey image with two
// ellipses, thresholds 100 and 5.
TEST(GimpHost, DetectsInTheSelectionsRectangleOnly) {
    const std::string input = data_dir + "/e64_two.pgm";
    const std::string stem = data_dir + "/e64_two_s100_b5_r8-4-56-52";
    const hough::rectangle rect{8, 4, 56, 52};

    gimp_profile p;
    const session_result r = p.run_on_rectangle(input, rect, 100, 5, p.trace_env());
    ASSERT_TRUE(r.batch_ok()) << r.err;
    EXPECT_EQ(results(p), "(status (#t))\n");
    // Three ellipses in the reference account; a non-interactive run leaves
    // the displays alone and stores nothing.
    EXPECT_EQ(p.trace(), detection_calls(rect, 3));

    const grey_image before = read_pgm(input);
    const grey_image after = read_pgm(p.path("after.pgm"));
    ASSERT_EQ(after.width, before.width);
    ASSERT_EQ(after.height, before.height);
    for (int y = 0; y < after.height; ++y)
        for (int x = 0; x < after.width; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * after.width + x;
            const bool inside = x >= rect.x1 && x < rect.x2 && y >= rect.y1 && y < rect.y2;
            if (inside)
                ASSERT_TRUE(after.pixels[i] == 0 || after.pixels[i] == 255) << x << "," << y;
            else
                ASSERT_EQ(after.pixels[i], before.pixels[i]) << "outside, at " << x << "," << y;
        }
    EXPECT_EQ(after.pixels, read_pgm(stem + "_drawable.pgm").pixels);

    // The account reaches GIMP's standard error stream unchanged.
    EXPECT_TRUE(contains(r.err, read_text(stem + ".txt"))) << r.err;
}

TEST(GimpHost, RefusesAnAlphaChannelAndLeavesTheDrawable) {
    const std::string input = data_dir + "/e64_two.pgm";
    gimp_profile p;
    const session_result r = p.run_batch(R"(
(results-open ")" + p.path("results.txt") + R"(")
(let* ((g (load-grey ")" + input + R"("))
       (img (car g)) (drw (cadr g)))
  (gimp-layer-add-alpha drw)
  (result 'bpp (gimp-drawable-bpp drw))
  (result 'status (ellipses RUN-NONINTERACTIVE img drw 100 5))
  ; The alpha is opaque everywhere: removing it gives back the grey values.
  (gimp-layer-flatten drw)
  (save-grey img drw ")" + p.path("after.pgm") + R"(")
  (gimp-image-delete img))
(results-close)
)", p.trace_env());
    ASSERT_TRUE(r.batch_ok()) << r.err;
    EXPECT_EQ(results(p), "(bpp (2))\n(status (#t))\n");
    // No pixel read or written, no progress: only the handle let go.
    EXPECT_EQ(p.trace(), "drawable_detach\ndrawable_flush\n");
    EXPECT_EQ(read_pgm(p.path("after.pgm")).pixels, read_pgm(input).pixels);
    EXPECT_TRUE(contains(r.err, alpha_message)) << r.err;
    EXPECT_FALSE(contains(r.err, banner_line)) << r.err;
}

// In an English GIMP the detector's messages reach the user in English
// (the C locale keeps their own words, as above); the console account
// stays as it is.
TEST(GimpHost, GivesItsMessagesInTheUsersLanguage) {
    gimp_profile p;
    const session_result r = p.run_batch(R"(
(results-open ")" + p.path("results.txt") + R"(")
(let* ((g (load-grey ")" + data_dir + R"(/e64_two.pgm")) (img (car g)) (drw (cadr g)))
  (gimp-layer-add-alpha drw)
  (result 'alpha (ellipses RUN-NONINTERACTIVE img drw 100 5))
  (gimp-image-delete img))
(let* ((g (load-grey ")" + data_dir + R"(/u32.pgm")) (img (car g)) (drw (cadr g)))
  (result 'flat (ellipses RUN-NONINTERACTIVE img drw 100 5))
  (gimp-image-delete img))
(results-close)
)", "LC_ALL=C.UTF-8 LANGUAGE=en");
    ASSERT_TRUE(r.batch_ok()) << r.err;
    EXPECT_EQ(results(p), "(alpha (#t))\n(flat (#t))\n");
    EXPECT_TRUE(contains(r.err, "Ellipses-Warning: The image has several channels; it must have only one. Try "
                                "removing the alpha channel with\nLayer \xe2\x86\x92 Transparency \xe2\x86\x92 "
                                "Remove Alpha Channel.\nNumber of channels: 2\n")) << r.err;
    EXPECT_TRUE(contains(r.err, "Ellipses-Warning: Few edges were found!\nThe Sobel threshold may be too high.\n"))
        << r.err;
    EXPECT_TRUE(contains(r.err, banner_line)) << r.err;
}

// An indexed drawable has one byte per pixel like a grey one, but its bytes
// are palette indices: it is refused before anything reads or writes it, in
// every run mode, and the call fails as a calling error.
TEST(GimpHost, RefusesAnIndexedDrawableAndLeavesIt) {
    const std::string input = data_dir + "/e64_two.pgm";
    gimp_profile p;
    const session_result r = p.run_batch(R"(
(results-open ")" + p.path("results.txt") + R"(")
(define copy #f)
(define (run-on mode out)
  (call-on-grey ")" + input + R"(" mode 100 5 out
    (lambda (img drw)
      (gimp-image-convert-indexed img CONVERT-DITHER-NONE CONVERT-PALETTE-GENERATE 4 FALSE FALSE "")
      (set! copy (car (gimp-image-duplicate img)))
      (result 'indexed (list (car (gimp-drawable-is-indexed drw)) (car (gimp-drawable-bpp drw)))))
    (lambda (img drw out)
      ; Back to grey, the image and the copy made before the call compare
      ; as PGM files.
      (gimp-image-convert-grayscale img)
      (gimp-image-convert-grayscale copy)
      (save-grey img (car (gimp-image-get-active-drawable img))
                 (string-append ")" + p.dir() + R"(/" (symbol->string out) ".pgm"))
      (save-grey copy (car (gimp-image-get-active-drawable copy))
                 (string-append ")" + p.dir() + R"(/" (symbol->string out) "-before.pgm"))
      (gimp-image-delete copy))))
(run-on RUN-NONINTERACTIVE 'direct)
(run-on RUN-WITH-LAST-VALS 'last)
(run-on RUN-INTERACTIVE 'dialog)
(result 'stored (stored "vemo_hough_ellipse"))
(result 'stored-ui (stored "vemo_hough_ellipse_ui"))
(results-close)
)", p.trace_env());
    ASSERT_TRUE(r.batch_ok()) << r.err;
    // Script-Fu turns the calling error into a Scheme error, which the
    // helper catches.
    EXPECT_EQ(results(p),
              "(indexed (1 1))\n(direct error)\n(indexed (1 1))\n(last error)\n"
              "(indexed (1 1))\n(dialog error)\n(stored none)\n(stored-ui none)\n");
    // Only the handle let go, three times: no pixel read or written, no
    // progress, no redraw, nothing stored.
    EXPECT_EQ(p.trace(), "drawable_detach\ndrawable_flush\n"
                         "drawable_detach\ndrawable_flush\n"
                         "drawable_detach\ndrawable_flush\n");
    for (const char* out : {"direct", "last", "dialog"}) {
        SCOPED_TRACE(out);
        EXPECT_EQ(read_pgm(p.path(std::string(out) + ".pgm")).pixels,
                  read_pgm(p.path(std::string(out) + "-before.pgm")).pixels);
    }
    EXPECT_EQ(occurrences(r.err, "Ellipses-Warning: L'image doit etre en niveaux de gris.\n"), 3) << r.err;
    EXPECT_FALSE(contains(r.err, banner_line)) << r.err;
}

// Where the thresholds come from, by run mode. Stored data lives in the host
// for one session: everything happens in one.
TEST(GimpHost, TakesTheThresholdsByRunMode) {
    const std::string input = data_dir + "/e64_two.pgm";
    gimp_profile p;
    const session_result r = p.run_batch(R"(
(results-open ")" + p.path("results.txt") + R"(")
(define (run-on mode sobel bruit out)
  (call-on-grey ")" + input + R"(" mode sobel bruit out
    (lambda (img drw) #t)
    (lambda (img drw out)
      (save-grey img drw (string-append ")" + p.dir() + R"(/" (symbol->string out) ".pgm")))))
; Nothing stored yet: the defaults 100 and 5, whatever the call brings.
(result 'stored (stored "vemo_hough_ellipse"))
(run-on RUN-WITH-LAST-VALS 1 1 'last-none)
; A record of the wrong size is not read.
(gimp-procedural-db-set-data "vemo_hough_ellipse" 4 #(60 0 0 0))
(run-on RUN-WITH-LAST-VALS 1 1 'last-short)
; A record of 8 bytes, {60, 3}, as a confirmed dialog leaves it.
(gimp-procedural-db-set-data "vemo_hough_ellipse" 8 #(60 0 0 0 3 0 0 0))
(run-on RUN-WITH-LAST-VALS 1 1 'last-stored)
; A non-interactive run neither reads nor writes the stored record.
(run-on RUN-NONINTERACTIVE 100 5 'direct)
; A run mode the protocol does not know takes the defaults.
(run-on 5 1 1 'unknown-mode)
(result 'stored (stored "vemo_hough_ellipse"))
(result 'stored-ui (stored "vemo_hough_ellipse_ui"))
(results-close)
)", p.trace_env());
    ASSERT_TRUE(r.batch_ok()) << r.err;
    EXPECT_EQ(results(p),
              "(stored none)\n"
              "(last-none (#t))\n(last-short (#t))\n(last-stored (#t))\n(direct (#t))\n(unknown-mode (#t))\n"
              "(stored (8 #(60 0 0 0 3 0 0 0)))\n(stored-ui none)\n");

    // The runs with last values and with the unknown mode redraw the
    // displays, the non-interactive one does not; none of them stores anything.
    EXPECT_EQ(occurrences(p.trace(), "displays_flush\n"), 4);
    EXPECT_EQ(occurrences(p.trace(), "set_data"), 0);

    const auto defaults = render_in_memory(input, 100, 5);
    const auto stored = render_in_memory(input, 60, 3);
    ASSERT_NE(defaults.pixels, stored.pixels) << "the two threshold pairs must tell apart";
    EXPECT_EQ(read_pgm(p.path("last-none.pgm")).pixels, defaults.pixels);
    EXPECT_EQ(read_pgm(p.path("last-short.pgm")).pixels, defaults.pixels);
    EXPECT_EQ(read_pgm(p.path("last-stored.pgm")).pixels, stored.pixels);
    EXPECT_EQ(read_pgm(p.path("direct.pgm")).pixels, defaults.pixels);
    EXPECT_EQ(read_pgm(p.path("unknown-mode.pgm")).pixels, defaults.pixels);
}

// A script may ask for thresholds that the dialog does not offer; they reach
// the detector as they are, which the in-memory run of the same pair shows.
TEST(GimpHost, PassesZeroAndNegativeThresholdsUnchanged) {
    // Enough edges at these thresholds that no warning comes between the
    // lines of the account.
    const std::string input = data_dir + "/e48_one.pgm";
    struct pair {
        int sobel, bruit;
        const char* name;
    };
    const pair pairs[] = {{0, 0, "zero"}, {-5, -1, "negative"}};

    gimp_profile p;
    std::string scheme = "(results-open \"" + p.path("results.txt") + "\")\n";
    for (const pair& k : pairs)
        scheme += "(let* ((g (load-grey \"" + input + "\")) (img (car g)) (drw (cadr g)))\n"
                  "  (result '" + k.name + " (ellipses RUN-NONINTERACTIVE img drw " +
                  std::to_string(k.sobel) + " " + std::to_string(k.bruit) + "))\n"
                  "  (save-grey img drw \"" + p.path(std::string(k.name) + ".pgm") + "\")\n"
                  "  (gimp-image-delete img))\n";
    scheme += "(result 'stored (stored \"vemo_hough_ellipse\"))\n(results-close)\n";
    const session_result r = p.run_batch(scheme);
    ASSERT_TRUE(r.batch_ok()) << r.err;
    EXPECT_EQ(results(p), "(zero (#t))\n(negative (#t))\n(stored none)\n");

    for (const pair& k : pairs) {
        SCOPED_TRACE(k.name);
        const auto expected = render_in_memory(input, k.sobel, k.bruit);
        EXPECT_EQ(read_pgm(p.path(std::string(k.name) + ".pgm")).pixels, expected.pixels);
        EXPECT_TRUE(contains(r.err, expected.console)) << r.err;
    }
}

// Script-Fu itself refuses a call with the wrong number of arguments, so a
// small plug-in of the tests makes a call that names no drawable.
TEST(GimpHost, RefusesACallThatNamesNoDrawable) {
    const std::string input = data_dir + "/e64_two.pgm";
    gimp_profile p;
    p.install_plugin(HOUGH_SHORT_CALLER);
    const session_result r = p.run_batch(R"(
(results-open ")" + p.path("results.txt") + R"(")
(let* ((g (load-grey ")" + input + R"("))
       (img (car g)) (drw (cadr g)))
  (result 'status (test-vemo-short-call RUN-NONINTERACTIVE img))
  (save-grey img drw ")" + p.path("after.pgm") + R"(")
  (gimp-image-delete img))
(results-close)
)");
    ASSERT_TRUE(r.batch_ok()) << r.err;
    // The caller returns the status that the plug-in reported: 1 is
    // GIMP_PDB_CALLING_ERROR.
    EXPECT_EQ(results(p), "(status (1))\n");
    EXPECT_EQ(read_pgm(p.path("after.pgm")).pixels, read_pgm(input).pixels);
    EXPECT_FALSE(contains(r.err, banner_line)) << r.err;
}

// Detection quality inside the host: the bundled sample's three ellipses
// are among those the plug-in reports on GIMP's standard error stream.
TEST(GimpHost, FindsTheEllipsesOfTheBundledSample) {
    const std::string sample = std::string(HOUGH_SAMPLE_DATA) + "/sample_three";
    gimp_profile p;
    const session_result r = p.run_batch(R"(
(results-open ")" + p.path("results.txt") + R"(")
(let* ((g (load-grey ")" + sample + R"(.pgm"))
       (img (car g)) (drw (cadr g)))
  (result 'status (ellipses RUN-NONINTERACTIVE img drw 100 5))
  (gimp-image-delete img))
(results-close)
)");
    ASSERT_TRUE(r.batch_ok()) << r.err;
    EXPECT_EQ(results(p), "(status (#t))\n");
    const auto truth = hough_test::read_known_ellipses(sample + ".ellipses");
    ASSERT_EQ(truth.size(), 3u);
    EXPECT_EQ(hough_test::missed_ellipses(truth, hough_test::reported_ellipses(r.err), 3.0, 5.0), "") << r.err;
    // The same account as the detector gives in this process.
    EXPECT_TRUE(contains(r.err, render_in_memory(sample + ".pgm", 100, 5).console)) << r.err;
}

}  // namespace
