#pragma once
// For death tests that run a child out of memory: the address space in use
// and a limit just above it, and the one standard stream a report must use
// kept where the death test looks.

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

namespace hough_test {

// Virtual memory in use by this process, in bytes.
inline rlim_t address_space_in_use() {
    std::ifstream statm("/proc/self/statm");
    unsigned long pages = 0;
    statm >> pages;
    return static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
}

// Leaves `spare` bytes of address space beyond what is in use.
inline void limit_address_space(rlim_t spare) {
    const rlimit lim{address_space_in_use() + spare, RLIM_INFINITY};
    setrlimit(RLIMIT_AS, &lim);
}

// Sends the stream the report must use where the death test looks, and the
// other one nowhere, so that a report on the wrong stream is not seen.
inline void only_stream_visible(int stream) {
    std::fflush(stdout);
    const int seen = dup(fileno(stderr));
    const int nowhere = open("/dev/null", O_WRONLY);
    dup2(nowhere, fileno(stdout));
    dup2(nowhere, fileno(stderr));
    dup2(seen, stream);
}

}  // namespace hough_test
