#pragma once
// The video output: the output window, the back buffer that frames are written
// into, the 16-to-32-bit conversion table, and the window's message handling.
#include <cstdint>
#include <memory>

#include "app/video/surface.h"
#include "app/video/window_geometry.h"
#include "platform/display.h"

class logfile;
class system_services;

class videowin {
public:
    // Start-up, after the log exists: writes the conversion table between the two
    // log lines "building LUT..." and "done...". log may be null (no log lines).
    videowin(logfile* log, system_services& sys);

    // Start-up, before open: the display everything is created on.
    void set_instance(display* instance);

    // Start-up, once: allocates the surface's zeroed pixel buffer of the given
    // size and depth, creates the window (its client area the picture's size,
    // or the size set_window_size asks for, centred on the screen; or
    // borderless full screen) and the back buffer, clears both. 0 on success;
    // 1 after a message box or log line that says what failed.
    int32_t open(surface& s, int32_t width, int32_t height, int32_t bpp, int32_t fullscreen);

    // Start-up, before open: the window's size when it is not the picture's:
    // `scale` times the picture as shown (320 x 200, or 320 x 240 with
    // `crt_aspect`), or with scale 0 the largest whole multiple whose window
    // fits in about three quarters of the desktop's usable area, frame
    // included (window_client_size).
    void set_window_size(int32_t scale, bool crt_aspect);

    // Start-up, before open: a window's size and place other than the fitted
    // and centred ones, each part either given (--geometry) or remembered
    // (the viewer's state file). A given size stays within the usable area, a
    // given place is taken as it is. A remembered size is taken without
    // --scale and where it fits the usable area, a remembered place where
    // the window lies on one of the screens there.
    void set_window_geometry(const window_geometry& given, const window_geometry& remembered);

    // Shutdown: the window's client size and place (top-left of its frame) as
    // it was last shown as a window. False if it never was.
    bool windowed_geometry(window_geometry* g) const;

    // Frame loop, viewer feedback: a short note over the picture on the
    // screen (0 ms: until the next note; an empty text removes it), and the
    // title saying that the show is paused.
    void note(const char* text, int32_t milliseconds);
    void show_paused(bool paused);
    // The line that stays in the note's place while no note is up, and the
    // panel of lines in the middle (the keys); an empty text removes it.
    void status(const char* text);
    void keys_panel(const char* text);

    // Frame loop, when the picture follows the window (or start-up, for the
    // full-screen size): another picture size. The surface's buffer is made
    // anew (zeroed) and so is the back buffer. False if the display cannot.
    bool resize_picture(surface& s, int32_t w, int32_t h);

    // Frame loop, on the viewer's full-screen key: switches between desktop
    // full screen and the window. False if the display could not switch.
    bool toggle_fullscreen();
    bool shown_fullscreen() const { return shown_fullscreen_; }

    // After open: the window's client size (for a full-screen start, the size
    // it gets when switched to a window).
    int32_t client_width() const { return client_width_; }
    int32_t client_height() const { return client_height_; }

    // Frame loop, for every message it takes from the queue: quit on Escape
    // (auto-repeat included), on Q and when the window goes, client_rect (and
    // the window's geometry while it is not full screen) on a move.
    void window_proc(const window_message& msg);

    // Frame loop, once per frame after the picture is in s (only after an open
    // that succeeded, s at the back buffer's size): copy into the back buffer
    // (converting between the surface's and the desktop's depth in a window),
    // then flip or stretch-blit.
    void present(const surface& s);

    display* hinstance = nullptr;
    int32_t saved_width = 0, saved_height = 0, saved_bpp = 0;  // the desktop's mode
    int32_t width = 0, height = 0;
    int32_t fullscreen = 0;
    int32_t open_marker = -1;  // re-opening is not supported
    int32_t bpp = 0;
    uint32_t lut16to32[65536];
    // The window's client area in screen coordinates, kept by window_proc;
    // windowed presentation stretches the picture over it.
    display_rect client_rect = {0, 0, 0, 0};

private:
    // The steps of open, in order; false after the message box or log line
    // that says what failed.
    bool make_surface(surface& s);
    bool create_window(display& d);
    bool attach_driver(display& d);
    bool set_fullscreen_mode(display& d);
    bool set_windowed_surfaces(display& d);
    void say(const char* text);  // a log line, when there is a log
    bool fail(const char* text, const char* caption);  // a message box; false

    void place_window(display& d, const display_rect& frame, int32_t* client_w, int32_t* client_h);
    void window_size_for(display& d, const display_rect& frame, int32_t* client_w, int32_t* client_h);

    int32_t scale_ = 1;               // 0: fitted to the desktop
    bool crt_aspect_ = false;
    int32_t client_width_ = 0, client_height_ = 0;  // the window's client size once opened
    bool shown_fullscreen_ = false;
    window_geometry given_, remembered_;
    bool windowed_seen_ = false;      // last_windowed_ holds a window's geometry
    window_geometry last_windowed_;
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

// Client size of a window showing a base_width x base_height picture, whose
// frame has the widths left, top, right, bottom, on a desktop whose usable
// area (screen less panels) is `usable`: `scale` times the picture, or for
// scale 0 the largest whole multiple whose window fits in three quarters of
// the usable area (at least 1). A window that would reach past the usable
// area gets the largest whole multiple that fits, or when not even one does,
// the largest size of the picture's aspect. An unknown area (empty) leaves
// `scale` (0: 1) times the picture.
void window_client_size(const display_rect& usable, const display_rect& frame, int32_t base_width,
                        int32_t base_height, int32_t scale, int32_t* width, int32_t* height);
