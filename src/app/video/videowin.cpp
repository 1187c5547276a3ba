/*
 * Opens the output as a window or full screen, owns the pixel buffers that the caller draws into,
 * and brings each finished frame to the screen. Opening runs in a fixed order: pixel buffer,
 * window, driver and device, then the surfaces for the chosen mode, and it stops at the first step
 * that fails. After that, present fills the back buffer under a lock and flips or blits it. The
 * windowed blit goes to client_rect, which window_proc updates on move messages, so those messages
 * have to reach it. The scale and the geometries only count if they are set before opening.
 */
#include "app/video/videowin.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "app/video/pixel_copy.h"
#include "engine/support/logfile.h"
#include "platform/system.h"

// The log and the services are kept by pointer and reference, so both must outlive this object.
videowin::videowin(logfile* log, system_services& sys) : log_(log), sys_(sys) {
    if (log_) log_->message("building LUT for 16->32bit conversion...\n");
    build_lut16to32(lut16to32);
    if (log_) log_->message("done...\n");
}

// Only the pointer is stored, so the display must stay alive while it is in use. While it is null,
// the note and title calls do nothing and open returns 1.
void videowin::set_instance(display* instance) { hinstance = instance; }

// A 320 x 200 client with a frame of 4 left, 24 top, 4 right and 4 bottom gives {-4, -24, 324,
// 204}, hence 328 x 228.
void window_outer_size(const display_rect& adjusted, int32_t* outer_width, int32_t* outer_height) {
    *outer_width = std::abs(adjusted.left) + adjusted.right;
    *outer_height = std::abs(adjusted.top) + adjusted.bottom;
}

void centred_window_origin(int32_t screen_width, int32_t screen_height, int32_t outer_width,
                           int32_t outer_height, int32_t* x, int32_t* y) {
    *x = (screen_width - outer_width) / 2;
    *y = (screen_height - outer_height) / 2;
}

