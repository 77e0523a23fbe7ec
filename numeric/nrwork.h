#pragma once
// Pieces shared by the solvers only: the rounding point from extended to
// single precision, and the work vectors over 1..n.

#include "numeric/nrutil.h"

#include <cstddef>
#include <cstdlib>
#include <limits>

namespace nr {

// The solvers' results are pinned to the bit in x86 extended precision: a
// platform whose long double is another type would give other numbers.
static_assert(std::numeric_limits<long double>::digits == 64,
              "the solvers need the 80-bit extended long double of x86-64");

// Every store of a computed value into a single-precision element goes
// through here, so that each rounding point is visible in the code.
inline float to_float(long double x) { return static_cast<float>(x); }

// A work vector over 1..n in the usual layout (element 0 is a spare).
// The detector calls the solvers millions of times with n = 2 and n = 3, so
// small vectors live inside the object and the hot path never reaches the
// heap; larger n gets a malloc'd block, and failing to obtain it is the
// caller's fatal report.
template <typename T>
class work_vector {
public:
    static constexpr int inline_n = 8;

    work_vector(int n, const char* failure_message) : data_(local_) {
        if (n > inline_n) {
            const std::size_t count = static_cast<std::size_t>(n) + 1;
            data_ = static_cast<T*>(std::malloc(count * sizeof(T)));
            if (data_ == nullptr) nrerror(failure_message);
        }
    }
    ~work_vector() {
        if (data_ != local_) std::free(data_);
    }
    work_vector(const work_vector&) = delete;
    work_vector& operator=(const work_vector&) = delete;

    T& operator[](int i) { return data_[i]; }

private:
    T local_[inline_n + 1];
    T* data_;
};

}  // namespace nr
