#include "detect/verif/doublons.h"

#include <algorithm>
#include <iterator>

namespace hough {

double part_dans(const std::vector<int>& support, const std::vector<int>& bande) {
    if (support.empty()) return 0.0;
    std::size_t communs = 0;
    for (auto i = support.begin(), j = bande.begin(); i != support.end() && j != bande.end();) {
        if (*i < *j) {
            ++i;
        } else if (*j < *i) {
            ++j;
        } else {
            ++communs;
            ++i;
            ++j;
        }
    }
    return static_cast<double>(communs) / static_cast<double>(support.size());
}

bool meme_courbe(const trace_pixels& a, const trace_pixels& b) {
    return part_dans(a.support, b.bande) > part_commune_doublon || part_dans(b.support, a.bande) > part_commune_doublon;
}

}  // namespace hough
