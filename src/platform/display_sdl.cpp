// The output window on SDL: a window, a renderer, and a streaming texture as
// the back buffer. Windowed, the texture is stretched over the client area;
// full screen is borderless desktop full screen with the picture scaled to fit.
#include <SDL.h>
#include <SDL_syswm.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <utility>

#include <unistd.h>

#include "engine/support/in_quotes.h"
#include "platform/display.h"
#include "platform/note_overlay.h"
#include "platform/system.h"

namespace {

#if defined(SDL_VIDEO_DRIVER_X11)
int display_lost(Display*);
#endif

class sdl_display final : public display {
public:
    // Xlib's fatal I/O error handler runs this (it takes no context of its
    // own, so the action is the desktop display's).
    std::function<void()> lost_action;

    void register_window_class(const char* name) override {
        // The X11 back end reads the class when the video subsystem starts.
        setenv("SDL_VIDEO_X11_WMCLASS", name, 1);
        SDL_SetHint(SDL_HINT_APP_NAME, name);
        // Nothing to connect to: said at once, before SDL tries every back end
        // it knows (and their libraries print their own lines).
        if (!display_named()) {
            std::fprintf(stderr, "raydemo: no display: neither DISPLAY nor WAYLAND_DISPLAY is set; play the show "
                                 "on a desktop, or render it offline with --rows or --capture\n");
            return;
        }
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            std::fprintf(stderr, "raydemo: cannot open a display: %s\n", SDL_GetError());
            return;
        }
#if defined(SDL_VIDEO_DRIVER_X11)
        XSetIOErrorHandler(display_lost);
#endif
        // Without a reachable display SDL falls back to drivers that show
        // nothing; the show would play unseen. Only asked for by name do they count.
        const char* driver = SDL_GetCurrentVideoDriver();
        const char* asked = SDL_getenv("SDL_VIDEODRIVER");
        bool invisible = driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
        if (invisible && !(asked && *asked)) {
            const char* x11 = SDL_getenv("DISPLAY");
            const char* wayland = SDL_getenv("WAYLAND_DISPLAY");
            if ((x11 && *x11) || (wayland && *wayland))
                std::fprintf(stderr,
                             "raydemo: cannot open the display (DISPLAY=%s, WAYLAND_DISPLAY=%s); is the desktop "
                             "running? --rows and --capture render without one\n",
                             in_quotes(x11 ? x11 : "").c_str(), in_quotes(wayland ? wayland : "").c_str());
            else
                std::fprintf(stderr,
                             "raydemo: no display: neither DISPLAY nor WAYLAND_DISPLAY is set (--rows and --capture "
                             "render without one)\n");
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
        }
    }

    bool create_window(const char* title, int32_t width, int32_t height, bool fullscreen) override {
        if (!SDL_WasInit(SDL_INIT_VIDEO)) return false;
        Uint32 flags = SDL_WINDOW_HIDDEN | (fullscreen ? SDL_WINDOW_BORDERLESS : SDL_WINDOW_RESIZABLE);
        window_ = SDL_CreateWindow(title, 0, 0, width, height, flags);
        was_windowed_ = !fullscreen;
        // The renderer comes now, while the window is hidden: a back end may
        // recreate the window for itself, which must not happen to a window
        // that is already on the screen. A failure shows at create_device.
        if (window_) renderer_ = create_renderer();
        if (renderer_) limit_window_size();
        return window_ != nullptr;
    }

    display_rect window_frame() override {
        int top = 0, left = 0, bottom = 0, right = 0;
        if (SDL_GetWindowBordersSize(window_, &top, &left, &bottom, &right) != 0) top = left = bottom = right = 0;
        frame_ = {left, top, right, bottom};
        return frame_;
    }

    void screen_size(int32_t* width, int32_t* height) override {
        SDL_DisplayMode mode{};
        int index = SDL_GetWindowDisplayIndex(window_);
        if (SDL_GetDesktopDisplayMode(index < 0 ? 0 : index, &mode) != 0) mode.w = mode.h = 0;
        *width = mode.w;
        *height = mode.h;
    }

    void move_window(int32_t x, int32_t y) override {
        // SDL places the client area; the frame goes around it.
        placed_x_ = x + frame_.left;
        placed_y_ = y + frame_.top;
        placed_ = true;
        SDL_SetWindowPosition(window_, placed_x_, placed_y_);
        if (shown_) settle_position();
    }

