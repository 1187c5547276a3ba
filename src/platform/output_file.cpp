/*
 * Opens output folders and creates files inside them by descriptor, returning failures as one-line
 * reasons. Each new file first passes refusal(), which inspects whatever holds the name. Files
 * that grow are then unlinked and recreated by create_fresh, while staged_file fills a file
 * outside its final name and commit links or renames it into place. A staged_file borrows the
 * folder's descriptor without duplicating or closing it, so the output_folder must outlive its
 * use. Scratch names carry the process id, which clear_abandoned_staging reads back to find
 * leftovers.
 */
#include "platform/output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace {

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

// The "." folder is dropped, so "." and "rows.txt" give "rows.txt", and a folder ending in a slash
// gets no second one.
std::string join(const std::string& dir, const std::string& name) {
    if (dir.empty() || dir == ".") return name;
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}

const char* kind_of(mode_t mode) {
    if (S_ISLNK(mode)) return "a symbolic link";
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a named pipe";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    return "a special file";
}

// Trailing slashes are ignored: "out/log/" gives "out", "/log" gives "/", and a bare "log" gives
// ".", as does a path of slashes alone.
std::string parent_of(const std::string& path) {
    size_t slash = path.find_last_not_of('/');
    slash = slash == std::string::npos ? std::string::npos : path.find_last_of('/', slash);
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Matches parent_of on trailing slashes: "out/log/" gives "log". A path that is empty or all
// slashes comes back unchanged.
std::string base_of(const std::string& path) {
    size_t end = path.find_last_not_of('/');
    if (end == std::string::npos) return path;
    size_t slash = path.find_last_of('/', end);
    return path.substr(slash == std::string::npos ? 0 : slash + 1, end - (slash == std::string::npos ? 0 : slash + 1) + 1);
}

// The unique part of the names of this process's scratch files.
std::string scratch_suffix() {
    // The counter keeps two scratch files for the same name apart within one process. Process 812
    // gets ".raydemo-812-0" first; clear_abandoned_staging depends on this layout.
    static std::atomic<uint64_t> counter{0};
    return ".raydemo-" + std::to_string(getpid()) + "-" + std::to_string(counter.fetch_add(1));
}

bool anonymous_files_usable() {
    // Tested once per process. An unnamed file is linked into place and shown to children through
    // /proc, so without it begin must use a named scratch file.
    static const bool usable = access("/proc/self/fd", X_OK) == 0;
    return usable;
}

// The refusal, or empty; `dir_shown` names the folder in the message.
std::string refusal(int dir_fd, const std::string& name, const std::string& shown) {
    // Not following links means the link itself is examined; a dangling one is refused instead of
    // passing as a missing file.
    struct stat st {};
    if (fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return "";
        return "cannot look at " + quoted(shown) + ": " + std::strerror(errno);
    }
    if (S_ISREG(st.st_mode)) return "";
    if (S_ISLNK(st.st_mode)) return quoted(shown) + " is a symbolic link; raydemo does not write through links";
    return quoted(shown) + " is " + kind_of(st.st_mode) + ", not a regular file";
}

int create_fresh(int dir_fd, const std::string& name, const std::string& shown, std::string* error) {
    std::string why = refusal(dir_fd, name, shown);
    if (!why.empty()) {
        *error = why;
        return -1;
    }
    // Unlinking instead of truncating leaves other hard links and readers of the old file with
    // their contents. ENOENT only means the name was already free.
    if (unlinkat(dir_fd, name.c_str(), 0) != 0 && errno != ENOENT) {
        *error = "cannot replace " + quoted(shown) + ": " + std::strerror(errno);
        return -1;
    }
    // Exclusive and without following a link: a name that was taken again
    // meanwhile is refused, not written through.
    int fd = openat(dir_fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0) {
        *error = "cannot write " + quoted(shown) + ": " + std::strerror(errno);
        return -1;
    }
    // The flag was only for the open. write_all takes EAGAIN as a failure, so it must not stay set
    // for the writes.
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

}  // namespace

output_folder::~output_folder() {
    if (fd_ >= 0) close(fd_);
}

bool output_folder::open(const std::string& path, bool create, bool lock, std::string* error) {
    // An earlier folder is closed first, along with its lock, even if opening the new one then
    // fails.
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    created_ = false;
    path_ = path.empty() ? std::string(".") : path;
    if (create) {
        // Only a folder made by this very call sets created_, so remove_if_made_and_empty leaves
        // one that existed before alone. EEXIST may also mean a plain file, which the O_DIRECTORY
        // open below turns down.
        if (mkdir(path_.c_str(), 0777) == 0) {
            created_ = true;
        } else if (errno == ENOENT) {
            *error = "cannot make the folder " + quoted(path_) + ": its parent " + quoted(parent_of(path_)) +
                     " does not exist";
            return false;
        } else if (errno != EEXIST) {
            *error = "cannot make the folder " + quoted(path_) + ": " + std::strerror(errno);
            return false;
        }
    }
    fd_ = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) {
        // Saved first, because building the message can change errno.
        const int e = errno;
        if (e == ENOENT)
            *error = "the folder " + quoted(path_) + " does not exist";
        else if (e == ENOTDIR)
            *error = quoted(path_) + " is not a folder";
        else
            *error = "cannot open the folder " + quoted(path_) + ": " + std::strerror(e);
        return false;
    }
    // Making a file needs both write and search permission on the folder; AT_EACCESS tests the
    // effective user, the one the later calls run as.
    if (faccessat(fd_, ".", W_OK | X_OK, AT_EACCESS) != 0) {
        *error = "cannot write into the folder " + quoted(path_) + ": " + std::strerror(errno);
        close(fd_);
        fd_ = -1;
        return false;
    }
    // LOCK_NB fails at once instead of waiting for the other run. The lock belongs to the open
    // folder, so it lasts until the descriptor and its duplicates are closed.
    if (lock && flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        const int e = errno;
        *error = e == EWOULDBLOCK ? "another raydemo run is writing into the folder " + quoted(path_)
                                  : "cannot lock the folder " + quoted(path_) + ": " + std::strerror(e);
        close(fd_);
        fd_ = -1;
        return false;
    }
    return true;
}

