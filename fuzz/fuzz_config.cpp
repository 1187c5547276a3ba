// The configuration file: the input as the file of settings, read by the
// option parser beside a live run, an offline run and a capture (the first
// byte chooses), and by the line reader alone.
#include <cstdint>
#include <string>
#include <vector>

#include "app/config_file.h"
#include "app/options.h"
#include "fuzz_input.h"

namespace {

// A message is one line of text a terminal shows as it is.
bool one_plain_line(const std::string& m) {
    for (char c : m)
        if (static_cast<unsigned char>(c) < 0x20 || c == '\x7F') return false;
    return !m.empty();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz_file file;
    const std::string path = file.hold(data, size);
    static const std::vector<std::vector<const char*>> runs = {
        {"raydemo", "--config", nullptr},
        {"raydemo", "--rows", "0:10:1", "--config", nullptr},
        {"raydemo", "--capture", "c", "--config", nullptr},
    };
    std::vector<const char*> argv = runs[size ? data[0] % runs.size() : 0];
    argv.back() = path.c_str();
    program_options o;
    std::string message;
    const parse_outcome outcome = parse_options(static_cast<int>(argv.size()), argv.data(), "", &o, &message);
    if (outcome == parse_outcome::error && !one_plain_line(message)) __builtin_trap();
    if (outcome == parse_outcome::run) {
        if (o.every < 1 || o.scale < 0 || o.scale > 16 || o.capture_scale < 1 || o.capture_scale > 16 ||
            o.fps_num < o.fps_den || o.fps_den <= 0 || o.fps_num > 1000 * o.fps_den || o.threads < 0 || o.threads > 256)
            __builtin_trap();
        if (o.offline || !o.dump_dir.empty() || o.capture_frames != 0) {
            if (argv.size() == 3) __builtin_trap();  // actions never come from the file
        }
    }

    // The line reader: settings in order, each with a key and a line of the text.
    std::vector<config_setting> settings;
    int32_t bad_line = 0;
    std::string reason;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const bool ok = parse_config_text(text, &settings, &bad_line, &reason);
    int32_t previous = 0;
    for (const config_setting& s : settings) {
        if (s.key.empty() || s.line <= previous || static_cast<size_t>(s.line) > size) __builtin_trap();
        previous = s.line;
    }
    if (!ok && (bad_line < 1 || !one_plain_line(reason))) __builtin_trap();
    return 0;
}