    void show_window() override {
        SDL_ShowWindow(window_);
        // The video set-up fits the window with the frame the window manager gives it.
        wait_for_frame();
        // X11 may drop a move of a window that is not mapped yet.
        if (placed_) SDL_SetWindowPosition(window_, placed_x_, placed_y_);
        shown_ = true;
        settle_position();
        SDL_RaiseWindow(window_);
        moved_ = true;  // the client area has a place now
    }

    bool open_driver() override { return SDL_WasInit(SDL_INIT_VIDEO) != 0; }
    bool find_driver() override { return SDL_GetNumRenderDrivers() > 0; }
    bool create_device() override { return renderer_ != nullptr; }
    bool query_device() override {
        SDL_RendererInfo info{};
        return SDL_GetRendererInfo(renderer_, &info) == 0;
    }

    bool desktop_mode(int32_t* width, int32_t* height, int32_t* bpp) override {
        SDL_DisplayMode mode{};
        int index = SDL_GetWindowDisplayIndex(window_);
        if (index < 0 || SDL_GetDesktopDisplayMode(index, &mode) != 0) return false;
        *width = mode.w;
        *height = mode.h;
        int bits = SDL_BITSPERPIXEL(mode.format);
        if (bits == 24 && SDL_BYTESPERPIXEL(mode.format) == 4) bits = 32;
        *bpp = bits;
        return true;
    }

    bool set_exclusive(bool fullscreen) override {
        return SDL_SetWindowFullscreen(window_, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) == 0;
    }
    bool set_display_mode(int32_t width, int32_t height, int32_t) override {
        return SDL_RenderSetLogicalSize(renderer_, width, height) == 0;
    }
    int32_t create_primary() override {
        int w = 0, h = 0;
        return SDL_GetRendererOutputSize(renderer_, &w, &h);
    }
    bool create_back(int32_t width, int32_t height, int32_t bpp) override {
        Uint32 format = bpp == 16 ? SDL_PIXELFORMAT_RGB565 : bpp == 32 ? SDL_PIXELFORMAT_RGB888 : 0;
        if (format == 0) return false;
        back_bpp_ = bpp;
        back_ = SDL_CreateTexture(renderer_, format, SDL_TEXTUREACCESS_STREAMING, width, height);
        back_height_ = height;
        back_row_bytes_ = width * (bpp / 8);
        if (!back_) return false;
        // The picture fills a logical output of its own size (or 4:3), which
        // SDL scales to the window with the aspect kept, letterboxed.
        SDL_RenderSetLogicalSize(renderer_, width, viewer_.crt_aspect ? width * 3 / 4 : height);
        SDL_RenderSetIntegerScale(renderer_, viewer_.integer_scaling ? SDL_TRUE : SDL_FALSE);
        return true;
    }
    void output_size(int32_t* width, int32_t* height) override {
        int w = 0, h = 0;
        if (!renderer_ || SDL_GetRendererOutputSize(renderer_, &w, &h) != 0) w = h = 0;
        *width = w;
        *height = h;
    }
    bool resize_back(int32_t width, int32_t height) override {
        if (back_bpp_ == 0) return false;
        SDL_Texture* old = back_;
        const int32_t old_height = back_height_, old_row_bytes = back_row_bytes_;
        if (!create_back(width, height, back_bpp_)) {
            back_ = old;  // the picture stays at its old size
            back_height_ = old_height;
            back_row_bytes_ = old_row_bytes;
            return false;
        }
        if (old) SDL_DestroyTexture(old);
        return true;
    }
    bool create_clipper() override { return true; }  // SDL never draws outside the window
    bool attach_clipper() override { return SDL_RenderSetClipRect(renderer_, nullptr) == 0; }
    void restore_display_mode(int32_t, int32_t, int32_t) override { SDL_SetWindowFullscreen(window_, 0); }

    void clear() override {
        display_lock lock{};
        if (lock_back(&lock)) {
            for (int32_t y = 0; y < back_height_; ++y)
                std::memset(lock.pixels + static_cast<ptrdiff_t>(y) * lock.pitch, 0, back_row_bytes_);
            unlock_back();
        }
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        if (!window_within_limits()) return;
        SDL_RenderClear(renderer_);
        SDL_RenderPresent(renderer_);
    }

