// raydemo: a real-time ray-traced music demo.
#include <cstdio>
#include <string>

#include "app/lifecycle.h"
#include "app/options.h"
#include "app/user_dirs.h"
#include "platform/display.h"
#include "platform/sound.h"
#include "platform/system.h"

int main(int argc, char** argv) {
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
