#pragma once
// Runs the plug-in inside the real host: gimp-console-2.10 in batch mode with
// a fresh profile of its own (own HOME and XDG_CONFIG_HOME), the plug-in
// installed into that profile by scripts/install-user.sh, and Script-Fu
// driving it. The Scheme side writes what it sees into files of the profile
// folder; the plug-in's console account arrives on GIMP's standard error
// stream, which the plug-in process inherits.

#include <cstdint>
#include <string>
#include <vector>

#include "common/pgm_fixture.h"
#include "image/hote.h"

namespace hough_gimp_test {

// Binary PGM files as GIMP writes them (its header carries a comment line).
using grey_image = hough_test::pgm;
using hough_test::read_pgm;
inline std::string read_text(const std::string& path) { return hough_test::read_file(path); }

// What the detector gives in the test's own process, through the in-memory
// host, on the whole of a PGM image: the drawable afterwards and the console
// account. The plug-in inside GIMP must give the same.
struct in_memory_run {
    std::vector<std::uint8_t> pixels;
    std::string console;
};
in_memory_run render_in_memory(const std::string& pgm_path, int seuil_sobel, int seuil_bruit);

struct session_result {
    int status = -1;      // exit status of gimp-console (or of the timeout)
    std::string out;      // GIMP's standard output
    std::string err;      // GIMP's standard error: messages and the console account
    bool batch_ok() const;  // the batch command ran to its end without a Scheme error
};

class gimp_profile {
public:
    // A profile with the plug-in of the build installed into it.
    gimp_profile();
    // A profile with no plug-in of its own, whose plug-in path searches
    // `plugin_dir` (the plug-in folder of an unpacked package, say) beside the
    // system's folder.
    explicit gimp_profile(const std::string& plugin_dir);
    ~gimp_profile();
    gimp_profile(const gimp_profile&) = delete;
    gimp_profile& operator=(const gimp_profile&) = delete;

    const std::string& dir() const { return dir_; }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }

    // Installs one more plug-in executable into the profile.
    void install_plugin(const std::string& exe) const;

    // The environment of every process started against this profile.
    std::string environment() const;

    // Runs `scheme` (after tests/gimp/helpers.scm) in one batch session,
    // with `extra_env` (assignments) added to the environment.
    session_result run_batch(const std::string& scheme, const std::string& extra_env = "") const;

    // One non-interactive call on the rectangle `r` of the grey PGM image
    // `pgm`: the call's result goes to results.txt of the profile as
    // (status ...), the drawable afterwards to after.pgm.
    session_result run_on_rectangle(const std::string& pgm, const hough::rectangle& r, int seuil_sobel,
                                    int seuil_bruit, const std::string& extra_env = "") const;

    // The environment that records the plug-in's libgimp calls into
    // trace.txt of the profile (see call_trace.cpp), and the record.
    std::string trace_env() const;
    std::string trace() const;

    // Starts the same batch session in the background on X display
    // `display`, with `extra_env` (assignments) added, and returns at once;
    // wait_batch() collects it, abort_batch() ends it early.
    void start_batch(const std::string& scheme, const std::string& display,
                     const std::string& extra_env = "");
    // Waits at most `limit` (0: as long as the session's own timeout), then
    // ends the session.
    session_result wait_batch(int limit_s = 0);
    void abort_batch();
    bool batch_running() const { return background_pid_ > 0; }

    // The same, with GIMP's whole user interface (gimp-2.10) on `display`,
    // `image` open in an image window; the scheme runs in its batch
    // interpreter. GIMP stays up until abort_batch(), unless the scheme
    // quits it. Empty when the build found no gimp-2.10.
    static bool has_gui();
    void start_gui(const std::string& scheme, const std::string& display, const std::string& image,
                   const std::string& extra_env = "");

    // Makes every web page that GIMP would show (its help, in the web
    // browser) land in help-uri.txt of the profile, one URI per line,
    // instead of in a browser.
    void record_shown_pages() const;

private:
    void create();
    std::string write_batch(const std::string& scheme) const;
    std::string command(const std::string& scheme_file) const;
    void start(const std::string& cmd);

    std::string dir_;
    int background_pid_ = -1;
};

// How many times `part` occurs in `text`, without overlaps.
int occurrences(const std::string& text, const std::string& part);

// Whether `part` occurs in `text`.
inline bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Runs a shell command; its exit status.
int shell(const std::string& command);

// Quotes a string for the POSIX shell.
std::string quote(const std::string& s);

}  // namespace hough_gimp_test
