#pragma once
// The four ways a picture reaches a locked back buffer. The destination is the
// buffer's start and the pitch its lock reports, in bytes; rows are taken one
// whole-pixel pitch apart (pitch / pixel size * pixel size), and bytes of a row
// past the picture are left alone. Sources are rows of `width` pixels, no gaps.
#include <cstdint>

// RGB565 to 32 bits: each channel moves to the top of its byte, low bits zero.
uint32_t rgb565_to_xrgb(uint16_t v);

// The video output's constructor, once: lut[i] = rgb565_to_xrgb(i) for all 65536 i.
void build_lut16to32(uint32_t* lut);

// Same depth on both sides: rows copied as they are.
void copy_rows16(const uint16_t* src, int32_t width, int32_t height, uint8_t* dst, int32_t pitch);
void copy_rows32(const uint32_t* src, int32_t width, int32_t height, uint8_t* dst, int32_t pitch);

// 16-bit picture on a 32-bit back buffer: the words of build_lut16to32's
// table, which lut must be. The bulk of each row computes them eight pixels
// at a time (a look-up per pixel is the slow part at large sizes), the rest
// looks them up.
void convert16to32(const uint16_t* src, int32_t width, int32_t height, const uint32_t* lut, uint8_t* dst,
                   int32_t pitch);

// 32-bit picture on a 16-bit back buffer, two pixels per 32-bit store: p0 in the
// low half, p1 in the high half. An odd width converts its last pixel alone.
void convert32to16(const uint32_t* src, int32_t width, int32_t height, uint8_t* dst, int32_t pitch);