std::string output_folder::shown(const std::string& name) const { return join(path_, name); }

void output_folder::remove_if_made_and_empty() {
    if (fd_ < 0 || !created_) return;
    close(fd_);
    fd_ = -1;
    rmdir(path_.c_str());  // fails, as it should, if anything is in it
    created_ = false;
}

std::string replace_refusal(const output_folder& folder, const std::string& name) {
    return refusal(folder.fd(), name, folder.shown(name));
}

int create_growing_file(const output_folder& folder, const std::string& name, std::string* error) {
    return create_fresh(folder.fd(), name, folder.shown(name), error);
}

int create_growing_file(const std::string& path, std::string* error) {
    const std::string dir = parent_of(path);
    // O_PATH needs no read permission on the folder and is enough for the calls made relative to
    // it.
    int dir_fd = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd < 0) {
        *error = "cannot write " + quoted(path) + ": the folder " + quoted(dir) + " " +
                 (errno == ENOENT ? std::string("does not exist") : std::string(std::strerror(errno)));
        return -1;
    }
    int fd = create_fresh(dir_fd, base_of(path), path, error);
    close(dir_fd);
    return fd;
}

bool write_all(int fd, const void* data, size_t bytes) {
    const char* p = static_cast<const char*>(data);
    while (bytes > 0) {
        ssize_t n = ::write(fd, p, bytes);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A zero return sets no errno, so one is supplied for the caller's message.
            if (n == 0) errno = ENOSPC;
            return false;
        }
        p += n;
        bytes -= static_cast<size_t>(n);
    }
    return true;
}

staged_file::~staged_file() { discard(); }

// Also serves as the reset at the start of begin, so one object can write several files in turn.
// An unnamed file vanishes with its last descriptor; a named scratch file has to be unlinked,
// which needs the folder still open.
void staged_file::discard() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    if (!temp_name_.empty() && !committed_ && dir_fd_ >= 0) unlinkat(dir_fd_, temp_name_.c_str(), 0);
    temp_name_.clear();
    dir_fd_ = -1;
    committed_ = false;
}

