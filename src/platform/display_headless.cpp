// The output without a window: frames go into memory and are dropped.
#include <cstddef>
#include <vector>

#include "platform/display.h"

namespace {

// Answers the set-up calls with success and keeps only a size, a pixel buffer and a pending quit.
// The size given to create_window comes back as the screen, the desktop mode and the client area.
// create_back must run before lock_back can hand out pixels; flip and blit leave them alone, so a
// frame stays until it is drawn over or cleared.
class headless final : public display {
public:
    void register_window_class(const char*) override {}
    bool create_window(const char*, int32_t width, int32_t height, bool) override {
        width_ = width;
        height_ = height;
        return true;
    }
    display_rect window_frame() override { return {0, 0, 0, 0}; }
    void screen_size(int32_t* width, int32_t* height) override {
        *width = width_;
        *height = height_;
    }
    void move_window(int32_t, int32_t) override {}
    void show_window() override {}
    bool open_driver() override { return true; }
    bool find_driver() override { return true; }
    bool create_device() override { return true; }
    bool query_device() override { return true; }
    bool desktop_mode(int32_t* width, int32_t* height, int32_t* bpp) override {
        *width = width_;
        *height = height_;
        *bpp = 32;
        return true;
    }
    bool set_exclusive(bool) override { return true; }
    bool set_display_mode(int32_t, int32_t, int32_t) override { return true; }
    // Zero is success here, unlike the bool steps around it.
    int32_t create_primary() override { return 0; }
    bool create_back(int32_t width, int32_t height, int32_t bpp) override {
        // Rows are packed without padding: 320 pixels at 16 bits give 320 * 2 = 640 bytes.
        pitch_ = width * (bpp / 8);
        back_.assign(static_cast<size_t>(pitch_) * static_cast<size_t>(height), 0);
        return true;
    }
    bool create_clipper() override { return true; }
    bool attach_clipper() override { return true; }
    void restore_display_mode(int32_t, int32_t, int32_t) override {}
    void clear() override { back_.assign(back_.size(), 0); }
    bool lock_back(display_lock* lock) override {
        // Empty until create_back has run; *lock is then left untouched. The pointer belongs to
        // back_, and another create_back may invalidate it.
        if (back_.empty()) return false;
        *lock = {back_.data(), pitch_};
        return true;
    }
    void unlock_back() override {}
    void flip() override {}
    void blit(const display_rect&) override {}
    display_rect client_area_on_screen() override { return {0, 0, width_, height_}; }
    bool next_message(window_message* msg) override {
        if (!quit_posted_) return false;
        // Cleared so that one post yields one quit message; a second post before this read only
        // replaces the code.
        quit_posted_ = false;
        *msg = {window_message_code::quit, quit_code_};
        return true;
    }
    void post_quit(uint32_t exit_code) override {
        quit_posted_ = true;
        quit_code_ = exit_code;
    }

private:
    int32_t width_ = 0, height_ = 0, pitch_ = 0;
    std::vector<uint8_t> back_;
    bool quit_posted_ = false;
    uint32_t quit_code_ = 0;
};

}  // namespace

display& headless_display() {
    static headless d;
    return d;
}
