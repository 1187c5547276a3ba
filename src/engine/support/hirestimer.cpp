/*
 * Turns the platform's tick counter into elapsed seconds: the constructor records a frequency and
 * a start count, and seconds() divides the ticks since then by that frequency, a positive
 * frequency_ being the mark of a successful set-up.
 */
#include "engine/support/hirestimer.h"

#include "engine/support/system_services.h"

static void report_missing_counter(system_services& sys) {
    sys.message_box("this machine doesn't support RDTSC (486?).", "error", message_buttons::ok);
}

hirestimer::hirestimer(system_services& sys) : sys_(sys) {
    int64_t frequency = 0;
    if (!sys_.counter_frequency(&frequency) || frequency <= 0) {
        report_missing_counter(sys_);
        return;
    }
    int64_t first = 0;
    if (!sys_.counter_read(&first)) {
        report_missing_counter(sys_);
        return;
    }
    int64_t start = 0;
    sys_.counter_read(&start);
    // Stored only after the checks above, so an early return leaves frequency_ at 0.
    frequency_ = frequency;
    start_ = start;
}

double hirestimer::seconds() const {
    if (frequency_ <= 0) return 0.0;  // creation failed: no time, but no fault
    int64_t now = 0;
    if (!sys_.counter_read(&now)) return 0.0;
    // Unsigned subtraction wraps where signed overflow would be undefined. 3,000,000 ticks at
    // 1,000,000 per second give 3.0.
    int64_t elapsed = static_cast<int64_t>(static_cast<uint64_t>(now) - static_cast<uint64_t>(start_));
    return static_cast<double>(elapsed) / static_cast<double>(frequency_);
}
