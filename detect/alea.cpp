#include "detect/alea.h"

#include <cstring>

namespace hough {

void alea::amorce(unsigned graine) {
    if (graine == 0) graine = 1;
    // The state starts as a Lehmer sequence (multiplier 16807, modulus
    // 2^31 - 1), computed by Schrage's method so that nothing overflows 32
    // bits, exactly as the C library fills it.
    std::uint32_t etat[degre];
    std::int32_t mot = static_cast<std::int32_t>(graine);
    etat[0] = static_cast<std::uint32_t>(mot);
    for (int i = 1; i < degre; ++i) {
        const std::int32_t hi = mot / 127773;
        const std::int32_t lo = mot % 127773;
        mot = 16807 * lo - 2836 * hi;
        if (mot < 0) mot += 2147483647;
        etat[i] = static_cast<std::uint32_t>(mot);
    }
    // The library keeps these words in a ring, adds the word at its rear
    // (index 0 at first) into the word at its front (index 3), and moves
    // both on by one. In the order they are read, oldest first, the words
    // start at the front: word k + 31 is then word k plus word k + 28.
    // They go where the last words of a block lie, so that the first draw
    // makes the next block from them.
    for (int j = 0; j < degre; ++j) suite_[bloc + j] = etat[(ecart + j) % degre];
    lus_ = bloc;
    // The library throws away the first ten rounds of the state.
    for (int i = 0; i < 10 * degre; ++i) tire();
}

void alea::remplit() {
    std::memmove(suite_, suite_ + bloc, sizeof(std::uint32_t) * degre);
    // The three words before each one are carried in registers: read back
    // from memory, each would wait for a store just made (and, in vector
    // form, for two of them, which the processor cannot forward).
    static_assert(ecart == 3, "three words carried");
    std::uint32_t a = suite_[degre - 3], b = suite_[degre - 2], c = suite_[degre - 1];
    for (int i = degre; i < degre + bloc; ++i) {
        const std::uint32_t v = suite_[i - degre] + a;
        suite_[i] = v;
        a = b;
        b = c;
        c = v;
    }
    lus_ = 0;
}

}  // namespace hough
