/*
 * Turns a detection's result into a JSON report and into a picture with the found pixels in red.
 * The report starts with the input's name, goes on with settings and counts, and ends with one
 * object per ellipse; summary_text() then makes it text. Ordered JSON keeps keys as inserted, so
 * the order of the statements is the order in the output. The functions share no state.
 */
#include "io/summary.h"

#include <cstdio>
#include <cstdlib>

namespace io {

// Widening 0.1f directly would print as 0.10000000149011612. Instead the float is written with 6
// to 9 digits until the text reads back as the same float, here "0.1", and that text is parsed as
// a double. Nine digits are enough for any finite float.
double shortest_double(float value) {
    char text[32];
    for (int digits = 6; digits <= 9; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, static_cast<double>(value));
        if (std::strtof(text, nullptr) == value) break;
    }
    return std::strtod(text, nullptr);
}

namespace {

nlohmann::ordered_json ellipse_fields(int column, int row, int major, int minor, int angle) {
    return {{"centre_column", column}, {"centre_row", row}, {"semi_major", major},
            {"semi_minor", minor},     {"angle", angle}};
}

nlohmann::ordered_json ellipse_fields(const float (&v)[5]) {
    return {{"centre_column", shortest_double(v[0])}, {"centre_row", shortest_double(v[1])},
            {"semi_major", shortest_double(v[2])},    {"semi_minor", shortest_double(v[3])},
            {"angle", shortest_double(v[4])}};
}

}  // namespace

nlohmann::ordered_json ellipse_summary(const hough::ellipse_trouvee& ellipse) {
    const int* k = ellipse.entiers;
    nlohmann::ordered_json j = {{"record", ellipse_fields(k[0], k[1], k[2], k[3], k[4])},
                                {"bin", ellipse_fields(ellipse.valeurs)},
                                {"votes", ellipse.votes}};
    // Without a check the keys below are absent, not null.
    if (!ellipse.verifiee) return j;
    // A verified ellipse: what the check found after its bin.
    const hough::ellipse_verifiee& v = *ellipse.verifiee;
    // The array overload binds only to a float[5], so the values are copied into one.
    const float refined[5] = {v.affinee[0], v.affinee[1], v.affinee[2], v.affinee[3], v.affinee[4]};
    j["support"] = v.support;
    j["coverage"] = v.coverage;
    j["normal_coverage"] = v.normal_coverage;
    j["nfa"] = v.nfa;
    j["round"] = v.round;
    j["refined"] = ellipse_fields(refined);
    return j;
}

nlohmann::ordered_json summary(const std::string& input, const grey_image& image, const hough::seuils& vals,
                       const hough::bilan& result, const hough::options_detection& detection) {
    nlohmann::ordered_json ellipses = nlohmann::ordered_json::array();
    for (const auto& e : result.ellipses) ellipses.push_back(ellipse_summary(e));
    const hough::rectangle& r = result.rect;
    // Holds a number or the string "auto"; in the second case the threshold applied is found under
    // "sobel_used".
    nlohmann::ordered_json sobel = vals.seuilSobel;
    if (detection.sobel_auto) sobel = "auto";
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    put_input(j, input);
    j.update(nlohmann::ordered_json{
            {"width", image.width},
            {"height", image.height},
            {"thresholds", {{"sobel", sobel}, {"noise", vals.seuilBruit}}},
            {"rectangle", {{"x1", r.x1}, {"y1", r.y1}, {"x2", r.x2}, {"y2", r.y2}}},
            {"nbcont", result.nbcont},
            {"trials", result.nbtirages},
            {"max", result.max},
            {"nbcells", result.nbcells}});
    if (detection.verify || detection.sobel_auto) j["sobel_used"] = result.seuil_sobel;
    if (detection.verify) {
        j["verified"] = true;
        j["min_coverage"] = detection.min_coverage;
        j["rounds"] = result.tours;
    }
    j["ellipses"] = std::move(ellipses);
    return j;
}

void put_input(nlohmann::ordered_json& j, const std::string& input) {
    // dump() throws on a string that is not UTF-8. This trial run comes before j is touched.
    try {
        (void)nlohmann::ordered_json(input).dump();
        j["input"] = input;
        return;
    } catch (const nlohmann::json::type_error&) {
        // not UTF-8: below
    }
    // Invalid bytes become U+FFFD, which loses the exact name, so "input_bytes" keeps it byte by
    // byte.
    const std::string readable = nlohmann::ordered_json(input).dump(-1, ' ', false,
                                                                    nlohmann::ordered_json::error_handler_t::replace);
    j["input"] = nlohmann::ordered_json::parse(readable);
    nlohmann::ordered_json bytes = nlohmann::ordered_json::array();
    // Where char is signed, byte 0xE9 would come out as -23 without the cast; with it, 233.
    for (const char c : input) bytes.push_back(static_cast<unsigned char>(c));
    j["input_bytes"] = std::move(bytes);
}

std::string summary_text(const nlohmann::ordered_json& summary) {
    return summary.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

// `result` is indexed like `original`, with the full image width, and `rect` must lie inside the
// image: nothing is checked here. At width 100, pixel (3, 2) has index 203 and fills bytes 609 to
// 611. Pixels outside `rect` stay grey.
std::vector<std::uint8_t> overlay_rgb(const grey_image& original, const std::vector<std::uint8_t>& result,
                                      const hough::rectangle& rect) {
    const std::size_t w = static_cast<std::size_t>(original.width);
    std::vector<std::uint8_t> rgb(original.pixels.size() * 3);
    for (std::size_t i = 0; i < original.pixels.size(); ++i)
        rgb[3 * i] = rgb[3 * i + 1] = rgb[3 * i + 2] = original.pixels[i];
    for (int y = rect.y1; y < rect.y2; ++y)
        for (int x = rect.x1; x < rect.x2; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x);
            if (result[i] != 255) continue;
            rgb[3 * i] = 255;
            rgb[3 * i + 1] = 0;
            rgb[3 * i + 2] = 0;
        }
    return rgb;
}

}  // namespace io
