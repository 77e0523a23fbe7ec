/*
 * Gives the detector a private copy of one rectangle of a GIMP drawable. The pixels are read once,
 * during construction, and handed to the in-memory base class. After that only progress and
 * messages reach GIMP, and both are passed to the base as well.
 */
#include "plugin/copy_host.h"

#include <libintl.h>

#include <cstdint>
#include <vector>

namespace hough_plugin {

namespace {

// The buffer has one byte per pixel and the read fills width * height * bpp, so the drawable must
// have bpp 1. With x 10..50 and y 20..50, ends exclusive, that is 40 * 30 = 1200 bytes.
std::vector<std::uint8_t> read_rectangle(GimpDrawable& drawable, const hough::rectangle& r) {
    const int width = r.x2 - r.x1, height = r.y2 - r.y1;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    if (pixels.empty()) return pixels;  // an empty selection: nothing to read
    GimpPixelRgn region;
    gimp_pixel_rgn_init(&region, &drawable, r.x1, r.y1, width, height, FALSE, FALSE);
    gimp_pixel_rgn_get_rect(&region, pixels.data(), r.x1, r.y1, width, height);
    return pixels;
}

}  // namespace

copy_host::copy_host(GimpDrawable& drawable, const hough::rectangle& rect)
    : hote_memoire(rect.x2 - rect.x1, rect.y2 - rect.y1, read_rectangle(drawable, rect)) {}

void copy_host::progress_update(double value) {
    // A limit belongs to the later stage: 0.15 is already trials, 0.5 extraction.
    const stage now = value < 0.15 ? stage::edges : value < 0.5 ? stage::trials : stage::extraction;
    if (now != stage_) {
        stage_ = now;
        switch (now) {
        case stage::edges:
            gimp_progress_set_text(gettext("Finding edges\xe2\x80\xa6"));
            break;
        case stage::trials:
            gimp_progress_set_text(gettext("Voting for ellipses\xe2\x80\xa6"));
            break;
        case stage::extraction:
            gimp_progress_set_text(gettext("Extracting ellipses\xe2\x80\xa6"));
            break;
        case stage::none:
            break;
        }
    }
    gimp_progress_update(value);
    hote_memoire::progress_update(value);
}

void copy_host::log_message(const std::string& text) {
    hote_memoire::log_message(text);
    g_message("%s", text.c_str());
}

}  // namespace hough_plugin
