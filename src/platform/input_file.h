#pragma once
// Files the program reads from outside (the data files, the music module),
// opened so that nothing but a regular file is ever read: a directory, a FIFO,
// a device or a socket in their place is refused at once, without blocking.
// Start-up's data-file reader and the module decoder use it.
#include <cstdint>
#include <string>

// Opens `path` for reading. The descriptor (close-on-exec, blocking reads),
// or -1 with the reason in `reason`, worded to follow a file's name ("it is a
// directory, not a regular file", "it does not exist", ...). The size of the
// file goes into `size` when it is not null.
int open_regular_file(const char* path, std::string* reason, int64_t* size = nullptr);

// Reads up to `capacity` bytes of the regular file `path` into `buffer`,
// through short reads and interruptions. The byte count (below `capacity` for
// a short file; the rest of a long one is left unread), or -1 with the reason.
int64_t read_regular_file(const char* path, uint8_t* buffer, int64_t capacity, std::string* reason);
