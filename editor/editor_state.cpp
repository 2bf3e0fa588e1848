// The editor record, its derived quantities and the commit/undo ring.
#include "editor/editor_state.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/alloc.h"
#include "editor/terrain_tools.h"
#include "terrain/heightfield.h"
#include "terrain/terrain.h"

// The single record every tool reads and writes; ground stays null until editor_state_begin, and
// the derived quantities, commit and undo all check it before touching heights.
editor_record editor;

editor_settings editor_default_settings()
{
    // Zoom 1 makes the view span half the terrain extent, strength 3 gives a brush strength of 2^3
    // = 8, and radius 64 is in window pixels.
    editor_settings s{};
    s.zoom = 1;
    s.strength = 3;
    s.focus = 0.5;
    s.radius = 64;
    s.billboard_spacing = 1;
    s.billboard_height = 0;
    s.granularity = 0;
    s.tile = 0;
    s.decal_spacing = 0.75;
    s.submode = submode_assign;
    s.segment_type = segment_line;
    s.decal_orientation = orient_flow;
    s.decal_level = level_over_current;
    return s;
}

float editor_view_span()
{
    // Without a terrain the span is 0, so the brush radii become 0 and the marker size falls to
    // its floor of 1.
    if (!editor.ground) return 0;
    // Each zoom step of 1 halves the span: an extent of 1024 gives 512 at zoom 1 and 128 at zoom
    // 3.
    return float(editor.ground->extent / std::pow(2.0, editor.settings.zoom));
}

void editor_screen_to_world(int32_t px, int32_t py, float* x, float* z)
{
    // The window's half sizes are taken in integer pixels.
    float h = float(editor.window_h > 0 ? editor.window_h : 1);
    // Both axes are scaled by the window height, so a pixel covers the same world distance across
    // and down, and the window centre maps to view_centre. Example: height 512, span 512, px 356
    // in a 512-wide window gives view_centre x + 100.
    float v = editor_view_span();
    *x = editor.view_centre[0] + float(px - editor.window_w / 2) / h * v;
    *z = editor.view_centre[1] + float(py - editor.window_h / 2) / h * v;
}

void editor_cursor_world(float* x, float* z) { editor_screen_to_world(editor.cursor[0], editor.cursor[1], x, z); }

// With a span of 512 the marker is 5.12 units and the pick radius 2.56; zoomed in far enough the
// marker stops shrinking at 1.
float editor_marker_size() { return std::fmax(editor_view_span() * 0.01f, 1.0f); }
float editor_pick_radius() { return editor_marker_size() * 0.5f; }

float editor_brush_radius()
{
    float h = float(editor.window_h > 0 ? editor.window_h : 1);
    // Uses the same world units per pixel as editor_screen_to_world: 64 pixels in a 512-pixel-high
    // window showing a span of 512 is 64 world units.
    return float(editor.settings.radius) * editor_view_span() / h;
}

float editor_brush_inner_radius() { return float(editor.settings.focus) * editor_brush_radius(); }
// Strength 3 gives 8 and -5 about 0.03; each 0.25 step of the slider scales by about 1.19.
float editor_brush_strength() { return float(std::pow(2.0, editor.settings.strength)); }

// Only the pointer is stored, so the text must stay valid while it is shown.
void editor_set_status(const char* text) { editor.status = text; }

static size_t grid_bytes()
{
    size_t n = size_t(editor.ground->size);
    // One float per cell of the square n x n height grid; it reads ground, so a terrain must be
    // set.
    return n * n * sizeof(float);
}

