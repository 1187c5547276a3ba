/*
 * Opens and reads files from outside while accepting only regular ones. open_regular_file() opens
 * first and then checks the type on the descriptor itself, so the file that was checked is the
 * file that is read. read_regular_file() builds on it and closes the descriptor on every path.
 * Failures come back as -1 with a phrase in `reason`.
 */
#include "platform/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

const char* kind_of(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a named pipe";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    return "a special file";
}

std::string open_failure(int error) {
    switch (error) {
    case ENOENT: return "it does not exist";
    case EACCES: return "permission denied";
    case ENOTDIR: return "a part of its path is not a directory";
    case ELOOP: return "its symbolic links loop";
    default: return std::strerror(error);
    }
}

}  // namespace

int open_regular_file(const char* path, std::string* reason, int64_t* size) {
    // Non-blocking, so that opening a FIFO returns at once instead of waiting
    // for a writer; regular files ignore the flag, and it is cleared below.
    int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        *reason = open_failure(errno);
        return -1;
    }
    struct stat st {};
    // Asking the descriptor, not the path, means a rename after the open cannot change the answer.
    if (::fstat(fd, &st) != 0) {
        *reason = open_failure(errno);
        ::close(fd);
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        *reason = std::string("it is ") + kind_of(st.st_mode) + ", not a regular file";
        ::close(fd);
        return -1;
    }
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    if (size) *size = static_cast<int64_t>(st.st_size);
    return fd;
}

// A capacity of 0 still opens and checks the file, then returns 0.
int64_t read_regular_file(const char* path, uint8_t* buffer, int64_t capacity, std::string* reason) {
    int fd = open_regular_file(path, reason);
    if (fd < 0) return -1;
    int64_t got = 0;
    while (got < capacity) {
        // Each read asks only for what is still missing: with capacity 100 and 60 bytes got, the
        // next asks for 40. EINTR just goes round again.
        ssize_t n = ::read(fd, buffer + got, static_cast<size_t>(capacity - got));
        if (n > 0) {
            got += n;
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            *reason = std::string("read error: ") + std::strerror(errno);
            // An error drops the partial count, so the caller never takes a cut-off read for a
            // short file.
            got = -1;
            break;
        }
    }
    ::close(fd);
    return got;
}
