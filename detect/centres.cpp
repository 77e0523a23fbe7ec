#include "detect/centres.h"

#include <cmath>
#include <cstddef>

#include "detect/arrondi.h"

namespace hough {

// The distance from the centre (col, row) to the centre of record k, as the
// distance test measures it: the record holds a truncated centre, the
// candidate's is not truncated.
float distance_au_centre(const etat_detection& e, int k, float col, float row) {
    const std::size_t i = 5 * static_cast<std::size_t>(k);
    const double dc = dbl(col) - dbl(static_cast<float>(e.tabel[i]));
    const double dr = dbl(row) - dbl(static_cast<float>(e.tabel[i + 1]));
    return simple(std::sqrt(dc * dc + dr * dr));
}

centres_enregistres::centres_enregistres(const etat_detection& e) {
    for (int k = 1; k <= e.nbell; ++k) ajoute(e, k);
}

void centres_enregistres::ajoute(const etat_detection& e, int k) {
    const std::size_t i = 5 * static_cast<std::size_t>(k);
    const double col = static_cast<float>(e.tabel[i]);
    const double row = static_cast<float>(e.tabel[i + 1]);
    cases_[cle(case_de(col), case_de(row))].push_back(k);
}

bool centres_enregistres::trop_proche(const etat_detection& e, float col, float row) const {
    // A recorded centre is a 32-bit integer; a candidate this far out, or
    // not a number, is at least 2^31 (or NaN) away from all of them.
    if (!(std::fabs(dbl(col)) < hors_de_portee && std::fabs(dbl(row)) < hors_de_portee)) return false;
    const std::int64_t gc = case_de(col);
    const std::int64_t gr = case_de(row);
    for (std::int64_t dc = -1; dc <= 1; ++dc)
        for (std::int64_t dr = -1; dr <= 1; ++dr) {
            const auto it = cases_.find(cle(gc + dc, gr + dr));
            if (it == cases_.end()) continue;
            for (const int k : it->second)
                if (distance_au_centre(e, k, col, row) < etat_detection::seuil) return true;
        }
    return false;
}

std::int64_t centres_enregistres::case_de(double v) { return static_cast<std::int64_t>(std::floor(v / cote)); }

std::uint64_t centres_enregistres::cle(std::int64_t gc, std::int64_t gr) {
    constexpr std::int64_t decalage = std::int64_t{1} << 30;  // makes both non-negative
    return (static_cast<std::uint64_t>(gc + decalage) << 32) | static_cast<std::uint64_t>(gr + decalage);
}

}  // namespace hough
