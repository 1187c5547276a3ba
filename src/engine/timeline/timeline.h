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

// Show time in pattern rows, 1/256 resolution: the frame loop sets it at the
// start of every frame from its clock; the scheduler and the actions read it.
extern float row_time;

// Before the first frame (and when a show starts again): cursor to the first of
// `count` events, the last of which is the terminator (never started, whatever
// row_time says); no active events; every trigger flag lowered, so that a
// restarted show begins from a clean state. The table must outlive its use.
void timeline_start(const tlevent* events, int32_t count);

// Frame loop, once per frame right after row_time is set.
void timeline_step();

// Scheduler state. The frame loop and the show go through the two calls above;
// tests read the state to see what the scheduler decided.

constexpr int32_t active_capacity = 200;
constexpr int32_t trigger_count = 100;

// Interval events that have started and not yet been retired, in starting order.
// A slot emptied during a step holds null until the step's final compaction.
struct active_events {
    const tlevent* slot[active_capacity];
    int32_t count;
};

extern const tlevent* tl_cursor;          // first event not yet started
extern active_events active_list;
extern int32_t trigger_flags[trigger_count];  // gates of triggered interval events
extern const tlevent* cur_event;          // the event whose action is running
