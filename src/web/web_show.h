#pragma once
// The show's frames in the page: the steps of the native frame loop (row ->
// timeline -> rig -> scene build -> render -> display conversion and mask) on
// the engine and the show. The page's entry points (web_api.cpp) call it once
// per animation frame; no other file of the web layer touches the engine.
#include <cstdint>
#include <memory>

class web_show {
public:
    // Once, with the data files read: the textures are built, the mask kept,
    // and the show set up at the design size, rendering on `threads` threads
    // (1: on the calling thread). Frames from a picture of `split_from`
    // pixels on are split among the threads; smaller ones render on the
    // calling thread.
    web_show(const uint8_t* clif, const uint8_t* worms, const uint8_t* mask, int32_t threads,
             int64_t split_from = 640 * 400);
    ~web_show();
    web_show(const web_show&) = delete;
    web_show& operator=(const web_show&) = delete;

    // The picture size for the frames after; false, with the size unchanged,
    // for one the blocks do not tile (width a multiple of 4 and height of 8,
    // from 4 x 8 up to 8192 x 8192).
    bool set_size(int32_t width, int32_t height);
    int32_t width() const;
    int32_t height() const;

    // The next frame of the show at row_time t, into `pixels` (width x height
    // RGB565) and, as the page's canvas takes it, `rgba` (each channel's bits
    // at the top of its byte, as the dumps store them; opaque). The frames
    // must come in the show's order: each steps the timeline on from the one
    // before.
    void frame(float t, uint16_t* pixels, uint8_t* rgba);

    // True once the show's script has ended it (the frame that ended it was
    // still drawn).
    bool ended() const;
    // The row at which the script ends the show.
    static float end_row();

    // The show from its beginning, as at start-up.
    void restart();

private:
    struct renderer;
    std::unique_ptr<renderer> r_;
};
