/*
 * Gives each object a freshly made folder of its own and deletes it with its contents when the
 * object ends. The other methods only build on the path fixed by the constructor, so paths they
 * return are of use just as long as the object lives.
 */
#pragma once
// A temporary folder for one test, removed with everything in it at the end.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace cli_test {

class scratch_dir {
public:
    scratch_dir() {
        std::string name = testing::TempDir() + "hough-cli-XXXXXX";
        // mkdtemp writes the chosen name over the X's in place, hence the writable buffer.
        if (!mkdtemp(name.data())) throw std::runtime_error("mkdtemp failed");
        path_ = name;
    }
    ~scratch_dir() {
        // With an error code remove_all reports failure without a filesystem_error, which must not
        // leave a destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    scratch_dir(const scratch_dir&) = delete;
    scratch_dir& operator=(const scratch_dir&) = delete;

    std::string path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

    std::string write(const std::string& name, const std::string& bytes) const {
        // The unnamed stream is closed at this semicolon, so the bytes are in the file before its
        // path is returned.
        std::ofstream(file(name), std::ios::binary) << bytes;
        return file(name);
    }

    // The names in the folder, sorted; hidden temporary files included.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& entry : std::filesystem::directory_iterator(path_))
            out.push_back(entry.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

private:
    std::string path_;
};

inline std::string bytes_text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

}  // namespace cli_test
