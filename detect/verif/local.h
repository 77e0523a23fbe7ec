#pragma once
// Locally sampled rounds: triples of edge pixels drawn close together, so
// that small ellipses and short arcs among clutter are sampled at all. The
// first pixel is drawn from the whole list, the other two among the pixels
// within a radius of it; the triple's geometry is the trial loop's own,
// worked out with the distances scaled up so that its spacing tests scale
// down to the window. Their votes go into an accumulator of their own.

#include <vector>

#include "detect/parcours.h"
#include "detect/contours.h"

namespace hough {

class worker_pool;

// The bins of `nbtirages` local trials within `rayon` pixels over the edge
// list pts of a rectangle of nlig rows, as the tree's walk gives them
// (entries 1..5 the mean of the bin's votes, 6 its count), every bin of two
// votes or more, the most voted first. The trials go by batches, each drawn
// by its own generator seeded from `graine` and the batch's rank; with a
// pool, the batches run on its threads. The result depends on nothing but
// the arguments.
std::vector<chemin> tirages_locaux(const contours& pts, int nlig, double rayon, int nbtirages, unsigned graine,
                                   worker_pool* pool = nullptr);

}  // namespace hough
