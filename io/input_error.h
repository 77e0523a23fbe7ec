#pragma once
// The one kind of failure an image file or a request about it reports as the
// user's to fix: a bad input file, a bad value or an output that cannot be
// written. Every shell shows it its own way.

#include <stdexcept>
#include <string>

namespace io {

class input_error : public std::runtime_error {
public:
    input_error(const std::string& file, const std::string& reason)
        : std::runtime_error(file + ": " + reason), file_(file), reason_(reason) {}
    const std::string& file() const { return file_; }
    const std::string& reason() const { return reason_; }

private:
    std::string file_, reason_;
};

}  // namespace io
