// raydemo: a real-time ray-traced music demo.
#include <cstdio>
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
