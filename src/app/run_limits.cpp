/*
 * Estimates the memory a run needs from its picture size, thread count and capture scale, and
 * compares it with what the process may still take. The estimate adds up in one number, and a
 * message is built only when it is too large.
 */
#include "app/run_limits.h"

#include <cstdio>

#include "app/frame_buffer.h"
#include "app/options.h"
#include "platform/machine_limits.h"

int64_t frame_memory_bytes(int64_t width, int64_t height) {
    // Measured: a 8192 x 8192 frame peaks at about 28 bytes a pixel on one thread.
    return 32 * (width + 1) * (height + 1);
}

// Megabytes are rounded up, so a single byte reads "1 MB"; from 2^30 bytes on it is gigabytes with
// one decimal.
std::string memory_text(int64_t bytes) {
    char text[32];
    if (bytes >= (int64_t{1} << 30))
        std::snprintf(text, sizeof text, "%.1f GB", static_cast<double>(bytes) / static_cast<double>(1 << 30));
    else
        std::snprintf(text, sizeof text, "%lld MB", static_cast<long long>((bytes + (1 << 20) - 1) >> 20));
    return text;
}

std::string memory_problem(const program_options& o, int32_t threads) {
    // A size that follows the screen is not known yet, so there is nothing to estimate.
    if (o.resolution != program_options::size_choice::fixed) return "";
    const int64_t w = o.width > 0 ? o.width : design_width, h = o.height > 0 ? o.height : design_height;
    int64_t need = frame_memory_bytes(w, h) + int64_t{threads} * thread_stack_bytes();
    if (o.capturing()) {
        // One picture scaled for its PNG or the encoder, and the picture it came from.
        const int64_t s = o.capture_scale > 0 ? o.capture_scale : 1;
        // 3 bytes for each scaled pixel plus 4 for each source pixel: at scale 2 that is 16 bytes
        // per source pixel.
        need += w * h * 3 * s * s + w * h * 2 * 2;
    }
    const int64_t available = memory_available_bytes();
    if (need <= available) return "";
    char size[64];
    std::snprintf(size, sizeof size, "%lld x %lld", static_cast<long long>(w), static_cast<long long>(h));
    return std::string("a ") + size + " run on " + std::to_string(threads) + (threads == 1 ? " thread" : " threads") +
           " needs about " + memory_text(need) + " of memory, and this process may take " + memory_text(available) +
           " more (its memory limit, ulimit -v, or the machine's memory); give a smaller --resolution" +
           (o.capturing() ? " or --capture-scale" : "") + (threads > 1 ? " or fewer --threads" : "");
}