bool staged_file::begin(const output_folder& folder, const std::string& name, std::string* error) {
    discard();
    dir_fd_ = folder.fd();
    dir_path_ = folder.path();
    name_ = name;
    // Checked before any data is written, so a doomed name fails early; commit checks again
    // because the name may have changed hands since.
    std::string why = refusal(dir_fd_, name, folder.shown(name));
    if (!why.empty()) {
        *error = why;
        dir_fd_ = -1;
        return false;
    }
    // Anonymous: no name points to it until it is complete, and a kill leaves nothing.
    if (anonymous_files_usable()) fd_ = openat(dir_fd_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0644);
    if (fd_ < 0) {
        // A file system without anonymous files: a hidden scratch name, made exclusively.
        temp_name_ = "." + name + scratch_suffix();
        fd_ = openat(dir_fd_, temp_name_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd_ < 0) {
            *error = "cannot write " + quoted(folder.shown(name)) + ": " + std::strerror(errno);
            temp_name_.clear();
            dir_fd_ = -1;
            return false;
        }
    }
    return true;
}

std::string staged_file::path_for_children() const {
    // This path is relative if the folder's was, so the child must then share our working
    // directory.
    if (!temp_name_.empty()) return join(dir_path_, temp_name_);
    // Our own process id, not "self", which would mean the child once it opens the path. The
    // descriptor must stay open until then.
    return "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(fd_);
}

bool staged_file::commit(std::string* error, const std::string& other_name) {
    const std::string target = other_name.empty() ? name_ : other_name;
    const std::string shown = join(dir_path_, target);
    if (fd_ < 0 || dir_fd_ < 0) {
        *error = "cannot write " + quoted(shown) + ": nothing was written";
        return false;
    }
    std::string why = refusal(dir_fd_, target, shown);
    if (!why.empty()) {
        *error = why;
        return false;
    }
    // linkat gives the unnamed file its name directly but never replaces an existing one, hence
    // the detour on EEXIST. AT_SYMLINK_FOLLOW makes it link the open file behind the /proc entry,
    // not the entry itself.
    if (temp_name_.empty()) {
        const std::string self = "/proc/self/fd/" + std::to_string(fd_);
        if (linkat(AT_FDCWD, self.c_str(), dir_fd_, target.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            committed_ = true;
            return true;
        }
        if (errno != EEXIST) {
            *error = "cannot write " + quoted(shown) + ": " + std::strerror(errno);
            return false;
        }
        // An earlier file of that name: replaced in one step, through a scratch name.
        temp_name_ = "." + target + scratch_suffix();
        if (linkat(AT_FDCWD, self.c_str(), dir_fd_, temp_name_.c_str(), AT_SYMLINK_FOLLOW) != 0) {
            *error = "cannot write " + quoted(shown) + ": " + std::strerror(errno);
            temp_name_.clear();
            return false;
        }
    }
    // Both routes arrive with a scratch name in the target's own folder, so the rename stays on
    // one file system and swaps the old file for the new in one step.
    if (renameat(dir_fd_, temp_name_.c_str(), dir_fd_, target.c_str()) != 0) {
        *error = "cannot write " + quoted(shown) + ": " + std::strerror(errno);
        unlinkat(dir_fd_, temp_name_.c_str(), 0);
        temp_name_.clear();
        return false;
    }
    temp_name_.clear();
    committed_ = true;
    return true;
}

void clear_abandoned_staging(const output_folder& folder) {
    if (folder.fd() < 0) return;
    // closedir will close the descriptor it was given, so it gets a duplicate and the folder keeps
    // its own.
    int fd = dup(folder.fd());
    if (fd < 0) return;
    DIR* dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        return;
    }
    // The duplicate shares its read position with the folder's descriptor; without this a second
    // scan would start where the last one ended.
    rewinddir(dir);
    const std::string mark = ".raydemo-";
    while (dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name.empty() || name[0] != '.') continue;
        // The last mark counts, since the file's own name may contain one.
        // ".shot.png.raydemo-812-3" leaves "812-3", and the part before the dash gives process
        // 812.
        const size_t at = name.rfind(mark);
        if (at == std::string::npos) continue;
        const std::string rest = name.substr(at + mark.size());
        const size_t dash = rest.find('-');
        const std::string number = rest.substr(0, dash);
        // Nine digits at most keep the value within pid_t and stop std::stol from throwing on a
        // stray name.
        if (number.empty() || number.size() > 9 || number.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const pid_t pid = static_cast<pid_t>(std::stol(number));
        // Signal 0 delivers nothing and only probes. Just ESRCH proves the process gone; EPERM,
        // for one, means it runs under another user.
        if (pid <= 0 || pid == getpid() || kill(pid, 0) == 0 || errno != ESRCH) continue;  // still running
        struct stat st {};
        if (fstatat(folder.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            unlinkat(folder.fd(), name.c_str(), 0);
    }
    closedir(dir);
}
