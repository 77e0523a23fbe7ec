#include "numeric/nrutil.h"
#include "numeric/nrwork.h"

#include <cmath>
#include <type_traits>

// Cyclic Jacobi method for a real symmetric matrix.
//
// A, d, V and the work vectors hold floats; the arithmetic runs in long
// double. Values are rounded to float where they are stored, at the
// threshold of the first sweeps, and at theta, t (when it comes from theta),
// c and tau; to_float marks each of those points. Everything else (the
// off-diagonal sum, g, h, a t from the quotient, s, the rotation terms and
// the negligibility sums) stays in long double.
//
// Only the strict upper triangle of A is read after the start and written at
// all: the caller's diagonal and lower triangle come back untouched.

namespace nr {
namespace {

constexpr int max_sweeps = 50;
// From this sweep on, the threshold is zero: every non-zero element rotates.
constexpr int first_sweep_without_threshold = 4;
// After this sweep, elements negligible beside both diagonal entries are
// simply cleared.
constexpr int last_sweep_without_clearing = 4;

long double magnitude(float x) { return std::fabs(static_cast<long double>(x)); }

// The rotation works in extended precision throughout, square roots
// included: only the marked quantities are rounded to single precision.
long double root(long double x) { return std::sqrt(x); }

// The size of the matrix: an int, or a compile-time constant for the
// fixed-size form, so that its loops unroll; both read as an int.
template <int N>
using fixed_size = std::integral_constant<int, N>;

// The sum of |A[p][q]| over the strict upper triangle, row by row.
template <class Mat, class Size>
long double off_diagonal_sum(Mat A, Size n) {
    long double S = 0.0L;
    for (int p = 1; p < n; ++p)
        for (int q = p + 1; q <= n; ++q) S += magnitude(A[p][q]);
    return S;
}

// The plane rotation, from the old values of both elements.
struct rotation {
    long double t;  // tangent of the angle
    long double s;
    float tau;

