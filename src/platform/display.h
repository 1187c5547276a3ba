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
#include <functional>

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
// Alt key is held, key_repeat to a press that the keyboard's auto-repeat
// made (never to Escape, which repeats as the window expects). A press of a
// modifier alone, or of any key with Ctrl or the logo key held (the
// desktop's shortcuts), makes no message; any other key that has no code
// here comes as key_other. The letters and signs are those the keyboard's
// layout puts on the key ('?' is Shift+/ on a US keyboard; '+' and '-' are
// also those of the keypad, and '=' counts as '+', where a US keyboard has it).
constexpr uint32_t key_escape = 27;
constexpr uint32_t key_other = 0;
constexpr uint32_t key_return = 13;
constexpr uint32_t key_space = 32;
constexpr uint32_t key_home = 36;
constexpr uint32_t key_left = 37;
constexpr uint32_t key_right = 39;
constexpr uint32_t key_plus = '+';
constexpr uint32_t key_minus = '-';
constexpr uint32_t key_question = '?';
constexpr uint32_t key_h = 'H';
constexpr uint32_t key_m = 'M';
constexpr uint32_t key_q = 'Q';
constexpr uint32_t key_f1 = 112;
constexpr uint32_t key_f11 = 122;
constexpr uint32_t key_f12 = 123;
constexpr uint32_t key_alt = 0x10000;
constexpr uint32_t key_repeat = 0x20000;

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

    // Frame loop while paused: waits up to `milliseconds` for a message, or
    // until a note runs out.
    virtual void wait_message(int32_t) {}

    // Frame loop while paused: whether the screen no longer shows what it
    // should (the window was uncovered or resized, a note came or went) and
    // wants the picture presented again. A display without a real window
    // never does.
    virtual bool needs_present() { return false; }

    // Video set-up, windowed: the part of the screen that windows may use (the
    // desktop less panels and docks), in screen coordinates.
    virtual display_rect usable_area() {
        int32_t w = 0, h = 0;
        screen_size(&w, &h);
        return {0, 0, w, h};
    }

    // Video set-up, a remembered place: whether a window's outer rectangle
    // lies on one of the screens.
    virtual bool on_screen(const display_rect& outer) {
        int32_t w = 0, h = 0;
        screen_size(&w, &h);
        return outer.left >= 0 && outer.top >= 0 && outer.right <= w && outer.bottom <= h;
    }

    // Viewer feedback: a short note drawn over the picture on the screen only
    // (never into the back buffer, so never into screenshots or captures), for
    // `milliseconds`, or until replaced when 0. An empty text removes it.
    virtual void show_note(const char*, int32_t) {}

    // Viewer feedback, drawn as the notes are: a line that stays in the
    // note's place whenever no note is up ("Paused"), and a panel of lines
    // in the middle of the screen (the key list). An empty text removes it.
    virtual void show_status(const char*) {}
    virtual void show_help(const char*) {}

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
// can go on without the display, and Xlib allows no return. An empty
// function (at the end of the run) takes the action away again.
void on_display_lost(std::function<void()> last_words);

// No window: every step succeeds, frames go into memory and are dropped, the
// queue holds only posted quits. For offline rendering and tests.
display& headless_display();
