#pragma once
// The five timeline actions. The scheduler sets cur_event and then calls one;
// each writes its event's target and reads nothing else but row_time.

// target (int32) = from, truncated toward zero.
void set_int_from_float();

// target (a pointer-sized word: a pointer variable or an intptr_t) = value.
// Never aim it at an int32: the word is wider.
void set_word();

// target (int32) = from + (to - from) * (row_time - start) / (end - start),
// truncated toward zero. Called only while start <= row_time <= end.
void lerp_int();

// target (float) = from.
void set_float();

// target (float) = from + (to - from) * (row_time - start) / (end - start).
// Called only while start <= row_time <= end.
void lerp_float();
