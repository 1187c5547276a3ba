#pragma once
// How much memory this process may still take: the machine's physical memory,
// and less where the process runs under a limit (ulimit -v, the address space;
// ulimit -d, the data segment). Offline runs size their frames in flight and
// their encoders by it; start-up checks a frame size against it.
#include <cstdint>

// The least of: physical memory, the address-space limit less the address
// space in use, the data limit less the data in use. 4 GiB when nothing can
// be read.
int64_t memory_available_bytes();

// The address space a new thread reserves for its stack.
int64_t thread_stack_bytes();
