#pragma once
// The a-contrario test of a candidate ellipse: how many ellipses as well
// supported as this one would turn up by chance in an edge map of the same
// density whose pixels point every which way.

namespace hough {

// log10 of P(X >= k) for X binomial with n trials of probability p: 0 for
// k <= 0, and very negative (not -infinity) for k > n or p = 0.
double log10_queue_binomiale(int n, int k, double p);

// The chance that one sample is supported by accident: an edge pixel at
// that density, within the support radius (pixels_par_echantillon chances),
// whose direction falls within the tolerance of the normal.
double proba_support(double densite);

// log10 of the number of ellipses a rectangle can hold: about sqrt(pixels)
// values for each of the five parameters.
double log10_nombre_tests(int nlig, int ncol);

// log10 of the expected number of false alarms of an ellipse with k of its
// n samples supported, in a rectangle of that size and edge density. The
// ellipse is meaningful when this is below 0.
double log10_nfa(int n, int k, double densite, int nlig, int ncol);

}  // namespace hough
