#include "plugin/messages.h"

#include <cctype>
#include <cstring>
#include <optional>
#include <vector>

#include "detect/messages_detection.h"

namespace hough_plugin {

// The detector's own formats: the catalogue lists them as they stand.
const char* const channels_message_id = hough::message_canaux;
const char* const few_edges_message_id = hough::message_peu_de_contours;
const char* const memory_message_id = hough::message_memoire;

namespace {

// The conversions of a format, in order ("%d", "%s"...): a translation must
// hold the same ones, or printing it would read arguments that are not there.
std::string conversions(const char* s) {
    std::string out;
    for (const char* p = s; *p; ++p) {
        if (*p != '%') continue;
        if (p[1] == '\0') break;
        if (p[1] != '%') out += p[1];
        ++p;
    }
    return out;
}

// The numbers of `text` where `id` has %d, or nothing when `text` is not
// `id` with numbers in place of its %d.
std::optional<std::vector<std::string>> match(const std::string& text, const char* id) {
    std::vector<std::string> numbers;
    std::size_t t = 0;
    for (const char* p = id; *p; ++p) {
        if (p[0] == '%' && p[1] == 'd') {
            const std::size_t start = t;
            if (t < text.size() && text[t] == '-') ++t;
            while (t < text.size() && std::isdigit(static_cast<unsigned char>(text[t]))) ++t;
            if (t == start || (t == start + 1 && text[start] == '-')) return std::nullopt;
            numbers.push_back(text.substr(start, t - start));
            ++p;
        } else {
            if (t >= text.size() || text[t] != *p) return std::nullopt;
            ++t;
        }
    }
    if (t != text.size()) return std::nullopt;
    return numbers;
}

std::string fill(const char* format, const std::vector<std::string>& numbers) {
    std::string out;
    std::size_t k = 0;
    for (const char* p = format; *p; ++p) {
        if (p[0] == '%' && p[1] == 'd') {
            out += k < numbers.size() ? numbers[k++] : std::string();
            ++p;
        } else if (p[0] == '%' && p[1] == '%') {
            out += '%';
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

}  // namespace

const char* checked_translation(const char* id, const char* translated) {
    if (translated == nullptr) return nullptr;
    return conversions(translated) == conversions(id) ? translated : nullptr;
}

std::string translate_detector_message(const std::string& text, const translator& tr) {
    for (const char* id : {channels_message_id, few_edges_message_id, memory_message_id}) {
        const auto numbers = match(text, id);
        if (!numbers) continue;
        const char* translated = checked_translation(id, tr(id));
        return translated ? fill(translated, *numbers) : text;
    }
    return text;
}

}  // namespace hough_plugin
