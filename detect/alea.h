#pragma once
// The detector's own random sequence: the one the C library's rand() gives
// on this platform (glibc's additive feedback generator of degree 31, the
// default state of 128 bytes), produced here without the lock and the call
// that rand() costs at every draw. Each detection owns one, so that several
// detections can run in one process, in several threads, each drawing the
// sequence a fresh process would draw; the process's own rand() is never
// touched.

#include <cstddef>
#include <cstdint>

namespace hough {

// The remainder of a division by a fixed divisor d (1 <= d < 2^32), by two
// products instead of a division, for the draws' `rand() % nbcont`.
//
// Why it is exact: let c = ceil(2^64 / d) = (2^64 + e) / d with 0 <= e < d,
// and let a = q d + r (0 <= r < d) be any 32-bit value. Then
//   c a = q 2^64 + (q e + c r),   and   q e + c r = r 2^64 / d + e a / d,
// where r 2^64 / d <= 2^64 - 2^64 / d and e a / d < a < 2^32 <= 2^64 / d:
// so q e + c r < 2^64 is exactly the low 64 bits of c a. Times d, it is
// r 2^64 + e a, with e a < d 2^32 <= 2^64: its bits above 64 are r. For
// d = 1, c is 2^64, whose low 64 bits are 0, and so is the remainder.
class reste_de {
public:
    explicit reste_de(std::uint32_t d = 1) : c_(~std::uint64_t{0} / d + 1), d_(d) {}

    std::uint32_t diviseur() const { return d_; }

    std::uint32_t operator()(std::uint32_t a) const {
        const std::uint64_t bas = c_ * a;
        return static_cast<std::uint32_t>((static_cast<unsigned __int128>(bas) * d_) >> 64);
    }

private:
    std::uint64_t c_;
    std::uint32_t d_;
};

class alea {
public:
    explicit alea(unsigned graine = 1) { amorce(graine); }

    // As srand(graine): 0 seeds like 1.
    void amorce(unsigned graine);

    // The next value, 0 .. 2^31 - 1, as the next rand() would give it.
    int tire() {
        if (lus_ == bloc) remplit();
        return static_cast<int>(suite_[degre + lus_++] >> 1);
    }

    // The next `combien` values modulo n (n >= 1) into out, in order, as
    // rand() % n each.
    void tire_modulo(int n, int* out, std::size_t combien) {
        if (reste_.diviseur() != static_cast<std::uint32_t>(n)) reste_ = reste_de(static_cast<std::uint32_t>(n));
        // On locals, which the stores into out cannot touch, rather than on
        // members that they might (an int may alias the words).
        const reste_de r = reste_;
        int lus = lus_;
        while (combien > 0) {
            if (lus == bloc) {
                remplit();
                lus = 0;
            }
            const std::size_t reste_bloc = static_cast<std::size_t>(bloc - lus);
            const std::size_t m = combien < reste_bloc ? combien : reste_bloc;
            const std::uint32_t* mots = suite_ + degre + lus;
            for (std::size_t k = 0; k < m; ++k) out[k] = static_cast<int>(r(mots[k] >> 1));
            out += m;
            lus += static_cast<int>(m);
            combien -= m;
        }
        lus_ = lus;
    }

private:
    static constexpr int degre = 31;  // x^31 + x^3 + 1
    static constexpr int ecart = 3;
    // The words are made a block at a time, each from the words 31 and 3
    // before it, so that a draw is a load rather than a turn of the ring.
    static constexpr int bloc = 256;

    // The next block, after the last 31 words of the one before.
    void remplit();

    // [0, degre): the 31 words before the block; then the block's words.
    std::uint32_t suite_[degre + bloc];
    int lus_ = bloc;  // the block's words drawn
    reste_de reste_;
};

}  // namespace hough
