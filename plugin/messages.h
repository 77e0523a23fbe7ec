#pragma once
// The detector's messages in the user's language. The detector writes its
// messages in its own words, already formatted; the catalogue knows them by
// those words with the numbers left as %d, so a message is matched against
// the known texts, translated, and its numbers put back.

#include <functional>
#include <string>

namespace hough_plugin {

// Looks a message id up in the run's catalogue (gettext in the plug-in).
using translator = std::function<const char*(const char*)>;

// The message ids of the detector's messages, as the catalogue lists them.
extern const char* const channels_message_id;   // one %d: the bytes per pixel
extern const char* const few_edges_message_id;  // no argument
extern const char* const memory_message_id;     // two %d: columns, rows

// `text` in the catalogue's language when it is one of the detector's
// messages; any other text comes back as it is.
std::string translate_detector_message(const std::string& text, const translator& tr);

// `translated` when it holds the same conversions as `id` ("%d", "%s", in
// order), else nullptr (a faulty catalogue): the caller keeps its own words
// rather than print arguments that are not there.
const char* checked_translation(const char* id, const char* translated);

}  // namespace hough_plugin
