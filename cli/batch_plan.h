#pragma once
// Every file a run over many images will write, checked as a whole before
// the first detection: no two of them may be one file, none may be an
// input, and none may replace a file that the tool did not write for that
// same image in an earlier run. A run that breaks any of these is refused at
// once, before anything is written, rather than losing a result or an input
// halfway through.

#include <string>
#include <vector>

#include "cli/batch.h"
#include "cli/output_file.h"

namespace cli {

// One file the run will write: its path and what it is, as an error line
// names it ("the edge map of in/a.png").
struct planned_file {
    std::string path, role;
    std::size_t image;  // whose it is; no_image for the --jsonl file
};
inline constexpr std::size_t no_image = static_cast<std::size_t>(-1);

// The outputs of one image of the run, in the order they are committed.
std::vector<planned_file> image_plan(const options& image_options, std::size_t image);

// Throws input_error, naming the file and both claims on it, when the run
// cannot go ahead; the --jsonl file is one of the files checked.
void check_batch_plan(const options& o, const std::vector<batch_image>& images);

// The summary `json_path` was written by this tool for `input`: its "input"
// names the same file (by name or, once both exist, by identity).
bool written_for(const std::string& json_path, const std::string& input);

}  // namespace cli
