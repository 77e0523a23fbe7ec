#pragma once
// The message that ends an interactive run of the paths procedures: short
// enough to fit on any screen whatever the count. The whole list stays in
// the paths' names and the return values; the message gives the count, the
// first ellipses of the list (the detector's best first) and how many more
// there are.

#include <string>
#include <vector>

namespace hough_plugin {

// The most lines a message holds, the count and the last line included.
inline constexpr int message_line_cap = 20;

// `names`: the paths' names, in the order found. The texts come from the
// run's catalogue.
std::string result_message(const std::vector<std::string>& names);

}  // namespace hough_plugin
