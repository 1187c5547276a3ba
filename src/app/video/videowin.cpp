#include "app/video/videowin.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "app/video/pixel_copy.h"
#include "engine/support/logfile.h"
#include "platform/system.h"

videowin::videowin(logfile* log, system_services& sys) : log_(log), sys_(sys) {
    if (log_) log_->message("building LUT for 16->32bit conversion...\n");
    build_lut16to32(lut16to32);
    if (log_) log_->message("done...\n");
}

void videowin::set_instance(display* instance) { hinstance = instance; }

void window_outer_size(const display_rect& adjusted, int32_t* outer_width, int32_t* outer_height) {
    *outer_width = std::abs(adjusted.left) + adjusted.right;
    *outer_height = std::abs(adjusted.top) + adjusted.bottom;
}

void centred_window_origin(int32_t screen_width, int32_t screen_height, int32_t outer_width,
                           int32_t outer_height, int32_t* x, int32_t* y) {
    *x = (screen_width - outer_width) / 2;
    *y = (screen_height - outer_height) / 2;
}

void window_client_size(const display_rect& usable, const display_rect& frame, int32_t base_width,
                        int32_t base_height, int32_t scale, int32_t* width, int32_t* height) {
    const int32_t uw = usable.right - usable.left, uh = usable.bottom - usable.top;
    const int32_t fw = frame.left + frame.right, fh = frame.top + frame.bottom;
    int32_t k = scale > 0 ? scale : 1;
    if (uw <= 0 || uh <= 0 || base_width <= 0 || base_height <= 0) {
        *width = base_width * k;
        *height = base_height * k;
        return;
    }
    const int32_t room_w = std::max(1, uw - fw), room_h = std::max(1, uh - fh);
    const int32_t fits = std::min(room_w / base_width, room_h / base_height);
    if (scale <= 0)
        k = std::max(1, std::min((uw * 3 / 4 - fw) / base_width, (uh * 3 / 4 - fh) / base_height));
    if (fits >= 1) {
        k = std::min(k, fits);
        *width = base_width * k;
        *height = base_height * k;
        return;
    }
    // Not even the picture itself fits: its aspect, shrunk until both sides do.
    double s = std::min(static_cast<double>(room_w) / base_width, static_cast<double>(room_h) / base_height);
    *width = std::max(1, static_cast<int32_t>(base_width * s));
    *height = std::max(1, static_cast<int32_t>(base_height * s));
}

void videowin::set_window_size(int32_t scale, bool crt_aspect) {
    scale_ = scale;
    crt_aspect_ = crt_aspect;
}

void videowin::note(const char* text, int32_t milliseconds) {
    if (hinstance) hinstance->show_note(text, milliseconds);
}

void videowin::show_paused(bool paused) {
    if (hinstance) hinstance->set_title(paused ? "win32 tresk 2 (paused)" : "win32 tresk 2");
}

// The client size for the frame, the window resized to it if needed and
// centred in the usable area.
void videowin::place_window(display& d, const display_rect& frame, int32_t* client_w, int32_t* client_h) {
    display_rect usable = d.usable_area();
    int32_t w = 0, h = 0;
    window_client_size(usable, frame, width, crt_aspect_ ? width * 3 / 4 : height, scale_, &w, &h);
    if (w != *client_w || h != *client_h) {
        *client_w = w;
        *client_h = h;
        d.resize_window(w, h);
    }
    display_rect adjusted = {-frame.left, -frame.top, w + frame.right, h + frame.bottom};
    int32_t outer_w = 0, outer_h = 0, x = 0, y = 0;
    window_outer_size(adjusted, &outer_w, &outer_h);
    centred_window_origin(usable.right - usable.left, usable.bottom - usable.top, outer_w, outer_h, &x, &y);
    d.move_window(usable.left + x, usable.top + y);
}

