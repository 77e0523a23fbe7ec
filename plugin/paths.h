#pragma once
// The second procedure of the plug-in, "vemo-hough-ellipse-paths": the same
// detection on a copy of the selection's rectangle, each ellipse found added
// to the image as a path, the list shown in a message and returned to the
// caller. The image's pixels are never touched.

#include <cstdint>

#include <libgimp/gimp.h>

#include "detect/detecteur.h"

namespace hough_plugin {

inline constexpr char paths_procedure_name[] = "vemo-hough-ellipse-paths";

// The dialog's record, stored between interactive runs (16 bytes).
struct paths_vals {
    hough::seuils seuils;
    std::int32_t verify = 0;   // check each candidate against the image
    std::int32_t threads = 1;  // threads of the trial loop
};
static_assert(sizeof(paths_vals) == 16, "the paths record is stored as 16 bytes");

// Registers the procedure and its menu entry.
void query_paths();

// One run of the procedure; the host reads `*return_vals` after it returns.
void run_paths(const gchar* name, gint n_params, const GimpParam* param, gint* n_return_vals,
               GimpParam** return_vals);

// The dialog of an interactive run: edits `vals` in place, true on OK.
bool paths_dialog(paths_vals& vals);

}  // namespace hough_plugin
