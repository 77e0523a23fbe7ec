#pragma once
// The part of an image a detection works on.

#include <optional>
#include <string>

#include "image/hote.h"

namespace io {

// The working rectangle of a width x height image: the whole image when
// `rect` is absent, else `rect` itself, which must be a non-empty part of the
// image (the editor's selection bounds never reach outside the drawable
// either). Throws input_error naming `input` otherwise.
hough::rectangle working_rectangle(const std::optional<hough::rectangle>& rect, int width, int height,
                                   const std::string& input);

}  // namespace io
