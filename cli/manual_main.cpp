// Prints the generated part of the command-line manual (docs/cli.md), made
// from the same tables as --help; scripts/cli-manual.sh puts it in place or
// checks that it is.

#include <cstdio>

#include "cli/manual.h"

int main() {
    std::fputs(cli::manual_markdown().c_str(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 2;
}
