#pragma once
// Extraction of the ellipses from the finished accumulator, pass by pass from
// the largest vote count down to the noise threshold, and their report.

#include <cstdio>

#include "detect/etat.h"
#include "image/hote.h"

namespace hough {

// Records and traces the ellipses into e.imael and writes the account of the
// tree and of the records; moves the progress from 0.5 to 1.0.
void extraction(etat_detection& e, hote& h, std::FILE* console);

}  // namespace hough
