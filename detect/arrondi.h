#pragma once
// The detector's rounding points, written once: where a double intermediate
// becomes a stored float, where a stored value is widened before arithmetic,
// and how a float becomes one of the detector's integers.

#include <climits>

namespace hough {

// Rounds a double intermediate to the single precision the detector stores.
inline float simple(double x) { return static_cast<float>(x); }

// Widens a stored value before any arithmetic, so that every intermediate is
// a double (an int times a float would otherwise be a float product).
inline double dbl(float x) { return x; }
inline double dbl(int x) { return x; }

namespace detail {

// A float truncated toward zero as the detector's integers are; a value with
// no int (NaN, out of range) gives INT_MIN, as the x86 conversion does.
inline int tronque(float v) {
    const double d = v;
    if (d > -2147483649.0 && d < 2147483648.0) return static_cast<int>(d);
    return INT_MIN;
}

}  // namespace detail

}  // namespace hough
