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

}  // namespace nr
