#pragma once
// The output window and the buffers a frame passes through on its way to the
// screen, as the video output drives them, plus the window's message queue.
//
// Each call is one set-up step of the video output; the SDL implementation
// takes these steps in place of a window class, a window and DirectDraw:
//   register_window_class  X11 window class, SDL's video subsystem started
//   create_window          SDL window, hidden, and its renderer; windowed is resizable and
//                          scales the picture to fit, aspect kept
//   open_driver            SDL video subsystem running        (was: load ddraw.dll)
//   find_driver            a render driver is available        (DirectDrawCreate)
//   create_device          the renderer is there              (the DirectDraw object)
//   query_device           the renderer's capabilities read    (IDirectDraw2)
//   desktop_mode           desktop size and depth; 24 bits in 4-byte pixels count as 32
//   set_exclusive          borderless desktop full screen, or windowed (cooperative level)
//   set_display_mode       full screen: the picture scaled to fit, aspect kept
//   create_primary         the renderer's visible output
//   create_back            streaming texture of the given size and depth
//   create_clipper/attach  output confined to the window (SDL's own clipping)
//   clear                  visible output and back buffer black
#include <cstdint>

struct display_rect {
    int32_t left, top, right, bottom;
};

// Where a locked back buffer lives: first byte and bytes from one row to the next.
struct display_lock {
    uint8_t* pixels;
    int32_t pitch;
};

enum class window_message_code : uint32_t { none, destroy, move, key_down, quit };

// Virtual key codes carried in wparam of key_down; key_alt is added when an
// Alt key is held.
constexpr uint32_t key_escape = 27;
constexpr uint32_t key_other = 0;
constexpr uint32_t key_return = 13;
constexpr uint32_t key_space = 32;
constexpr uint32_t key_f11 = 122;
constexpr uint32_t key_f12 = 123;
constexpr uint32_t key_alt = 0x10000;

// How the picture is scaled onto the window or the full screen. The default is
// the plain show: the whole output, square pixels, aspect kept, in step with
// the display.
struct viewer_settings {
    bool integer_scaling = false;  // whole multiples of the picture only
    bool crt_aspect = false;       // the picture stretched to 4:3
    bool vsync = true;             // presentation waits for the display
};

struct window_message {
    window_message_code code;
    uint32_t wparam;  // key_down: the key; quit: the exit code
};

class display {
public:
    virtual ~display() = default;

    // Set-up steps, in the order the video output takes them (see above).
    virtual void register_window_class(const char* name) = 0;
    virtual bool create_window(const char* title, int32_t width, int32_t height, bool fullscreen) = 0;
    virtual display_rect window_frame() = 0;  // frame widths left, top, right, bottom
    virtual void screen_size(int32_t* width, int32_t* height) = 0;
    virtual void move_window(int32_t x, int32_t y) = 0;  // outer top-left on the screen
    virtual void show_window() = 0;                      // shown, updated, focused
    virtual bool open_driver() = 0;
    virtual bool find_driver() = 0;
    virtual bool create_device() = 0;
    virtual bool query_device() = 0;
    virtual bool desktop_mode(int32_t* width, int32_t* height, int32_t* bpp) = 0;
    virtual bool set_exclusive(bool fullscreen) = 0;
    virtual bool set_display_mode(int32_t width, int32_t height, int32_t bpp) = 0;
    virtual int32_t create_primary() = 0;  // 0, or the error code
    virtual bool create_back(int32_t width, int32_t height, int32_t bpp) = 0;
    virtual bool create_clipper() = 0;
    virtual bool attach_clipper() = 0;
    virtual void restore_display_mode(int32_t width, int32_t height, int32_t bpp) = 0;
    virtual void clear() = 0;

    // Presentation, once per frame.
    virtual bool lock_back(display_lock* lock) = 0;
    virtual void unlock_back() = 0;
    virtual void flip() = 0;                                // full screen
    virtual void blit(const display_rect& client_on_screen) = 0;  // windowed: stretched there

    // The window's client area in screen coordinates.
    virtual display_rect client_area_on_screen() = 0;

    // Message queue, pumped by the frame loop: true and the oldest message if
    // there is one. A posted quit is handed out after every other message.
    virtual bool next_message(window_message* msg) = 0;
    virtual void post_quit(uint32_t exit_code) = 0;

    // Viewer additions; the defaults suit a display without a real window.

    // Start-up, before the video set-up: scaling and vsync of the output.
    virtual void configure_viewer(const viewer_settings&) {}

    // Video set-up, windowed: a new client size for a window that does not fit.
    virtual void resize_window(int32_t, int32_t) {}

    // Viewer key: desktop full screen (no mode change, cursor hidden) or back to
    // a framed, resizable window; a window first opened full screen gets the
    // given client size, centred. False if the switch failed.
    virtual bool set_fullscreen(bool, int32_t, int32_t) { return false; }

    // Frame loop while paused: waits up to `milliseconds` for a message.
    virtual void wait_message(int32_t) {}

    // Video set-up, windowed: the part of the screen that windows may use (the
    // desktop less panels and docks), in screen coordinates.
    virtual display_rect usable_area() {
        int32_t w = 0, h = 0;
        screen_size(&w, &h);
        return {0, 0, w, h};
    }

    // Viewer feedback: a short note drawn over the picture on the screen only
    // (never into the back buffer, so never into screenshots or captures), for
    // `milliseconds`, or until replaced when 0. An empty text removes it.
    virtual void show_note(const char*, int32_t) {}

    // Viewer feedback: the window's title.
    virtual void set_title(const char*) {}

    // The frame loop, when the picture follows the window: the size in pixels
    // of what the renderer draws into (0 x 0 when unknown), and a back buffer
    // of another size in the depth of the one there is. False, the old one
    // kept, if it cannot be made.
    virtual void output_size(int32_t* width, int32_t* height) {
        *width = 0;
        *height = 0;
    }
    virtual bool resize_back(int32_t, int32_t) { return false; }
};

// SDL on the desktop; the X11 window class is the one given at registration.
display& desktop_display();

// Start-up: what to do when the connection to the display is lost under a
// live show (the X server ended): `last_words` runs (it says so and closes
// the log), then the process ends with exit code 1. Nothing else of the run
// can go on without the display, and Xlib allows no return.
void on_display_lost(void (*last_words)());

// No window: every step succeeds, frames go into memory and are dropped, the
// queue holds only posted quits. For offline rendering and tests.
display& headless_display();
