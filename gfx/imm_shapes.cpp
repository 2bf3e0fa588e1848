/*
 * Emits rectangles and horizontal circles as immediate-mode vertices. The rectangle sorts its
 * corners so its winding stays counter-clockwise whatever order they come in.
 */
#include "gfx/imm_shapes.h"

#include <algorithm>
#include <cmath>

#include "gfx/imm.h"

void imm_rect_vertices(float x0, float y0, float x1, float y1, float z)
{
    float left = std::min(x0, x1), right = std::max(x0, x1);
    float bottom = std::min(y0, y1), top = std::max(y0, y1);
    imm_vertex3(left, bottom, z);
    imm_vertex3(right, bottom, z);
    imm_vertex3(right, top, z);
    imm_vertex3(left, top, z);
}

void imm_rect(float x0, float y0, float x1, float y1, float z)
{
    imm_begin(IMM_QUADS);
    imm_rect_vertices(x0, y0, x1, y1, z);
    imm_end();
}

void imm_ring(float x, float y, float z, float radius, int32_t steps)
{
    // Fewer than three vertices cannot close a loop, so nothing is begun.
    if (steps < 3) return;
    imm_begin(IMM_LINE_LOOP);
    for (int32_t k = 0; k < steps; k++) {
        float a = float(k) * 2 * float(M_PI) / float(steps);
        imm_vertex3(x + radius * std::cos(a), y, z + radius * std::sin(a));
    }
    imm_end();
}
