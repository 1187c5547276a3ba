#include "platform/ffmpeg_pipe.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <thread>

namespace {

std::string status_text(int status) {
    if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
    return "status " + std::to_string(status);
}

// args[0] looked up on PATH as execvp would, before the fork (the child may
// only make async-signal-safe calls). Empty if it is not there.
std::string program_path(const std::string& name) {
    if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0 ? name : "";
    const char* path = std::getenv("PATH");
    std::string dirs = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    for (size_t at = 0; at <= dirs.size();) {
        size_t colon = dirs.find(':', at);
        if (colon == std::string::npos) colon = dirs.size();
        std::string dir = dirs.substr(at, colon - at);
        std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
        struct stat st {};
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return candidate;
        at = colon + 1;
    }
    return "";
}

// Starts args[0] (looked up on PATH) with `in` and `out` as its standard input
// and output (-1: /dev/null, and the terminal's output). The child runs in a
// process group of its own, so that Ctrl+C on the terminal reaches this
// process alone, which ends the child in its own time; it dies with this
// process, even after SIGKILL (a parent-death signal), so that no encoder
// goes on writing for a run that is gone. 0 or the error number.
int spawn(const std::vector<std::string>& args, int in, int out, pid_t* pid) {
    const std::string path = program_path(args[0]);
    if (path.empty()) return ENOENT;
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return errno;
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child < 0) {
        const int e = errno;
        ::close(report[0]);
        ::close(report[1]);
        return e;
    }
    if (child == 0) {
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(127);  // the parent died before the line above
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ}) signal(sig, SIG_DFL);
        int null_in = in >= 0 ? in : ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (null_in >= 0 && null_in != 0) dup2(null_in, 0);
        if (out >= 0 && out != 1) dup2(out, 1);
        execv(path.c_str(), argv.data());
        int e = errno;
        if (::write(report[1], &e, sizeof e) != sizeof e) _exit(127);
        _exit(127);
    }
    ::close(report[1]);
    int e = 0;
    ssize_t n;
    do n = ::read(report[0], &e, sizeof e);
    while (n < 0 && errno == EINTR);
    ::close(report[0]);
    if (n == sizeof e) {  // exec failed: the child is gone
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        return e;
    }
    *pid = child;
    return 0;
}

std::string start_failure(const std::string& name, int err) {
    return err == ENOENT ? "cannot start " + name + ": it is not on PATH (install the " + name + " package)"
                         : "cannot start " + name + ": " + std::strerror(err);
}

// A write to the pipe without SIGPIPE: a reader that has gone shows as EPIPE,
// and the signal, which would end the run as a stop signal, is taken back.
ssize_t write_without_sigpipe(int fd, const void* data, size_t bytes) {
    sigset_t pipe_only, old;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_only, &old);
    ssize_t n = ::write(fd, data, bytes);
    const int e = errno;
    // A reader that went during the write raises the signal even when part
    // of it went through.
    sigpending(&pending);
    if (!was_pending && sigismember(&pending, SIGPIPE) == 1) {
        const timespec now = {0, 0};
        while (sigtimedwait(&pipe_only, nullptr, &now) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    errno = e;
    return n;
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
    int fds[2] = {-1, -1};
    if (feed && pipe2(fds, O_CLOEXEC) != 0) {
        error_ = std::string("cannot make a pipe: ") + std::strerror(errno);
        return false;
    }
    pid_t pid = -1;
    int err = spawn(args, feed ? fds[0] : -1, -1, &pid);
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
        ssize_t n = write_without_sigpipe(fd_, p, bytes);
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
    pid_t pid = -1;
    int err = spawn(args, -1, fds[1], &pid);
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

void ffmpeg_pipe::close_input() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool ffmpeg_pipe::finish(double limit_seconds, const std::function<bool()>& give_up) {
    close_input();
    if (pid_ <= 0) return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(limit_seconds);
    int status = 0;
    pid_t r;
    for (;;) {
        r = waitpid(pid_, &status, limit_seconds < 0 && !give_up ? 0 : WNOHANG);
        if (r < 0 && errno == EINTR) continue;
        if (r != 0) break;
        if ((limit_seconds >= 0 && std::chrono::steady_clock::now() >= deadline) || (give_up && give_up())) {
            kill(pid_, SIGKILL);
            while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
            pid_ = -1;
            error_ = name_ + " was stopped before it finished";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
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
