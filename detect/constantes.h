#pragma once
// The detector's deliberate constants, each with its reason. Every stored
// result depends on them bit for bit: none is an approximation waiting to be
// "fixed", and none is a tuning knob.

#include "image/angles.h"

namespace hough {

// --- angles ---------------------------------------------------------------

// pi_approche (3.14) and pi_tangente (3.141) are in image/angles.h, beside
// the edge detector, which uses the first of them too.

// --- sampling ---------------------------------------------------------------

// Three edge pixels make a trial only when every two are more than
// sqrt(200) pixels apart (the squared distance is compared, in integers)...
constexpr long long ecart_carre_min = 200;
// ... and their tangent angles differ pairwise by more than 3.141 / 4.
constexpr double ecart_angle_min = 0.78525;
// A conic system whose determinant is this small or smaller is too close to
// singular to solve.
constexpr double det_min = 10000.0;
// Both eigenvalues must be above this to give semi-axes; otherwise both
// semi-axes take the value axe_degenere.
constexpr double valp_min = 1e-9;
constexpr float axe_degenere = 1000.0f;

// The trial loop looks at the largest count every periode_controle trials,
// and stops there once a bin holds more than votes_suffisants votes.
constexpr int periode_controle = 100000;
constexpr int votes_suffisants = 100;

// The trial budget for n edge pixels: 2 * floor(n^3 / diviseur_budget), and
// budget_max as soon as that exceeds plafond_budget.
constexpr long long diviseur_budget = 600;
constexpr long long plafond_budget = 1500000;
constexpr int budget_max = 3000000;

// --- the accumulator --------------------------------------------------------

// Tolerance of each tree level, index 1..5 (index 0 unused): centre column,
// centre row, semi-axes 2 pixels, angle 4 degrees. Two cells of one list are
// at least this far apart; a vote merges into a cell only strictly inside it.
constexpr float tolerances[6] = {0.0f, 2.0f, 2.0f, 2.0f, 2.0f, 4.0f};

// Least distance, in pixels, between the centres of two recorded ellipses.
constexpr float distance_centres = 20.0f;

// --- tracing ----------------------------------------------------------------

// The step along the major axis of a traced ellipse: pas_centre at the
// centre, shrinking by pas_retrait times the share of the semi-axis covered
// (so toward a tenth of a pixel at the ends).
constexpr double pas_centre = 0.5;
constexpr double pas_retrait = 0.4;

// --- the driver -------------------------------------------------------------

// The user is warned when fewer than one pixel in this many is an edge.
constexpr long long pixels_par_contour = 100;

// Above this share of edge pixels in the rectangle, random triples seldom
// fall on one ellipse: the command line suggests a higher threshold, and the
// verified mode draws its later rounds from the strongest edges.
constexpr double part_contours_chargee = 0.15;

}  // namespace hough