// Example: a usable area of 1920 x 1040, a frame taking 8 x 28 in all and a 320 x 200 picture.
// Scale 0 compares (1440 - 8) / 320 = 4 with (780 - 28) / 200 = 3 and gives 960 x 600. Scale 8 is
// held to the 5 that fit, giving 1600 x 1000.
void window_client_size(const display_rect& usable, const display_rect& frame, int32_t base_width,
                        int32_t base_height, int32_t scale, int32_t* width, int32_t* height) {
    const int32_t uw = usable.right - usable.left, uh = usable.bottom - usable.top;
    const int32_t fw = frame.left + frame.right, fh = frame.top + frame.bottom;
    int32_t k = scale > 0 ? scale : 1;
    // This also keeps a zero picture size away from the divisions below.
    if (uw <= 0 || uh <= 0 || base_width <= 0 || base_height <= 0) {
        *width = base_width * k;
        *height = base_height * k;
        return;
    }
    // At least 1, so that a frame wider than the usable area cannot make the size zero or
    // negative.
    const int32_t room_w = std::max(1, uw - fw), room_h = std::max(1, uh - fh);
    const int32_t fits = std::min(room_w / base_width, room_h / base_height);
    // On a small desktop the quotient can be 0 or, with a thick frame, negative; the outer max
    // keeps one whole picture, which the check on fits may still shrink.
    if (scale <= 0)
        k = std::max(1, std::min((uw * 3 / 4 - fw) / base_width, (uh * 3 / 4 - fh) / base_height));
    // Otherwise the picture is scaled down: room for 300 x 190 and a 320 x 200 picture give a
    // factor of 0.9375 and a client of 300 x 187.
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

// These values are read while create_window sizes the window, so a later call does not change a
// window that is already open.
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

void videowin::status(const char* text) {
    if (hinstance) hinstance->show_status(text);
}

void videowin::keys_panel(const char* text) {
    if (hinstance) hinstance->show_help(text);
}

void videowin::set_window_geometry(const window_geometry& given, const window_geometry& remembered) {
    given_ = given;
    remembered_ = remembered;
}

// On false, *g is left untouched.
bool videowin::windowed_geometry(window_geometry* g) const {
    if (!windowed_seen_) return false;
    *g = last_windowed_;
    return true;
}

// The client size for a window with this frame: the given one, else the
// remembered one, else fitted to the desktop (window_client_size).
void videowin::window_size_for(display& d, const display_rect& frame, int32_t* client_w, int32_t* client_h) {
    const display_rect usable = d.usable_area();
    // With crt_aspect_ a 320-pixel-wide picture is sized as 320 x 240 whatever its own height. The
    // picture keeps its pixels; the blit does the stretching.
    window_client_size(usable, frame, width, crt_aspect_ ? width * 3 / 4 : height, scale_, client_w, client_h);
    const int32_t room_w = usable.right - usable.left - frame.left - frame.right;
    const int32_t room_h = usable.bottom - usable.top - frame.top - frame.bottom;
    const bool known = room_w > 0 && room_h > 0;
    // A given size wins over the scale. Each side is limited on its own, so the aspect may change:
    // 2500 x 800 in a room of 1912 x 1012 becomes 1912 x 800. Without a known room it is taken
    // whole, while a remembered size is then ignored.
    if (given_.sized()) {
        *client_w = known ? std::min(given_.width, room_w) : given_.width;
        *client_h = known ? std::min(given_.height, room_h) : given_.height;
    } else if (remembered_.sized() && scale_ == 0 && known && remembered_.width <= room_w &&
               remembered_.height <= room_h) {
        *client_w = remembered_.width;
        *client_h = remembered_.height;
    }
}

// The client size for the frame, the window resized to it if needed and
// centred in the usable area, or where the geometry places it.
void videowin::place_window(display& d, const display_rect& frame, int32_t* client_w, int32_t* client_h) {
    display_rect usable = d.usable_area();
    int32_t w = 0, h = 0;
    window_size_for(d, frame, &w, &h);
    // The window was created before its frame was known, so the size can differ now. The caller's
    // values are updated too, because toggle_fullscreen later passes them on.
    if (w != *client_w || h != *client_h) {
        *client_w = w;
        *client_h = h;
        d.resize_window(w, h);
    }
    // These are client coordinates: the client starts at (0, 0), so the frame's left and top edges
    // are negative.
    display_rect adjusted = {-frame.left, -frame.top, w + frame.right, h + frame.bottom};
    int32_t outer_w = 0, outer_h = 0, x = 0, y = 0;
    window_outer_size(adjusted, &outer_w, &outer_h);
    // The given place is tried first and ends the search. A remembered place that lies on no
    // screen, perhaps because a monitor is gone, falls through to centring.
    for (const window_geometry* g : {&given_, &remembered_}) {
        if (!g->placed) continue;
        int32_t screen_w = 0, screen_h = 0;
        d.screen_size(&screen_w, &screen_h);
        // The outer size has to be known by now, since an offset from the right or bottom edge is
        // measured to the window's far side.
        geometry_origin(*g, screen_w, screen_h, outer_w, outer_h, &x, &y);
        if (g == &given_ || d.on_screen({x, y, x + outer_w, y + outer_h})) {
            d.move_window(x, y);
            return;
        }
    }
    // The origin is relative to the usable area, so that area's own corner is added below; without
    // it a panel at the top or left would shift the window off centre.
    centred_window_origin(usable.right - usable.left, usable.bottom - usable.top, outer_w, outer_h, &x, &y);
    d.move_window(usable.left + x, usable.top + y);
}

bool videowin::toggle_fullscreen() {
    if (!hinstance) return false;
    // The client size goes along for the way back to a window. It is 0 before open has sized a
    // window, and the picture's size stands in.
    int32_t cw = client_width_ > 0 ? client_width_ : width, ch = client_height_ > 0 ? client_height_ : height;
    // The flag changes only once the display has switched, because window_proc uses it to decide
    // whether a geometry is worth remembering. The member fullscreen keeps the mode chosen at
    // open, and present goes on following that.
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
    // The steps below read the mode, size and depth from these members, so they are set first.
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
    // Both variants rely on attach_driver having stored the desktop's mode: one to restore it
    // after a failure, the other to choose the back buffer's depth.
    if (!(fullscreen ? set_fullscreen_mode(d) : set_windowed_surfaces(d))) return 1;
    d.clear();
    say("video interface creation ends...\n");
    return 0;
}

// The surface's zeroed pixel buffer of the requested depth.
bool videowin::make_surface(surface& s) {
    // A negative side counts as 0, and multiplying as size_t avoids overflowing 32 bits.
    size_t pixels = static_cast<size_t>(width > 0 ? width : 0) * static_cast<size_t>(height > 0 ? height : 0);
    if (bpp == 16) {
        // The trailing () zeroes the pixels. The surface gets a plain pointer while the buffer
        // stays owned here, so the surface must not be used after this object is gone.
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
// size that fits the desktop (or the given or remembered geometry), placed.
bool videowin::create_window(display& d) {
    const display_rect no_frame = {0, 0, 0, 0};
    // No window exists yet, so its frame is taken as zero; place_window corrects the size later.
    // In full screen this is the size that toggle_fullscreen asks for on leaving it.
    window_size_for(d, no_frame, &client_width_, &client_height_);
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
    // A different frame changes both the room for the client and the outer size, so size and place
    // are worked out again. If the frame is the same, the window is not moved a second time.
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
    // The mode has to be read before set_fullscreen_mode changes it, or there would be nothing to
    // go back to.
    if (!d.desktop_mode(&saved_width, &saved_height, &saved_bpp)) return fail("error", "unable to get video mode");
    return true;
}

// Full screen: exclusive use, the picture's mode, a primary surface and a back
// buffer to flip; the desktop's mode comes back if the surfaces fail.
bool videowin::set_fullscreen_mode(display& d) {
    if (!d.set_exclusive(true)) return fail("error", "unable to set cooperative level");
    if (!d.set_display_mode(width, height, bpp)) return fail("error", "unable to set fullscreen display mode");
    // Here a nonzero result is the error code. The desktop's mode is restored before the message
    // box appears, and the code goes into its caption.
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
    // present can only write 16-bit and 32-bit back buffers in a window, so any other desktop
    // depth is refused before surfaces are created.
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
    // The buffer has the picture's size, not the window's: present converts the depth while
    // copying, and the blit does the scaling.
    if (!d.create_back(width, height, saved_bpp)) return fail("error", "secondary surface");
    say("secondary surface created...\n");
    if (!d.create_clipper()) return fail("error", "creating clipper");
    if (!d.attach_clipper()) return fail("error", "setting clipper");
    return true;
}

bool videowin::resize_picture(surface& s, int32_t w, int32_t h) {
    // Only the 16-bit buffer is remade below, so a 32-bit picture is refused.
    if (!hinstance || bpp != 16 || w <= 0 || h <= 0) return false;
    // The display goes first: if it refuses, the surface keeps its old size and buffer.
    if (!hinstance->resize_back(w, h)) return false;
    width = w;
    height = h;
    // This frees the old buffer, so a pixels16 pointer copied earlier is no longer valid.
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
        // Updated in full screen too, since toggle_fullscreen can put a window-mode output there
        // and present still blits to this rectangle. An empty client area is not remembered as a
        // geometry.
        client_rect = hinstance->client_area_on_screen();
        if (!shown_fullscreen_ && client_rect.right > client_rect.left && client_rect.bottom > client_rect.top) {
            // What to remember of the window: its client size and its frame's corner.
            const display_rect frame = hinstance->window_frame();
            last_windowed_ = window_geometry{};
            last_windowed_.width = client_rect.right - client_rect.left;
            last_windowed_.height = client_rect.bottom - client_rect.top;
            // The client's corner less the frame gives the outer corner: a client at 104 with a
            // 4-pixel frame is stored as 100, the corner that place_window moves to.
            last_windowed_.x = client_rect.left - frame.left;
            last_windowed_.y = client_rect.top - frame.top;
            // A negative corner could not be read back: window_geometry_text would write "+-5",
            // which parse_window_geometry rejects. The size is still remembered.
            last_windowed_.placed = last_windowed_.x >= 0 && last_windowed_.y >= 0;
            windowed_seen_ = true;
        }
        break;
    case window_message_code::key_down:
        // Escape (held down too) and Q, as players have it.
        if ((msg.wparam & ~key_alt) == key_escape || msg.wparam == key_q) hinstance->post_quit(0);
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
            // No conversion is needed, because the display mode was set to the picture's own
            // depth.
            if (s.bpp == 16)
                copy_rows16(s.pixels16, s.width, s.height, lock.pixels, lock.pitch);
            else
                copy_rows32(s.pixels32, s.width, s.height, lock.pixels, lock.pitch);
            d.unlock_back();
        }
        // The flip happens even if the lock failed; the buffer then shows whatever it already
        // held.
        d.flip();
        return;
    }
    bool known_depth = saved_bpp == 16 || saved_bpp == 32;
    if (known_depth && d.lock_back(&lock)) {
        // The desktop's depth is the buffer's and s.bpp is the picture's; the four pairs pick the
        // copy. A 16-bit picture on a 32-bit desktop goes through lut16to32.
        if (saved_bpp == 16 && s.bpp == 16)
            copy_rows16(s.pixels16, s.width, s.height, lock.pixels, lock.pitch);
        else if (saved_bpp == 16)
            convert32to16(s.pixels32, s.width, s.height, lock.pixels, lock.pitch);
        else if (s.bpp == 16)
            convert16to32(s.pixels16, s.width, s.height, lut16to32, lock.pixels, lock.pitch);
        else
            copy_rows32(s.pixels32, s.width, s.height, lock.pixels, lock.pitch);
        // The buffer is released before the blit reads from it, as DirectDraw does not blit from a
        // locked surface.
        d.unlock_back();
    }
    d.blit(client_rect);
}
