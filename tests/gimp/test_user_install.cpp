// The user install and its undoing as a user runs them: install-user.sh with
// the build folder, then uninstall-user.sh, against a home folder of the
// test's own. Both scripts find the personal plug-in folder the way GIMP does.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using cli_test::scratch_dir;

const std::string plugin = "vemo-hough-ellipse";

std::string quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs `script` with HOME in `home` and the assignments `env`; its status.
int run(const std::string& script, const std::string& home, const std::string& env,
        const std::string& args = "") {
    const std::string cmd = "env -u GIMP2_DIRECTORY -u XDG_CONFIG_HOME HOME=" + quote(home) + " " + env +
                            " bash " + quote(script) + " " + args + " >/dev/null 2>&1";
    const int r = std::system(cmd.c_str());
    return WIFEXITED(r) ? WEXITSTATUS(r) : -1;
}
int install(const std::string& home, const std::string& env) {
    return run(HOUGH_INSTALL_USER, home, env, quote(HOUGH_BUILD_DIR));
}
int uninstall(const std::string& home, const std::string& env) { return run(HOUGH_UNINSTALL_USER, home, env); }

// Every path under `root`, links not followed, with its kind: the whole state
// the scripts could have touched.
std::vector<std::string> tree(const std::string& root) {
    std::vector<std::string> out;
    for (auto i = fs::recursive_directory_iterator(root); i != fs::recursive_directory_iterator(); ++i) {
        const char kind = i->is_symlink() ? 'l' : i->is_directory() ? 'd' : 'f';
        out.push_back(std::string(1, kind) + " " + i->path().lexically_relative(root).string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

void write_file(const std::string& path) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << "not the install's\n";
}

// Where GIMP keeps personal plug-ins, under a scratch folder S whose home is
// S/home: the environment and the folder it names, relative to S.
struct profile_case {
    const char* name;
    std::string env;      // with @ for the scratch folder
    std::string plugins;  // relative to the scratch folder
};

std::string expand(std::string s, const std::string& dir) {
    for (auto i = s.find('@'); i != std::string::npos; i = s.find('@')) s.replace(i, 1, dir);
    return s;
}

class UserInstall : public testing::TestWithParam<profile_case> {};

TEST_P(UserInstall, UninstallLeavesTheProfileAsItWas) {
    const scratch_dir s;
    const std::string home = s.file("home");
    const std::string env = expand(GetParam().env, s.path());
    const std::string plugins = s.file(GetParam().plugins);
    // Another plug-in and a file of the user's own beside ours.
    write_file(plugins + "/other/other");
    write_file(plugins + "/notes.txt");
    const std::vector<std::string> before = tree(s.path());

    ASSERT_EQ(install(home, env), 0);
    EXPECT_EQ(fs::status(plugins + "/" + plugin + "/" + plugin).permissions() & fs::perms::owner_exec,
              fs::perms::owner_exec);
    ASSERT_EQ(uninstall(home, env), 0);
    EXPECT_EQ(tree(s.path()), before);
}

INSTANTIATE_TEST_SUITE_P(
    ProfileFolders, UserInstall,
    testing::Values(profile_case{"GimpDirectoryAbsolute", "GIMP2_DIRECTORY=@/gimp", "gimp/plug-ins"},
                    profile_case{"GimpDirectoryFromHome", "GIMP2_DIRECTORY=my/gimp", "home/my/gimp/plug-ins"},
                    profile_case{"XdgConfigHome", "XDG_CONFIG_HOME=@/xdg", "xdg/GIMP/2.10/plug-ins"},
                    profile_case{"Default", "", "home/.config/GIMP/2.10/plug-ins"}),
    [](const testing::TestParamInfo<profile_case>& i) { return std::string(i.param.name); });

// Files the install did not put there survive, with the folders that hold
// them; nothing is removed through a folder that links elsewhere.
TEST(UserUninstall, KeepsWhatTheInstallDidNotPutThere) {
    const scratch_dir s;
    const std::string env = "GIMP2_DIRECTORY=" + quote(s.file("gimp"));
    const std::string folder = s.file("gimp/plug-ins/" + plugin);
    ASSERT_EQ(install(s.path(), env), 0);
    write_file(folder + "/notes.txt");
    write_file(folder + "/help/en/mine.html");
    write_file(s.file("elsewhere/index.html"));
    // The user's own help/fr, a link in place of the installed folder.
    fs::remove_all(folder + "/help/fr");
    fs::create_directories(folder + "/help");
    fs::create_directory_symlink(s.file("elsewhere"), folder + "/help/fr");

    ASSERT_EQ(uninstall(s.path(), env), 0);
    EXPECT_EQ(tree(folder), (std::vector<std::string>{"d help", "d help/en", "f help/en/mine.html",
                                                      "f notes.txt", "l help/fr"}));
    EXPECT_TRUE(fs::exists(s.file("elsewhere/index.html")));
}

TEST(UserUninstall, LeavesALinkedFolderAndAnEmptyProfileAlone) {
    const scratch_dir s;
    const std::string env = "GIMP2_DIRECTORY=" + quote(s.file("gimp"));
    // Nothing installed: nothing to do, and that is no error.
    EXPECT_EQ(uninstall(s.path(), env), 0);
    EXPECT_TRUE(tree(s.path()).empty());

    // The plug-in's folder is a link: removing through it would reach files
    // that are not the install's.
    write_file(s.file("elsewhere/" + plugin));
    fs::create_directories(s.file("gimp/plug-ins"));
    fs::create_directory_symlink(s.file("elsewhere"), s.file("gimp/plug-ins/" + plugin));
    const std::vector<std::string> before = tree(s.path());
    EXPECT_EQ(uninstall(s.path(), env), 1);
    EXPECT_EQ(tree(s.path()), before);
}

}  // namespace
