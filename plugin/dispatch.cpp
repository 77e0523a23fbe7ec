/*
 * Decides from plain values, without calling the host, where a run's thresholds come from and what
 * follows the run. choose_source checks the parameter count first, then the name, and reads the
 * run mode last.
 */
#include "plugin/dispatch.h"

#include <cstring>

namespace hough_plugin {

source choose_source(const call& c, const char* procedure, int n_args) {
    if (c.n_params < min_params) return source::calling_error;
    // Whole strings, byte for byte: a prefix or a longer name is another procedure.
    if (c.name == nullptr || std::strcmp(c.name, procedure) != 0) return source::calling_error;
    switch (c.run_mode) {
    case run_noninteractive:
        return c.n_params == n_args ? source::parameters : source::calling_error;
    case run_interactive:
        return source::dialog;
    case run_with_last_vals:
        return source::last_vals;
    default:
        return source::defaults;
    }
}

bool flushes_displays(int run_mode) { return run_mode != run_noninteractive; }

bool stores_values(int run_mode) { return run_mode == run_interactive; }

// The sign test precedes the cast, which would turn -1 into a huge size; 0 is refused too.
bool stored_size_fits(int stored_size, std::size_t record_size) {
    return stored_size > 0 && static_cast<std::size_t>(stored_size) == record_size;
}

}  // namespace hough_plugin
