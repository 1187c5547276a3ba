#pragma once
// The start-up trace "avri.log": one message per line, each stamped with the
// seconds since start and flushed at once, between a fixed first and last line.
#include <cstdio>

class hirestimer;

class logfile {
public:
    // Start-up, right after the timer. Replaces any earlier file of that name and
    // writes the first line. If the file cannot be opened every message is dropped.
    // With a timer (which must outlive the log), messages carry its stamps.
    explicit logfile(const char* path, const hirestimer* timer = nullptr);

    // The same on a file that start-up opened for writing (and that the log
    // now owns); null drops every message.
    explicit logfile(std::FILE* file, const hirestimer* timer = nullptr);

    // Shutdown without close() (the sound-failure path): the file is closed as it
    // stands, without the last line.
    ~logfile();

    logfile(const logfile&) = delete;
    logfile& operator=(const logfile&) = delete;

    // The video output, for each set-up step and failure. A null text does
    // nothing. The text is written as is (never used as a format), after the
    // stamp "[%6.4f] " when the log has a timer, then flushed.
    void message(const char* text);

    // Shutdown: writes the last line and closes the file.
    void close();

    bool is_open() const { return file_ != nullptr; }

private:
    std::FILE* file_ = nullptr;
    const hirestimer* timer_;
};