    bool lock_back(display_lock* lock) override {
        void* pixels = nullptr;
        int pitch = 0;
        if (!back_ || SDL_LockTexture(back_, nullptr, &pixels, &pitch) != 0) return false;
        lock->pixels = static_cast<uint8_t*>(pixels);
        lock->pitch = pitch;
        return true;
    }
    void unlock_back() override { SDL_UnlockTexture(back_); }

    void flip() override { draw(); }

    // The window's client area is the renderer's whole output; the logical
    // size set with the back buffer places and scales the picture in it.
    void blit(const display_rect&) override { draw(); }

    display_rect client_area_on_screen() override {
        int x = 0, y = 0, w = 0, h = 0;
        client_position(&x, &y);
        SDL_GetWindowSize(window_, &w, &h);
        return {x, y, x + w, y + h};
    }

    bool next_message(window_message* msg) override {
        if (moved_) {
            moved_ = false;
            *msg = {window_message_code::move, 0};
            return true;
        }
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            if (translate(e, msg)) return true;
        }
        if (quit_posted_) {
            quit_posted_ = false;
            *msg = {window_message_code::quit, quit_code_};
            return true;
        }
        return false;
    }

    void post_quit(uint32_t exit_code) override {
        quit_posted_ = true;
        quit_code_ = exit_code;
    }

    void configure_viewer(const viewer_settings& v) override { viewer_ = v; }

    void resize_window(int32_t width, int32_t height) override { SDL_SetWindowSize(window_, width, height); }

    bool set_fullscreen(bool on, int32_t width, int32_t height) override {
        if (!window_) return false;
        if (on) {
            if (SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) return false;
            SDL_ShowCursor(SDL_DISABLE);
            return true;
        }
        if (SDL_SetWindowFullscreen(window_, 0) != 0) return false;
        SDL_ShowCursor(SDL_ENABLE);
        if (!was_windowed_) {
            // Opened full screen: the window gets its frame and size now.
            SDL_SetWindowBordered(window_, SDL_TRUE);
            SDL_SetWindowResizable(window_, SDL_TRUE);
            SDL_SetWindowSize(window_, width, height);
            SDL_SetWindowPosition(window_, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
            was_windowed_ = true;
        }
        return true;
    }

    void wait_message(int32_t milliseconds) override {
        if (moved_ || quit_posted_) return;
        // A note that runs out meanwhile must leave the screen when it does.
        const uint64_t now = SDL_GetTicks64();
        for (const note_overlay* n : {&note_, &help_}) {
            const uint64_t until = n->until_ms();
            if (until > now) milliseconds = static_cast<int32_t>(std::min<uint64_t>(milliseconds, until - now + 1));
        }
        SDL_WaitEventTimeout(nullptr, milliseconds);
    }

    bool needs_present() override {
        const uint64_t now = SDL_GetTicks64();
        return stale_ || note_.shown(now) != note_drawn_ || help_.shown(now) != help_drawn_;
    }

    display_rect usable_area() override {
        SDL_Rect r{};
        int index = SDL_GetWindowDisplayIndex(window_);
        if (SDL_GetDisplayUsableBounds(index < 0 ? 0 : index, &r) != 0 || r.w <= 0 || r.h <= 0)
            return display::usable_area();
        return {r.x, r.y, r.x + r.w, r.y + r.h};
    }

    bool on_screen(const display_rect& outer) override {
        for (int i = 0; i < SDL_GetNumVideoDisplays(); ++i) {
            SDL_Rect r{};
            if (SDL_GetDisplayBounds(i, &r) != 0) continue;
            if (outer.left >= r.x && outer.top >= r.y && outer.right <= r.x + r.w && outer.bottom <= r.y + r.h)
                return true;
        }
        return false;
    }

    void show_note(const char* text, int32_t milliseconds) override {
        note_.set(text ? text : "", milliseconds);
        stale_ = true;
    }
    void show_status(const char* text) override {
        status_.set(text ? text : "", 0);
        stale_ = true;
    }
    void show_help(const char* text) override {
        help_.set(text ? text : "", 0);
        stale_ = true;
    }

    void set_title(const char* title) override {
        if (window_) SDL_SetWindowTitle(window_, title);
    }

private:
    // The largest output the renderer takes: its texture limit, and never over
    // largest_side a side, past which the X libraries' arithmetic on the
    // window's 4-byte pixels overflows (a 32767 x 32767 window crashed inside
    // SDL_RenderPresent). The window manager is told; a resize that it did not
    // stop (or made without one) is undone before the next picture.
    static constexpr int largest_side = 16384;

    // SDL's first choice, a GL renderer, unless its GL is a software
    // rasteriser (no GPU): then SDL's software renderer. Mesa's software GL
    // takes the window's size from the X server while it draws, after the
    // check below, and puts an image of that size: a window resized from
    // outside in between got a 4 GB image and the program aborted inside Xlib.
    // The software renderer draws into a window surface of the size SDL last
    // saw, which changes only while the events are pumped, before the check;
    // it makes that surface when its commands run, so they run only when the
    // picture is presented (batched), never from the resize's own event.
    SDL_Renderer* create_renderer() {
        const Uint32 flags = viewer_.vsync ? SDL_RENDERER_PRESENTVSYNC : 0;
        SDL_Renderer* renderer = SDL_CreateRenderer(window_, -1, flags);
        const char* asked = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
        if (!renderer || (asked && *asked) || !draws_with_software_gl(renderer)) return renderer;
        SDL_DestroyRenderer(renderer);
        // The window surface goes to X11 as it is, not through a GL texture.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        SDL_SetHint(SDL_HINT_RENDER_BATCHING, "1");
        renderer = SDL_CreateRenderer(window_, render_driver_index("software"), flags);
        return renderer ? renderer : SDL_CreateRenderer(window_, -1, flags);
    }

    static bool draws_with_software_gl(SDL_Renderer* renderer) {
        SDL_RendererInfo info{};
        if (SDL_GetRendererInfo(renderer, &info) != 0 || std::strncmp(info.name, "opengl", 6) != 0) return false;
        // The renderer's context is current; glGetString(GL_RENDERER) names the rasteriser.
        using get_string = const unsigned char* (*)(unsigned int);
        constexpr unsigned int gl_renderer = 0x1F01;
        auto gl_get_string = reinterpret_cast<get_string>(SDL_GL_GetProcAddress("glGetString"));
        if (!gl_get_string || !SDL_GL_GetCurrentContext()) return false;
        const char* name = reinterpret_cast<const char*>(gl_get_string(gl_renderer));
        if (!name) return false;
        for (const char* software : {"llvmpipe", "softpipe", "Software Rasterizer"})
            if (std::strstr(name, software)) return true;
        return false;
    }

    static int render_driver_index(const char* name) {
        for (int i = 0; i < SDL_GetNumRenderDrivers(); ++i) {
            SDL_RendererInfo info{};
            if (SDL_GetRenderDriverInfo(i, &info) == 0 && std::strcmp(info.name, name) == 0) return i;
        }
        return -1;
    }

    void limit_window_size() {
        max_width_ = max_height_ = largest_side;
        SDL_RendererInfo info{};
        if (SDL_GetRendererInfo(renderer_, &info) == 0) {
            if (info.max_texture_width > 0 && info.max_texture_width < max_width_) max_width_ = info.max_texture_width;
            if (info.max_texture_height > 0 && info.max_texture_height < max_height_)
                max_height_ = info.max_texture_height;
        }
        SDL_SetWindowMaximumSize(window_, max_width_, max_height_);
    }

    // False (and the window shrunk back) while the window is larger than the
    // renderer takes; nothing may be drawn into it then. On X11 the size is
    // asked of the server itself, as the GL renderer asks it when it draws:
    // the size SDL knows lags behind a resize by the time its event takes,
    // long enough for a frame to be drawn into a window already too large.
    bool window_within_limits() {
        SDL_PumpEvents();  // a resize that has just happened
        int w = 0, h = 0;
        SDL_GetWindowSize(window_, &w, &h);
#if defined(SDL_VIDEO_DRIVER_X11)
        SDL_SysWMinfo wm;
        SDL_VERSION(&wm.version);
        if (SDL_GetWindowWMInfo(window_, &wm) == SDL_TRUE && wm.subsystem == SDL_SYSWM_X11) {
            Window root = 0;
            int x = 0, y = 0;
            unsigned int xw = 0, xh = 0, border = 0, depth = 0;
            if (XGetGeometry(wm.info.x11.display, wm.info.x11.window, &root, &x, &y, &xw, &xh, &border, &depth)) {
                w = std::max(w, static_cast<int>(std::min(xw, 1u << 30)));
                h = std::max(h, static_cast<int>(std::min(xh, 1u << 30)));
            }
        }
#endif
        if (w <= max_width_ && h <= max_height_) return true;
        SDL_SetWindowSize(window_, w < max_width_ ? w : max_width_, h < max_height_ ? h : max_height_);
        return false;
    }

    // Where a moved window lands is the window manager's call, and SDL's X11
    // back end and the manager may disagree on whether a position names the
    // client area or the frame (a window once shown then lands a frame's
    // width off, and a remembered place would drift by that on every run):
    // on X11 a shown window whose client area is not where it was placed is
    // moved by the difference, a few times at most, and not again once the
    // manager leaves it where it is.
    void settle_position() {
        const char* driver = SDL_GetCurrentVideoDriver();
        if (!placed_ || !was_windowed_ || !driver || std::strcmp(driver, "x11") != 0) return;
        int last_x = 0, last_y = 0;
        for (int attempt = 0; attempt < 3; ++attempt) {
            int x = 0, y = 0;
            for (int i = 0; i < 20; ++i) {  // the manager's answer, within a fifth of a second
                SDL_PumpEvents();
                client_position(&x, &y);
                if (x == placed_x_ && y == placed_y_) return;
                SDL_Delay(10);
            }
            if (attempt > 0 && x == last_x && y == last_y) return;  // it stays where the manager put it
            last_x = x;
            last_y = y;
            int sdl_x = 0, sdl_y = 0;
            SDL_GetWindowPosition(window_, &sdl_x, &sdl_y);
            SDL_SetWindowPosition(window_, sdl_x + placed_x_ - x, sdl_y + placed_y_ - y);
        }
    }

    // The client area's top-left corner on the screen. On X11 it is asked of
    // the server: what SDL keeps may be off by the frame.
    void client_position(int* x, int* y) {
        SDL_GetWindowPosition(window_, x, y);
#if defined(SDL_VIDEO_DRIVER_X11)
        SDL_SysWMinfo wm;
        SDL_VERSION(&wm.version);
        if (SDL_GetWindowWMInfo(window_, &wm) == SDL_TRUE && wm.subsystem == SDL_SYSWM_X11) {
            Window child = 0;
            int rx = 0, ry = 0;
            if (XTranslateCoordinates(wm.info.x11.display, wm.info.x11.window,
                                      DefaultRootWindow(wm.info.x11.display), 0, 0, &rx, &ry, &child)) {
                *x = rx;
                *y = ry;
            }
        }
#endif
    }

    // A window manager tells the frame it puts around a window shortly after
    // the window is shown; without one there is none (a fifth of a second).
    void wait_for_frame() {
        if (!was_windowed_) return;
        int top = 0, left = 0, bottom = 0, right = 0;
        for (int i = 0; i < 20; ++i) {
            if (SDL_GetWindowBordersSize(window_, &top, &left, &bottom, &right) != 0) return;
            if (top + left + bottom + right > 0) return;
            SDL_PumpEvents();
            SDL_Delay(10);
        }
    }

    void draw() {
        if (!window_within_limits()) return;
        SDL_RenderClear(renderer_);
        SDL_RenderCopy(renderer_, back_, nullptr, nullptr);
        const uint64_t now = SDL_GetTicks64();
        note_drawn_ = note_.shown(now);
        help_drawn_ = help_.shown(now);
        if (note_drawn_)
            note_.draw(renderer_);
        else
            status_.draw(renderer_);
        help_.draw(renderer_);
        SDL_RenderPresent(renderer_);
        stale_ = false;
    }

    // The key's code (see display.h), or false for a press that makes no
    // message: a modifier alone, or a key with Ctrl or the logo key held.
    static bool key_code(const SDL_KeyboardEvent& k, uint32_t* out) {
        const SDL_Keymod mod = static_cast<SDL_Keymod>(k.keysym.mod);
        const bool shift = (mod & KMOD_SHIFT) != 0;
        uint32_t code = key_other;
        switch (k.keysym.sym) {
        case SDLK_ESCAPE: *out = key_escape; return true;
        case SDLK_RETURN:
        case SDLK_KP_ENTER: code = key_return; break;
        case SDLK_SPACE: code = key_space; break;
        case SDLK_HOME: code = key_home; break;
        case SDLK_LEFT: code = key_left; break;
        case SDLK_RIGHT: code = key_right; break;
        case SDLK_PLUS:
        case SDLK_EQUALS:
        case SDLK_KP_PLUS: code = key_plus; break;
        case SDLK_MINUS:
        case SDLK_KP_MINUS: code = key_minus; break;
        case SDLK_QUESTION: code = key_question; break;
        case SDLK_SLASH: code = shift ? key_question : key_other; break;
        case SDLK_h: code = key_h; break;
        case SDLK_m: code = key_m; break;
        case SDLK_q: code = key_q; break;
        case SDLK_F1: code = key_f1; break;
        case SDLK_F11: code = key_f11; break;
        case SDLK_F12: code = key_f12; break;
        case SDLK_LSHIFT: case SDLK_RSHIFT: case SDLK_LCTRL: case SDLK_RCTRL: case SDLK_LALT: case SDLK_RALT:
        case SDLK_LGUI: case SDLK_RGUI: case SDLK_MODE: case SDLK_CAPSLOCK: case SDLK_NUMLOCKCLEAR:
        case SDLK_SCROLLLOCK: case SDLK_APPLICATION: case SDLK_MENU:
            return false;
        default: break;
        }
        if (mod & (KMOD_CTRL | KMOD_GUI)) return false;
        *out = code | ((mod & KMOD_ALT) ? key_alt : 0u) | (k.repeat ? key_repeat : 0u);
        return true;
    }

    bool translate(const SDL_Event& e, window_message* msg) {
        switch (e.type) {
        case SDL_QUIT:  // also SIGINT and SIGTERM
            *msg = {window_message_code::destroy, 0};
            return true;
        case SDL_WINDOWEVENT:
            switch (e.window.event) {
            case SDL_WINDOWEVENT_CLOSE:
                *msg = {window_message_code::destroy, 0};
                return true;
            case SDL_WINDOWEVENT_SHOWN:
            case SDL_WINDOWEVENT_MOVED:
            case SDL_WINDOWEVENT_SIZE_CHANGED:
                stale_ = true;
                *msg = {window_message_code::move, 0};
                return true;
            case SDL_WINDOWEVENT_EXPOSED:
            case SDL_WINDOWEVENT_RESTORED:
            case SDL_WINDOWEVENT_MAXIMIZED:
                stale_ = true;
                return false;
            default:
                return false;
            }
        case SDL_KEYDOWN: {  // key repeats arrive as key-downs too
            uint32_t code = key_other;
            if (!key_code(e.key, &code)) return false;
            *msg = {window_message_code::key_down, code};
            return true;
        }
        default:
            return false;
        }
    }

    SDL_Window* window_ = nullptr;
    int32_t back_bpp_ = 0;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* back_ = nullptr;
    display_rect frame_ = {0, 0, 0, 0};
    int max_width_ = largest_side, max_height_ = largest_side;
    int32_t back_height_ = 0;
    int32_t back_row_bytes_ = 0;
    viewer_settings viewer_;
    note_overlay note_;                                                // the latest note, for a while
    note_overlay status_;                                              // in its place when none is up
    note_overlay help_{note_overlay::place::middle, true};             // the key list
    bool note_drawn_ = false, help_drawn_ = false;                     // as last presented
    bool stale_ = true;                                                // the screen wants a present
    bool was_windowed_ = false;
    bool placed_ = false;
    bool shown_ = false;
    int32_t placed_x_ = 0, placed_y_ = 0;
    bool moved_ = false;
    bool quit_posted_ = false;
    uint32_t quit_code_ = 0;
};

sdl_display& the_desktop_display() {
    static sdl_display d;
    return d;
}

#if defined(SDL_VIDEO_DRIVER_X11)
// Xlib's fatal I/O error: its own handler prints a line of its own and exits.
int display_lost(Display*) {
    if (the_desktop_display().lost_action) the_desktop_display().lost_action();
    _exit(1);
}
#endif

}  // namespace

void on_display_lost(std::function<void()> last_words) { the_desktop_display().lost_action = std::move(last_words); }

display& desktop_display() {
    return the_desktop_display();
}
