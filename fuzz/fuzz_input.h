#pragma once
// The fuzz targets hand their input to the readers as a file, the way the
// program meets it: an anonymous in-memory file, opened by its /proc path.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

class fuzz_file {
public:
    fuzz_file() : fd_(memfd_create("raydemo-fuzz", MFD_CLOEXEC)) {}
    ~fuzz_file() {
        if (fd_ >= 0) close(fd_);
    }
    fuzz_file(const fuzz_file&) = delete;
    fuzz_file& operator=(const fuzz_file&) = delete;

    // Replaces the file's bytes; its path.
    std::string hold(const uint8_t* data, size_t size) {
        if (fd_ < 0 || ftruncate(fd_, 0) != 0) return "/nonexistent";
        for (size_t done = 0; done < size;) {
            ssize_t n = pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
            if (n <= 0) return "/nonexistent";
            done += static_cast<size_t>(n);
        }
        return "/proc/self/fd/" + std::to_string(fd_);
    }

private:
    int fd_;
};
