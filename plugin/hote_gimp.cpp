#include "plugin/hote_gimp.h"

#include <libintl.h>

#include <cstdio>
#include <cstdlib>

#include "plugin/messages.h"

namespace hough_plugin {

// Adds the time from its making to its end to one step, when timing.
struct hote_gimp::chrono_etape {
    hote_gimp& h;
    etape e;
    horloge::time_point t0 = h.minute_ ? horloge::now() : horloge::time_point{};
    ~chrono_etape() {
        if (h.minute_) h.ms_[e] += std::chrono::duration<double, std::milli>(horloge::now() - t0).count();
    }
};

hote_gimp::hote_gimp(GimpDrawable& drawable) : drawable_(drawable) {
    const char* v = std::getenv("HOUGH_GIMP_TIMING");
    minute_ = v != nullptr && *v != '\0';
    if (minute_) debut_ = horloge::now();
}

hote_gimp::~hote_gimp() {
    if (!minute_) return;
    const double tout = std::chrono::duration<double, std::milli>(horloge::now() - debut_).count();
    static const char* const noms[etapes] = {"read",           "rows 1",   "rows 2",   "flush 1", "flush 2",
                                             "merge shadow 1", "merge shadow 2", "update 1", "update 2"};
    double transferts = 0;
    std::fprintf(stderr, "host timing (ms):");
    for (int k = 0; k < etapes; ++k) {
        std::fprintf(stderr, " %s %.1f;", noms[k], ms_[k]);
        transferts += ms_[k];
    }
    // The progress calls are host round trips too, but no pixels.
    std::fprintf(stderr, " transfers %.1f; progress %.1f; rest %.1f; whole %.1f\n", transferts, progres_ms_,
                 tout - transferts - progres_ms_, tout);
}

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
    chrono_etape c{*this, lecture};
    cache_tile_rows(x, width);
    gimp_pixel_rgn_init(&read_, &drawable_, x, y, width, height, FALSE, FALSE);
}

void hote_gimp::get_row(std::uint8_t* dest, int x, int y, int width) {
    chrono_etape c{*this, lecture};
    gimp_pixel_rgn_get_row(&read_, dest, x, y, width);
}

void hote_gimp::init_write(int x, int y, int width, int height) {
    ++ecritures_;
    chrono_etape c{*this, ecritures_ == 1 ? lignes_1 : lignes_2};
    cache_tile_rows(x, width);
    gimp_pixel_rgn_init(&write_, &drawable_, x, y, width, height, TRUE, TRUE);
}

void hote_gimp::set_row(const std::uint8_t* src, int x, int y, int width) {
    chrono_etape c{*this, ecritures_ == 1 ? lignes_1 : lignes_2};
    gimp_pixel_rgn_set_row(&write_, src, x, y, width);
}

void hote_gimp::commit(int x, int y, int width, int height) {
    // An empty rectangle wrote no shadow tile: there is nothing to merge,
    // and GIMP refuses to merge a shadow that does not exist.
    if (width <= 0 || height <= 0) return;
    // Send the dirty shadow tiles, merge them as one undo step, redraw.
    const bool premier = ++commits_ == 1;
    {
        chrono_etape c{*this, premier ? envoi_1 : envoi_2};
        gimp_drawable_flush(&drawable_);
    }
    {
        chrono_etape c{*this, premier ? fusion_1 : fusion_2};
        gimp_drawable_merge_shadow(id(), TRUE);
    }
    chrono_etape c{*this, premier ? mise_a_jour_1 : mise_a_jour_2};
    gimp_drawable_update(id(), x, y, width, height);
}

void hote_gimp::progress_update(double value) {
    const horloge::time_point t0 = minute_ ? horloge::now() : horloge::time_point{};
    gimp_progress_update(value);
    if (minute_) progres_ms_ += std::chrono::duration<double, std::milli>(horloge::now() - t0).count();
}

void hote_gimp::log_message(const std::string& text) {
    // Through "%s": the detector's texts are not format strings. The run's
    // catalogue gives them in the user's language; without one (the C
    // locale) they stay the detector's own words.
    const std::string shown = translate_detector_message(text, [](const char* id) { return gettext(id); });
    g_log(nullptr, G_LOG_LEVEL_MESSAGE, "%s", shown.c_str());
}

}  // namespace hough_plugin
