/*
 * Draws a text over an SDL renderer's picture, white on a translucent black box, at the top left
 * or in the middle. set() only stores the text and its end time; draw() does the rest, choosing a
 * font height from the output size and keeping the rendered text as a texture between calls. That
 * texture is rebuilt when the text or the font height changes. A font that cannot be loaded is
 * remembered, so the message is printed once and later draws return early.
 */
#include "platform/note_overlay.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <cstdio>

#ifndef RAYDEMO_NOTE_FONT
#define RAYDEMO_NOTE_FONT "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
#endif
#ifndef RAYDEMO_NOTE_MONO_FONT
#define RAYDEMO_NOTE_MONO_FONT "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"
#endif

note_overlay::note_overlay(place where, bool monospace) : where_(where), monospace_(monospace) {}

note_overlay::~note_overlay() {
    release();
    if (font_) TTF_CloseFont(font_);
    if (ttf_started_) TTF_Quit();  // SDL_ttf counts its users
}

// Clearing texture_text_ along with the texture keeps the two in step; draw() makes a new texture
// on its next call.
void note_overlay::release() {
    if (texture_) SDL_DestroyTexture(texture_);
    texture_ = nullptr;
    texture_text_.clear();
}

// The texture is left alone here: draw() notices that texture_text_ differs from text_. A duration
// of 0 or less stores 0 instead of a time.
void note_overlay::set(const std::string& text, int32_t milliseconds) {
    text_ = text;
    until_ms_ = milliseconds > 0 ? SDL_GetTicks64() + static_cast<uint64_t>(milliseconds) : 0;
}

bool note_overlay::load_font(int32_t pixel_height) {
    if (font_failed_) return false;
    if (font_ && font_height_ == pixel_height) return true;
    if (!ttf_started_) {
        if (TTF_Init() != 0) {
            std::fprintf(stderr, "raydemo: no on-screen notes: %s\n", TTF_GetError());
            font_failed_ = true;
            return false;
        }
        ttf_started_ = true;
    }
    if (font_) TTF_CloseFont(font_);
    const char* file = monospace_ ? RAYDEMO_NOTE_MONO_FONT : RAYDEMO_NOTE_FONT;
    font_ = TTF_OpenFont(file, pixel_height);
    if (!font_) {
        std::fprintf(stderr, "raydemo: no on-screen notes: cannot open the font %s (install fonts-dejavu-core)\n",
                     file);
        font_failed_ = true;
        return false;
    }
    font_height_ = pixel_height;
    // The old texture holds glyphs at the previous height, so it has to go even if the text is the
    // same.
    release();
    return true;
}

void note_overlay::draw(SDL_Renderer* renderer) {
    if (!renderer || !shown(SDL_GetTicks64())) return;
    int out_w = 0, out_h = 0;
    if (SDL_GetRendererOutputSize(renderer, &out_w, &out_h) != 0 || out_w <= 0 || out_h <= 0) return;
    // About a twentieth of the output's height, readable on a 320 x 200 window;
    // a panel of lines a little smaller, so that it fits there too.
    const int32_t height = where_ == place::top_left ? std::clamp(out_h / 22, 12, 48) : std::clamp(out_h / 28, 9, 32);
    // The clamps decide at the extremes: an output 200 high gives 200 / 22 = 9, raised to 12 (a
    // panel elsewhere: 7, raised to 9), and 1080 gives 49, cut to 48.
    if (!load_font(height)) return;
    if (!texture_ || texture_text_ != text_) {
        release();
        // The wrap width of 0 breaks lines only at newlines in the text.
        SDL_Surface* glyphs = TTF_RenderUTF8_Blended_Wrapped(font_, text_.c_str(), SDL_Color{255, 255, 255, 255}, 0);
        if (!glyphs) return;
        texture_ = SDL_CreateTextureFromSurface(renderer, glyphs);
        texture_w_ = glyphs->w;
        texture_h_ = glyphs->h;
        SDL_FreeSurface(glyphs);
        if (!texture_) return;
        texture_text_ = text_;
    }
    // Output pixels for the text; the picture's logical size comes back after.
    int logical_w = 0, logical_h = 0;
    SDL_RenderGetLogicalSize(renderer, &logical_w, &logical_h);
    SDL_bool integer = SDL_RenderGetIntegerScale(renderer);
    SDL_RenderSetLogicalSize(renderer, 0, 0);
    SDL_RenderSetScale(renderer, 1.0f, 1.0f);
    SDL_RenderSetViewport(renderer, nullptr);
    const int pad = where_ == place::middle ? font_height_ : font_height_ / 2, margin = font_height_ / 2;
    // The height grows by one pad and the text starts half a pad down, so the space above and
    // below matches. In the middle at font height 48, that is 24 pixels each.
    SDL_Rect box = {margin, margin, texture_w_ + 2 * pad, texture_h_ + pad};
    if (where_ == place::middle) {
        // A box larger than the output starts at 0, which keeps the beginning of the text visible.
        box.x = std::max(0, (out_w - box.w) / 2);
        box.y = std::max(0, (out_h - box.h) / 2);
    }
    SDL_Rect text = {box.x + pad, box.y + pad / 2, texture_w_, texture_h_};
    SDL_BlendMode blend;
    SDL_GetRenderDrawBlendMode(renderer, &blend);
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, where_ == place::middle ? 200 : 170);
    SDL_RenderFillRect(renderer, &box);
    SDL_RenderCopy(renderer, texture_, nullptr, &text);
    // The caller's blend mode comes back, while the draw colour is left at opaque black.
    SDL_SetRenderDrawBlendMode(renderer, blend);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    if (logical_w > 0 && logical_h > 0) SDL_RenderSetLogicalSize(renderer, logical_w, logical_h);
    SDL_RenderSetIntegerScale(renderer, integer);
}
