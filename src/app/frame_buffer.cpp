#include "app/frame_buffer.h"

packedcolor frame_buffer[frame_words];