bool videowin::toggle_fullscreen() {
    if (!hinstance) return false;
    int32_t cw = client_width_ > 0 ? client_width_ : width, ch = client_height_ > 0 ? client_height_ : height;
    if (!hinstance->set_fullscreen(!shown_fullscreen_, cw, ch)) return false;
    shown_fullscreen_ = !shown_fullscreen_;
    return true;
}

void videowin::say(const char* text) {
    if (log_) log_->message(text);
}

bool videowin::fail(const char* text, const char* caption) {
    sys_.message_box(text, caption, message_buttons::ok);
    return false;
}

int32_t videowin::open(surface& s, int32_t w, int32_t h, int32_t depth, int32_t full) {
    say("video interface creation starts...\n");
    fullscreen = full;
    width = w;
    height = h;
    bpp = depth;
    if (!make_surface(s)) return 1;
    if (!hinstance) return 1;
    display& d = *hinstance;
    d.register_window_class("moRak");
    shown_fullscreen_ = fullscreen != 0;
    if (!create_window(d)) return 1;
    if (!attach_driver(d)) return 1;
    if (!(fullscreen ? set_fullscreen_mode(d) : set_windowed_surfaces(d))) return 1;
    d.clear();
    say("video interface creation ends...\n");
    return 0;
}

// The surface's zeroed pixel buffer of the requested depth.
bool videowin::make_surface(surface& s) {
    size_t pixels = static_cast<size_t>(width > 0 ? width : 0) * static_cast<size_t>(height > 0 ? height : 0);
    if (bpp == 16) {
        pixels16_.reset(new uint16_t[pixels]());
        s.pixels16 = pixels16_.get();
    } else if (bpp == 32) {
        pixels32_.reset(new uint32_t[pixels]());
        s.pixels32 = pixels32_.get();
    } else {
        sys_.message_box("Only 16 and 32 bits are supported by class videowin.", "Error", message_buttons::ok);
        say("Only 16 and 32 bits are supported by class videowin.\n");
        return false;
    }
    s.width = width;
    s.height = height;
    s.bpp = bpp;
    return true;
}

// Borderless full screen at the picture's size, or a window of the client
// size that fits the desktop, centred in its usable area.
bool videowin::create_window(display& d) {
    const int32_t shown_h = crt_aspect_ ? width * 3 / 4 : height;
    const display_rect no_frame = {0, 0, 0, 0};
    window_client_size(d.usable_area(), no_frame, width, shown_h, scale_, &client_width_, &client_height_);
    if (fullscreen) {
        if (!d.create_window("win32 tresk 2", width, height, true)) {
            say("unable to create fullscreen window\n");
            return false;
        }
        d.show_window();
        return true;
    }
    say("creating window (tm)...\n");
    if (!d.create_window("win32 tresk 2", client_width_, client_height_, false)) {
        say("unable to create window\n");
        return false;
    }
    say("done...\n");
    display_rect frame = d.window_frame();
    place_window(d, frame, &client_width_, &client_height_);
    d.show_window();
    // A window manager may tell the frame only once the window is shown.
    display_rect shown = d.window_frame();
    if (shown.left != frame.left || shown.top != frame.top || shown.right != frame.right ||
        shown.bottom != frame.bottom)
        place_window(d, shown, &client_width_, &client_height_);
    say("window positioned...\n");
    return true;
}

// The display driver and its device, and the desktop's mode.
bool videowin::attach_driver(display& d) {
    if (!d.open_driver()) return fail("error", "unable to load ddraw.dll");
    if (!d.find_driver()) return fail("error", "unable to attach DirectDrawCreate");
    if (!fullscreen) say("ddraw.dll loaded and attached...\n");
    if (!d.create_device()) return fail("error", "unable to create DX interface");
    if (!d.query_device()) return fail("error", "unable to query DX interface");
    if (!d.desktop_mode(&saved_width, &saved_height, &saved_bpp)) return fail("error", "unable to get video mode");
    return true;
}

