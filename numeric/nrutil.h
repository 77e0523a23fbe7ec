#pragma once
// Single-precision vectors and matrices addressed over the index ranges given
// at allocation (every use in the detector starts at 1), the fatal report the
// numerical routines share, and the two small solvers.

namespace nr {

float* vector(int nl, int nh);
float** matrix(int nrl, int nrh, int ncl, int nch);
void free_vector(float* v, int nl, int nh);
void free_matrix(float** m, int nrl, int nrh, int ncl, int nch);

// Three lines on the standard error stream, then exit status 1.
[[noreturn]] void nrerror(const char* message);

// Gauss-Jordan elimination with full pivoting: A (n x n) becomes its inverse,
// B (n x m) the solutions.
void gaussj(float** A, int n, float** B, int m);

// Cyclic Jacobi rotations: eigenvalues into d, eigenvectors as columns of V.
void jacobi(float** A, int n, float* d, float** V, int* nrot);

// The sizes of the detector's trials, on plain arrays indexed from 1 (row
// and column 0 unused): the same operations in the same order as gaussj and
// jacobi, so the same bits, without their heap blocks or a right-hand side
// that is never read. Where gaussj or jacobi would end the process they
// return false instead, and the fatal report is the caller's.
//   gaussj3: A (3 x 3) becomes its inverse ("gaussj: Singular Matrix-1").
//   jacobi2: A (2 x 2, symmetric), eigenvalues into d[1..2], eigenvectors
//            as columns of V ("Too many iterations in routine jacobi").
bool gaussj3(float A[4][4]);

// gaussj3 on two systems at once, A and B distinct: ok[0] = gaussj3(A),
// ok[1] = gaussj3(B), the same bits, in less time than one after the other.
void gaussj3_paire(float A[4][4], float B[4][4], bool ok[2]);
bool jacobi2(float A[3][3], float d[3], float V[3][3], int* nrot);

// Whether jacobi2 would return false on a 2 x 2 form whose off-diagonal
// term is b, whatever its diagonal: exactly when b is NaN. A zero b is
// already diagonal. Any other b is above the first sweep's threshold, or
// (an infinite b, as large as its threshold) above the zero threshold of
// the fourth, and its one rotation clears it; the next sweep finds nothing
// left, whatever the rotation did to the diagonal. A NaN b is never
// rotated nor cleared: no comparison with it holds.
inline bool jacobi2_echoue(float b) { return b != b; }

}  // namespace nr
