#include "engine/timeline/timeline.h"

void timeline_start(timeline& tl, const tlevent* events, int32_t count) {
    // Without even a terminator there is nothing to walk: the steps do nothing.
    tl.tl_cursor = count > 0 ? events : nullptr;
    tl.tl_last = count > 0 ? events + (count - 1) : nullptr;
    tl.active_list.count = 0;
    for (const tlevent*& s : tl.active_list.slot) s = nullptr;
    for (int32_t& f : tl.trigger_flags) f = 0;
    tl.cur_event = nullptr;
}

// A gate outside the flag table can never be raised: such an event never runs.
static bool trigger_open(timeline& tl, int32_t trigger) {
    if (trigger == 0) return true;
    if (trigger < 0 || trigger >= trigger_count) return false;
    if (tl.trigger_flags[trigger] == 0) return false;
    tl.trigger_flags[trigger] = 0;
    return true;
}

void timeline_step(timeline& tl, float row_time, void* vars) {
    tl.row_time = row_time;
    if (tl.tl_cursor == nullptr) return;  // never started
    const float t = row_time;
    active_events& active = tl.active_list;

    // A. Start due events: one-shots run now, interval events join the active list.
    while (tl.tl_cursor != tl.tl_last && tl.tl_cursor->start <= t) {
        const tlevent* e = tl.tl_cursor;
        tl.cur_event = e;
        if (e->action != nullptr) {
            if (e->start <= e->end) {
                if (active.count < active_capacity) active.slot[active.count++] = e;
            } else {
                e->action(tl, vars);
            }
        }
        ++tl.tl_cursor;
    }

    // B. Run active events in starting order; retire those past their end.
    for (int32_t i = 0; i < active.count; ++i) {
        const tlevent* e = active.slot[i];
        if (e == nullptr) continue;
        if (t > e->end) {
            active.slot[i] = nullptr;
            continue;
        }
        if (!(t <= e->end)) continue;  // NaN time: neither run nor retire
        // Time went backwards before the interval: wait rather than extrapolate.
        if (t < e->start) continue;
        tl.cur_event = e;
        if (!trigger_open(tl, e->trigger)) continue;
        e->action(tl, vars);
    }

    // C. Squeeze out the emptied slots, keeping the order.
    int32_t kept = 0;
    for (int32_t i = 0; i < active.count; ++i)
        if (active.slot[i] != nullptr) active.slot[kept++] = active.slot[i];
    for (int32_t i = kept; i < active.count; ++i) active.slot[i] = nullptr;
    active.count = kept;
}
