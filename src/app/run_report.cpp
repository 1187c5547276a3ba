/*
 * Words the lines that report on an offline run: one for a range of rows that the show did not
 * fill, one for the rendering speed. Both take their counts from the row clock after the frames
 * are done.
 */
#include "app/run_report.h"

#include <cstdio>

#include "app/music_clock.h"

namespace {

std::string number(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%.9g", v);
    return text;
}

std::string frames_text(int64_t n) { return std::to_string(n) + (n == 1 ? " frame" : " frames"); }

}  // namespace

std::string rows_cut_short_text(const virtual_row_clock& rows) {
    // Silent when the range was finished, and also when no frame was rendered, as there is then no
    // last row to name.
    if (!rows.more() || rows.frames() == 0) return "";
    return "--rows: the show ended with the frame of row " + number(rows.last_row()) + ": " +
           frames_text(rows.frames()) + " rendered, none for the rest of the range";
}

std::string rows_speed_text(const virtual_row_clock& rows, double first_row, int32_t width, int32_t height,
                            int32_t threads, double seconds) {
    char rate[64];
    std::snprintf(rate, sizeof rate, "%.2f s: %.1f frames per second", seconds,
                  seconds > 0.0 ? static_cast<double>(rows.frames()) / seconds : 0.0);
    // The first row is narrowed to float before printing, so 0.1 reads "0.100000001".
    return "rendered " + frames_text(rows.frames()) + " (rows " + number(static_cast<double>(static_cast<float>(first_row))) +
           " to " + number(rows.last_row()) + ") at " + std::to_string(width) + "x" + std::to_string(height) + " on " +
           std::to_string(threads) + (threads == 1 ? " thread" : " threads") + " in " + rate;
}
