#pragma once
// The five timeline actions. The scheduler sets tl.cur_event and then calls
// one; each writes its event's target in the record `vars` and reads nothing
// else but tl.row_time.
#include <cstdint>

#include "engine/timeline/timeline.h"

// target (int32) = from, truncated toward zero.
void set_int_from_float(const timeline& tl, void* vars);

// target (a pointer variable) = the address of the record's member at offset
// value, or null for tl_null_word: a show's pointers point into its own
// record, so a table of events serves every copy of it.
void set_word(const timeline& tl, void* vars);
constexpr intptr_t tl_null_word = -1;

// target (int32) = from + (to - from) * (row_time - start) / (end - start),
// truncated toward zero. Called only while start <= row_time <= end.
void lerp_int(const timeline& tl, void* vars);

// target (float) = from.
void set_float(const timeline& tl, void* vars);

// target (float) = from + (to - from) * (row_time - start) / (end - start).
// Called only while start <= row_time <= end.
void lerp_float(const timeline& tl, void* vars);
