#pragma once
// What a run needs that the machine may not have, checked by start-up before
// anything is written: the memory of its frames. Start-up calls it once the
// data is found; a problem is one line for the terminal and exit code 1.
#include <cstdint>
#include <string>

struct program_options;

// About what rendering a width x height frame takes: the frame, its sampler's
// storage and the surface (about 32 bytes a pixel).
int64_t frame_memory_bytes(int64_t width, int64_t height);

// The memory the run's options need at the least (one frame on `threads`
// threads, and for a capture one scaled picture on its way to disk), held
// against what this process may take (memory_available_bytes). The message,
// or empty when it fits. A size that follows a screen is checked when known.
std::string memory_problem(const program_options& options, int32_t threads);

// "1.2 GB", "340 MB".
std::string memory_text(int64_t bytes);
