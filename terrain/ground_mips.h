#pragma once
// Mip levels of the ground's own textures made on the processor: the
// software rasteriser generates them by drawing, which compiles a program of
// its own at the first use (tens of milliseconds of start-up) and draws every
// level. The filter is the rasteriser's own box, so the levels are the same
// bytes: each pair of neighbours along a row averaged rounding up, then each
// pair of those down the column; a side of 1 pairs a texel with itself.
#include <cstdint>

// One level: RGBA texels of width x height into max(width / 2, 1) x
// max(height / 2, 1).
void ground_mips_halve(const uint8_t* in, int32_t width, int32_t height, uint8_t* out);

// Sends RGBA texels to the bound 2-D texture as level 0 and every level
// below it: halved here when both sides are powers of two, else by the GL
// (whose levels of other sizes round differently).
void ground_mips_upload(int32_t width, int32_t height, const uint8_t* pixels);
