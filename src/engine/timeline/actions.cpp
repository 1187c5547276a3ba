#include "engine/timeline/actions.h"

#include <cstdint>
#include <cstring>

#include "engine/types/packedcolor.h"

namespace {

// The interpolated value in double, in this order: d = to - from,
// n = d * (t - start), q = n / (end - start), q + from. Changing the order
// changes the last bit, which shows in the pictures. An event with end equal to
// start has no slope; it runs only at t = end, so it gets its end value.
double interpolate(const tlevent& e, float row_time) {
    double from = e.from;
    double to = e.to;
    double span = static_cast<double>(e.end) - static_cast<double>(e.start);
    if (span == 0.0) return to;
    double d = to - from;
    double n = d * (static_cast<double>(row_time) - static_cast<double>(e.start));
    double q = n / span;
    return q + from;
}

void* target_of(const tlevent& e, void* vars) { return static_cast<char*>(vars) + e.target; }

}  // namespace

void set_int_from_float(const timeline& tl, void* vars) {
    *static_cast<int32_t*>(target_of(*tl.cur_event, vars)) = ftoi(tl.cur_event->from);
}

void set_word(const timeline& tl, void* vars) {
    const tlevent& e = *tl.cur_event;
    void* word = e.value == tl_null_word ? nullptr : static_cast<char*>(vars) + e.value;
    // Through memcpy: the target is a pointer variable of some type.
    std::memcpy(target_of(e, vars), &word, sizeof word);
}

void lerp_int(const timeline& tl, void* vars) {
    *static_cast<int32_t*>(target_of(*tl.cur_event, vars)) = ftoi(interpolate(*tl.cur_event, tl.row_time));
}

void set_float(const timeline& tl, void* vars) {
    *static_cast<float*>(target_of(*tl.cur_event, vars)) = tl.cur_event->from;
}

void lerp_float(const timeline& tl, void* vars) {
    *static_cast<float*>(target_of(*tl.cur_event, vars)) =
        static_cast<float>(interpolate(*tl.cur_event, tl.row_time));
}
