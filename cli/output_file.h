#pragma once
// Output files that appear whole or not at all.
//
// A pending_file is made as soon as the command line is read: it checks at
// once that its target can be written, so that an unwritable path is found
// before the detection runs, but leaves nothing on disk. What the target is
// decides how it is written:
//
//   - a regular file, or a name not yet taken: the content is staged into a
//     temporary file beside the target (stage) and commit() renames it over
//     the target, which the same file system makes atomic; a staged file
//     that is never committed is removed again, so a run that fails before
//     the renames leaves no output and no temporary file;
//   - a symbolic link: followed; its final target is written as above, and
//     the link stays a link;
//   - "-": the standard output, written at commit();
//   - anything else that exists (a character device such as /dev/null, a
//     FIFO): opened and written at commit(), never renamed over. A FIFO's
//     open waits for its reader, as any writer's does.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace cli {

// The name that stands for the standard output.
inline constexpr const char* standard_output = "-";

// A file as the system knows it, whatever names lead to it.
struct file_id {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const file_id& o) const { return device == o.device && inode == o.inode; }
};

// The file a name leads to after every link (stat's view); nothing when
// there is none yet.
std::optional<file_id> file_identity(const std::string& path);

class pending_file {
public:
    explicit pending_file(std::string path);  // throws input_error
    ~pending_file();
    pending_file(const pending_file&) = delete;
    pending_file& operator=(const pending_file&) = delete;

    const std::string& path() const { return path_; }
    // The path as error lines show it.
    std::string shown() const;
    // Where the content goes: the real path of the final target's folder,
    // then its name. Two spellings of one target ("o.pgm", "./o.pgm", a link
    // to the folder, a link to the file) have the same location. Empty for
    // the standard output.
    const std::string& location() const { return location_; }
    // The file the content replaces or goes into, when it exists already.
    const std::optional<file_id>& id() const { return id_; }
    // Written in place (standard output, device, FIFO) rather than renamed.
    bool direct() const { return direct_; }

    // Makes the content ready: into a new temporary file, closed, for a
    // rename; kept in memory for a target written in place.
    void stage(std::vector<std::uint8_t> bytes);
    // A part of a content, held elsewhere.
    struct piece {
        const std::uint8_t* data;
        std::size_t size;
    };
    // The same for a content in parts, one after the other (a header, then
    // pixels where they lie), so that no copy of the whole is made for a
    // file renamed into place; the parts need only last for the call.
    void stage_parts(const std::vector<piece>& parts);
    // Moves the staged file over the target, or writes the target.
    void commit();
    // For a target written in place: writes `text` now, opening the target
    // on the first call and keeping it open (a stream of lines).
    void append_now(const std::string& text);

private:
    int create_temp();
    void discard();
    void write_in_place(const std::uint8_t* data, std::size_t size);

    std::string path_, target_, location_, temp_;
    std::optional<file_id> id_;
    bool direct_ = false;
    std::vector<std::uint8_t> held_;  // the content of a target written in place
    bool staged_ = false, committed_ = false;
    int fd_ = -1;  // the target written in place, once opened
};

// Commits the staged files in their order. A commit can still fail (the
// folder changed meanwhile, a pipe's reader went away): the error is thrown
// for that file, the ones after it are left uncommitted, and `written` holds
// the paths of those before it, which are in place, so that the user can be
// told.
void commit_all(const std::vector<pending_file*>& files, std::vector<std::string>& written);

// The location a name gives its file, as pending_file::location; empty when
// the folder cannot be resolved. Links are followed.
std::string file_location(const std::string& path);

// Refuses, as an input_error naming the later of the two, any output that
// goes where an earlier one goes, or to the input file: by location, and by
// the file itself (hard links, links, the standard output redirected into
// a file). Writing it would silently replace the one with the other.
void refuse_shared_targets(const std::vector<const pending_file*>& outputs, const std::string& input);

}  // namespace cli
