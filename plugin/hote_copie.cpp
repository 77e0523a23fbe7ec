#include "plugin/hote_copie.h"

#include <libintl.h>

#include <cstdint>
#include <vector>

#include "plugin/messages.h"

namespace hough_plugin {

namespace {

// Grey pixels are read as they are; RGB ones as their luma, with the
// weights and the rounding by which the command line turns colour to grey
// (Rec. 601), so that both find the same ellipses in one picture.
std::uint8_t luma(const std::uint8_t* rgb) {
    const unsigned r = rgb[0], g = rgb[1], b = rgb[2];
    return static_cast<std::uint8_t>((299 * r + 587 * g + 114 * b + 500) / 1000);
}

std::vector<std::uint8_t> read_rectangle(GimpDrawable& drawable, const hough::rectangle& r) {
    const int width = r.x2 - r.x1, height = r.y2 - r.y1;
    const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    std::vector<std::uint8_t> pixels(n);
    if (pixels.empty()) return pixels;  // an empty selection: nothing to read
    // The paths procedures let only 1 (grey) and 3 (RGB) bytes per pixel through.
    const std::size_t bpp = drawable.bpp == 3 ? 3 : 1;
    std::vector<std::uint8_t> read(bpp == 1 ? 0 : n * bpp);
    GimpPixelRgn region;
    gimp_pixel_rgn_init(&region, &drawable, r.x1, r.y1, width, height, FALSE, FALSE);
    gimp_pixel_rgn_get_rect(&region, bpp == 1 ? pixels.data() : read.data(), r.x1, r.y1, width, height);
    if (bpp == 3)
        for (std::size_t i = 0; i < n; ++i) pixels[i] = luma(&read[3 * i]);
    return pixels;
}

}  // namespace

hote_copie::hote_copie(GimpDrawable& drawable, const hough::rectangle& rect)
    : hote_memoire(rect.x2 - rect.x1, rect.y2 - rect.y1, read_rectangle(drawable, rect)) {}

void hote_copie::progress_update(double value) {
    show(bar_.detector(value));
    hote_memoire::progress_update(value);
}

void hote_copie::trials(const hough::trial_checkpoint& c) { show(bar_.trials(c)); }

void hote_copie::pass(const hough::extraction_pass& p) { show(bar_.pass(p)); }

void hote_copie::show(const bar_position& at) {
    if (!labelled_ || at.stage != stage_) {
        labelled_ = true;
        stage_ = at.stage;
        switch (at.stage) {
        case paths_stage::edges:
            gimp_progress_set_text(gettext("Finding edges\xe2\x80\xa6"));
            break;
        case paths_stage::trials:
            gimp_progress_set_text(gettext("Voting for ellipses\xe2\x80\xa6"));
            break;
        case paths_stage::extraction:
            gimp_progress_set_text(gettext("Extracting ellipses\xe2\x80\xa6"));
            break;
        }
    }
    // the bar only moves forward: a value it already shows is not sent again
    if (at.value > shown_) {
        shown_ = at.value;
        gimp_progress_update(at.value);
    }
}

void hote_copie::log_message(const std::string& text) {
    hote_memoire::log_message(text);
    g_message("%s", translate_detector_message(text, [](const char* id) { return gettext(id); }).c_str());
}

}  // namespace hough_plugin
