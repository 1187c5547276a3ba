#pragma once
// Wall-clock seconds since start-up on the platform's high-resolution counter.
// Only the log file reads it, to stamp its messages (start-up hands the log
// its timer); show time comes from the music.
#include <cstdint>

class system_services;

class hirestimer {
public:
    // Start-up, first of the support objects. Asks for the counter frequency and
    // reads the counter twice, keeping the second value as the start. If the
    // counter is missing it says so in a message box and stays without a valid
    // frequency; seconds() then returns 0.
    explicit hirestimer(system_services& sys);

    // Seconds since construction: (now - start) / frequency, the difference taken
    // on the 64-bit counts. Non-decreasing.
    double seconds() const;

private:
    system_services& sys_;
    int64_t frequency_ = 0;
    int64_t start_ = 0;
};
