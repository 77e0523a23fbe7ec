#include "plugin/hote_gimp.h"

#include <libintl.h>

#include "plugin/messages.h"

namespace hough_plugin {

hough::rectangle hote_gimp::mask_bounds() {
    // Whether a selection exists does not matter: without one the bounds
    // are the whole drawable, which is what the detector wants then.
    hough::rectangle r;
    gimp_drawable_mask_bounds(id(), &r.x1, &r.y1, &r.x2, &r.y2);
    return r;
}

int hote_gimp::bpp() { return gimp_drawable_bpp(id()); }

namespace {

// Rows move one at a time, and each row crosses a whole row of tiles. With
// libgimp's small default tile cache every tile of that row would travel
// between GIMP and the plug-in again for each of the tile's 64 rows; a cache
// that holds a row of tiles of the region read and one of the shadow
// written lets each tile travel once.
void cache_tile_rows(int x, int width) {
    const int tw = static_cast<int>(gimp_tile_width());
    const int tiles_per_row = (x + width - 1) / tw - x / tw + 1;
    gimp_tile_cache_ntiles(static_cast<gulong>(2 * tiles_per_row));
}

}  // namespace

void hote_gimp::init_read(int x, int y, int width, int height) {
    cache_tile_rows(x, width);
    gimp_pixel_rgn_init(&read_, &drawable_, x, y, width, height, FALSE, FALSE);
}

void hote_gimp::get_row(std::uint8_t* dest, int x, int y, int width) {
    gimp_pixel_rgn_get_row(&read_, dest, x, y, width);
}

void hote_gimp::init_write(int x, int y, int width, int height) {
    cache_tile_rows(x, width);
    gimp_pixel_rgn_init(&write_, &drawable_, x, y, width, height, TRUE, TRUE);
}

void hote_gimp::set_row(const std::uint8_t* src, int x, int y, int width) {
    gimp_pixel_rgn_set_row(&write_, src, x, y, width);
}

void hote_gimp::commit(int x, int y, int width, int height) {
    // An empty rectangle wrote no shadow tile: there is nothing to merge,
    // and GIMP refuses to merge a shadow that does not exist.
    if (width <= 0 || height <= 0) return;
    // Send the dirty shadow tiles, merge them as one undo step, redraw.
    gimp_drawable_flush(&drawable_);
    gimp_drawable_merge_shadow(id(), TRUE);
    gimp_drawable_update(id(), x, y, width, height);
}

void hote_gimp::progress_update(double value) { gimp_progress_update(value); }

void hote_gimp::log_message(const std::string& text) {
    // Through "%s": the detector's texts are not format strings. The run's
    // catalogue gives them in the user's language; without one (the C
    // locale) they stay the detector's own words.
    const std::string shown = translate_detector_message(text, [](const char* id) { return gettext(id); });
    g_log(nullptr, G_LOG_LEVEL_MESSAGE, "%s", shown.c_str());
}

}  // namespace hough_plugin
