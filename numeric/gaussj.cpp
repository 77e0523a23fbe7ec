#include "numeric/nrutil.h"
#include "numeric/nrwork.h"

#include <cmath>
#include <cstdint>
#include <cstring>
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

// The 3 x 3 form, straight-lined: the same scans, ties, pivots, rounding
// points and interchanges as eliminate_all at n = 3, with its bookkeeping
// worked out once for that size. After step 1 the rows and columns left to
// scan are the two others than the first pivot's column; step 3 has one
// candidate left, on the diagonal. Each step writes its result into another
// matrix, with the pivot row already in its place, so the row interchanges
// cost nothing, and the last one writes each column where the final column
// interchanges would take it. A NaN among a step's candidates (which the
// scan passes over, or falls back on the previous pivot for) hands the
// untouched input to eliminate_all.

using mat3 = float[4][4];

// Worked out inline at every use, without branches on the pivots' places,
// which no predictor could learn.
#define NR_INLINE [[gnu::always_inline]] inline

// A scan candidate as one integer: its magnitude's bits above its place
// (4 * row + column). The bits of a float's magnitude order like the
// magnitudes themselves, so the largest of a step's candidates is the
// pivot the scan keeps: the largest magnitude, and among equal ones the
// last in row-major order (>=). A NaN's bits lie above infinity's.
NR_INLINE std::int64_t candidate(const mat3 A, int r, int c) {
    std::uint32_t u;
    std::memcpy(&u, &A[r][c], sizeof u);
    return static_cast<std::int64_t>(u & 0x7fffffffu) * 16 + 4 * r + c;
}

// The largest candidate above which one of them is NaN.
constexpr std::int64_t largest_number = std::int64_t{0x7f800000} * 16 + 15;

// The larger, as a value (std::max hands back a reference, which the
// compiler may turn into a branch through memory).
NR_INLINE std::int64_t larger(std::int64_t x, std::int64_t y) { return x > y ? x : y; }

struct pivot3 {
    int row, col;  // row before the interchange
};

NR_INLINE pivot3 place_of(std::int64_t best) {
    const int at = static_cast<int>(best & 15);
    return {at >> 2, at & 3};
}

// x when cond holds, else y, as a mask rather than a branch.
NR_INLINE int pick(bool cond, int x, int y) { return y ^ ((x ^ y) & -static_cast<int>(cond)); }

// The two indices other than c, ascending.
NR_INLINE int first_other(int c) { return pick(c == 1, 2, 1); }
NR_INLINE int second_other(int c) { return pick(c == 3, 2, 3); }

// The interchange of a and b, applied to an index.
NR_INLINE int swapped(int k, int a, int b) { return pick(k == a, b, pick(k == b, a, k)); }

// Row o of D: row s of S less f times the normalised pivot row P, column l
// going to column to[l]; column c of row s counts as 0, as the in-place
// elimination clears it first.
NR_INLINE void eliminate_row(const mat3 S, mat3 D, const float* P, int s, int o, int c, const int to[4]) {
    const long double f = S[s][c];
    float* Do = D[o];
    const float* Ss = S[s];
    Do[to[1]] = to_float(Ss[1] - P[to[1]] * f);
    Do[to[2]] = to_float(Ss[2] - P[to[2]] * f);
    Do[to[3]] = to_float(Ss[3] - P[to[3]] * f);
    Do[to[c]] = to_float(0.0f - P[to[c]] * f);  // written over the one above
}

// One step from S into D with its pivot at S[p.row][p.col]: D is S with
// rows row and col interchanged (none when they are equal), the pivot row
// normalised and column col cleared in the two other rows, column l
// written to column to[l].
NR_INLINE void step3(const mat3 S, mat3 D, pivot3 p, const int to[4]) {
    const int r = p.row, c = p.col;
    const long double pivot = S[r][c];
    const long double pivinv =
        (pivot == 0.0L) ? static_cast<long double>(zero_pivot_reciprocal) : 1.0L / pivot;
    const float* Sr = S[r];
    float* P = D[c];
    P[to[1]] = to_float(Sr[1] * pivinv);
    P[to[2]] = to_float(Sr[2] * pivinv);
    P[to[3]] = to_float(Sr[3] * pivinv);
    P[to[c]] = to_float(1.0f * pivinv);  // the pivot's place is set to 1 first

    // the rows other than c, whose old contents are row c where row r came from
    const int a = first_other(c), b = second_other(c);
    eliminate_row(S, D, P, pick(a == r, c, a), a, c, to);
    eliminate_row(S, D, P, pick(b == r, c, b), b, c, to);
}

