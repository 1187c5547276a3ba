// Message boxes, cursor and counter on SDL, and the signals that stop a run.
#include "platform/system.h"

#include <SDL.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>

namespace {

// --- Stop signals ------------------------------------------------------------
//
// SDL shows a message box from a child process of its own and waits for it
// without a time-out. While a box is up, fork hooks make that child die with
// this process (a parent-death signal, which holds after SIGKILL too) and send
// its process id through a pipe, so that a stop signal can end it: SDL's wait
// returns, the box answers as if closed, and the run ends in order.

// SIGPIPE (stderr or stdout piped into a program that has gone) and SIGXFSZ
// (a file past the size limit) end a run like the stop signals: the write that
// raised them fails, and the run ends in order instead of dying half-written.
constexpr int caught_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ};
constexpr int caught_count = sizeof caught_signals / sizeof caught_signals[0];

volatile sig_atomic_t stop_signal_number = 0;
volatile sig_atomic_t stop_signal_count = 0;
int scope_depth = 0;                    // nested scopes share the outermost one's handlers
volatile sig_atomic_t box_up = 0;       // a message box is being shown
volatile sig_atomic_t box_process = 0;  // the child that shows it, once known
pid_t run_process = 0;                  // the process that holds the scope
pid_t forking_process = 0;              // parent side of the fork in progress
int box_pipe[2] = {-1, -1};             // the box's child writes its pid here
struct sigaction previous_actions[caught_count];
bool caught[caught_count] = {};
bool fork_hooks_installed = false;
sigset_t previous_mask;
std::atomic<bool> watching{false};
std::thread watcher;  // takes SIGINT, SIGTERM and SIGHUP
int watcher_signals = -1;  // signalfd of those three
int watcher_wake = -1;     // eventfd: the scope ends, the watcher goes at once

void on_stop_signal(int sig) {
    // A child forked from here that has not run another program yet (a box,
    // before SDL's code takes over): Ctrl+C reaches the whole process group.
    if (getpid() != run_process) _exit(128 + sig);
    if (stop_signal_number == 0) stop_signal_number = sig;
    stop_signal_count = stop_signal_count + 1;
    pid_t box = box_process;
    if (box > 0) kill(box, SIGKILL);
}

void close_fd(int* fd) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
}

void before_fork() {
    if (box_up) forking_process = getpid();
}

// The box's child, right after the fork (only async-signal-safe calls).
void in_forked_child() {
    if (!box_up) return;
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent may have died, or been asked to stop, before the line above.
    if (getppid() != forking_process || stop_signal_number != 0) _exit(1);
    pid_t self = getpid();
    if (box_pipe[1] >= 0 && write(box_pipe[1], &self, sizeof self) != sizeof self) _exit(1);
    close_fd(&box_pipe[1]);
    close_fd(&box_pipe[0]);
}

// This process, right after the fork: waits until the child has said who it is
// (or has ended, which closes the pipe).
void after_fork_in_parent() {
    if (!box_up || box_pipe[0] < 0) return;
    close_fd(&box_pipe[1]);
    pid_t child = 0;
    ssize_t n;
    do n = read(box_pipe[0], &child, sizeof child);
    while (n < 0 && errno == EINTR);
    close_fd(&box_pipe[0]);
    if (n != sizeof child) return;
    box_process = child;
    if (stop_signal_number != 0) kill(child, SIGKILL);
}

// SDL_ShowMessageBox, watched as above; after a stop request no box is shown.
int show_message_box(const SDL_MessageBoxData& box, int* pressed) {
    if (stop_signal_number != 0) return -1;
    if (!fork_hooks_installed) fork_hooks_installed = pthread_atfork(before_fork, after_fork_in_parent, in_forked_child) == 0;
    bool watched = fork_hooks_installed && pipe2(box_pipe, O_CLOEXEC) == 0;
    if (watched) {
        box_process = 0;
        box_up = 1;
    }
    int result = SDL_ShowMessageBox(&box, pressed);
    if (watched) {
        box_up = 0;
        box_process = 0;
        close_fd(&box_pipe[0]);
        close_fd(&box_pipe[1]);
    }
    return result;
}

// --- Message boxes, cursor, counter -----------------------------------------

bool read_frequency(int64_t* ticks_per_second) {
    Uint64 f = SDL_GetPerformanceFrequency();
    *ticks_per_second = static_cast<int64_t>(f);
    return f != 0;
}

bool read_counter(int64_t* ticks) {
    *ticks = static_cast<int64_t>(SDL_GetPerformanceCounter());
    return true;
}

void echo(const char* text, const char* caption) { std::fprintf(stderr, "raydemo: %s: %s\n", caption, text); }

class desktop_services final : public system_services {
public:
    message_answer message_box(const char* text, const char* caption, message_buttons buttons) override {
        // No display: no box to show (SDL would fork a child only to find none).
        if (!display_named()) return headless_system().message_box(text, caption, buttons);
        SDL_MessageBoxData box{};
        box.title = caption;
        box.message = text;
        int pressed = -1;
        if (buttons == message_buttons::ok) {
            echo(text, caption);
            const SDL_MessageBoxButtonData ok[] = {
                {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "OK"}};
            box.flags = SDL_MESSAGEBOX_ERROR;
            box.numbuttons = 1;
            box.buttons = ok;
            if (!shown(box, &pressed)) {
                std::fprintf(stderr, "raydemo: the \"%s\" box cannot be shown (%s); its message is the line above\n",
                             caption, failure_.c_str());
                return message_answer::not_shown;
            }
            return message_answer::ok;
        }
        const SDL_MessageBoxButtonData choices[] = {
            {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, "Yes"},
            {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "No"},
        };
        box.flags = SDL_MESSAGEBOX_INFORMATION;
        box.numbuttons = 2;
        box.buttons = choices;
        if (!shown(box, &pressed)) return message_answer::not_shown;
        return pressed == 1 ? message_answer::yes : message_answer::no;
    }
    bool boxes_shown() const override { return display_named(); }
    std::string box_failure() const override { return failure_; }
    void show_cursor(bool visible) override { SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE); }
    bool counter_frequency(int64_t* f) override { return read_frequency(f); }
    bool counter_read(int64_t* t) override { return read_counter(t); }

