#pragma once
// The trial loop a batch at a time on threads: the trials of a batch worked
// out on the worker pool, their votes handed to the owners of level-1 cells,
// the same tree as the serial loop's whatever the number of threads.

#include <vector>

#include "detect/essai.h"
#include "detect/etat.h"

namespace hough {

// The trials on `threads` threads (2 or more), from the root alone to the
// checkpoint that ends them; returns the trials made. Without room for the
// batches it runs the serial loop, which builds the same tree.
int boucle_parallele(etat_detection& e, const std::vector<point_tire>& pts, int nbtiragesmax, int threads);

}  // namespace hough
