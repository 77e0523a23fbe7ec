#include "numeric/nrutil.h"

#include <cstdio>
#include <cstdlib>

namespace nr {

void nrerror(const char* message) {
    std::fputs("Numerical Recipes run-time error...\n", stderr);
    std::fprintf(stderr, "%s\n", message);
    std::fputs("...now exiting to system...\n", stderr);
    std::exit(1);
}

}  // namespace nr
