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

#include "cli/errors.h"

namespace cli {
namespace {

std::string reason_from_errno() { return std::strerror(errno); }

// The temporary file lives in the target's own folder, so that the final
// rename never crosses a file system and is atomic.
std::string temp_template(const std::string& path) {
    const auto slash = path.find_last_of('/');
    const std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    return dir + "." + base + ".tmp-XXXXXX";
}

std::string real_path(const std::string& path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

// mkstemp makes the file readable by its owner only; give it the mode an
// ordinary new file would get.
mode_t ordinary_file_mode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

}  // namespace

pending_file::pending_file(std::string path) : path_(std::move(path)) {
    struct stat st {};
    if (path_.empty() || path_.back() == '/') throw input_error(path_, "not a file name");
    if (stat(path_.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) throw input_error(path_, "is a directory");
        // A device or a pipe would be replaced by the rename, not written to.
        if (!S_ISREG(st.st_mode)) throw input_error(path_, "not a regular file");
    }
    // A trial file, removed at once: the folder exists and takes new files.
    const int fd = create_temp();
    ::close(fd);
    discard();
    location_ = file_location(path_);
}

pending_file::~pending_file() {
    if (!committed_) discard();
}

int pending_file::create_temp() {
    std::string name = temp_template(path_);
    const int fd = mkstemp(name.data());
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
    if (!temp_.empty()) std::remove(temp_.c_str());
    temp_.clear();
}

void pending_file::stage(const std::vector<std::uint8_t>& bytes) {
    discard();
    const int fd = create_temp();
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const std::string why = n < 0 ? reason_from_errno() : "no space written";
            ::close(fd);
            discard();
            throw input_error(path_, "cannot write: " + why);
        }
        done += static_cast<std::size_t>(n);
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

void pending_file::commit() {
    if (temp_.empty()) throw std::logic_error("pending_file::commit before stage");
    if (std::rename(temp_.c_str(), path_.c_str()) != 0) {
        const std::string why = reason_from_errno();
        discard();
        throw input_error(path_, "cannot write: " + why);
    }
    temp_.clear();
    committed_ = true;
}

void commit_all(const std::vector<pending_file*>& files, std::vector<std::string>& written) {
    for (pending_file* f : files) {
        f->commit();
        written.push_back(f->path());
    }
}

std::string file_location(const std::string& path) {
    const auto slash = path.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::string folder = real_path(dir);
    if (folder.empty()) return folder;
    return (folder == "/" ? folder : folder + "/") + (slash == std::string::npos ? path : path.substr(slash + 1));
}

void refuse_shared_targets(const std::vector<const pending_file*>& outputs, const std::string& input) {
    // the name itself, and the file at the end of its links
    const std::string input_at[] = {file_location(input), real_path(input)};
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        const pending_file& f = *outputs[i];
        if (f.location().empty()) continue;
        for (const auto& at : input_at)
            if (f.location() == at) throw input_error(f.path(), "is the input file " + input + "; name another output");
        for (std::size_t j = 0; j < i; ++j)
            if (f.location() == outputs[j]->location())
                throw input_error(f.path(), "the same file as " + outputs[j]->path() + ", named for two outputs");
    }
}

}  // namespace cli
