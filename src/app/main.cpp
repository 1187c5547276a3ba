// raydemo: a real-time ray-traced music demo.
#include <cstdio>
#include <string>

#include "app/lifecycle.h"
#include "app/options.h"
#include "platform/display.h"
#include "platform/sound.h"
#include "platform/system.h"

int main(int argc, char** argv) {
    program_options options;
    std::string error;
    if (!parse_options(argc, argv, &options, &error)) {
        std::fprintf(stderr, "raydemo: %s\n%s", error.c_str(), options_help().c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(options_help().c_str(), stdout);
        return 0;
    }
    program_platform platform;
    if (options.offline || options.capturing()) {
        platform = {&headless_system(), &headless_display(), &silent_sound()};
    } else {
        platform = {&desktop_system(), &desktop_display(), options.no_sound ? &paced_sound() : &device_sound()};
    }
    int code = run_program(options, platform);
    platform_quit();
    return code;
}
