#pragma once
// The machine outside the window: message boxes, the mouse cursor and the
// high-resolution counter. Start-up, the timer and the video output use it.
#include "engine/support/system_services.h"

// SDL: real message boxes (echoed on stderr), cursor and counter.
system_services& desktop_system();

// No display: message boxes only go to stderr, the cursor is left alone, the
// counter is the same monotonic one.
system_services& headless_system();

// True when the environment names a display to show windows and boxes on
// (DISPLAY or WAYLAND_DISPLAY, or SDL_VIDEODRIVER asking for a driver).
bool display_named();

// main, last: releases what the platform library still holds.
void platform_quit();

// SIGINT, SIGTERM and SIGHUP (and SIGPIPE and SIGXFSZ, which a write raises
// when its reader has gone or its file is past the size limit), from the
// start of a run to its end: instead of ending the process where it stands
// they are noted, a message box that is up is taken down at once (its answer
// is then "no" or "ok"), and start-up and the frame loop end the run in their
// ordinary order, the log closed. SIGINT, SIGTERM and SIGHUP are taken by a
// thread of the scope's own and blocked in every other (threads made inside
// the scope inherit that), so that they cut no library's wait short; the
// run's own waits look at stop_requested(). A message box never outlives the
// process, not even after SIGKILL. main holds one from its first line, before
// any thread exists; a scope inside another shares it, and an outermost one
// starts with no stop request noted.
class stop_signal_scope {
public:
    stop_signal_scope();
    ~stop_signal_scope();
    stop_signal_scope(const stop_signal_scope&) = delete;
    stop_signal_scope& operator=(const stop_signal_scope&) = delete;
};

// True once one of those signals arrived; stop_signal() is the first one's
// number (0 before), stop_signals_received() how many arrived (a second
// Ctrl+C gives up what the first let finish).
bool stop_requested();
int stop_signal();
int stop_signals_received();
