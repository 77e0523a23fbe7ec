#pragma once
// The centres of the recorded ellipses, sorted into square cells of the
// plane for the distance test of the ellipse search.

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "detect/etat.h"

namespace hough {

// The distance from the centre (col, row) to the centre of record k, as the
// distance test measures it: the record holds a truncated centre, the
// candidate's is not truncated.
float distance_au_centre(const etat_detection& e, int k, float col, float row);

// The recorded centres sorted into square cells of the plane, so that the
// distance test of a candidate looks at the records near it only: a pass at
// a low count can record thousands of ellipses.
//
// A record is within `seuil` (20) of a candidate only if both coordinates
// differ by less than 20: the rounded differences, squares, sum and root are
// monotone, and 20 and 400 are exact. With cells 32 wide, such a record lies
// in the candidate's cell or one of its eight neighbours; those are tested
// with the very comparison of the plain test, and no other record can pass
// it, so the answer is the same.
class centres_enregistres {
public:
    // The records 1..nbell of the table as they stand.
    explicit centres_enregistres(const etat_detection& e);

    // Adds record k of the table.
    void ajoute(const etat_detection& e, int k);

    // Whether (col, row) lies closer than `seuil` to a recorded centre.
    bool trop_proche(const etat_detection& e, float col, float row) const;

private:
    static constexpr double cote = 32.0;
    static constexpr double hors_de_portee = 4294967296.0;  // 2^32

    // The cell of a coordinate below 2^32 in magnitude: within +-2^27.
    static std::int64_t case_de(double v);
    // The key of the cell (gc, gr) in cases_.
    static std::uint64_t cle(std::int64_t gc, std::int64_t gr);

    std::unordered_map<std::uint64_t, std::vector<int>> cases_;
};

}  // namespace hough
