#pragma once
// Time-keyed events that set or interpolate program variables, and their scheduler.
#include <cstdint>

struct tlevent {
    float start;          // due at this row
    float end;            // last row it runs; below start: a one-shot
    int32_t trigger;      // 0 or an index into trigger_flags
    void (*action)();     // null: does nothing (terminator)
    void* target;         // variable the action writes
    intptr_t value;       // set_word: the word to store
    float from;
    float to;
};

// Frame loop, before the first frame: cursor to the first event, no active events.
void timeline_start();

// Frame loop, once per frame right after row_time is set.
void timeline_step();
