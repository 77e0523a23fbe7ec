#pragma once
// Sobel edge detector: gradient magnitude and direction of every pixel, and
// the edge map of the pixels whose magnitude is strictly above a threshold.

#include <cstdint>
#include <vector>

#include "image/raw_io.h"

namespace hough {

// ima: grey input; cont: 255 on edge pixels, 0 elsewhere; norme: magnitude;
// dir: direction in degrees. All images have nlig rows and ncol columns.
void sobel(std::int32_t seuilSobel, const image_nb& ima, image_nb& cont, image_float& norme,
           image_float& dir, int nlig, int ncol);

// The same edge map, and the direction of each edge pixel only, in raster
// order: the values sobel leaves in cont, and in dir at the edge pixels,
// computed pixel by pixel without the four full-size float images (the two
// differences, the magnitude, the directions), which a large rectangle
// could not spare. Appends to `directions`.
void sobel_contours(std::int32_t seuilSobel, const image_nb& ima, image_nb& cont, std::vector<float>& directions,
                    int nlig, int ncol);

// The same for the rows [r0, r1) of the image alone: their rows of cont and
// their edge pixels' directions. The masks read ima's rows r0 - 1 .. r1, so
// bands of rows can be done apart, on several threads, and their directions
// joined in band order.
void sobel_contours(std::int32_t seuilSobel, const image_nb& ima, image_nb& cont, std::vector<float>& directions,
                    int nlig, int ncol, int r0, int r1);

}  // namespace hough
