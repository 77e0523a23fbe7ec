#pragma once
// The one kind of failure the command line reports as the user's to fix:
// a bad input file, a bad option value or an output it cannot write.

#include <string>

#include "io/input_error.h"

namespace cli {

// Every line the tool itself writes to the standard error stream starts with
// this, so that the detector's account can be read apart from it.
inline constexpr const char* prefix = "hough-ellipse: ";

// Exit status for every bad input or usage error (1 is left to the
// detector's fatal paths).
inline constexpr int exit_bad_input = 2;

using io::input_error;

// `text` fit for a line of its own: a control character (a file name may
// hold a line break, a tab, an escape sequence) is written as \n, \t, \r
// or \xNN, so that a message stays one line and a terminal shows it as
// text. Every other byte is the user's own, written as given.
std::string one_line(const std::string& text);

}  // namespace cli
