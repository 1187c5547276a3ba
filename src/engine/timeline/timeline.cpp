#include "engine/timeline/timeline.h"

float row_time = 0.0f;
const tlevent* tl_cursor = nullptr;
active_events active_list;
int32_t trigger_flags[trigger_count];
const tlevent* cur_event = nullptr;

// The table's terminator: the cursor stops here even if row_time passes its start.
static const tlevent* tl_last = nullptr;

void timeline_start(const tlevent* events, int32_t count) {
    // Without even a terminator there is nothing to walk: the steps do nothing.
    tl_cursor = count > 0 ? events : nullptr;
    tl_last = count > 0 ? events + (count - 1) : nullptr;
    active_list.count = 0;
    for (const tlevent*& s : active_list.slot) s = nullptr;
    for (int32_t& f : trigger_flags) f = 0;
    cur_event = nullptr;
}

// A gate outside the flag table can never be raised: such an event never runs.
static bool trigger_open(int32_t trigger) {
    if (trigger == 0) return true;
    if (trigger < 0 || trigger >= trigger_count) return false;
    if (trigger_flags[trigger] == 0) return false;
    trigger_flags[trigger] = 0;
    return true;
}

void timeline_step() {
    if (tl_cursor == nullptr) return;  // never started
    const float t = row_time;

    // A. Start due events: one-shots run now, interval events join the active list.
    while (tl_cursor != tl_last && tl_cursor->start <= t) {
        cur_event = tl_cursor;
        if (tl_cursor->action != nullptr) {
            if (tl_cursor->start <= tl_cursor->end) {
                if (active_list.count < active_capacity)
                    active_list.slot[active_list.count++] = tl_cursor;
            } else {
                tl_cursor->action();
            }
        }
        ++tl_cursor;
    }

    // B. Run active events in starting order; retire those past their end.
    for (int32_t i = 0; i < active_list.count; ++i) {
        const tlevent* e = active_list.slot[i];
        if (e == nullptr) continue;
        if (t > e->end) {
            active_list.slot[i] = nullptr;
            continue;
        }
        if (!(t <= e->end)) continue;  // NaN time: neither run nor retire
        // Time went backwards before the interval: wait rather than extrapolate.
        if (t < e->start) continue;
        cur_event = e;
        if (!trigger_open(e->trigger)) continue;
        e->action();
    }

    // C. Squeeze out the emptied slots, keeping the order.
    int32_t kept = 0;
    for (int32_t i = 0; i < active_list.count; ++i)
        if (active_list.slot[i] != nullptr) active_list.slot[kept++] = active_list.slot[i];
    for (int32_t i = kept; i < active_list.count; ++i) active_list.slot[i] = nullptr;
    active_list.count = kept;
}
