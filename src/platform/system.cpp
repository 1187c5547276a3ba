// Message boxes, cursor and counter on SDL.
#include "platform/system.h"

#include <SDL.h>

#include <cstdio>

namespace {

bool read_frequency(int64_t* ticks_per_second) {
    Uint64 f = SDL_GetPerformanceFrequency();
    *ticks_per_second = static_cast<int64_t>(f);
    return f != 0;
}

bool read_counter(int64_t* ticks) {
    *ticks = static_cast<int64_t>(SDL_GetPerformanceCounter());
    return true;
}

void echo(const char* text, const char* caption) { std::fprintf(stderr, "raydemo: %s: %s\n", caption, text); }

class desktop_services final : public system_services {
public:
    message_answer message_box(const char* text, const char* caption, message_buttons buttons) override {
        if (buttons == message_buttons::ok) {
            echo(text, caption);
            SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, caption, text, nullptr);
            return message_answer::ok;
        }
        const SDL_MessageBoxButtonData choices[] = {
            {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, "Yes"},
            {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "No"},
        };
        SDL_MessageBoxData box{};
        box.flags = SDL_MESSAGEBOX_INFORMATION;
        box.title = caption;
        box.message = text;
        box.numbuttons = 2;
        box.buttons = choices;
        int pressed = -1;
        if (SDL_ShowMessageBox(&box, &pressed) != 0) return message_answer::no;
        return pressed == 1 ? message_answer::yes : message_answer::no;
    }
    void show_cursor(bool visible) override { SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE); }
    bool counter_frequency(int64_t* f) override { return read_frequency(f); }
    bool counter_read(int64_t* t) override { return read_counter(t); }
};

class headless_services final : public system_services {
public:
    message_answer message_box(const char* text, const char* caption, message_buttons buttons) override {
        echo(text, caption);
        return buttons == message_buttons::ok ? message_answer::ok : message_answer::no;
    }
    void show_cursor(bool) override {}
    bool counter_frequency(int64_t* f) override { return read_frequency(f); }
    bool counter_read(int64_t* t) override { return read_counter(t); }
};

}  // namespace

system_services& desktop_system() {
    static desktop_services services;
    return services;
}

system_services& headless_system() {
    static headless_services services;
    return services;
}

void platform_quit() { SDL_Quit(); }
