#pragma once
// The texts the viewer shows over the picture (notes on pause, full screen,
// volume and screenshots; the key list): lines in a Debian font through
// SDL_ttf on a dark box, in the top-left corner or in the middle, drawn after
// the picture on every present and never into the back buffer. The SDL
// display owns them.
#include <cstdint>
#include <string>

struct SDL_Renderer;
struct SDL_Texture;
typedef struct _TTF_Font TTF_Font;

class note_overlay {
public:
    enum class place { top_left, middle };

    // `monospace` for a text laid out in columns (the key list).
    explicit note_overlay(place where = place::top_left, bool monospace = false);
    ~note_overlay();
    note_overlay(const note_overlay&) = delete;
    note_overlay& operator=(const note_overlay&) = delete;

    // Viewer: the text to show (lines apart at '\n'), for `milliseconds` from
    // now or until replaced (0); an empty text removes it.
    void set(const std::string& text, int32_t milliseconds);

    // Whether a text is up at `now_ms` (SDL's ticks): set, and not run out.
    bool shown(uint64_t now_ms) const { return !text_.empty() && (until_ms_ == 0 || now_ms < until_ms_); }
    // When the text runs out (SDL's ticks), or 0 if it stays.
    uint64_t until_ms() const { return text_.empty() ? 0 : until_ms_; }

    // Every present, after the picture: draws the text (if it is up) in
    // output pixels of the renderer, whose logical size it leaves as it was.
    void draw(SDL_Renderer* renderer);

    // Before the renderer goes: drops what was made on it.
    void release();

private:
    bool load_font(int32_t pixel_height);

    place where_;
    bool monospace_;
    std::string text_;
    uint64_t until_ms_ = 0;  // 0: until replaced
    bool font_failed_ = false;
    bool ttf_started_ = false;
    TTF_Font* font_ = nullptr;
    int32_t font_height_ = 0;
    SDL_Texture* texture_ = nullptr;
    std::string texture_text_;
    int32_t texture_w_ = 0, texture_h_ = 0;
};
