#pragma once
// The paths procedures of the plug-in: the detection on a copy of the
// selection's rectangle, each ellipse found added to the image as a path
// (and, on request, stroked on a new layer above the drawable), the list
// shown in a short message and returned to the caller. The drawable's pixels
// are never touched.
//
// "vemo-hough-ellipse-paths" keeps the six parameters its scripts know;
// "vemo-hough-ellipse-paths2" takes every option of the dialog. Both share
// the dialog and the settings kept between interactive runs.

#include <cstdint>
#include <string>

#include <libgimp/gimp.h>

#include "detect/detecteur.h"

namespace hough_plugin {

inline constexpr char paths_procedure_name[] = "vemo-hough-ellipse-paths";
inline constexpr char paths2_procedure_name[] = "vemo-hough-ellipse-paths2";

// The dialog's record, stored between interactive runs (32 bytes; the
// 16-byte record of earlier versions is not read, the defaults stand).
struct paths_vals {
    hough::seuils seuils;
    // Unlike the detector's own defaults (the standard detection), the
    // dialog starts in the verified mode, with the edge threshold chosen from
    // the image as the verified mode chooses it by default: the setting for
    // photographs, the same as hough-ellipse --verify --sobel auto.
    std::int32_t verify = 1;  // check each candidate against the image
    std::int32_t sobel_auto = hough::options_detection{}.verify_sobel_auto;  // seuilSobel unused
    std::int32_t new_layer = 0;   // also stroke the ellipses on a new layer
    std::int32_t unused = 0;      // keeps the stored bytes free of padding
    double min_coverage = hough::options_detection{}.min_coverage;  // verified mode
};
static_assert(sizeof(paths_vals) == 32, "the paths record is stored as 32 bytes");

// Registers both procedures and the menu entry.
void query_paths();

// Whether `name` is one of the paths procedures.
bool is_paths_procedure(const gchar* name);

// One run of either procedure; the host reads `*return_vals` after it returns.
void run_paths(const gchar* name, gint n_params, const GimpParam* param, gint* n_return_vals,
               GimpParam** return_vals);

// The dialog of an interactive run: edits `vals` in place, true on OK.
bool paths_dialog(paths_vals& vals);

// The result of an interactive run as information, over the image window.
void show_result(const std::string& text);

}  // namespace hough_plugin
