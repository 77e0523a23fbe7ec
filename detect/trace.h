#pragma once
// The last step: an ellipse traced into a byte image.

#include "image/raw_io.h"

namespace hough {

// Traces the ellipse params[1..5] into ima (nlig rows, ncol columns) with 255.
void dessine_ellipse(image_nb& ima, const float* params, int nlig, int ncol);

namespace detail {

// The next position along the major axis of a traced ellipse: half a pixel
// at the centre, shrinking toward a tenth of a pixel at the ends.
float pas_suivant(float t, float a);

}  // namespace detail

}  // namespace hough