void editor_state_begin(terrain* t)
{
    // Frees an earlier terrain's buffers first, so begin can be called again on a new terrain.
    editor_state_end();
    editor.ground = t;
    editor.tool = tool_raise;
    editor.focus_item = -1;
    editor.last_cursor[0] = editor.last_cursor[1] = -1;
    editor.drag = 0;
    editor.grab_mode = 0;
    editor.pan_active = 0;
    editor.tic_count = 0;
    editor.line_anchor[0] = editor.line_anchor[1] = -1;
    editor.view_centre[0] = editor.view_centre[1] = t->extent * 0.5f;
    editor.smudge_origin[0] = editor.smudge_origin[1] = 0;
    array_init(&editor.gradients, sizeof(gradient));
    editor.selected_gradient = editor.selected_point = -1;
    editor.selected_gate = -1;
    editor.selected_billboard = 0;
    editor.last_billboard = -1;
    editor.selected_statue = 0;
    editor.selected_decal = 0;
    array_init(&editor.decal_group, sizeof(int32_t));
    editor.snapshot = static_cast<float*>(xmalloc(grid_bytes()));
    // The snapshot and each undo slot are full copies of the height grid, so nine grids are held
    // in all.
    for (float*& u : editor.undo) u = static_cast<float*>(xmalloc(grid_bytes()));
    editor.undo_write = 0;
    editor.undo_count = 0;
    // Pending makes the commit below copy the loaded heights into the snapshot and into slot 0 as
    // the first undo level, leaving undo_count 1.
    editor.pending = 1;
    editor.settings = editor_default_settings();
    editor_commit();
}

void editor_state_end()
{
    if (!editor.ground) return;
    // Finishes any Smudge stroke while ground is still set, before its buffers go.
    smudge_finish();
    // Freed through the allocator that made them (xmalloc).
    alloc_check_free(editor.snapshot);
    editor.snapshot = nullptr;
    for (float*& u : editor.undo) {
        alloc_check_free(u);
        u = nullptr;
    }
    editor.undo_write = editor.undo_count = 0;
    // Each gradient owns its points and types arrays, which are freed before the gradients array
    // itself.
    for (int32_t i = 0; i < editor.gradients.count; i++) {
        gradient* g = array_items<gradient>(&editor.gradients) + i;
        array_free(&g->points);
        array_free(&g->types);
    }
    array_free(&editor.gradients);
    array_free(&editor.decal_group);
    // With ground cleared, a repeated end returns at once and commit and undo do nothing.
    editor.ground = nullptr;
}

void editor_commit()
{
    // A Smudge stroke still being painted belongs to this commit.
    smudge_finish();
    // The status is reset even when nothing changed.
    editor.status = "OK";
    if (!editor.pending || !editor.ground) return;
    editor.pending = 0;
    std::memcpy(editor.snapshot, editor.ground->heights, grid_bytes());
    editor.ground->change_flags &= ~4;
    // Writes the new level at undo_write and advances round the ring; once eight levels are stored
    // the oldest is overwritten and the count stays at 8.
    std::memcpy(editor.undo[editor.undo_write], editor.ground->heights, grid_bytes());
    editor.undo_write = (editor.undo_write + 1) % editor_undo_levels;
    if (editor.undo_count < editor_undo_levels) editor.undo_count++;
}

void editor_undo()
{
    if (!editor.ground || editor.ground->deform_lock) return;
    // Committing first makes any uncommitted change the newest level, so the step back below
    // discards that change.
    editor_commit();
    // A single level is the heights loaded at begin; there is nothing older to return to.
    if (editor.undo_count < 2) {
        editor.status = "No more undo levels!";
        return;
    }
    // Snapshot and live heights are both set to the restored level, so nothing is pending
    // afterwards.
    editor.pending = 0;
    editor.undo_count--;
    // A non-negative modulo: the ring index must never go below 0.
    editor.undo_write = (editor.undo_write + editor_undo_levels - 1) % editor_undo_levels;
    const float* level = editor.undo[(editor.undo_write + editor_undo_levels - 1) % editor_undo_levels];
    std::memcpy(editor.snapshot, level, grid_bytes());
    std::memcpy(editor.ground->heights, level, grid_bytes());
    // The counter bump and a dirty rectangle over the whole n x n grid tell the terrain that any
    // height may have changed.
    editor.ground->change_counter++;
    int32_t n = editor.ground->size;
    terrain_mark_dirty(editor.ground, 0, 0, n, n);
    editor.status = "Undo!";
}
