#pragma once
// The machine outside the window: message boxes, the mouse cursor and the
// high-resolution counter. Start-up, the timer and the video output use it.
#include "engine/support/system_services.h"

// SDL: real message boxes (echoed on stderr), cursor and counter.
system_services& desktop_system();

// No display: message boxes only go to stderr, the cursor is left alone, the
// counter is the same monotonic one.
system_services& headless_system();

// main, last: releases what the platform library still holds.
void platform_quit();

// SIGINT, SIGTERM and SIGHUP, from the start of a run to its end: instead of
// ending the process where it stands they are noted, a message box that is up
// is taken down at once (its answer is then "no" or "ok"), and start-up and the
// frame loop end the run in their ordinary order, the log closed. A message
// box never outlives the process, not even after SIGKILL. Start-up holds one
// for the whole run; a new one starts with no stop request noted.
class stop_signal_scope {
public:
    stop_signal_scope();
    ~stop_signal_scope();
    stop_signal_scope(const stop_signal_scope&) = delete;
    stop_signal_scope& operator=(const stop_signal_scope&) = delete;
};

// True once one of those signals arrived; stop_signal() is its number (0 before).
bool stop_requested();
int stop_signal();
