/*
 * Stands in for the real display in memory: most calls append a line of text to one shared list,
 * so a test can compare both which steps ran and their order. A step whose name equals the chosen
 * failing one is still recorded, then reports failure. Creating the back buffer allocates ordinary
 * bytes, and locking hands out a pointer to them, so creation has to come before a lock that is to
 * be drawn through. Messages come from a queue the test fills, followed by a quit if one was
 * posted. Plain queries of sizes and rectangles leave no record.
 */
#pragma once
// A display that records the set-up steps it is asked for and can refuse one.
#include <cstring>
#include <string>
#include <vector>

#include "platform/display.h"

struct fake_display : display {
    std::string fail;                 // name of the step that fails
    int32_t primary_error = -7;       // error code when create_primary fails
    int32_t desktop_bpp = 32;
    display_rect frame = {0, 0, 0, 0};
    int32_t screen_w = 1024, screen_h = 768;
    display_rect client = {100, 50, 420, 250};
    int32_t forced_pitch = 0;         // a lock pitch wider than the row, or 0
    int32_t pitch = 0;
    std::vector<uint8_t> back;
    std::vector<std::string> calls;
    std::vector<window_message> queue;
    bool quit_posted = false;

    // Records before comparing, so a refused step is the last entry if the caller stops there.
    bool step(const char* name) {
        calls.push_back(name);
        return fail != name;
    }
    void register_window_class(const char* name) override { calls.push_back(std::string("class ") + name); }
    bool create_window(const char* title, int32_t w, int32_t h, bool full) override {
        calls.push_back(std::string("window ") + title + " " + std::to_string(w) + "x" + std::to_string(h) +
                        (full ? " full" : " framed"));
        // Compares the bare step name, because the recorded text also holds the title and size.
        return fail != "create_window";
    }
    display_rect window_frame() override { return frame; }
    void screen_size(int32_t* w, int32_t* h) override {
        *w = screen_w;
        *h = screen_h;
    }
    void move_window(int32_t x, int32_t y) override {
        calls.push_back("move " + std::to_string(x) + "," + std::to_string(y));
    }
    void show_window() override { calls.push_back("show"); }
    bool open_driver() override { return step("open_driver"); }
    bool find_driver() override { return step("find_driver"); }
    bool create_device() override { return step("create_device"); }
    bool query_device() override { return step("query_device"); }
    bool desktop_mode(int32_t* w, int32_t* h, int32_t* bpp) override {
        *w = 1024;
        *h = 768;
        *bpp = desktop_bpp;
        // The outputs are already filled in at this point, even when the step is refused.
        return step("desktop_mode");
    }
    // Two separate names let a test refuse entering exclusive mode while leaving it still
    // succeeds, or the reverse.
    bool set_exclusive(bool full) override { return step(full ? "set_exclusive full" : "set_exclusive normal"); }
    bool set_display_mode(int32_t, int32_t, int32_t) override { return step("set_display_mode"); }
    int32_t create_primary() override { return step("create_primary") ? 0 : primary_error; }
    bool create_back(int32_t w, int32_t h, int32_t bpp) override {
        if (!step("create_back")) return false;
        // Pitch is in bytes: 320 pixels at 16 bpp give 640, and a forced pitch of 700 leaves 60
        // spare bytes a row.
        pitch = forced_pitch ? forced_pitch : w * bpp / 8;
        // The nonzero fill makes bytes that were never written, row padding included,
        // distinguishable from black.
        back.assign(static_cast<size_t>(pitch) * h, 0xA5);
        return true;
    }
    bool create_clipper() override { return step("create_clipper"); }
    bool attach_clipper() override { return step("attach_clipper"); }
    void restore_display_mode(int32_t w, int32_t h, int32_t bpp) override {
        calls.push_back("restore " + std::to_string(w) + "x" + std::to_string(h) + "x" + std::to_string(bpp));
    }
    void clear() override { calls.push_back("clear"); }
    bool lock_back(display_lock* lock) override {
        if (!step("lock")) return false;
        *lock = {back.data(), pitch};
        return true;
    }
    void unlock_back() override { calls.push_back("unlock"); }
    void flip() override { calls.push_back("flip"); }
    void blit(const display_rect& r) override {
        calls.push_back("blit " + std::to_string(r.left) + "," + std::to_string(r.top) + "," +
                        std::to_string(r.right) + "," + std::to_string(r.bottom));
    }
    display_rect client_area_on_screen() override { return client; }
    bool next_message(window_message* msg) override {
        if (!queue.empty()) {
            *msg = queue.front();
            queue.erase(queue.begin());
            return true;
        }
        // Reached only once the queue is empty, so waiting messages come out before the quit.
        if (!quit_posted) return false;
        // Clearing the flag delivers one quit, however often it was posted beforehand.
        quit_posted = false;
        *msg = {window_message_code::quit, 0};
        return true;
    }
    void post_quit(uint32_t) override { quit_posted = true; }
};
