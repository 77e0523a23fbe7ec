#pragma once
// What the command line makes of a detection besides the result image: the
// host that prints the detector's messages, the JSON summary and the overlay.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/image_file.h"
#include "detect/render.h"
#include "image/hote_memoire.h"

namespace cli {

// Writes `text` line by line, each line behind the tool's prefix; a final
// line break ends the last line and opens no empty one.
void write_prefixed_lines(std::FILE* out, const std::string& text);

// The in-memory drawable, with the detector's messages to the user shown on
// the stream of its account (the standard error stream unless told
// otherwise) as they come, between the lines of the account.
class console_host : public hough::hote_memoire {
public:
    using hote_memoire::hote_memoire;
    void show_messages_on(std::FILE* out) { messages_ = out; }
    // Hears each progress value the detector reports.
    void report_progress_to(std::function<void(double)> listener) { listener_ = std::move(listener); }

    void log_message(const std::string& text) override;
    void progress_update(double value) override;

private:
    std::FILE* messages_ = stderr;
    std::function<void(double)> listener_;
};

// One found ellipse as every report shows it: the console account's
// truncated record, the bin's untruncated values and its vote count. The
// JSON summary and the Python module both build their records here.
nlohmann::ordered_json ellipse_summary(const hough::ellipse_trouvee& ellipse);

// The run's counts and its ellipses. Ellipse positions are in pixels of the
// rectangle, counted from its top left corner, as in the console account.
// The verified mode adds its figures to each ellipse and "verified" and the
// threshold used to the top level; --sobel auto shows as "auto".
nlohmann::ordered_json summary(const std::string& input, const grey_image& image, const hough::seuils& vals,
                       const hough::bilan& result, const hough::options_detection& detection = {});

// The summary as the file holds it: indented, one final line break. A file
// name is any bytes, not always UTF-8; a byte that is not is written as
// U+FFFD rather than failing the run after the detection.
std::string summary_text(const nlohmann::ordered_json& summary);

// The float's shortest decimal form that reads back as the same float, as a
// double: JSON shows 13.3 for the float nearest 13.3, not 13.300000190734863.
double shortest_double(float value);

// Three bytes per pixel: the original grey, with every pixel of the
// rectangle where `result` holds 255 (a traced ellipse) in red.
std::vector<std::uint8_t> overlay_rgb(const grey_image& original, const std::vector<std::uint8_t>& result,
                                      const hough::rectangle& rect);

}  // namespace cli
