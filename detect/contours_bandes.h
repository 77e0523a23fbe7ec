#pragma once
// The edge stage of a detection by bands of rows on the detection's threads:
// the edge map and the edge list, the very bytes and the raster-order list
// of one pass over the whole image.

#include <cstdint>

#include "detect/contours.h"
#include "image/raw_io.h"

namespace hough {

// The bands worth making for an nlig x ncol image on `threads` threads: one
// for a small image, which one thread does sooner than a pool starts; more
// bands than threads otherwise, so that the bands rich in edges (the slow
// ones) are shared out.
int bandes_contours(int nlig, int ncol, int threads);

// sobel_contours then liste_contours over `bandes` bands of rows (at most
// one a row), by up to `threads` threads: cont gets the edge map, the result
// lists the edge pixels in raster order with their directions and tangent
// angles. Throws std::bad_alloc as one pass would, from the calling thread.
contours contours_en_bandes(std::int32_t seuilSobel, const image_nb& ima, image_nb& cont, int nlig, int ncol,
                            int bandes, int threads);

}  // namespace hough
