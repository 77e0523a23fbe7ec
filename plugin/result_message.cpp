/*
 * Builds the closing message as lines joined by newlines, with the count or the "nothing found"
 * text first, since show_result sets the first line in bold. Counted lines pass through
 * with_count, which formats a translation that checked_translation accepts and otherwise the
 * English id.
 */
#include "plugin/result_message.h"

#include <libintl.h>

#include <cstdio>

#include "plugin/messages.h"

namespace hough_plugin {

namespace {

// `format` holds one %d: the catalogue's text when it keeps that, else the id.
std::string with_count(const char* id, const char* translated, int n) {
    const char* format = checked_translation(id, translated);
    if (format == nullptr) format = id;
    // The first call measures, the second writes. The extra byte holds the terminator, which
    // resize then drops.
    const int size = std::snprintf(nullptr, 0, format, n);
    if (size < 0) return id;
    std::string out(static_cast<std::size_t>(size) + 1, '\0');
    std::snprintf(out.data(), out.size(), format, n);
    out.resize(static_cast<std::size_t>(size));
    return out;
}

}  // namespace

std::string result_message(const std::vector<std::string>& names) {
    if (names.empty())
        return std::string(gettext("No ellipse found.")) + "\n" +
               gettext("On a photograph, keep the edge threshold automatic and Verify on; "
                       "otherwise lower the noise threshold or the minimum coverage.");
    const int n = static_cast<int>(names.size());
    static const char one[] = "%d ellipse found:";
    static const char many[] = "%d ellipses found:";
    std::string text = with_count(n == 1 ? one : many, ngettext(one, many, static_cast<unsigned long>(n)), n);
    // All of them when they fit; else room for the line that counts the rest.
    const int shown = n <= message_line_cap - 1 ? n : message_line_cap - 2;
    // With a cap of 20, 19 names all fit under the count. With 25, `shown` is 18 and the last line
    // counts the other 7, again 20 lines.
    for (int i = 0; i < shown; ++i) text += "\n" + names[static_cast<std::size_t>(i)];
    if (shown < n) {
        static const char more_one[] = "and %d more: see the Paths dialog";
        static const char more_many[] = "and %d more: see the Paths dialog";
        const int rest = n - shown;
        text += "\n" + with_count(rest == 1 ? more_one : more_many,
                                  ngettext(more_one, more_many, static_cast<unsigned long>(rest)), rest);
    }
    return text;
}

}  // namespace hough_plugin