// Full screen: exclusive use, the picture's mode, a primary surface and a back
// buffer to flip; the desktop's mode comes back if the surfaces fail.
bool videowin::set_fullscreen_mode(display& d) {
    if (!d.set_exclusive(true)) return fail("error", "unable to set cooperative level");
    if (!d.set_display_mode(width, height, bpp)) return fail("error", "unable to set fullscreen display mode");
    if (int32_t err = d.create_primary(); err != 0) {
        d.restore_display_mode(saved_width, saved_height, saved_bpp);
        char caption[64];
        std::snprintf(caption, sizeof caption, "primary surface err %d", static_cast<int>(err));
        return fail("error", caption);
    }
    if (!d.create_back(width, height, bpp)) {
        d.restore_display_mode(saved_width, saved_height, saved_bpp);
        return fail("error", "secondary surface");
    }
    return true;
}

// A window: the desktop's depth, shared use, a primary surface, a back buffer
// of the desktop's depth to blit from, and a clipper for the window.
bool videowin::set_windowed_surfaces(display& d) {
    if (saved_bpp != 16 && saved_bpp != 32) {
        const char* sorry = "Sorry, only 16 and 32 bpp videomodes are supported in this release.";
        sys_.message_box(sorry, "error", message_buttons::ok);
        say(sorry);
        return false;
    }
    say("setting cooperative level...\n");
    if (!d.set_exclusive(false)) return fail("error", "unable to set cooperative level");
    say("set...\n");
    say("creating primary surface...\n");
    if (d.create_primary() != 0) return fail("error", "primary surface");
    say("primary surface created...\n");
    say("creating secondary surface...\n");
    if (!d.create_back(width, height, saved_bpp)) return fail("error", "secondary surface");
    say("secondary surface created...\n");
    if (!d.create_clipper()) return fail("error", "creating clipper");
    if (!d.attach_clipper()) return fail("error", "setting clipper");
    return true;
}

bool videowin::resize_picture(surface& s, int32_t w, int32_t h) {
    if (!hinstance || bpp != 16 || w <= 0 || h <= 0) return false;
    if (!hinstance->resize_back(w, h)) return false;
    width = w;
    height = h;
    pixels16_.reset(new uint16_t[static_cast<size_t>(w) * h]());
    s.pixels16 = pixels16_.get();
    s.width = w;
    s.height = h;
    return true;
}

void videowin::window_proc(const window_message& msg) {
    if (!hinstance) return;
    switch (msg.code) {
    case window_message_code::destroy:
        hinstance->post_quit(0);
        break;
    case window_message_code::move:
        client_rect = hinstance->client_area_on_screen();
        break;
    case window_message_code::key_down:
        if ((msg.wparam & ~key_alt) == key_escape) hinstance->post_quit(0);
        break;
    default:
        break;
    }
}

void videowin::present(const surface& s) {
    if (!hinstance) return;
    display& d = *hinstance;
    display_lock lock{};
    if (fullscreen) {
        if (d.lock_back(&lock)) {
            if (s.bpp == 16)
                copy_rows16(s.pixels16, s.width, s.height, lock.pixels, lock.pitch);
            else
                copy_rows32(s.pixels32, s.width, s.height, lock.pixels, lock.pitch);
            d.unlock_back();
        }
        d.flip();
        return;
    }
    bool known_depth = saved_bpp == 16 || saved_bpp == 32;
    if (known_depth && d.lock_back(&lock)) {
        if (saved_bpp == 16 && s.bpp == 16)
            copy_rows16(s.pixels16, s.width, s.height, lock.pixels, lock.pitch);
        else if (saved_bpp == 16)
            convert32to16(s.pixels32, s.width, s.height, lock.pixels, lock.pitch);
        else if (s.bpp == 16)
            convert16to32(s.pixels16, s.width, s.height, lut16to32, lock.pixels, lock.pitch);
        else
            copy_rows32(s.pixels32, s.width, s.height, lock.pixels, lock.pitch);
        d.unlock_back();
    }
    d.blit(client_rect);
}
