/*
 * Chooses by look which conversion and which mask table a picture uses; prepare must have run for
 * the same mask, look and size before rows reads the table.
 */
#include "engine/picture/picture_maker.h"

void picture_maker::prepare(const uint8_t* mask, picture_look look, int32_t width, int32_t height) {
    if (!mask) return;
    if (look == picture_look::high) {
        mask_coverage_setup(coverage_, mask, width, height);
    } else {
        mask_layout_setup(layout_, width, height);
    }
}

void picture_maker::rows(const packedcolor* frame, int32_t frame_width, bool saturate, const uint8_t* mask,
                         const picture_target& t, int32_t y_begin, int32_t y_end) const {
    if (!t.pixels32) {
        convert_rows(frame, t.width, y_begin, y_end, saturate, t.pixels16);
        if (mask) apply_mask_rows(mask, layout_, y_begin, y_end, t.pixels16);
        return;
    }
    // A 3840-wide frame for a 1920-wide target gives k = 2; the test avoids dividing by zero for
    // an empty target.
    const int32_t k = t.width > 0 ? frame_width / t.width : 1;
    if (k <= 1) {
        convert_rows_xrgb(frame, t.width, y_begin, y_end, saturate, t.pixels32);
    } else {
        downsample_rows_xrgb(frame, k, t.width, y_begin, y_end, saturate, t.pixels32);
    }
    if (mask) apply_mask_coverage_rows(coverage_, y_begin, y_end, t.pixels32);
}
