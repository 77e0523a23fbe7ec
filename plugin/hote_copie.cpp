#include "plugin/hote_copie.h"

#include <libintl.h>

#include <cstdint>
#include <vector>

#include "plugin/messages.h"

namespace hough_plugin {

namespace {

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
