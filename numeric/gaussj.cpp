#include "numeric/nrutil.h"
#include "numeric/nrwork.h"

#include <cmath>
#include <type_traits>
#include <utility>

// Gauss-Jordan elimination with full pivoting, in place.
//
// Every stored element is single precision; the arithmetic runs in long
// double. The pivot reciprocal stays in long double for the whole step, and
// each updated element is one long double expression rounded to float once,
// when it is stored (to_float marks every such point).

namespace nr {
namespace {

// Stand-in for the reciprocal of a zero pivot, as single precision: exactly
// 100000000376832. A singular system thus yields huge values instead of
// stopping the caller, which discards such trials on its own.
constexpr float zero_pivot_reciprocal = 1.0e14f;

constexpr const char* ivector_failure = "allocation failure in ivector()";
constexpr const char* singular = "gaussj: Singular Matrix-1";

struct pivot_position {
    int row = 0;  // 0: no pivot found yet
    int col = 0;
};

// The size of the system: an int, or a compile-time constant for the
// fixed-size form, so that its loops unroll; both read as an int.
template <int N>
using fixed_size = std::integral_constant<int, N>;

// Scans the rows and columns not yet pivoted, row-major; the last element of
// the largest magnitude wins (>=, so zeros qualify and ties go to the end of
// the scan). NaN never compares, so a step whose candidates are all NaN leaves
// `pos` at the previous step's pivot. A column pivoted twice means the matrix
// fell apart that way earlier: false, the caller's fatal report.
template <class Mat, class Size>
bool find_pivot(Mat A, Size n, work_vector<int>& pivot_count, pivot_position& pos) {
    float big = 0.0f;
    for (int j = 1; j <= n; ++j) {
        if (pivot_count[j] == 1) continue;
        for (int k = 1; k <= n; ++k) {
            if (pivot_count[k] == 0) {
                const float magnitude = std::fabs(A[j][k]);
                if (magnitude >= big) {
                    big = magnitude;
                    pos.row = j;
                    pos.col = k;
                }
            } else if (pivot_count[k] > 1) {
                return false;
            }
        }
    }
    return true;
}

template <class Mat>
void swap_rows(Mat M, int a, int b, int ncols) {
    for (int l = 1; l <= ncols; ++l) std::swap(M[a][l], M[b][l]);
}

// Row c becomes row c times the reciprocal; A[c][c] ends as the reciprocal.
// B may be absent (null): a caller that never reads the solutions.
template <class Mat, class Size>
void normalise_row(Mat A, Size n, float** B, int m, int c, long double pivinv) {
    A[c][c] = 1.0f;
    for (int l = 1; l <= n; ++l) A[c][l] = to_float(A[c][l] * pivinv);
    if (B != nullptr)
        for (int l = 1; l <= m; ++l) B[c][l] = to_float(B[c][l] * pivinv);
}

// Clears column c in every other row. Column c of row r itself is reset to 0
// first, so that it ends as -A[c][c] * f: the inverse builds up in place.
template <class Mat, class Size>
void eliminate(Mat A, Size n, float** B, int m, int c) {
    for (int r = 1; r <= n; ++r) {
        if (r == c) continue;
        const long double f = A[r][c];
        A[r][c] = 0.0f;
        for (int l = 1; l <= n; ++l) A[r][l] = to_float(A[r][l] - A[c][l] * f);
        if (B != nullptr)
            for (int l = 1; l <= m; ++l) B[r][l] = to_float(B[r][l] - B[c][l] * f);
    }
}

// The whole elimination; false where it cannot go on ("Singular Matrix-1").
// The solutions never feed back into A, so leaving B out changes no bit of
// the inverse.
template <class Mat, class Size>
bool eliminate_all(Mat A, Size n, float** B, int m) {
    work_vector<int> pivot_col(n, ivector_failure);
    work_vector<int> pivot_row(n, ivector_failure);
    work_vector<int> pivot_count(n, ivector_failure);
    for (int j = 1; j <= n; ++j) pivot_count[j] = 0;

    pivot_position pos;
    for (int i = 1; i <= n; ++i) {
        // 1. pivot search; only the first step can come back empty-handed
        //    (all NaN), as later ones fall back on the previous position
        if (!find_pivot(A, n, pivot_count, pos) || pos.col == 0) return false;
        ++pivot_count[pos.col];

        // 2. bring the pivot onto the diagonal, at [c][c]
        const int c = pos.col;
        if (pos.row != c) {
            swap_rows(A, pos.row, c, n);
            if (B != nullptr) swap_rows(B, pos.row, c, m);
        }
        pivot_row[i] = pos.row;
        pivot_col[i] = c;

        // 3. reciprocal: a zero pivot (either sign) gets the stand-in; a NaN
        //    pivot compares unequal and propagates
        const float p = A[c][c];
        const long double pivinv =
            (p == 0.0f) ? static_cast<long double>(zero_pivot_reciprocal) : 1.0L / p;

        normalise_row(A, n, B, m, c, pivinv);
        eliminate(A, n, B, m, c);
    }

    // 4. the row interchanges permuted the columns of the inverse: undo them
    //    in reverse order (B holds the solutions already and stays as it is)
    for (int l = n; l >= 1; --l) {
        if (pivot_row[l] == pivot_col[l]) continue;
        for (int k = 1; k <= n; ++k) std::swap(A[k][pivot_row[l]], A[k][pivot_col[l]]);
    }
    return true;
}

}  // namespace

void gaussj(float** A, int n, float** B, int m) {
    if (!eliminate_all(A, n, B, m)) nrerror(singular);
}

bool gaussj3(float A[4][4]) { return eliminate_all(A, fixed_size<3>{}, nullptr, 0); }

}  // namespace nr
