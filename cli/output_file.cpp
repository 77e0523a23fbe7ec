#include "cli/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "cli/errors.h"
#include "cli/signals.h"

namespace cli {
namespace {

std::string reason_from_errno() { return std::strerror(errno); }

// The reason for a failed write; a pipe whose reader went away says so
// plainly (the tool ignores SIGPIPE so that it can).
std::string write_failure() {
    if (errno == EPIPE) return "cannot write: the reading end of the pipe was closed";
    return "cannot write: " + reason_from_errno();
}

std::string folder_of(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The temporary file lives in the target's own folder, so that the final
// rename never crosses a file system and is atomic. Its name does not grow
// with the target's: a target name of up to NAME_MAX bytes still has room.
std::string temp_template(const std::string& target) { return folder_of(target) + ".hough-ellipse-XXXXXX"; }

std::string real_path(const std::string& path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

// The path a name leads to after its symbolic links, each resolved against
// the folder of the link; the final name need not exist yet (a link to a
// file still to be made). Stops after as many links as the system follows.
std::string follow_links(std::string path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        std::string target(PATH_MAX, '\0');
        const ssize_t n = readlink(path.c_str(), target.data(), target.size());
        if (n <= 0) return path;
        target.resize(static_cast<std::size_t>(n));
        path = target[0] == '/' ? target : folder_of(path) + target;
    }
    return path;
}

// mkstemp makes the file readable by its owner only; give it the mode an
// ordinary new file would get.
mode_t ordinary_file_mode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

file_id identity(const struct stat& st) { return {st.st_dev, st.st_ino}; }

}  // namespace

std::optional<file_id> file_identity(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return std::nullopt;
    return identity(st);
}

pending_file::pending_file(std::string path) : path_(std::move(path)) {
    struct stat st {};
    if (path_ == standard_output) {
        if (fstat(STDOUT_FILENO, &st) != 0) throw input_error(shown(), "cannot write: " + reason_from_errno());
        direct_ = true;
        id_ = identity(st);
        return;
    }
    if (path_.empty() || path_.back() == '/') throw input_error(path_, "not a file name");
    // stat follows every link, the system's own ones too (/dev/stdout leads
    // through /proc to a pipe, a terminal or a file).
    if (stat(path_.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) throw input_error(path_, "is a directory");
        if (S_ISSOCK(st.st_mode)) throw input_error(path_, "is a socket; name a file, a FIFO or a device");
        id_ = identity(st);
        if (!S_ISREG(st.st_mode)) {
            // A device or a FIFO would be replaced by a rename: it is
            // written in place, and opened only then (a FIFO's open waits).
            if (access(path_.c_str(), W_OK) != 0) throw input_error(path_, "cannot write: " + reason_from_errno());
            direct_ = true;
            target_ = path_;
            location_ = real_path(path_);
            return;
        }
        // the regular file at the end of the links is the one replaced
        target_ = real_path(path_);
        if (target_.empty()) target_ = follow_links(path_);
    } else if (errno == ELOOP) {
        throw input_error(path_, "too many levels of symbolic links");
    } else {
        // a new file, perhaps where a dangling link points
        target_ = follow_links(path_);
    }
    // A trial file, removed at once: the folder exists and takes new files.
    const int fd = create_temp();
    ::close(fd);
    discard();
    location_ = file_location(target_);
}

pending_file::~pending_file() {
    if (!committed_) discard();
    if (fd_ >= 0 && path_ != standard_output) ::close(fd_);
}

std::string pending_file::shown() const { return path_ == standard_output ? "standard output" : path_; }

int pending_file::create_temp() {
    std::string name = temp_template(target_);
    int fd = -1;
    {
        // made and registered as one step: no interrupt falls between
        const interrupts_blocked quiet;
        fd = mkstemp(name.data());
        if (fd >= 0) register_temporary(name);
    }
    if (fd < 0) throw input_error(path_, "cannot create: " + reason_from_errno());
    temp_ = name;
    if (fchmod(fd, ordinary_file_mode()) != 0) {
        const std::string why = reason_from_errno();
        ::close(fd);
        discard();
        throw input_error(path_, "cannot create: " + why);
    }
    return fd;
}

void pending_file::discard() {
    if (!temp_.empty()) {
        std::remove(temp_.c_str());
        forget_temporary(temp_);
    }
    temp_.clear();
}

namespace {

// Writes everything or fails with errno set.
bool write_all(int fd, const std::uint8_t* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

void pending_file::stage(std::vector<std::uint8_t> bytes) {
    if (direct_) {
        staged_ = true;
        held_ = std::move(bytes);
        return;
    }
    stage_parts({piece{bytes.data(), bytes.size()}});
}

void pending_file::stage_parts(const std::vector<piece>& parts) {
    staged_ = true;
    if (direct_) {
        held_.clear();
        for (const piece& p : parts) held_.insert(held_.end(), p.data, p.data + p.size);
        return;
    }
    discard();
    const int fd = create_temp();
    for (const piece& p : parts) {
        if (write_all(fd, p.data, p.size)) continue;
        const std::string why = write_failure();
        ::close(fd);
        discard();
        throw input_error(path_, why);
    }
    // The content reaches the disk before the rename makes it the target;
    // a failed close can be the first report of a full disk.
    const bool synced = ::fsync(fd) == 0;
    const std::string why = synced ? std::string() : reason_from_errno();
    if (::close(fd) != 0 || !synced) {
        const std::string reason = synced ? reason_from_errno() : why;
        discard();
        throw input_error(path_, "cannot write: " + reason);
    }
}

void pending_file::write_in_place(const std::uint8_t* data, std::size_t size) {
    if (fd_ < 0) fd_ = path_ == standard_output ? STDOUT_FILENO : ::open(target_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) throw input_error(shown(), "cannot write: " + reason_from_errno());
    if (!write_all(fd_, data, size)) throw input_error(shown(), write_failure());
}

void pending_file::append_now(const std::string& text) {
    if (!direct_) throw std::logic_error("pending_file::append_now on a file that is renamed into place");
    write_in_place(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

void pending_file::commit() {
    if (!staged_) throw std::logic_error("pending_file::commit before stage");
    if (direct_) {
        write_in_place(held_.data(), held_.size());
        if (path_ != standard_output && ::close(std::exchange(fd_, -1)) != 0)
            throw input_error(shown(), "cannot write: " + reason_from_errno());
    } else if (std::rename(temp_.c_str(), target_.c_str()) != 0) {
        const std::string why = reason_from_errno();
        discard();
        throw input_error(path_, "cannot write: " + why);
    } else {
        forget_temporary(temp_);
    }
    temp_.clear();
    committed_ = true;
}

void commit_all(const std::vector<pending_file*>& files, std::vector<std::string>& written) {
    for (pending_file* f : files) {
        f->commit();
        written.push_back(f->shown());
    }
}

std::string file_location(const std::string& path) {
    const std::string target = follow_links(path);
    const auto slash = target.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    const std::string folder = real_path(dir);
    if (folder.empty()) return folder;
    return (folder == "/" ? folder : folder + "/") + (slash == std::string::npos ? target : target.substr(slash + 1));
}

namespace {

bool same_target(const pending_file& a, const std::string& location, const std::optional<file_id>& id) {
    if (!a.location().empty() && a.location() == location) return true;
    return a.id() && id && *a.id() == *id;
}

}  // namespace

void refuse_shared_targets(const std::vector<const pending_file*>& outputs, const std::string& input) {
    // the name itself, the file at the end of its links, and the file by
    // its device and inode (a hard link has no other trace)
    const std::string input_real = real_path(input);
    const std::optional<file_id> input_id = file_identity(input);
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        const pending_file& f = *outputs[i];
        if (same_target(f, file_location(input), input_id) || same_target(f, input_real, std::nullopt))
            throw input_error(f.shown(), "is the input file " + input + "; name another output");
        for (std::size_t j = 0; j < i; ++j)
            if (same_target(f, outputs[j]->location(), outputs[j]->id()))
                throw input_error(f.shown(), "the same file as " + outputs[j]->shown() + ", named for two outputs");
    }
}

}  // namespace cli
