/*
 * Looks on disk for the running executable, then for data folders beside it; a failed probe sets
 * an error code and leads to the next fall-back.
 */
#include "plugin/locations.h"

#include <filesystem>
#include <system_error>

namespace hough_plugin {

namespace fs = std::filesystem;

namespace {

bool folder_exists(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

}  // namespace

data_locations find_locations(const std::string& exe, const std::string& system_locale_dir,
                              const std::string& system_help_dir) {
    data_locations d{system_locale_dir, system_help_dir};
    // An empty path has an empty parent, so the probes below would search the current directory.
    if (exe.empty()) return d;
    const fs::path folder = fs::path(exe).parent_path();
    if (folder_exists(folder / "locale")) d.locale_dir = (folder / "locale").string();
    if (folder_exists(folder / "help")) d.help_dir = (folder / "help").string();
    return d;
}

std::string own_executable(const char* argv0) {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (!ec && !self.empty()) return self.string();
    if (argv0 == nullptr || *argv0 == '\0') return {};
    // GIMP starts a plug-in by its full path, so argv[0] names it too.
    const fs::path p = fs::absolute(argv0, ec);
    // A bare name was resolved against the current directory, not PATH, so the file may not exist.
    if (ec || !fs::is_regular_file(p, ec)) return {};
    return p.string();
}

}  // namespace hough_plugin
