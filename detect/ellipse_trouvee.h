#pragma once
// A found ellipse: one ellipse that the extraction kept, as the detector
// records it (the truncated integers that its table holds) and as the tree
// held it (the untruncated values and the count), with what the verified mode
// found when it checked it. The detector builds it in one place, when it
// records a bin; the hosts report it as it is.

#include <array>
#include <optional>

namespace hough {

// What the verified mode adds to an ellipse it accepted: checked against the
// edge map and refitted on the edge pixels that support it.
struct ellipse_verifiee {
    // Refined centre column, centre row, semi-major axis, semi-minor axis
    // (pixels of the rectangle, like the bin) and orientation of the major
    // axis in true degrees (exact pi, not 3.14), counter-clockwise on the
    // image, in (-90, 90].
    std::array<float, 5> affinee{};
    int support = 0;       // samples of the perimeter (about one a pixel) that an edge pixel supports
    double coverage = 0;   // share of the 360 degrees around the centre that supported samples span, 0..1
    double nfa = 0;        // log10 of the expected number of false alarms (accepted below 0)
    int round = 0;         // the round of trials that found it, from 1
    double normal_coverage = 0;  // share of the whole turn that their normal directions span, 0..1
};

struct ellipse_trouvee {
    int entiers[5];      // centre column, centre row, semi-axes, angle: truncated
    float valeurs[5];    // the same, untruncated values of the bin
    int votes;           // the bin's count
    std::optional<ellipse_verifiee> verifiee = std::nullopt;  // in the verified mode only
};

// Field by field, the floats compared as values.
inline bool operator==(const ellipse_verifiee& a, const ellipse_verifiee& b) {
    return a.affinee == b.affinee && a.support == b.support && a.coverage == b.coverage && a.nfa == b.nfa &&
           a.round == b.round && a.normal_coverage == b.normal_coverage;
}
inline bool operator==(const ellipse_trouvee& a, const ellipse_trouvee& b) {
    for (int k = 0; k < 5; ++k)
        if (a.entiers[k] != b.entiers[k] || a.valeurs[k] != b.valeurs[k]) return false;
    return a.votes == b.votes && a.verifiee == b.verifiee;
}
inline bool operator!=(const ellipse_trouvee& a, const ellipse_trouvee& b) { return !(a == b); }

}  // namespace hough
