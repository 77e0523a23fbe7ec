#pragma once
// The found ellipses for other tools, made from the JSON summary (see
// summary.h), so that every form shows the same numbers: an SVG drawing for
// vector editors and browsers, and a CSV table for spreadsheets.

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "io/image_file.h"

namespace io {

// An SVG document of the image's size: the input image embedded as a PNG
// (a data URI), and over it one <ellipse> per found ellipse in image
// coordinates (a pixel's centre at half-integers, so that the curve lies
// over the traced pixels), each with a <title> giving its parameters as the
// summary does. The verified mode draws its refined ellipses; the standard
// mode its bins, whose angles the tracing reads with 3.14 for pi, turned
// here by the same amount as the trace.
std::string svg_text(const nlohmann::ordered_json& summary, const grey_image& image);

// One row per found ellipse: the input, the ellipse's number from 1, then
// its fields as the summary holds them, nested names joined by a point
// ("bin.centre_column"); a header row first. RFC 4180: fields with a comma,
// a quote or a line break are quoted, quotes doubled, rows end with CR LF.
std::string csv_text(const nlohmann::ordered_json& summary);

// The columns of csv_text after "input" and "ellipse", for a summary of the
// standard or the verified mode.
const std::vector<std::string>& csv_columns(bool verified);

}  // namespace io
