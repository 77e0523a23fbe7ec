/*
 * Renders a detection's JSON summary as text in two forms, an SVG drawing and a CSV table. Both
 * writers print their numbers through number(), so the digits follow the JSON library's own
 * formatting. The drawing takes the geometry from drawn(), which chooses between an ellipse's
 * refined and bin values. The table is driven by a column list: flatten() makes dotted names from
 * nested keys, and pointer() turns each name back into a path for the lookup. Only the two column
 * lists outlive a call.
 */
#include "io/vector_outputs.h"

#include <cstdint>
#include <vector>

namespace io {
namespace {

constexpr double pi = 3.14159265358979323846;

// Packs three bytes into 24 bits and cuts them into four 6-bit digits. Bytes missing at the end
// count as zero and their digits become '='. The single byte 255 gives n = 0xFF0000, digits 63 and
// 48, hence "/w==".
std::string base64(const std::vector<std::uint8_t>& bytes) {
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Dividing before multiplying rounds up to whole groups: 4 bytes give 6 / 3 * 4 = 8
    // characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::uint32_t n = (std::uint32_t{bytes[i]} << 16) |
                                (i + 1 < bytes.size() ? std::uint32_t{bytes[i + 1]} << 8 : 0u) |
                                (i + 2 < bytes.size() ? std::uint32_t{bytes[i + 2]} : 0u);
        out += digits[(n >> 18) & 63];
        out += digits[(n >> 12) & 63];
        out += i + 1 < bytes.size() ? digits[(n >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? digits[n & 63] : '=';
    }
    return out;
}

// A number as the summary writes it.
std::string number(const nlohmann::ordered_json& v) { return v.dump(); }

// Computed values go through a JSON value too, so they print like the stored ones; a NaN or an
// infinity comes out as null.
std::string number(double v) { return nlohmann::ordered_json(v).dump(); }

// The parameters the drawing uses: the refined ones when verified.
const nlohmann::ordered_json& drawn(const nlohmann::ordered_json& e) {
    // The result refers into e, so e must outlive it.
    return e.contains("refined") ? e["refined"] : e["bin"];
}

std::string ellipse_title(const nlohmann::ordered_json& e, std::size_t n) {
    const auto& p = drawn(e);
    std::string t = "ellipse " + std::to_string(n) + ": centre " + number(p["centre_column"]) + ", " +
                    number(p["centre_row"]) + " (in the rectangle), semi-axes " + number(p["semi_major"]) + " and " +
                    number(p["semi_minor"]) + ", angle " + number(p["angle"]) + " degrees, " + number(e["votes"]) +
                    " votes";
    // These keys are read only behind this test, since operator[] on a const object needs the key
    // to exist.
    if (e.contains("refined"))
        t += ", support " + number(e["support"]) + ", coverage " + number(e["coverage"]) + ", normal coverage " +
             number(e["normal_coverage"]) + ", log10 NFA " +
             number(e["nfa"]) + ", round " + number(e["round"]);
    return t;
}

// Walks depth first and appends one dotted path per value that is not an object. An array counts
// as a single value, and an empty object adds nothing.
void flatten(const nlohmann::ordered_json& j, const std::string& name, std::vector<std::string>& names) {
    if (!j.is_object()) {
        names.push_back(name);
        return;
    }
    for (auto it = j.begin(); it != j.end(); ++it) flatten(it.value(), name.empty() ? it.key() : name + "." + it.key(), names);
}

std::string csv_field(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// "bin.angle" becomes "/bin/angle", and "votes" becomes "/votes". Every point separates two
// levels, so a key must not contain one itself.
nlohmann::ordered_json::json_pointer pointer(const std::string& column) {
    std::string p;
    std::size_t start = 0;
    for (std::size_t dot; (dot = column.find('.', start)) != std::string::npos; start = dot + 1)
        p += "/" + column.substr(start, dot - start);
    return nlohmann::ordered_json::json_pointer(p + "/" + column.substr(start));
}

}  // namespace

std::string svg_text(const nlohmann::ordered_json& summary, const grey_image& image) {
    const std::string w = std::to_string(image.width), h = std::to_string(image.height);
    const auto& r = summary["rectangle"];
    const double x1 = r["x1"].get<double>(), y1 = r["y1"].get<double>();
    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                    "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                    "width=\"" + w + "\" height=\"" + h + "\" viewBox=\"0 0 " + w + " " + h + "\">\n"
                    "<title>Ellipses found by hough-ellipse</title>\n"
                    "<image x=\"0\" y=\"0\" width=\"" + w + "\" height=\"" + h +
                    "\" style=\"image-rendering:pixelated\" xlink:href=\"data:image/png;base64," +
                    base64(encode_png(image)) + "\"/>\n"
                    "<g fill=\"none\" stroke=\"#ff0000\" stroke-width=\"1\">\n";
    std::size_t n = 0;
    for (const auto& e : summary["ellipses"]) {
        const auto& p = drawn(e);
        // With x1 = 10 and a centre column of 4, cx is 14.5, the middle of image column 14.
        const double cx = x1 + p["centre_column"].get<double>() + 0.5;
        const double cy = y1 + p["centre_row"].get<double>() + 0.5;
        // Angles count towards the top of the image, SVG's turn towards its
        // bottom; a bin's angle is turned as the trace turns it.
        double degrees = p["angle"].get<double>();
        // Into radians with 3.14, back with the full pi: 90 degrees become about 89.954.
        if (!e.contains("refined")) degrees = degrees * 3.14 / 180.0 * (180.0 / pi);
        s += "<ellipse cx=\"" + number(cx) + "\" cy=\"" + number(cy) + "\" rx=\"" + number(p["semi_major"]) +
             "\" ry=\"" + number(p["semi_minor"]) + "\" transform=\"rotate(" + number(-degrees) + " " + number(cx) +
             " " + number(cy) + ")\"><title>" + ellipse_title(e, ++n) + "</title></ellipse>\n";
    }
    return s + "</g>\n</svg>\n";
}

const std::vector<std::string>& csv_columns(bool verified) {
    // Built once, on the first call, so the returned reference stays valid. This list must come
    // before the verified one, which starts as its copy.
    static const std::vector<std::string> standard = [] {
        std::vector<std::string> names;
        // The zeros are placeholders: only the keys and their order reach the column names.
        const nlohmann::ordered_json fields = {{"centre_column", 0}, {"centre_row", 0}, {"semi_major", 0},
                                               {"semi_minor", 0},    {"angle", 0}};
        flatten({{"record", fields}, {"bin", fields}, {"votes", 0}}, "", names);
        return names;
    }();
    static const std::vector<std::string> checked = [] {
        std::vector<std::string> names = standard;
        for (const char* n : {"support", "coverage", "normal_coverage", "nfa", "round"}) names.push_back(n);
        for (const char* n : {"centre_column", "centre_row", "semi_major", "semi_minor", "angle"})
            names.push_back(std::string("refined.") + n);
        return names;
    }();
    return verified ? checked : standard;
}

std::string csv_text(const nlohmann::ordered_json& summary) {
    const bool verified = summary.contains("verified") && summary["verified"] == true;
    const auto& columns = csv_columns(verified);
    std::string s = "input,ellipse";
    for (const auto& c : columns) s += "," + csv_field(c);
    s += "\r\n";
    const std::string input = csv_field(summary["input"].get<std::string>());
    std::size_t n = 0;
    for (const auto& e : summary["ellipses"]) {
        s += input + "," + std::to_string(++n);
        for (const auto& c : columns) {
            const auto at = pointer(c);
            // A field the ellipse lacks leaves an empty cell, so each row keeps the header's
            // column count.
            s += "," + (e.contains(at) ? csv_field(number(e[at])) : std::string());
        }
        s += "\r\n";
    }
    return s;
}

}  // namespace io
