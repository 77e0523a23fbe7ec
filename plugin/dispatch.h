#pragma once
// The decisions of one run that need no host: where the thresholds of a run
// come from, and what the run does once the detection is over. main.cpp
// carries them out with libgimp; the unit tests check where the thresholds
// come from without GIMP, the in-GIMP tests what the run does at its end.

#include <cstddef>

namespace hough_plugin {

// The run modes of the plug-in protocol, by value (GimpRunMode).
constexpr int run_interactive = 0;
constexpr int run_noninteractive = 1;
constexpr int run_with_last_vals = 2;

// Run mode, image and drawable: a call with fewer parameters does not even
// name a drawable, so it is refused before the host is asked for anything.
constexpr int min_params = 3;

enum class source {
    calling_error,  // refuse the call, touch nothing
    parameters,     // non-interactive: the call's own thresholds
    dialog,         // interactive: stored values, then the dialog
    last_vals,      // repeat: the values of the last confirmed dialog
    defaults,       // an unknown run mode: hough::seuils{}
};

struct call {
    const char* name;  // the procedure the host invokes
    int n_params;
    int run_mode;      // meaningful only when n_params > 0
};

// `procedure` is the registered name, `n_args` the length of its parameter
// table (a non-interactive call must bring every parameter).
source choose_source(const call& c, const char* procedure, int n_args);

// Every mode but the non-interactive one redraws the displays after the run.
bool flushes_displays(int run_mode);

// Only a confirmed interactive run stores its values for the next one.
bool stores_values(int run_mode);

// Stored data is read only when it has exactly the size of the record: data
// left by another version of the plug-in (or by anyone else under the same
// key) must not be copied into a record of another size.
bool stored_size_fits(int stored_size, std::size_t record_size);

}  // namespace hough_plugin
