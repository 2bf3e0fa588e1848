#pragma once
// The terrain renderer: the height field drawn with level of detail around
// the record's camera point, textured from the tile map, with shading and
// shadows; deformed blocks are re-uploaded by the upkeep within its budget.
#include <cstdint>

#include "terrain/terrain.h"

// How the ground is drawn. The program hands these down at start-up and
// whenever the graphics settings change (terrain_render_set_values).
struct ground_render_values {
    // Ground LOD step: a node splits while the camera is nearer than
    // 1.5 sides x (0.125 / 70) / step, so the default detail of 70
    // (step 0.125 / 70) splits at 1.5 sides; a smaller step, finer ground.
    double lod_step = 0.125 / 70;
    // Quads along a patch's side: 2 << sub_mesh (0 "1x1" .. 4 "16x16").
    int32_t sub_mesh = 4;
    // Off ("--disable-tmesh"): every patch is one sub-mesh cell, as "1x1".
    int32_t sub_mesh_on = 1;
    // Bits of the ground-colour layers kept: 1 High (a 192-ft window round
    // the camera), 2 Mid (768 ft), 4 Low (the whole terrain), 8 ExtraLow
    // (the whole terrain at a quarter of the resolution).
    int32_t texture_levels = 5;
    int32_t texture_size = 1024;  // texels along a layer's side
    // The windows follow the camera in steps of 1 / (4 x rate) of their side.
    int32_t texture_update_rate = 1;
    int32_t mipmaps = 1;
};

// The values the ground is drawn with.
extern ground_render_values ground_values;
// Takes new values; a made renderer rebuilds what they change (layers,
// patch mesh) at once.
void terrain_render_set_values(terrain* t, const ground_render_values& v);

// The ground-colour layers, finest first: how many, and each one's texture
// (the texture shown for the layer's number by the ground-texture overlay).
int32_t terrain_ground_layer_count(const terrain* t);
uint32_t terrain_ground_layer_texture(const terrain* t, int32_t layer);
// Bytes of GL texture memory the ground-colour layers hold (mip levels
// included).
int64_t terrain_ground_texture_bytes(const terrain* t);
// Layer repaints since the renderer was made.
int32_t terrain_ground_repaints(const terrain* t);

// Creates the GL objects of a loaded record (height, shadow and tile-map
// textures, ground tiles, meshes). 0 with a console message on failure.
int terrain_render_create(terrain* t);
// Releases them; nothing when none were made.
void terrain_render_free(terrain* t);

// Draws the terrain for t->camera; adds to the ground polygon count.
void terrain_draw(terrain* t);
// Makes the terrain program current with the terrain's textures and uniforms
// (what terrain_draw does before its patches).
void terrain_render_bind(terrain* t);
// The terrain drawn as lines: "--terrain-wireframe" at start-up and the
// console's "toggleterrainwireframe" set it.
extern int32_t terrain_wireframe;

// Per-frame upkeep of the ground texture pyramid around the camera.
void terrain_update_pyramid(terrain* t);
// After tile-map edits (or decal changes) over the cell rectangle: sends the
// tile map of that rectangle to the tile-map texture and marks the ground
// colour over it for repainting; heights show through the lighting without it.
void terrain_invalidate_levels(terrain* t, int32_t x0, int32_t z0, int32_t x1, int32_t z1);
// Re-computes detail errors and re-uploads dirty blocks, at most
// upkeep_budget blocks; the full form takes every dirty block.
void terrain_upkeep(terrain* t);
void terrain_upkeep_full(terrain* t);
// Sends one 128 x 128-cell block of heights to the GL height texture.
void terrain_render_upload_block(terrain* t, int32_t block_col, int32_t block_row);
