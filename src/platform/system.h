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
