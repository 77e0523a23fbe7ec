#pragma once
// What a shell makes of a detection besides the result image: the JSON
// summary and the overlay, the same from the command line and from Python.

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "detect/detecteur.h"
#include "io/image_file.h"

namespace io {

// One found ellipse as every report shows it: the console account's
// truncated record, the bin's untruncated values and its vote count, then,
// in the verified mode, what the check found and the refined values. The
// JSON summary and the Python module both build their records here.
nlohmann::ordered_json ellipse_summary(const hough::ellipse_trouvee& ellipse);

// The run's counts and its ellipses, for a detection that ended with
// statut::faite under the options `detection`. Ellipse positions are in
// pixels of the rectangle, counted from its top left corner, as in the
// console account. The verified mode adds its figures to each ellipse and
// "verified" and the threshold used to the top level; --sobel auto shows as
// "auto". The command line writes it out as text (summary_text); the Python
// module hands the same value over as dicts, lists and numbers, so that the
// two never differ.
nlohmann::ordered_json summary(const std::string& input, const grey_image& image, const hough::seuils& vals,
                       const hough::bilan& result, const hough::options_detection& detection = {});

// Sets j["input"] to the file name. A name is any bytes, not always UTF-8:
// one that is not gets "input" with each byte that is not UTF-8 as U+FFFD,
// readable, and beside it "input_bytes", the name's bytes as numbers 0 to
// 255, from which the very name is made again.
void put_input(nlohmann::ordered_json& j, const std::string& input);

// The summary as the file holds it: indented, one final line break.
std::string summary_text(const nlohmann::ordered_json& summary);

// The float's shortest decimal form that reads back as the same float, as a
// double: JSON shows 13.3 for the float nearest 13.3, not 13.300000190734863.
double shortest_double(float value);

// Three bytes per pixel: the original grey, with every pixel of the
// rectangle where `result` holds 255 (a traced ellipse) in red.
std::vector<std::uint8_t> overlay_rgb(const grey_image& original, const std::vector<std::uint8_t>& result,
                                      const hough::rectangle& rect);

}  // namespace io
