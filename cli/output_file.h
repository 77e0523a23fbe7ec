#pragma once
// Output files that appear whole or not at all.
//
// A pending_file is made as soon as the command line is read: it checks at
// once that its folder takes a new file, so that an unwritable path is found
// before the detection runs, but leaves nothing on disk. After the run the
// content is staged into a temporary file beside the target (stage), and
// commit() renames it over the target, which the same file system makes
// atomic. A staged file that is never committed is removed again, so a run
// that fails before the renames leaves no output and no temporary file.

#include <cstdint>
#include <string>
#include <vector>

namespace cli {

class pending_file {
public:
    explicit pending_file(std::string path);  // throws input_error
    ~pending_file();
    pending_file(const pending_file&) = delete;
    pending_file& operator=(const pending_file&) = delete;

    const std::string& path() const { return path_; }
    // Where the rename puts the file: the real path of its folder, then its
    // name. Two spellings of one target ("o.pgm", "./o.pgm", through a link
    // to the folder) have the same location.
    const std::string& location() const { return location_; }

    // Writes the whole content into a new temporary file and closes it.
    void stage(const std::vector<std::uint8_t>& bytes);
    // Moves the staged file over the target.
    void commit();

private:
    int create_temp();
    void discard();

    std::string path_, location_, temp_;
    bool committed_ = false;
};

// Commits the staged files in their order. A rename can still fail (the
// folder changed meanwhile): the error is thrown for that file, the ones
// after it are left uncommitted, and `written` holds the paths of those
// before it, which are in place, so that the user can be told.
void commit_all(const std::vector<pending_file*>& files, std::vector<std::string>& written);

// The location a name gives its file, as pending_file::location; empty when
// the folder cannot be resolved.
std::string file_location(const std::string& path);

// Refuses, as an input_error naming the later of the two, any output whose
// location is that of an earlier one or of the input file: a rename would
// silently replace the one with the other. The input is compared by its own
// name's location and by the file its links resolve to.
void refuse_shared_targets(const std::vector<const pending_file*>& outputs, const std::string& input);

}  // namespace cli
