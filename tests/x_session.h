#pragma once
// Shared by the tests that run the real program in a real window: child
// processes in process groups of their own, a private Xvfb display, xdotool.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "needed_tools.h"
#include "test_dir.h"

namespace x_session {

using clock_type = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Starts args in `cwd` (empty: this one) in a process group of its own, with
// `env` added ("NAME=value"; a bare "NAME" removes the variable) and the stop
// signals at their defaults (a background shell may have set SIGINT to be
// ignored); stdout and stderr go to `log`. keep_fd stays open in the child.
// Unless `env` says otherwise, XDG_STATE_HOME is the folder "state" beside
// `log`, so that what one run remembers (the window, the volume) never
// reaches another test.
inline pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& log,
                   const std::string& cwd = "", int keep_fd = -1) {
    pid_t pid = fork();
    if (pid != 0) return pid;
    setpgid(0, 0);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int in = open("/dev/null", O_RDONLY);
    if (out >= 0) {
        dup2(out, 1);
        dup2(out, 2);
    }
    if (in >= 0) dup2(in, 0);
    for (int fd = 3; fd < 1024; ++fd)
        if (fd != keep_fd) close(fd);
    const std::string state = "XDG_STATE_HOME=" + (fs::path(log).parent_path() / "state").string();
    putenv(const_cast<char*>(state.c_str()));
    for (const std::string& e : env) {
        if (e.find('=') == std::string::npos)
            unsetenv(e.c_str());
        else
            putenv(const_cast<char*>(e.c_str()));
    }
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) signal(sig, SIG_DFL);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
}

// Exit status of pid if it ended within `seconds`, else -1 (still running).
inline int wait_for(pid_t pid, double seconds) {
    auto deadline = clock_type::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (clock_type::now() >= deadline) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

inline void kill_group(pid_t& pid) {
    if (pid <= 0) return;
    kill(-pid, SIGTERM);
    if (wait_for(pid, 5.0) < 0) {
        kill(-pid, SIGKILL);
        wait_for(pid, 5.0);
    }
    pid = -1;
}

inline std::string run_capture(const std::string& cmd) {
    std::string out;
    if (std::FILE* p = popen(cmd.c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        pclose(p);
    }
    return out;
}

inline std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Starts Xvfb (1024 x 768) on a free display number that it picks itself and
// reports through a pipe. Returns ":N", or empty if it did not come up within
// 30 s; `xvfb` receives the process to stop with kill_group. `extra` goes
// on Xvfb's command line.
inline std::string start_xvfb(const fs::path& log, pid_t& xvfb, const std::vector<std::string>& extra = {}) {
    int fds[2];
    if (pipe(fds) != 0) return "";
    std::vector<std::string> args = {"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1024x768x24",
                                     "-nolisten", "tcp", "-noreset"};
    args.insert(args.end(), extra.begin(), extra.end());
    xvfb = spawn(args, {}, log.string(), "", fds[1]);
    close(fds[1]);
    std::string number;
    auto deadline = clock_type::now() + std::chrono::seconds(30);
    while (clock_type::now() < deadline && number.find('\n') == std::string::npos) {
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, 200) > 0) {
            char c;
            if (read(fds[0], &c, 1) != 1) break;
            number += c;
        }
    }
    close(fds[0]);
    if (number.find('\n') == std::string::npos) return "";
    return ":" + number.substr(0, number.find('\n'));
}

// A fresh directory for the running test (test_dir.h), holding a copy of the
// built data files in its subdirectory "data".
inline fs::path make_run_dir(const std::string& prefix) {
    const fs::path dir = fresh_test_dir(prefix);
    fs::create_directories(dir / "data");
    for (const char* name : {"loko.raw", "clif.16", "worms.16", "testrmxb.xm"})
        fs::copy_file(fs::path(RAYDEMO_DATA_DIR) / name, dir / "data" / name);
    return dir;
}

inline std::string xdotool(const std::string& display, const std::string& args) {
    return run_capture("DISPLAY=" + display + " timeout 10 xdotool " + args + " 2>/dev/null");
}

// The program's window, once its video set-up has ended (its log says so):
// before that the renderer may still replace the first window it made with
// one of another visual, and the first one's id goes stale. Empty if there is
// none within `seconds` or the program ended.
inline std::string wait_for_window(const std::string& display, const fs::path& log, pid_t program, double seconds) {
    auto deadline = clock_type::now() + std::chrono::duration<double>(seconds);
    while (clock_type::now() < deadline && wait_for(program, 0.0) < 0) {
        if (read_text(log).find("video interface creation ends...") != std::string::npos) {
            std::string found = xdotool(display, "search --name '^win32 tresk 2$'");
            if (!found.empty()) return found.substr(0, found.find('\n'));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return "";
}

// The fixture of a test that runs the program on a virtual X display: the run
// directory (made by the test's SetUp, after NEED_TOOLS), the display, the
// program, and the teardown that stops both and keeps the directory of a test
// that failed.
class x_test : public ::testing::Test {
protected:
    // Xvfb on a display of its own; `xvfb_args` go on its command line.
    void start_display(const std::vector<std::string>& xvfb_args = {}) {
        display_ = start_xvfb(dir_ / "xvfb.log", xvfb_, xvfb_args);
        ASSERT_FALSE(display_.empty()) << "Xvfb did not start: " << read_text(dir_ / "xvfb.log");
    }
    void TearDown() override {
        kill_group(program_);
        kill_group(xvfb_);
        if (!dir_.empty() && !HasFailure()) fs::remove_all(dir_);
    }
    std::string xdotool(const std::string& args) { return x_session::xdotool(display_, args); }
    std::string output() const { return read_text(dir_ / "raydemo.out"); }

    fs::path dir_;
    std::string display_;
    pid_t xvfb_ = -1;
    pid_t program_ = -1;
};

}  // namespace x_session
