// One image reader on any bytes: FUZZ_READER names its entry of the reader
// table. Inputs the reader would not claim are passed over, so that the
// fuzzer's time goes to that reader. Every outcome but a grey image or an
// input_error is a fault; so is a wrong image size.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "io/input_error.h"
#include "io/image_file.h"
#include "io/image_readers.h"

namespace {

// The tool's own limit: a header may then declare any size a user's file
// may have, and a buffer sized from it, not from the data, exceeds the
// fuzzer's memory limits (scripts/fuzz.sh) and shows as a fault.
constexpr std::int64_t max_pixels = io::default_max_pixels;

const io::image_reader& the_reader() {
    for (const auto& r : io::image_readers())
        if (std::strcmp(r.name, FUZZ_READER) == 0) return r;
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const io::image_reader& reader = the_reader();
    if (size < reader.magic_size || !reader.claims(data)) return -1;  // not kept in the corpus
    std::FILE* f = fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
    if (!f) return 0;
    std::vector<std::string> notes;
    try {
        const io::grey_image im = io::read_image(f, "fuzz", max_pixels, notes);
        if (im.width <= 0 || im.height <= 0 ||
            im.pixels.size() != static_cast<std::size_t>(im.width) * static_cast<std::size_t>(im.height) ||
            static_cast<std::int64_t>(im.pixels.size()) > max_pixels)
            std::abort();
    } catch (const io::input_error&) {
    }
    std::fclose(f);
    return 0;
}
