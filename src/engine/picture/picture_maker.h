#pragma once
// The packed frame made into the picture the run shows and hands on, in one
// of the two looks: the designed one (RGB565, the mask laid on by nearest
// neighbour) or the high one (eight bits per channel, the mask's edge drawn
// at the picture's size), and from a supersampled frame (k times the
// picture's width and height) averaged down. The frame renderer and the frame
// pipeline make every picture through one of these, band by band.
#include <cstdint>

#include "engine/picture/display_conversion.h"
#include "engine/picture/full_colour.h"
#include "engine/types/packedcolor.h"

enum class picture_look { designed, high };

// Where a frame's picture goes: width x height pixels into pixels16 (RGB565,
// the designed look) or pixels32 (XRGB8888, the high look).
struct picture_target {
    int32_t width = 0, height = 0;
    uint16_t* pixels16 = nullptr;
    uint32_t* pixels32 = nullptr;
    picture view() const { return {width, height, pixels16, pixels32}; }
};

class picture_maker {
public:
    // Before a frame's rows, on one thread: the mask laid over the target's
    // size (kept while the size stays). mask may be null (no mask this frame).
    void prepare(const uint8_t* mask, const picture_target& t) {
        prepare(mask, t.pixels32 ? picture_look::high : picture_look::designed, t.width, t.height);
    }
    void prepare(const uint8_t* mask, picture_look look, int32_t width, int32_t height);

    // Rows y_begin..y_end-1 of the picture from the packed frame (row stride
    // frame_width + 1), which is the target's width or a whole multiple k of
    // it (supersampled: the high look only); `saturate` as the conversions
    // take it. Bands may run on several threads at once after prepare.
    void rows(const packedcolor* frame, int32_t frame_width, bool saturate, const uint8_t* mask,
              const picture_target& t, int32_t y_begin, int32_t y_end) const;

private:
    mask_layout layout_;
    mask_coverage coverage_;
};
