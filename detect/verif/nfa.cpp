#include "detect/verif/nfa.h"

#include <algorithm>
#include <cmath>
#include <math.h>  // lgamma_r

#include "detect/verif/support.h"

namespace hough {

namespace {

// The floor of the figures: below it nothing is more or less impossible,
// and it keeps every result a finite number for the reports.
constexpr double log10_plancher = -1000.0;

// ln Gamma(x) without the C library's global sign: std::lgamma also writes
// signgam, which the threads that measure candidates at once would share.
// The same function underneath, the same values.
double ln_gamma(double x) {
    int signe = 0;
    return ::lgamma_r(x, &signe);
}

}  // namespace

double log10_queue_binomiale(int n, int k, double p) {
    if (k <= 0) return 0.0;
    if (k > n || !(p > 0)) return log10_plancher;
    if (p >= 1) return 0.0;
    const double lp = std::log(p), lq = std::log1p(-p);
    const double lgn = ln_gamma(n + 1.0);
    auto terme = [&](int i) { return lgn - ln_gamma(i + 1.0) - ln_gamma(n - i + 1.0) + i * lp + (n - i) * lq; };
    // The terms summed in logarithms, so that neither a tiny nor a huge
    // term leaves the range of a double; past the mode they only shrink, and
    // the sum stops once they no longer count.
    double ln_somme = terme(k);
    for (int i = k + 1; i <= n; ++i) {
        const double t = terme(i);
        const double haut = std::max(ln_somme, t);
        ln_somme = haut + std::log(std::exp(ln_somme - haut) + std::exp(t - haut));
        if (i > n * p && t < ln_somme - 40.0) break;
    }
    return std::clamp(ln_somme / std::log(10.0), log10_plancher, 0.0);
}

double proba_support(double densite) {
    const double aligne = std::clamp(densite, 0.0, 1.0) * (2 * tolerance_direction / 180.0);
    return 1.0 - std::pow(1.0 - aligne, pixels_par_echantillon);
}

double log10_nombre_tests(int nlig, int ncol) {
    const double pixels = std::max(1.0, static_cast<double>(nlig) * ncol);
    return 2.5 * std::log10(pixels);
}

double log10_nfa(int n, int k, double densite, int nlig, int ncol) {
    return log10_nombre_tests(nlig, ncol) + log10_queue_binomiale(n, k, proba_support(densite));
}

}  // namespace hough
