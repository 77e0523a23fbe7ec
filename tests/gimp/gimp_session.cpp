#include "gimp_session.h"

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "common/pgm_fixture.h"
#include "detect/detecteur.h"
#include "image/hote_memoire.h"

namespace hough_gimp_test {

namespace {

// Generous: a first start in a fresh profile queries every plug-in of the
// system, and a machine loaded 40 deep makes that minutes. Only a hung host
// ever reaches it.
constexpr int session_timeout_s = 480;

void write_text(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary);
    f << text;
    if (!f) throw std::runtime_error("cannot write " + path);
}

}  // namespace

std::string quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

int shell(const std::string& command) {
    const int r = std::system(command.c_str());
    return WIFEXITED(r) ? WEXITSTATUS(r) : -1;
}


int occurrences(const std::string& text, const std::string& part) {
    int n = 0;
    for (auto i = text.find(part); i != std::string::npos; i = text.find(part, i + part.size())) ++n;
    return n;
}


in_memory_run render_in_memory(const std::string& pgm_path, int seuil_sobel, int seuil_bruit) {
    const hough_test::pgm in = hough_test::read_pgm(pgm_path);
    hough::hote_memoire host(in.width, in.height, in.pixels);
    hough_test::console_capture console;
    hough::seuils vals;
    vals.seuilSobel = seuil_sobel;
    vals.seuilBruit = seuil_bruit;
    hough::render(host, vals, console.file());
    return {host.pixels(), console.text()};
}

bool session_result::batch_ok() const {
    return err.find("batch command executed successfully") != std::string::npos &&
           err.find("execution error") == std::string::npos;
}

gimp_profile::gimp_profile() {
    create();
    install_plugin(HOUGH_PLUGIN_EXE);
}

gimp_profile::gimp_profile(const std::string& plugin_dir) {
    create();
    // GIMP expands ${gimp_plug_in_dir} to its system folder, where Script-Fu
    // and the file loaders live.
    write_text(path("config/GIMP/2.10/gimprc"),
               "(plug-in-path \"${gimp_dir}/plug-ins:" + plugin_dir + ":${gimp_plug_in_dir}/plug-ins\")\n");
}

void gimp_profile::create() {
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/hough-gimp-XXXXXX";
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    dir_ = tmpl;
    // GIMP saves its data folders at exit and complains when they are missing.
    const std::string profile = dir_ + "/config/GIMP/2.10";
    for (const char* sub : {"brushes", "dynamics", "gradients", "palettes", "patterns",
                            "tool-presets", "mypaint-brushes", "plug-ins"})
        if (shell("mkdir -p " + quote(profile + "/" + sub)) != 0)
            throw std::runtime_error("cannot create the profile in " + dir_);
}

gimp_profile::~gimp_profile() {
    if (background_pid_ > 0) abort_batch();
    shell("rm -rf " + quote(dir_));
}

std::string gimp_profile::environment() const {
    // A profile of its own, untranslated messages, no session bus.
    return "env -u GIMP2_DIRECTORY -u LANGUAGE HOME=" + quote(dir_) +
           " XDG_CONFIG_HOME=" + quote(dir_ + "/config") + " XDG_CACHE_HOME=" +
           quote(dir_ + "/cache") + " XDG_DATA_HOME=" + quote(dir_ + "/data") +
           " XDG_RUNTIME_DIR=" + quote(dir_) + " LC_ALL=C DBUS_SESSION_BUS_ADDRESS=disabled: ";
}

void gimp_profile::install_plugin(const std::string& exe) const {
    // Through the user's own installer, which is tested this way too.
    const std::string cmd = environment() + quote(HOUGH_INSTALL_USER) + " " + quote(exe) + " >/dev/null";
    if (shell(cmd) != 0) throw std::runtime_error("install-user.sh failed for " + exe);
}

std::string gimp_profile::write_batch(const std::string& scheme) const {
    const std::string file = path("batch.scm");
    write_text(file, read_text(HOUGH_GIMP_TEST_DIR "/helpers.scm") + "\n" + scheme + "\n");
    return file;
}

std::string gimp_profile::command(const std::string& scheme_file) const {
    return "timeout -k 10 " + std::to_string(session_timeout_s) + " " HOUGH_GIMP_CONSOLE
           " --no-interface --new-instance --no-data --no-fonts --no-splash"
           " --batch-interpreter plug-in-script-fu-eval"
           " -b " + quote("(load \"" + scheme_file + "\")") + " -b '(gimp-quit 0)'"
           " >" + quote(path("gimp.out")) + " 2>" + quote(path("gimp.err")) + " </dev/null";
}

session_result gimp_profile::run_batch(const std::string& scheme, const std::string& extra_env) const {
    session_result r;
    r.status = shell(environment() + "DISPLAY= " + extra_env + " " + command(write_batch(scheme)));
    r.out = read_text(path("gimp.out"));
    r.err = read_text(path("gimp.err"));
    return r;
}

