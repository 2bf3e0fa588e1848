/*
 * Builds a texture's mip chain on the processor by halving level by level with a rounding-up box
 * filter, then uploads each level. Sizes that aren't powers of two are left to the GL's mipmap
 * generation.
 */
#include "terrain/ground_mips.h"

#include <algorithm>

#include "core/alloc.h"
#include "gfx/ztgl.h"

// Each output texel averages a 2x2 block: pairs along the row, then down the column, rounding up
// at each stage, so 1 and 2 give 2. A side of 1 reuses its only texel, and an odd side drops its
// last one.
void ground_mips_halve(const uint8_t* in, int32_t width, int32_t height, uint8_t* out)
{
    int32_t half_w = std::max(width / 2, 1), half_h = std::max(height / 2, 1);
    size_t row = size_t(width) * 4;
    for (int32_t y = 0; y < half_h; y++) {
        const uint8_t* top = in + (height > 1 ? size_t(2 * y) * row : 0);
        const uint8_t* bottom = height > 1 ? top + row : top;
        for (int32_t x = 0; x < half_w; x++) {
            size_t a = size_t(width > 1 ? 2 * x : 0) * 4, b = size_t(width > 1 ? 2 * x + 1 : 0) * 4;
            for (int c = 0; c < 4; c++) {
                int upper = (top[a + c] + top[b + c] + 1) >> 1, lower = (bottom[a + c] + bottom[b + c] + 1) >> 1;
                *out++ = uint8_t((upper + lower + 1) >> 1);
            }
        }
    }
}

void ground_mips_upload(int32_t width, int32_t height, const uint8_t* pixels)
{
    // RGBA8 rows are always multiples of 4 bytes, so this alignment adds no padding.
    ztglPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    ztglTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    auto power_of_two = [](int32_t v) { return v > 0 && (v & (v - 1)) == 0; };
    if (!power_of_two(width) || !power_of_two(height)) {
        ztglGenerateMipmap(GL_TEXTURE_2D);
        return;
    }
    // Two buffers of the first halved level hold every level after it in turn.
    size_t first = size_t(std::max(width / 2, 1)) * size_t(std::max(height / 2, 1)) * 4;
    uint8_t* levels[2] = {static_cast<uint8_t*>(xmalloc(first)), static_cast<uint8_t*>(xmalloc(first))};
    const uint8_t* from = pixels;
    // Stops once both sides reach 1; a 4x1 texture gets levels 2x1 and 1x1.
    for (int32_t level = 1, w = width, h = height; w > 1 || h > 1; level++) {
        // Alternating by level parity keeps the level being read out of the buffer being written.
        uint8_t* to = levels[level & 1];
        ground_mips_halve(from, w, h, to);
        w = std::max(w / 2, 1), h = std::max(h / 2, 1);
        ztglTexImage2D(GL_TEXTURE_2D, level, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, to);
        from = to;
    }
    alloc_check_free(levels[0]);
    alloc_check_free(levels[1]);
}
