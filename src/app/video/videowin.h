#pragma once
// The video output: the output window, the back buffer that frames are written
// into, the 16-to-32-bit conversion table, and the window's message handling.
#include <cstdint>
#include <memory>

#include "app/video/surface.h"
#include "platform/display.h"

class logfile;
class system_services;

// The output window's client area in screen coordinates, kept by window_proc;
// windowed presentation stretches the picture over it.
extern display_rect client_rect;

class videowin {
public:
    // Start-up, after the log exists: writes the conversion table between the two
    // log lines "building LUT..." and "done...". log may be null (no log lines).
    videowin(logfile* log, system_services& sys);

    // Start-up, before open: the display everything is created on.
    void set_instance(display* instance);

    // Start-up, once: allocates the surface's zeroed pixel buffer of the given
    // depth, creates the window (320 x 200 client area centred on the screen, or
    // borderless full screen) and the back buffer, clears both. 0 on success;
    // 1 after a message box or log line that says what failed.
    int32_t open(surface& s, int32_t width, int32_t height, int32_t bpp, int32_t fullscreen);

    // Start-up, before open: the windowed client size when it is not the
    // picture's (--scale, --aspect). A window that does not fit on the screen
    // is made to fit with the same aspect (whole multiples of the picture when
    // `whole_multiples` and at least one fits).
    void set_client_size(int32_t client_width, int32_t client_height, bool whole_multiples);

    // Frame loop, on the viewer's full-screen key: switches between desktop
    // full screen and the window. False if the display could not switch.
    bool toggle_fullscreen();
    bool shown_fullscreen() const { return shown_fullscreen_; }

    // Frame loop, for every message it takes from the queue: quit on Escape
    // (auto-repeat included) and when the window goes, client_rect on a move.
    void window_proc(const window_message& msg);

    // Frame loop, once per frame after the picture is in s (only after an open
    // that succeeded): copy into the back buffer (converting between the
    // surface's and the desktop's depth in a window), then flip or stretch-blit.
    void present(const surface& s);

    display* hinstance = nullptr;
    int32_t saved_width = 0, saved_height = 0, saved_bpp = 0;  // the desktop's mode
    int32_t width = 0, height = 0;
    int32_t fullscreen = 0;
    int32_t open_marker = -1;  // re-opening is not supported
    int32_t bpp = 0;
    uint32_t lut16to32[65536];

private:
    int32_t fail_box(const char* text, const char* caption);

    int32_t client_width_ = 0, client_height_ = 0;  // 0: the picture's size
    bool whole_multiples_ = false;
    bool shown_fullscreen_ = false;
    logfile* log_;
    system_services& sys_;
    std::unique_ptr<uint16_t[]> pixels16_;
    std::unique_ptr<uint32_t[]> pixels32_;
};

// Outer size of a window whose client rectangle (0, 0, width, height) was
// widened by its frame to `adjusted`: (|left| + right) x (|top| + bottom).
void window_outer_size(const display_rect& adjusted, int32_t* outer_width, int32_t* outer_height);

// Top-left corner that centres a window of the outer size on the screen
// (integer division, rounding toward zero).
void centred_window_origin(int32_t screen_width, int32_t screen_height, int32_t outer_width,
                           int32_t outer_height, int32_t* x, int32_t* y);

// Client size for a window whose frame (widths left, top, right, bottom) must
// fit on the screen: the wanted size if it fits (or the screen size is
// unknown, 0), else the largest size of the same aspect that fits, in whole
// multiples of (base_width x base_height) when `whole_multiples` and one fits.
void fit_client_size(int32_t screen_width, int32_t screen_height, const display_rect& frame, int32_t base_width,
                     int32_t base_height, bool whole_multiples, int32_t* width, int32_t* height);
