#pragma once
// What an offline run (--rows) says when it has ended: that the show ended
// before the range did, and without --dump, where the run is a benchmark,
// how fast it rendered. Start-up calls them after the frame loop.
#include <cstdint>
#include <string>

class virtual_row_clock;

// Empty when the range was rendered to its end; else the line that says
// where the show ended and how many frames it rendered.
std::string rows_cut_short_text(const virtual_row_clock& rows);

// The frames rendered, their rows, the picture size, the threads, the time
// taken and the frames per second, on one line.
std::string rows_speed_text(const virtual_row_clock& rows, double first_row, int32_t width, int32_t height,
                            int32_t threads, double seconds);
