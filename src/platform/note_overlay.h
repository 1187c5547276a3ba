#pragma once
// The short notes the viewer shows over the picture (pause, full screen,
// screenshots): text in a Debian font through SDL_ttf, on a dark box in the
// top-left corner, drawn after the picture on every present and never into
// the back buffer. The SDL display owns one.
#include <cstdint>
#include <string>

struct SDL_Renderer;
struct SDL_Texture;
typedef struct _TTF_Font TTF_Font;

class note_overlay {
public:
    note_overlay() = default;
    ~note_overlay();
    note_overlay(const note_overlay&) = delete;
    note_overlay& operator=(const note_overlay&) = delete;

    // Viewer: the note to show, for `milliseconds` from now or until replaced (0).
    void set(const std::string& text, int32_t milliseconds);

    // Every present, after the picture: draws the note (if any) in output
    // pixels of the renderer, whose logical size it leaves as it was.
    void draw(SDL_Renderer* renderer);

    // Before the renderer goes: drops what was made on it.
    void release();

private:
    bool load_font(int32_t pixel_height);

    std::string text_;
    uint64_t until_ms_ = 0;  // 0: until replaced
    bool font_failed_ = false;
    TTF_Font* font_ = nullptr;
    int32_t font_height_ = 0;
    SDL_Texture* texture_ = nullptr;
    std::string texture_text_;
    int32_t texture_w_ = 0, texture_h_ = 0;
};
