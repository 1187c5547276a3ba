#pragma once
// The show's music module: an original FastTracker 2 XM composition with
// synthesised instruments, byte for byte the same on every run and machine.
#include <cstdint>
#include <vector>

std::vector<uint8_t> make_module();
