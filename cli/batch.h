#pragma once
// Many images in one run: hough-ellipse [options] --out-dir DIR INPUT...
//
// Each image runs the single-image path in a process of its own, with its
// outputs in DIR and its account in DIR/<name>.log. A fatal fault inside the
// detector ("crash memoire", the numerical routines' report) ends its process
// with status 1 and writes its report to the process's own streams, as in a
// run on one image: in a child it ends that image alone, and its report comes
// back through the child's pipe, shown before that image's error line. A
// failed image is one error line and never stops the others.

#include <string>
#include <vector>

#include "cli/options.h"

namespace cli {

// One image of the run: a file as given, or one found in a folder given.
// `refusal` is set for an input refused before any detection (a folder
// without images, a name whose outputs another image already takes).
struct batch_image {
    std::string path, stem, refusal;
};

// The files of the inputs, in their order; a folder stands for its image
// files (by extension, hidden ones left out), sorted by name. Images whose
// outputs would have the same names as an earlier one's are refused.
std::vector<batch_image> batch_images(const std::vector<std::string>& inputs, const std::string& out_dir);

// The name of an image's outputs: its file name without the extension.
std::string output_stem(const std::string& path);

// The options of one image's own run: its outputs in DIR, named after its
// stem, and the detection's options of the whole run.
options image_options(const options& o, const batch_image& image);

// Images to run at once by default: the cores this process may use, shared
// among images that each use `threads_per_image`.
int default_jobs(int threads_per_image);

// Runs every image; returns the exit status (0 all written, 2 any refused
// or ended by a signal, or a --jsonl line lost; 1 when the detector ended on
// a fatal fault for any image). An interrupt of the run itself is handed to
// every image's process and waited for; the run then ends by it.
int run_batch(const options& o);

}  // namespace cli
