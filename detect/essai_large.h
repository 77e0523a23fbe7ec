#pragma once
// The trials' centre and conic system (stages 2 and 3) worked out several
// trials per instruction, in the wide registers of the processors that have
// them. The wide functions live in files built with the wider instruction
// set; this header holds only plain data and their declarations, so that
// nothing built for the wide set can be picked by the linker for code that
// runs on any x86-64 processor.
//
// Every value is the scalar code's to the bit: the same double operations
// in the same order, each rounding to single precision where the scalar code
// rounds (additions, subtractions, products, quotients and conversions are
// exact in vector form as in scalar form; no fused multiply-add).

#include <cstddef>
#include <cstdint>

namespace hough::large {

// Trials a call works out at most; a multiple of every width.
constexpr std::size_t bloc = 64;

// A block's trials, one lane each: the three edge pixels (y up) and their
// slopes. Lanes from n up to the next multiple of 8 are worked out too, and
// their results ignored: they must hold initialised values.
struct entree {
    alignas(64) std::int32_t x[3][bloc];
    alignas(64) std::int32_t y[3][bloc];
    alignas(64) float pente[3][bloc];
};

// How far a lane went.
enum etat : std::uint8_t {
    centre_rejete = 0,  // the centre is not a number whose integer part is an int
    det_rejete = 1,     // the system is too close to singular
    pose = 2,           // the system is posed and passed the determinant test
    loin = 3,           // the centre is so far out that the system's products are not exact
                        // in double: the scalar code poses this one (xc, yc hold)
};

struct sortie {
    alignas(64) float xc[bloc];
    alignas(64) float yc[bloc];
    alignas(64) float m[9][bloc];  // row by row: (dx^2, 2 dx dy, dy^2) of each point
    alignas(64) double det[bloc];
    std::uint8_t e[bloc];
};

// Lanes [0, n) of in into out (n <= bloc).
using noyau = void (*)(const entree& in, std::size_t n, sortie& out);

void centre_conique_avx2(const entree& in, std::size_t n, sortie& out);
void centre_conique_avx512(const entree& in, std::size_t n, sortie& out);

}  // namespace hough::large
