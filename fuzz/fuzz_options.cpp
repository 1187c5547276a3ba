// The command line: the input split at NUL bytes into arguments for the
// option parser, and as a whole given to the frame-rate reader. The option
// parser reads no configuration file here (fuzz_config does).
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "app/options.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> args = {"raydemo"};
    for (size_t start = 0, i = 0; i <= size && args.size() < 64; ++i) {
        if (i < size && data[i] != 0) continue;
        if (i < size || i > start) args.emplace_back(reinterpret_cast<const char*>(data) + start, i - start);
        start = i + 1;
    }
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());

    program_options o;
    std::string message;
    // No configuration file: the fuzzer's arguments alone.
    const parse_outcome outcome = parse_options(static_cast<int>(argv.size()), argv.data(), "", &o, &message);
    if (outcome == parse_outcome::run) {
        // What the parser accepts, the program can use, and in bounded time and memory.
        if (o.every < 1 || o.scale < 0 || o.capture_scale < 1 || o.fps_num < o.fps_den || o.fps_den <= 0 ||
            o.fps_num > 1000 * o.fps_den)
            __builtin_trap();
        if (o.offline && !(o.rows_step >= rows_step_min && std::fabs(o.rows_first) <= rows_limit &&
                           std::fabs(o.rows_last) <= rows_limit))
            __builtin_trap();
        const int64_t w = (o.width > 0 ? o.width : 320) * int64_t{o.capture_scale};
        const int64_t h = (o.height > 0 ? o.height : 200) * int64_t{o.capture_scale};
        if (o.capturing() && (w > capture_side_max || h > capture_side_max || w * h > capture_pixels_max))
            __builtin_trap();
        if (o.threads < 0 || o.width < 0 || o.height < 0) __builtin_trap();
    } else if (message.empty()) {
        __builtin_trap();  // a refusal says why, and help and version have their text
    } else if (outcome == parse_outcome::error) {
        // One line of text a terminal shows as it is, whatever was typed.
        for (char c : message)
            if (static_cast<unsigned char>(c) < 0x20 || c == '\x7F') __builtin_trap();
    }

    int64_t num = 0, den = 0;
    std::string text(reinterpret_cast<const char*>(data), size);
    if (parse_frame_rate(text, &num, &den) && (num < den || den <= 0 || num > 1000 * den)) __builtin_trap();
    return 0;
}