    void apply(float& x, float& y) const {
        const long double x0 = x, y0 = y;
        x = to_float(x0 - s * (y0 + x0 * tau));
        y = to_float(y0 + s * (x0 - y0 * tau));
    }
};

// The rotation that annihilates apq, with g = 100 |apq| and h the gap of the
// diagonal, d[q] - d[p]. Inline, so that its long doubles stay in registers
// rather than pass through memory on the way back.
[[gnu::always_inline]] inline rotation rotation_for(float apq, long double g, long double h) {
    // tangent of the rotation angle: when apq is negligible beside the gap
    // of the diagonal, the quotient is accurate and avoids an overflow of
    // theta * theta
    long double t;
    if (std::fabs(h) + g == std::fabs(h)) {
        t = apq / h;
    } else {
        const float theta = to_float(0.5L * h / apq);
        const long double theta_e = theta;
        t = to_float(1.0L / (std::fabs(theta_e) + root(theta_e * theta_e + 1.0L)));
        if (theta < 0.0f) t = -t;
    }
    const float c = to_float(1.0L / root(t * t + 1.0L));
    return {t, t * c, to_float(t * c / (1.0L + c))};
}

// One rotation that annihilates A[p][q] and carries its effect into d,
// diag_delta, the rest of the upper triangle and the eigenvectors.
template <class Mat, class Size>
void rotate(Mat A, Size n, float* d, Mat V, work_vector<float>& diag_delta, int p, int q,
            long double g) {
    const float apq = A[p][q];
    const rotation r = rotation_for(apq, g, static_cast<long double>(d[q]) - d[p]);
    const long double t = r.t;

    const long double h = t * apq;
    diag_delta[p] = to_float(diag_delta[p] - h);
    diag_delta[q] = to_float(diag_delta[q] + h);
    d[p] = to_float(d[p] - h);
    d[q] = to_float(d[q] + h);
    A[p][q] = 0.0f;

    // the pairs stay in the strict upper triangle
    for (int j = 1; j < p; ++j) r.apply(A[j][p], A[j][q]);
    for (int j = p + 1; j < q; ++j) r.apply(A[p][j], A[j][q]);
    for (int j = q + 1; j <= n; ++j) r.apply(A[p][j], A[q][j]);
    for (int j = 1; j <= n; ++j) r.apply(V[j][p], V[j][q]);
}

// The sweeps; false when 50 of them leave the off-diagonal part non-zero.
template <class Mat, class Size>
bool sweep_all(Mat A, Size n, float* d, Mat V, int* nrot) {
    work_vector<float> diag_start(n, "allocation failure in vector()");
    work_vector<float> diag_delta(n, "allocation failure in vector()");

    for (int p = 1; p <= n; ++p) {
        for (int q = 1; q <= n; ++q) V[p][q] = 0.0f;
        V[p][p] = 1.0f;
    }
    for (int p = 1; p <= n; ++p) {
        d[p] = diag_start[p] = A[p][p];
        diag_delta[p] = 0.0f;
    }
    *nrot = 0;

    for (int sweep = 1; sweep <= max_sweeps; ++sweep) {
        // 1. done when the off-diagonal part is exactly zero; a diagonal
        //    input returns here at once. A NaN sum never passes.
        const long double S = off_diagonal_sum(A, n);
        if (S == 0.0L) return true;

        // 2. the first sweeps rotate only the larger elements
        float T = 0.0f;
        if (sweep < first_sweep_without_threshold)
            T = to_float(static_cast<long double>(0.2) * S / static_cast<long double>(n * n));

        // 3. one pass over the strict upper triangle
        for (int p = 1; p < n; ++p) {
            for (int q = p + 1; q <= n; ++q) {
                const long double g = 100.0L * magnitude(A[p][q]);
                if (sweep > last_sweep_without_clearing &&
                    magnitude(d[p]) + g == magnitude(d[p]) &&
                    magnitude(d[q]) + g == magnitude(d[q])) {
                    A[p][q] = 0.0f;
                } else if (std::fabs(A[p][q]) > T) {
                    rotate(A, n, d, V, diag_delta, p, q, g);
                    ++*nrot;
                }
            }
        }

        // 4. fold the sweep's accumulated changes into the diagonal, which
        //    limits the rounding that d[p] picked up rotation by rotation
        for (int p = 1; p <= n; ++p) {
            diag_start[p] = to_float(static_cast<long double>(diag_start[p]) + diag_delta[p]);
            d[p] = diag_start[p];
            diag_delta[p] = 0.0f;
        }
    }
    return false;
}

// The 2 x 2 form with a finite, non-zero off-diagonal term b, straight-lined:
// what sweep_all does with it. Sweep 1 rotates it, since its threshold,
// |b| / 20 rounded to single precision, lies below |b| (a subnormal b's
// rounds to 0); the rotation clears the only off-diagonal element, sweep 1
// folds the changes into the diagonal and sweep 2 finds nothing left. The
// diagonal the rotation itself updates is never read again: it is
// overwritten by that fold before sweep 2 returns.
void one_rotation(float A[3][3], float d[3], float V[3][3], int* nrot) {
    const float a = A[1][1], b = A[1][2], c = A[2][2];
    const rotation r = rotation_for(b, 100.0L * magnitude(b), static_cast<long double>(c) - a);

    const long double shift = r.t * b;
    const float delta1 = to_float(0.0f - shift);
    const float delta2 = to_float(0.0f + shift);
    A[1][2] = 0.0f;

    // the identity, rotated
    float v11 = 1.0f, v12 = 0.0f, v21 = 0.0f, v22 = 1.0f;
    r.apply(v11, v12);
    r.apply(v21, v22);
    V[1][1] = v11, V[1][2] = v12, V[2][1] = v21, V[2][2] = v22;

    d[1] = to_float(static_cast<long double>(a) + delta1);
    d[2] = to_float(static_cast<long double>(c) + delta2);
    *nrot = 1;
}

}  // namespace

void jacobi(float** A, int n, float* d, float** V, int* nrot) {
    if (!sweep_all(A, n, d, V, nrot)) nrerror("Too many iterations in routine jacobi");
}

bool jacobi2(float A[3][3], float d[3], float V[3][3], int* nrot) {
    const float b = A[1][2];
    // Degenerate first: already diagonal.
    if (b == 0.0f) {
        d[1] = A[1][1], d[2] = A[2][2];
        V[1][1] = 1.0f, V[1][2] = 0.0f, V[2][1] = 0.0f, V[2][2] = 1.0f;
        *nrot = 0;
        return true;
    }
    // An infinite b rotates only in sweep 4, a NaN never: the sweeps.
    if (!std::isfinite(b)) return sweep_all(A, fixed_size<2>{}, d, V, nrot);
    one_rotation(A, d, V, nrot);
    return true;
}

}  // namespace nr
