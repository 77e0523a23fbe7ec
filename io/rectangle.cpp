/*
 * Settles the area a detection covers: the whole image by default, or the caller's rectangle once
 * it has passed two checks.
 */
#include "io/rectangle.h"

#include "io/input_error.h"

namespace io {

hough::rectangle working_rectangle(const std::optional<hough::rectangle>& rect, int width, int height,
                                   const std::string& input) {
    if (!rect) return {0, 0, width, height};
    const hough::rectangle r = *rect;
    const std::string text = std::to_string(r.x1) + "," + std::to_string(r.y1) + "," + std::to_string(r.x2) +
                             "," + std::to_string(r.y2);
    if (r.x1 >= r.x2 || r.y1 >= r.y2)
        throw input_error(input, "rectangle " + text + " is empty (X1 < X2 and Y1 < Y2 are needed)");
    // The order of the corners is already known here, so two tests per axis are enough. X2 and Y2
    // are exclusive, hence x2 == width passes.
    if (r.x1 < 0 || r.y1 < 0 || r.x2 > width || r.y2 > height)
        throw input_error(input, "rectangle " + text + " reaches outside the " + std::to_string(width) + " x " +
                                     std::to_string(height) + " image");
    return r;
}

}  // namespace io
