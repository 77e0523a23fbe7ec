#pragma once
// Where the plug-in finds its message catalogues and help pages. A user
// install puts them in the plug-in's own folder, beside the executable
// (locale/<lang>/LC_MESSAGES/*.mo and help/<lang>/); a system install may
// put them in the compiled-in system folders instead. The folder beside the
// executable wins when it exists, so that a user install works on its own
// and is not shadowed by an older system install.

#include <string>

namespace hough_plugin {

struct data_locations {
    std::string locale_dir;  // for bindtextdomain and the menu domain
    std::string help_dir;    // holds one folder per language
};

// `exe` is the running executable's path (empty when unknown);
// `system_locale_dir` and `system_help_dir` the compiled-in fall-backs.
// Each of the two is chosen on its own: a folder beside the executable is
// used only when it is a directory.
data_locations find_locations(const std::string& exe, const std::string& system_locale_dir,
                              const std::string& system_help_dir);

// The running executable: /proc/self/exe, else argv[0] made absolute
// (empty when neither names a file).
std::string own_executable(const char* argv0);

}  // namespace hough_plugin