session_result gimp_profile::run_on_rectangle(const std::string& pgm, const hough::rectangle& r,
                                              int seuil_sobel, int seuil_bruit,
                                              const std::string& extra_env) const {
    auto n = [](int v) { return std::to_string(v); };
    return run_batch("(results-open \"" + path("results.txt") + "\")\n"
                     "(call-on-grey \"" + pgm + "\" RUN-NONINTERACTIVE " + n(seuil_sobel) + " " + n(seuil_bruit) +
                     " 'status\n"
                     "  (lambda (img drw) (select-rect img " + n(r.x1) + " " + n(r.y1) + " " + n(r.x2) + " " +
                     n(r.y2) + "))\n"
                     "  (lambda (img drw out) (gimp-selection-none img) (save-grey img drw \"" +
                     path("after.pgm") + "\")))\n"
                     "(results-close)\n",
                     extra_env);
}

std::string gimp_profile::trace_env() const {
    // A plug-in built with AddressSanitizer wants its runtime first in the
    // list of libraries; the preloaded recorder comes before it.
    return "LD_PRELOAD=" + quote(HOUGH_CALL_TRACE_MODULE) + " HOUGH_CALL_TRACE=" + quote(path("trace.txt")) +
           " ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0\"";
}

std::string gimp_profile::trace() const {
    std::ifstream in(path("trace.txt"), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void gimp_profile::start_batch(const std::string& scheme, const std::string& display,
                               const std::string& extra_env) {
    start("exec " + environment() + "DISPLAY=" + quote(display) + " " + extra_env + " " +
          command(write_batch(scheme)));
}

bool gimp_profile::has_gui() { return !std::string(HOUGH_GIMP_GUI).empty(); }

void gimp_profile::start_gui(const std::string& scheme, const std::string& display, const std::string& image,
                             const std::string& extra_env) {
    // The help browser and the web browser are the only windows GIMP
    // would open of its own; the tips dialog is off in a fresh profile.
    start("exec " + environment() + "DISPLAY=" + quote(display) + " " + extra_env + " timeout -k 10 " +
          std::to_string(session_timeout_s) + " " HOUGH_GIMP_GUI
          " --new-instance --no-splash --no-data --no-fonts"
          " --batch-interpreter plug-in-script-fu-eval"
          " -b " + quote("(load \"" + write_batch(scheme) + "\")") + " " + quote(image) +
          " >" + quote(path("gimp.out")) + " 2>" + quote(path("gimp.err")) + " </dev/null");
}

void gimp_profile::record_shown_pages() const {
    // GIMP's web-browser plug-in hands a page to the desktop's handler of
    // HTML and file URIs, which the profile's own settings name.
    const std::string script = path("record-uri.sh");
    write_text(script, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> " + quote(path("help-uri.txt")) + "\n");
    if (shell("chmod +x " + quote(script)) != 0) throw std::runtime_error("chmod failed");
    if (shell("mkdir -p " + quote(path("data/applications"))) != 0) throw std::runtime_error("mkdir failed");
    write_text(path("data/applications/hough-record-uri.desktop"),
               "[Desktop Entry]\nType=Application\nName=Record URI\nExec=" + script +
                   " %u\nMimeType=text/html;x-scheme-handler/file;\nNoDisplay=true\n");
    write_text(path("config/mimeapps.list"),
               "[Default Applications]\ntext/html=hough-record-uri.desktop\n"
               "x-scheme-handler/file=hough-record-uri.desktop\n");
}

void gimp_profile::start(const std::string& cmd) {
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // A process group of its own, so that abort_batch() reaches GIMP and
        // its plug-ins, and nothing else. The shell execs the command, so
        // that timeout, which leads a group of its own, leads this one.
        setpgid(0, 0);
        execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    background_pid_ = pid;
}

void gimp_profile::abort_batch() {
    if (background_pid_ > 0) kill(-background_pid_, SIGTERM);
    wait_batch();
}

session_result gimp_profile::wait_batch(int limit_s) {
    session_result r;
    int st = 0;
    if (background_pid_ > 0 && limit_s > 0) {
        // Poll, so that a dialog nobody answered does not hold the test.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limit_s);
        while (waitpid(background_pid_, &st, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() >= deadline) {
                kill(-background_pid_, SIGTERM);
                waitpid(background_pid_, &st, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    } else if (background_pid_ > 0 && waitpid(background_pid_, &st, 0) == background_pid_) {
        r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
    background_pid_ = -1;
    // An aborted session may not have opened its streams yet.
    auto read_if_any = [this](const char* name) {
        std::ifstream in(path(name), std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    };
    r.out = read_if_any("gimp.out");
    r.err = read_if_any("gimp.err");
    return r;
}

}  // namespace hough_gimp_test
