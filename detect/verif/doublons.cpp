#include "detect/verif/doublons.h"

#include <algorithm>
#include <cmath>

namespace hough {

namespace {

// The first element of the sorted [lo, hi) that is not below v, sought in
// steps that double from lo, then halved: a support of a hundred pixels
// meets a band of thousands in a few hundred comparisons, not thousands.
std::vector<int>::const_iterator premier_non_inferieur(std::vector<int>::const_iterator lo,
                                                       std::vector<int>::const_iterator hi, int v) {
    std::ptrdiff_t pas = 1;
    while (hi - lo > pas && *(lo + pas) < v) {
        lo += pas;
        pas *= 2;
    }
    return std::lower_bound(lo, hi - lo > pas ? lo + pas : hi, v);
}

}  // namespace

double part_dans(const std::vector<int>& support, const std::vector<int>& bande) {
    if (support.empty()) return 0.0;
    std::size_t communs = 0;
    auto j = bande.cbegin();
    for (const int v : support) {
        j = premier_non_inferieur(j, bande.cend(), v);
        if (j == bande.cend()) break;
        if (*j == v) {
            ++communs;
            ++j;
        }
    }
    return static_cast<double>(communs) / static_cast<double>(support.size());
}

bool meme_courbe(const trace_pixels& a, const trace_pixels& b) {
    return part_dans(a.support, b.bande) > part_commune_doublon || part_dans(b.support, a.bande) > part_commune_doublon;
}

double ecart_contours(const ellipse_geo& u, const ellipse_geo& v) {
    const double centres = std::hypot(u.xc - v.xc, u.yc - v.yc);
    const double axes = std::max(std::fabs(u.a - v.a), std::fabs(u.b - v.b));
    // An axis has no sense: the turn between them is taken modulo a half turn.
    const double tour = std::fabs(std::sin(u.theta - v.theta));
    return centres + axes + std::max(u.a - u.b, v.a - v.b) * tour;
}

bool meme_contour(const ellipse_geo& u, const ellipse_geo& v, double ecart) { return ecart_contours(u, v) <= ecart; }

}  // namespace hough
