#pragma once
// A child program (ffmpeg) started without a shell from an argument list,
// optionally fed through a pipe on its standard input.
#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

class ffmpeg_pipe {
public:
    ffmpeg_pipe() = default;
    ~ffmpeg_pipe();  // a child still running is stopped and reaped
    ffmpeg_pipe(const ffmpeg_pipe&) = delete;
    ffmpeg_pipe& operator=(const ffmpeg_pipe&) = delete;

    // Capture start-up: starts args[0], looked up on PATH, with the arguments
    // as they are. With `feed` its standard input is a pipe that write() fills,
    // else /dev/null. The child runs in a process group of its own, so that
    // Ctrl+C on the terminal reaches this process alone, which ends the child
    // in its own time, and dies with this process, even after SIGKILL. False
    // with the reason in error() (a program not on PATH says so).
    bool start(const std::vector<std::string>& args, bool feed);

    // Capture, per frame: all of `bytes`, or false when the child stopped
    // reading (it ended, failed or was killed). Raises no SIGPIPE.
    bool write(const void* data, size_t bytes);

    // Capture end: the child's input reaches its end.
    void close_input();

    // Capture end: closes the pipe and waits for the child, at most
    // `limit_seconds` (negative: as long as it takes) and while `give_up`
    // says no; then it is killed. False unless it exited with status 0.
    bool finish(double limit_seconds = -1, const std::function<bool()>& give_up = {});

    // A capture given up (a stop signal): the child is killed; finish() still
    // reaps it. Safe while another thread is in write(), which then fails.
    void stop();

    const std::string& error() const { return error_; }

    // Capture start-up checks: runs args[0] (on PATH), in a process group of its
    // own, to its end with the arguments as they are and its standard output
    // read into `out`. False with the reason in `error` unless it exited with
    // status 0.
    static bool read_output(const std::vector<std::string>& args, std::string* out, std::string* error);

private:
    std::string name_;
    pid_t pid_ = -1;
    int fd_ = -1;
    std::string error_;
};
