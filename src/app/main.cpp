// raydemo: a real-time ray-traced music demo.
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <initializer_list>
#include <new>
#include <string>
#include <system_error>

#include "app/lifecycle.h"
#include "app/options.h"
#include "app/user_dirs.h"
#include "platform/display.h"
#include "platform/sound.h"
#include "platform/system.h"

namespace {

// Before any library's constructor runs (the program's own first code): the
// stop signals are blocked, so that one that comes before main holds until
// main's scope takes it, and ends the run in order. A raw system call, as
// nothing else of the C library or a sanitizer may be ready yet.
void block_stop_signals_early(int, char**, char**) {
    unsigned long mask = 0;
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) mask |= 1UL << (sig - 1);
    syscall(SYS_rt_sigprocmask, SIG_BLOCK, &mask, nullptr, sizeof mask);
}

int run(int argc, char** argv) {
    program_options options;
    std::string message;
    switch (parse_options(argc, argv, default_config_path(), &options, &message)) {
    case parse_outcome::help:
    case parse_outcome::version:
    case parse_outcome::completions:
        std::fputs(message.c_str(), stdout);
        return 0;
    case parse_outcome::error:
        std::fprintf(stderr, "raydemo: %s (see raydemo --help)\n", message.c_str());
        return 2;
    case parse_outcome::run:
        break;
    }
    if (stop_requested()) return 128 + stop_signal();
    program_platform platform;
    if (options.mode() != run_mode::live) {
        platform = {&headless_system(), &headless_display(), &silent_sound()};
    } else {
        platform = {&desktop_system(), &desktop_display(), options.no_sound ? &paced_sound() : &device_sound()};
    }
    int code = run_program(options, platform);
    platform_quit();
    return code;
}

}  // namespace

__attribute__((section(".preinit_array"), used)) static void (*const early_signal_mask)(int, char**, char**) =
    block_stop_signals_early;

int main(int argc, char** argv) {
    // The stop signals are caught from the first line on: one that comes
    // while the options are read still ends the program in order.
    stop_signal_scope signals;
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "raydemo: out of memory; give a smaller --resolution or fewer --threads\n");
    } catch (const std::system_error& e) {
        std::fprintf(stderr, "raydemo: %s\n", e.what());
    }
    return stop_requested() ? 128 + stop_signal() : 1;
}
