// hough-ellipse: the ellipse detector on image files.
//
// The detector runs through an in-memory drawable exactly as it runs inside
// the image editor: it reads the rectangle, shows the edge map (first commit)
// and replaces the rectangle with the traced ellipses (second commit). The
// command line reads the file into that drawable and writes out what the
// drawable holds at those two points (run_image), for one image or for
// each of many (batch).

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <memory>

#include "cli/batch.h"
#include "cli/options.h"
#include "cli/progress.h"
#include "cli/run_image.h"
#include "cli/signals.h"

int main(int argc, char** argv) {
    // A reader that goes away (a closed pipe) is a write error to report,
    // not a signal that ends the run without a word.
    std::signal(SIGPIPE, SIG_IGN);

    const cli::parse_result parsed = cli::parse_command_line(argc, argv);
    if (!parsed.opts) return parsed.status;
    const cli::options& o = *parsed.opts;
    if (o.batch()) {
        cli::note_interrupts();  // acted on by the batch's loop
        return cli::run_batch(o);
    }
    cli::remove_temporaries_on_interrupt();

    // One image: its account on the standard error stream, with an
    // indicator under it when a person watches a terminal there.
    std::unique_ptr<cli::terminal_progress> progress;
    if (cli::wants_terminal_progress(STDERR_FILENO)) {
        progress = std::make_unique<cli::terminal_progress>(STDERR_FILENO);
        if (!progress->stream()) progress.reset();
    }
    if (progress) return cli::run_image(o, progress->stream(), progress.get());
    return cli::run_image(o, stderr);
}
