#pragma once
// The detector's own random sequence: the one the C library's rand() gives
// on this platform (glibc's additive feedback generator of degree 31, the
// default state of 128 bytes), produced here without the lock and the call
// that rand() costs at every draw. Each detection owns one, so that several
// detections can run in one process, in several threads, each drawing the
// sequence a fresh process would draw; the process's own rand() is never
// touched.

#include <cstdint>

namespace hough {

class alea {
public:
    explicit alea(unsigned graine = 1) { amorce(graine); }

    // As srand(graine): 0 seeds like 1.
    void amorce(unsigned graine);

    // The next value, 0 .. 2^31 - 1, as the next rand() would give it.
    int tire() {
        etat_[avant_] += etat_[arriere_];
        const std::uint32_t r = etat_[avant_] >> 1;
        avant_ = avant_ + 1 == degre ? 0 : avant_ + 1;
        arriere_ = arriere_ + 1 == degre ? 0 : arriere_ + 1;
        return static_cast<int>(r);
    }

private:
    static constexpr int degre = 31;  // x^31 + x^3 + 1
    static constexpr int ecart = 3;
    std::uint32_t etat_[degre];
    int avant_ = ecart, arriere_ = 0;
};

}  // namespace hough
