#pragma once
// Shapes made of immediate-mode vertices, in the current colour and texture
// coordinate. Each is its own primitive (begin to end).
#include <cstdint>

// An axis-aligned rectangle in the plane z with corners (x0, y0) and (x1, y1)
// given in any order, wound counter-clockwise (the front face) seen from +z,
// so that face culling, which stays on for the whole run, keeps it.
void imm_rect(float x0, float y0, float x1, float y1, float z = 0);

// The same rectangle's four vertices inside a quads primitive the caller has
// begun, for drawing several rectangles in one primitive.
void imm_rect_vertices(float x0, float y0, float x1, float y1, float z = 0);

// A horizontal circle at height y around (x, z) as a line loop of steps
// vertices, the first on the +x side.
void imm_ring(float x, float y, float z, float radius, int32_t steps);
