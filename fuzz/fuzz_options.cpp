// The command line's parser on any arguments: the input is split at its
// zero bytes into argv[1..]. It may print usage or an error; it must not
// crash, throw or exit.

#include <cstdint>
#include <string>
#include <vector>

#include "cli/options.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> args = {"hough-ellipse"};
    std::string current;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            args.push_back(current);
            current.clear();
        } else {
            current += static_cast<char>(data[i]);
        }
    }
    args.push_back(current);
    if (args.size() > 64) return -1;
    std::vector<const char*> argv;
    for (const auto& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    const cli::parse_result r = cli::parse_command_line(static_cast<int>(args.size()), argv.data());
    (void)r;
    cli::parse_int32(args.back());
    cli::parse_rectangle(args.back());
    return 0;
}
