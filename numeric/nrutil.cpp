#include "numeric/nrutil.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

// Layout of the offset-indexed blocks.
//
// The classic way to index a block from nl is to hand out block + 1 - nl.
// For nl > 1 that pointer lies before the block, and C++ leaves pointer
// arithmetic outside an array undefined even when the result is never
// dereferenced. Here every block is allocated so that the handle itself, the
// spare element just below the first index, and every addressable element
// all lie inside it:
//
//   block = handle[lo] .. handle[hi],  lo = min(nl - 1, 0),  hi = max(nh, 0)
//
// For nl = 1 (every use in the detector) this is exactly the classic layout:
// the handle is the block's start, handle[0] the spare, and the block holds
// nh - nl + 2 elements. For nl < 1 the layout is the classic one as well
// (plus padding at the end when nh < 0, so the handle stays inside). For
// nl > 1 the block starts at the handle, and handle[0 .. nl - 2] are padding
// before the spare. lo depends on nl alone, so the release finds the block
// again from the handle and the lower bound, whatever upper bound it is given.

namespace nr {
namespace {

struct extent {
    std::ptrdiff_t lo;  // index, relative to the handle, of the block's first element
    std::ptrdiff_t hi;  // index of its last element

    std::size_t size() const { return static_cast<std::size_t>(hi - lo + 1); }
};

std::ptrdiff_t first_offset(std::ptrdiff_t nl) { return std::min<std::ptrdiff_t>(nl - 1, 0); }

template <typename T>
T* allocate_block(extent e, const char* failure_message) {
    void* block = std::malloc(e.size() * sizeof(T));
    if (block == nullptr) nrerror(failure_message);
    // lo <= 0, so the handle lies -lo elements into the block.
    return static_cast<T*>(block) - e.lo;
}

template <typename T>
void release_block(T* handle, std::ptrdiff_t lo) {
    std::free(handle + lo);
}

}  // namespace

float* vector(int nl, int nh) {
    const extent e{first_offset(nl), std::max<std::ptrdiff_t>(nh, 0)};
    return allocate_block<float>(e, "allocation failure in vector()");
}

float** matrix(int nrl, int nrh, int ncl, int nch) {
    const std::ptrdiff_t nrow = std::ptrdiff_t{nrh} - nrl + 1;
    const std::ptrdiff_t ncol = std::ptrdiff_t{nch} - ncl + 1;

    // Row pointers: the pointer of row nrl always has a slot, even for an
    // empty row range, because the release reads it to find the elements.
    const extent rows{first_offset(nrl), std::max<std::ptrdiff_t>({nrh, nrl, 0})};
    float** m = allocate_block<float*>(rows, "allocation failure 1 in matrix()");

    // Elements, indexed from the pointer of row nrl: row i starts
    // (i - nrl) * ncol elements further on, and every row pointer stays
    // inside the block as well.
    const std::ptrdiff_t last_row = (std::max<std::ptrdiff_t>(nrow, 1) - 1) * ncol;
    const extent elements{first_offset(ncl), last_row + std::max<std::ptrdiff_t>(nch, 0)};
    m[nrl] = allocate_block<float>(elements, "allocation failure 2 in matrix()");

    for (int i = nrl + 1; i <= nrh; ++i) m[i] = m[i - 1] + ncol;
    return m;
}

void free_vector(float* v, int nl, int /*nh*/) { release_block(v, first_offset(nl)); }

void free_matrix(float** m, int nrl, int /*nrh*/, int ncl, int /*nch*/) {
    release_block(m[nrl], first_offset(ncl));
    release_block(m, first_offset(nrl));
}

void nrerror(const char* message) {
    std::fputs("Numerical Recipes run-time error...\n", stderr);
    std::fprintf(stderr, "%s\n", message);
    std::fputs("...now exiting to system...\n", stderr);
    std::exit(1);
}

}  // namespace nr
