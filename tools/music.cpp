// Placeholder until the composition lands.
#include "music.h"

std::vector<uint8_t> make_module() { return {}; }