// Step 1's scan: the whole matrix.
NR_INLINE std::int64_t scan_all(const mat3 A) {
    return larger(
        larger(larger(candidate(A, 1, 1), candidate(A, 1, 2)), larger(candidate(A, 1, 3), candidate(A, 2, 1))),
        larger(larger(candidate(A, 2, 2), candidate(A, 2, 3)),
               larger(larger(candidate(A, 3, 1), candidate(A, 3, 2)), candidate(A, 3, 3))));
}

// Step 2's scan: the rows and columns other than the first pivot's.
NR_INLINE std::int64_t scan_others(const mat3 T, pivot3 p1) {
    const int a = first_other(p1.col), b = second_other(p1.col);
    return larger(larger(candidate(T, a, a), candidate(T, a, b)), larger(candidate(T, b, a), candidate(T, b, b)));
}

// Step 3's one candidate, on the diagonal.
NR_INLINE int last_place(pivot3 p1, pivot3 p2) { return 6 - p1.col - p2.col; }

// Step 3, from U into A, writing each column where the column
// interchanges, from the last step's (none) to the first's, would take it.
NR_INLINE void last_step(const mat3 U, mat3 A, pivot3 p1, pivot3 p2) {
    auto moved = [&](int l) { return swapped(swapped(l, p2.row, p2.col), p1.row, p1.col); };
    const int to[4] = {0, moved(1), moved(2), moved(3)};
    const int x = last_place(p1, p2);
    step3(U, A, pivot3{x, x}, to);
}

bool eliminate3(mat3 A) {
    static constexpr int same[4] = {0, 1, 2, 3};
    mat3 T, U;

    const std::int64_t best1 = scan_all(A);
    if (best1 > largest_number) return eliminate_all(A, fixed_size<3>{}, nullptr, 0);
    const pivot3 p1 = place_of(best1);
    step3(A, T, p1, same);

    const std::int64_t best2 = scan_others(T, p1);
    if (best2 > largest_number) return eliminate_all(A, fixed_size<3>{}, nullptr, 0);
    const pivot3 p2 = place_of(best2);
    step3(T, U, p2, same);

    const int x = last_place(p1, p2);
    if (candidate(U, x, x) > largest_number) return eliminate_all(A, fixed_size<3>{}, nullptr, 0);
    last_step(U, A, p1, p2);
    return true;
}

// Two independent systems, step by step side by side: each step of one is a
// chain of extended-precision operations, each waiting for the one before,
// and the other's chain fills the waits. Each gets the very operations of
// eliminate3. A NaN among either's candidates, found before either input
// is written, hands both to eliminate3 one after the other.
void eliminate3_pair(mat3 A, mat3 B, bool ok[2]) {
    static constexpr int same[4] = {0, 1, 2, 3};
    mat3 TA, UA, TB, UB;
    const auto alone = [&] {
        ok[0] = eliminate3(A);
        ok[1] = eliminate3(B);
    };

    const std::int64_t a1 = scan_all(A), b1 = scan_all(B);
    if (larger(a1, b1) > largest_number) return alone();
    const pivot3 pa1 = place_of(a1), pb1 = place_of(b1);
    step3(A, TA, pa1, same);
    step3(B, TB, pb1, same);

    const std::int64_t a2 = scan_others(TA, pa1), b2 = scan_others(TB, pb1);
    if (larger(a2, b2) > largest_number) return alone();
    const pivot3 pa2 = place_of(a2), pb2 = place_of(b2);
    step3(TA, UA, pa2, same);
    step3(TB, UB, pb2, same);

    const int xa = last_place(pa1, pa2), xb = last_place(pb1, pb2);
    if (larger(candidate(UA, xa, xa), candidate(UB, xb, xb)) > largest_number) return alone();
    last_step(UA, A, pa1, pa2);
    last_step(UB, B, pb1, pb2);
    ok[0] = ok[1] = true;
}

#undef NR_INLINE

}  // namespace

void gaussj(float** A, int n, float** B, int m) {
    if (!eliminate_all(A, n, B, m)) nrerror(singular);
}

bool gaussj3(float A[4][4]) { return eliminate3(A); }

void gaussj3_paire(float A[4][4], float B[4][4], bool ok[2]) { eliminate3_pair(A, B, ok); }

}  // namespace nr
