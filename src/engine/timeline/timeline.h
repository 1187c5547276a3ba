#pragma once
// Time-keyed events that set or interpolate a show's variables, and their
// scheduler. The variables are members of one record, the show's: an event
// names its variable by its offset in that record, so a table of events is
// plain data that serves every record of its kind.
#include <cstdint>

struct timeline;

// What an event does: reads its event from tl.cur_event (and the show time
// from tl.row_time) and writes the variable at the event's target in `vars`.
using timeline_action = void (*)(const timeline& tl, void* vars);

struct tlevent {
    float start;             // due at this row
    float end;               // last row it runs; below start: a one-shot
    int32_t trigger;         // 0 or an index into trigger_flags
    timeline_action action;  // null: does nothing (terminator)
    intptr_t target;         // offset in the record of the variable the action writes
    intptr_t value;          // set_word: the word to store (actions.h)
    float from;
    float to;
};

constexpr int32_t active_capacity = 200;
constexpr int32_t trigger_count = 100;

// Interval events that have started and not yet been retired, in starting order.
// A slot emptied during a step holds null until the step's final compaction.
struct active_events {
    const tlevent* slot[active_capacity];
    int32_t count;
};

// The scheduler's state, a member of the show's record (the show state holds
// one); it points into the table of events, which must outlive it. A copy
// goes on from where the original was.
struct timeline {
    float row_time = 0.0f;              // show time of the current step, in pattern rows
    const tlevent* tl_cursor = nullptr;  // first event not yet started
    const tlevent* tl_last = nullptr;    // the table's terminator
    active_events active_list{};
    // Gates of triggered interval events. A show raises one with an event
    // whose target is the flag itself (the timeline is part of its record).
    int32_t trigger_flags[trigger_count]{};
    const tlevent* cur_event = nullptr;  // the event whose action is running
};

// Before the first frame (and when a show starts again): cursor to the first of
// `count` events, the last of which is the terminator (never started, whatever
// row_time says); no active events; every trigger flag lowered, so that a
// restarted show begins from a clean state.
void timeline_start(timeline& tl, const tlevent* events, int32_t count);

// Once per frame, first thing after the frame's row_time is known: sets
// tl.row_time, starts the due events, runs the active ones on the record
// `vars` and retires the finished ones. Nothing but tl and the targets in
// vars is read or written, so stepping a show without rendering it is cheap.
void timeline_step(timeline& tl, float row_time, void* vars);
