#include "platform/ffmpeg_pipe.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace {

std::string status_text(int status) {
    if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
    return "status " + std::to_string(status);
}

// A process group of its own for the child, and SIGPIPE at its default there.
struct spawn_attributes {
    posix_spawnattr_t attr;
    spawn_attributes() {
        posix_spawnattr_init(&attr);
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        posix_spawnattr_setsigdefault(&attr, &defaults);
        posix_spawnattr_setpgroup(&attr, 0);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);
    }
    ~spawn_attributes() { posix_spawnattr_destroy(&attr); }
};

// Starts args[0] (looked up on PATH) with the given file actions, which it
// then destroys; 0 or the error number.
int spawn(const std::vector<std::string>& args, posix_spawn_file_actions_t* actions, pid_t* pid) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    spawn_attributes attributes;
    int err = posix_spawnp(pid, argv[0], actions, &attributes.attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(actions);
    return err;
}

std::string start_failure(const std::string& name, int err) {
    return err == ENOENT ? "cannot start " + name + ": it is not on PATH (install the " + name + " package)"
                         : "cannot start " + name + ": " + std::strerror(err);
}

}  // namespace

ffmpeg_pipe::~ffmpeg_pipe() {
    if (fd_ >= 0) ::close(fd_);
    if (pid_ > 0) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == 0) {
            kill(pid_, SIGKILL);  // given up: what it wrote is thrown away
            while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }
}

void ffmpeg_pipe::stop() {
    if (pid_ > 0) kill(pid_, SIGKILL);
}

bool ffmpeg_pipe::start(const std::vector<std::string>& args, bool feed) {
    if (args.empty()) {
        error_ = "no program to start";
        return false;
    }
    name_ = args[0];
    signal(SIGPIPE, SIG_IGN);
    int fds[2] = {-1, -1};
    if (feed && pipe2(fds, O_CLOEXEC) != 0) {
        error_ = std::string("cannot make a pipe: ") + std::strerror(errno);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (feed)
        posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    else
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    int err = spawn(args, &actions, &pid);
    if (feed) ::close(fds[0]);
    if (err != 0) {
        if (feed) ::close(fds[1]);
        error_ = start_failure(name_, err);
        return false;
    }
    pid_ = pid;
    fd_ = feed ? fds[1] : -1;
    return true;
}

bool ffmpeg_pipe::write(const void* data, size_t bytes) {
    const char* p = static_cast<const char*>(data);
    while (bytes > 0) {
        ssize_t n = ::write(fd_, p, bytes);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error_ = name_ + " stopped reading the frames" +
                     (n < 0 && errno != EPIPE ? std::string(": ") + std::strerror(errno) : std::string()) +
                     " (see its messages above)";
            return false;
        }
        p += n;
        bytes -= static_cast<size_t>(n);
    }
    return true;
}

bool ffmpeg_pipe::read_output(const std::vector<std::string>& args, std::string* out, std::string* error) {
    out->clear();
    if (args.empty()) {
        *error = "no program to start";
        return false;
    }
    int fds[2] = {-1, -1};
    if (pipe2(fds, O_CLOEXEC) != 0) {
        *error = std::string("cannot make a pipe: ") + std::strerror(errno);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    pid_t pid = -1;
    int err = spawn(args, &actions, &pid);
    ::close(fds[1]);
    if (err != 0) {
        ::close(fds[0]);
        *error = start_failure(args[0], err);
        return false;
    }
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out->append(buffer, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    pid_t r;
    do {
        r = waitpid(pid, &status, 0);
    } while (r < 0 && errno == EINTR);
    if (r < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        *error = args[0] + " failed (" + (r < 0 ? std::string(std::strerror(errno)) : status_text(status)) + ")";
        return false;
    }
    return true;
}

bool ffmpeg_pipe::finish() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (pid_ <= 0) return false;
    int status = 0;
    pid_t r;
    do {
        r = waitpid(pid_, &status, 0);
    } while (r < 0 && errno == EINTR);
    pid_ = -1;
    if (r < 0) {
        error_ = "lost " + name_ + ": " + std::strerror(errno);
        return false;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        error_ = name_ + " failed (" + status_text(status) + ")";
        return false;
    }
    return true;
}
