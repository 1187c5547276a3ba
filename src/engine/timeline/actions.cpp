#include "engine/timeline/actions.h"

#include <cstdint>
#include <cstring>

#include "engine/timeline/timeline.h"
#include "engine/types/packedcolor.h"

// The interpolated value in double, in this order: d = to - from,
// n = d * (t - start), q = n / (end - start), q + from. Changing the order
// changes the last bit, which shows in the pictures. An event with end equal to
// start has no slope; it runs only at t = end, so it gets its end value.
static double interpolate(const tlevent& e) {
    double from = e.from;
    double to = e.to;
    double span = static_cast<double>(e.end) - static_cast<double>(e.start);
    if (span == 0.0) return to;
    double d = to - from;
    double n = d * (static_cast<double>(row_time) - static_cast<double>(e.start));
    double q = n / span;
    return q + from;
}

void set_int_from_float() {
    *static_cast<int32_t*>(cur_event->target) = ftoi(cur_event->from);
}

void set_word() {
    // Through memcpy: the target is a pointer variable of some type, not an intptr_t.
    std::memcpy(cur_event->target, &cur_event->value, sizeof cur_event->value);
}

void lerp_int() {
    *static_cast<int32_t*>(cur_event->target) = ftoi(interpolate(*cur_event));
}

void set_float() {
    *static_cast<float*>(cur_event->target) = cur_event->from;
}

void lerp_float() {
    *static_cast<float*>(cur_event->target) = static_cast<float>(interpolate(*cur_event));
}
