#pragma once
// The recorded bin: one ellipse that the extraction kept, as the detector
// records it (the truncated integers that its table holds) and as the tree
// held it (the untruncated values and the count). The detector builds it in
// one place, when it records a bin; the hosts report it as it is.

namespace hough {

struct ellipse_trouvee {
    int entiers[5];      // centre column, centre row, semi-axes, angle: truncated
    float valeurs[5];    // the same, untruncated values of the bin
    int votes;           // the bin's count
};

// Field by field, the floats compared as values.
inline bool operator==(const ellipse_trouvee& a, const ellipse_trouvee& b) {
    for (int k = 0; k < 5; ++k)
        if (a.entiers[k] != b.entiers[k] || a.valeurs[k] != b.valeurs[k]) return false;
    return a.votes == b.votes;
}
inline bool operator!=(const ellipse_trouvee& a, const ellipse_trouvee& b) { return !(a == b); }

}  // namespace hough
