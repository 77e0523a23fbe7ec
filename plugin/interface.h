#pragma once
// The threshold dialog of an interactive run.

#include "detect/detecteur.h"

namespace hough_plugin {

// Shows the two thresholds in spin buttons; every change is written into
// `vals` at once. True only when the user pressed OK; a cancelled dialog
// leaves its changes in `vals`, and the caller then drops the record.
bool dialog(hough::seuils& vals);

}  // namespace hough_plugin
