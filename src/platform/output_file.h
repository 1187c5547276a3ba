#pragma once
// Files the program writes into folders it does not own (the log, dumps,
// captures): never through a link it did not make, never into something that
// is not a regular file, and, where a file is made whole, complete or absent.
// The log at start-up, frame dumps and captures use it.
//
// - An output folder is opened once and every file is made relative to it, so
//   that the folder cannot be swapped for another under the run; a locked one
//   is refused to a second run while the first writes it.
// - A file written as it grows (the log, rows.txt) replaces any earlier
//   regular file of its name with a new one; anything else in its place (a
//   symbolic link, a directory, a named pipe) is refused by name. No open
//   ever blocks.
// - A file made whole (a PNG, the WAV, the video) is written where no name
//   points to it and put in place only when complete, replacing an earlier
//   regular file atomically; a kill before that leaves nothing behind.
#include <cstdint>
#include <string>

class output_folder {
public:
    output_folder() = default;
    ~output_folder();  // closes the folder (and so lets the lock go)
    output_folder(const output_folder&) = delete;
    output_folder& operator=(const output_folder&) = delete;

    // Opens the folder `path`. With `create`, a missing folder is made (but
    // never a missing parent). With `lock`, another run holding it is refused
    // by name ("another raydemo run is writing into ..."). False with a
    // one-line reason naming the folder.
    bool open(const std::string& path, bool create, bool lock, std::string* error);

    int fd() const { return fd_; }
    const std::string& path() const { return path_; }
    bool created() const { return created_; }  // made by open
    bool is_open() const { return fd_ >= 0; }

    // "DIR/name" for messages.
    std::string shown(const std::string& name) const;

    // Removes the folder again if open made it and it is empty now.
    void remove_if_made_and_empty();

private:
    int fd_ = -1;
    std::string path_;
    bool created_ = false;
};

// Why `name` in the folder cannot be replaced by a file of ours, or empty when
// it can: it is missing or a regular file. One line naming the file
// ("\"DIR/rows.txt\" is a symbolic link; raydemo does not write through links").
std::string replace_refusal(const output_folder& folder, const std::string& name);

// A file written as it grows: any earlier regular file of that name is
// replaced by a new, empty one; anything else there is refused. The
// descriptor (close-on-exec, blocking writes) or -1 with a one-line reason
// naming the file.
int create_growing_file(const output_folder& folder, const std::string& name, std::string* error);

// The same for a path whose folder is not otherwise opened (the log).
int create_growing_file(const std::string& path, std::string* error);

// Writes all of `bytes` to `fd` through short writes and interruptions.
bool write_all(int fd, const void* data, size_t bytes);

// A file written whole and then put in place under its name.
class staged_file {
public:
    staged_file() = default;
    ~staged_file();  // an uncommitted file is thrown away
    staged_file(const staged_file&) = delete;
    staged_file& operator=(const staged_file&) = delete;

    // Starts a file that will be `name` in the folder (which must stay open
    // until commit). False with a one-line reason when `name` is taken by
    // something other than a regular file or nothing can be written there.
    bool begin(const output_folder& folder, const std::string& name, std::string* error);

    // The file's descriptor, open for reading and writing.
    int fd() const { return fd_; }

    // A path by which another process of this user (ffmpeg) opens the same file.
    std::string path_for_children() const;

    // Puts the file in place under its name, or under `other_name` when
    // given, replacing a regular file of that name. The descriptor stays open.
    // False with a one-line reason (the name taken by a link meanwhile, a full disk).
    bool commit(std::string* error, const std::string& other_name = "");

    // Closes and forgets an uncommitted file.
    void discard();

    bool active() const { return fd_ >= 0; }

private:
    int fd_ = -1;
    int dir_fd_ = -1;
    std::string dir_path_, name_;
    std::string temp_name_;  // only where the file system makes no anonymous files
    bool committed_ = false;
};

// Named scratch files ".NAME.raydemo-PID" that a run killed outright left in
// the folder, on file systems without anonymous files: removed when their
// process is gone.
void clear_abandoned_staging(const output_folder& folder);
