#pragma once
// Records kept by the host between runs, under a data key.

#include <libgimp/gimp.h>

#include "plugin/dispatch.h"

namespace hough_plugin {

// Copies the data stored under `key` into `record` only when it has exactly
// the record's size; anything else leaves the default in place.
template <typename Record>
void fetch_stored(const char* key, Record& record) {
    if (stored_size_fits(gimp_procedural_db_get_data_size(key), sizeof record))
        gimp_procedural_db_get_data(key, &record);
}

}  // namespace hough_plugin
