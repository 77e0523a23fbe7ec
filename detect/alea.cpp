#include "detect/alea.h"

namespace hough {

void alea::amorce(unsigned graine) {
    if (graine == 0) graine = 1;
    // The state starts as a Lehmer sequence (multiplier 16807, modulus
    // 2^31 - 1), computed by Schrage's method so that nothing overflows 32
    // bits, exactly as the C library fills it.
    std::int32_t mot = static_cast<std::int32_t>(graine);
    etat_[0] = static_cast<std::uint32_t>(mot);
    for (int i = 1; i < degre; ++i) {
        const std::int32_t hi = mot / 127773;
        const std::int32_t lo = mot % 127773;
        mot = 16807 * lo - 2836 * hi;
        if (mot < 0) mot += 2147483647;
        etat_[i] = static_cast<std::uint32_t>(mot);
    }
    avant_ = ecart;
    arriere_ = 0;
    // The library throws away the first ten rounds of the state.
    for (int i = 0; i < 10 * degre; ++i) tire();
}

}  // namespace hough
