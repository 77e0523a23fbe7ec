#pragma once
// The edge pixels of a whole grey image as the driver lists them for the
// trials: the Sobel map at `seuil` (the standard 100 by default), each pixel
// with its tangent. For the tests and benches that drive the trials, or a
// stage of them, without the whole detection.

#include <cstdint>
#include <utility>
#include <vector>

#include "detect/contours.h"
#include "image/hote_memoire.h"
#include "image/raw_io.h"
#include "image/sobel.h"

namespace hough_test {

inline hough::contours edge_pixels(int width, int height, const std::vector<std::uint8_t>& pixels, int seuil = 100) {
    hough::hote_memoire h(width, height, pixels);
    hough::image_nb ima = hough::alloue_image(height, width), cont = hough::alloue_image(height, width);
    std::vector<float> directions;
    hough::charge_raw_nb(ima, height, width, 0, 0, h);
    hough::sobel_contours(seuil, ima, cont, directions, height, width);
    return hough::liste_contours(cont, std::move(directions), height, width);
}

}  // namespace hough_test