private:
    // False when SDL could not put the box up. One ended by a stop signal, or
    // not shown because of one, counts as closed: the run is ending anyway.
    bool shown(const SDL_MessageBoxData& box, int* pressed) {
        failure_.clear();
        if (show_message_box(box, pressed) == 0 || stop_signal_number != 0) return true;
        const char* why = SDL_GetError();
        failure_ = why && *why ? why : "SDL gave no reason";
        return false;
    }

    std::string failure_;
};

class headless_services final : public system_services {
public:
    message_answer message_box(const char* text, const char* caption, message_buttons buttons) override {
        echo(text, caption);
        return buttons == message_buttons::ok ? message_answer::ok : message_answer::no;
    }
    bool boxes_shown() const override { return false; }
    std::string box_failure() const override { return ""; }
    void show_cursor(bool) override {}
    bool counter_frequency(int64_t* f) override { return read_frequency(f); }
    bool counter_read(int64_t* t) override { return read_counter(t); }
};

}  // namespace

system_services& desktop_system() {
    static desktop_services services;
    return services;
}

system_services& headless_system() {
    static headless_services services;
    return services;
}

void platform_quit() { SDL_Quit(); }

bool display_named() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}) {
        const char* v = std::getenv(name);
        if (v && *v) return true;
    }
    return false;
}

stop_signal_scope::stop_signal_scope() {
    if (scope_depth++ > 0) return;
    stop_signal_number = 0;
    stop_signal_count = 0;
    run_process = getpid();
    // SDL would turn SIGINT and SIGTERM into a quit event that only the frame
    // loop sees, and not while a message box is up.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // SIGINT, SIGTERM and SIGHUP come from outside at any moment: they are
    // blocked in every thread (threads made later inherit the mask) and taken
    // by a thread of their own, so that no library's wait is ever cut short
    // by them (Mesa's software renderer hung on one).
    sigset_t watched;
    sigemptyset(&watched);
    for (int i = 0; i < caught_count; ++i) {
        caught[i] = false;
        if (sigaction(caught_signals[i], nullptr, &previous_actions[i]) != 0) continue;
        if (previous_actions[i].sa_handler == SIG_IGN) continue;  // nohup, background jobs: stays ignored
        if (caught_signals[i] == SIGPIPE || caught_signals[i] == SIGXFSZ) {
            // Raised in the thread whose write failed: a handler there.
            struct sigaction action {};
            action.sa_handler = on_stop_signal;
            sigemptyset(&action.sa_mask);
            caught[i] = sigaction(caught_signals[i], &action, nullptr) == 0;
        } else {
            sigaddset(&watched, caught_signals[i]);
        }
    }
    pthread_sigmask(SIG_BLOCK, &watched, &previous_mask);
    watching = true;
    watcher_signals = signalfd(-1, &watched, SFD_NONBLOCK | SFD_CLOEXEC);
    watcher_wake = eventfd(0, EFD_CLOEXEC);
    watcher = std::thread([watched] {
        // The signals and the scope's end in one wait, so that a run ends as
        // soon as it is done; without the descriptors, in short slices.
        pollfd fds[2] = {{watcher_signals, POLLIN, 0}, {watcher_wake, POLLIN, 0}};
        if (watcher_signals >= 0 && watcher_wake >= 0) {
            for (;;) {
                if (poll(fds, 2, -1) < 0) {
                    if (errno == EINTR) continue;
                    break;
                }
                // The signals that came first are noted before the scope ends.
                signalfd_siginfo info;
                while (read(watcher_signals, &info, sizeof info) == sizeof info)
                    on_stop_signal(static_cast<int>(info.ssi_signo));
                if (fds[1].revents & POLLIN) return;
            }
        }
        while (watching) {
            const timespec slice = {0, 100 * 1000 * 1000};
            const int sig = sigtimedwait(&watched, nullptr, &slice);
            if (sig > 0) on_stop_signal(sig);
        }
    });
}

stop_signal_scope::~stop_signal_scope() {
    if (--scope_depth > 0) return;
    watching = false;
    if (watcher_wake >= 0) {
        const uint64_t one = 1;
        const ssize_t written = write(watcher_wake, &one, sizeof one);  // an eventfd's counter takes it
        (void)written;
    }
    if (watcher.joinable()) watcher.join();
    close_fd(&watcher_signals);
    close_fd(&watcher_wake);
    pthread_sigmask(SIG_SETMASK, &previous_mask, nullptr);
    for (int i = 0; i < caught_count; ++i)
        if (caught[i]) sigaction(caught_signals[i], &previous_actions[i], nullptr);
}

bool stop_requested() { return stop_signal_number != 0; }

int stop_signal() { return stop_signal_number; }

int stop_signals_received() { return stop_signal_count; }
