// The ground tools: brushes, Snap, tile painting and decals.
#include "editor/terrain_tools.h"

#include <cmath>
#include <cstring>

#include "core/rng.h"
#include "editor/editor_state.h"
#include "editor/gradients.h"
#include "gfx/imm.h"
#include "gfx/imm_shapes.h"
#include "gfx/ztgl.h"
#include "gfx/ztgl_queue.h"
#include "terrain/decals.h"
#include "terrain/heightfield.h"
#include "terrain/terrain.h"
#include "terrain/terrain_render.h"

namespace {

constexpr float pi = 3.1415927f;
// Bounds the Smooth radius so half_width, with 2*max entries, holds the 2*max-1 rows of the
// largest disc.
constexpr int32_t smooth_radius_max = 1024;

// Clamps into 0..n-1; n must be positive.
int32_t clamp_index(int32_t i, int32_t n) { return i < 0 ? 0 : (i >= n ? n - 1 : i); }

// A cell coordinate as an index, clamped to the grid; non-finite counts as 0.
int32_t cell_index(double c, int32_t n)
{
    // NaN and negatives both fail c > 0 and give 0.
    if (!(c > 0)) return 0;
    if (c >= double(n - 1)) return n - 1;
    // Truncation equals floor here, since c is positive.
    return int32_t(c);
}

// Stores a new height unless the ground is frozen for a network race.
void store_height(terrain* t, int32_t index, float v)
{
    // A non-finite height is dropped as well.
    if (t->deform_lock || !std::isfinite(v)) return;
    // The recorded range only ever widens; lowering a peak leaves height_max as it was.
    if (v > t->height_max) t->height_max = v;
    if (v < t->height_min) t->height_min = v;
    t->change_flags = 7;
    t->heights[index] = v;
}

// What every height edit ends with: pending commit, dirty blocks, new counter.
void after_height_edit(terrain* t, int32_t c0, int32_t r0, int32_t c1, int32_t r1)
{
    int32_t n = t->size;
    editor_set_status("Update needed!");
    // pending marks that the edit still waits for a commit.
    editor.pending = 1;
    // The rectangle is clamped into the grid before the blocks are marked dirty.
    terrain_mark_dirty(t, clamp_index(c0, n), clamp_index(r0, n), clamp_index(c1, n), clamp_index(r1, n));
    t->change_counter++;
}

// ---- Smooth: the mean of the snapshot over a disc, carried along a row ----

struct disc_sum {
    int32_t radius;  // rho
    // Rows at exactly plus or minus rho are left out of the disc.
    int32_t half_width[2 * smooth_radius_max];  // h_k for k = -(rho-1)..rho-1
    // count is the number of points in the disc and sum is the running total for (row, col).
    int64_t count;
    double sum;
    int32_t row, col;  // the point the sum belongs to; row -1: none
};
// A single disc is shared by all calls, so disc_mean's carry only works while points are averaged
// in order along a row.
disc_sum disc;

void disc_setup(int32_t rho)
{
    disc.radius = rho;
    disc.count = 0;
    for (int32_t k = -(rho - 1); k <= rho - 1; k++) {
        // h is the integer part of sqrt(rho^2 - k^2). For rho 2, rows -1, 0 and 1 get h 1, 2 and
        // 1, so count is 3 + 5 + 3 = 11.
        int32_t h = int32_t(std::sqrt(double(rho) * rho - double(k) * k));
        // Guard the square root's rounding so h is the exact integer part.
        while (int64_t(h + 1) * (h + 1) + int64_t(k) * k <= int64_t(rho) * rho) h++;
        while (int64_t(h) * h + int64_t(k) * k > int64_t(rho) * rho) h--;
        disc.half_width[k + rho - 1] = h;
        disc.count += 2 * h + 1;
    }
    // Row -1 forces the next disc_mean to sum in full.
    disc.row = -1;
}

double disc_full(const float* grid, int32_t n, int32_t i, int32_t j)
{
    double sum = 0;
    int32_t rho = disc.radius;
    for (int32_t k = -(rho - 1); k <= rho - 1; k++) {
        // Rows and columns past the edge clamp to the edge, so edge heights are counted more than
        // once.
        const float* row = grid + size_t(clamp_index(i + k, n)) * n;
        int32_t h = disc.half_width[k + rho - 1];
        for (int32_t c = j - h; c <= j + h; c++) sum += row[clamp_index(c, n)];
    }
    return sum;
}

// The disc mean at (i, j): carried over from (i, j - 1) when that was the
// last point averaged, else summed in full.
float disc_mean(const float* grid, int32_t n, int32_t i, int32_t j)
{
    if (disc.row == i && disc.col == j - 1) {
        int32_t rho = disc.radius;
        for (int32_t k = -(rho - 1); k <= rho - 1; k++) {
            const float* row = grid + size_t(clamp_index(i + k, n)) * n;
            int32_t h = disc.half_width[k + rho - 1];
            // Moving from j-1 to j drops column j-1-h and adds column j+h in each disc row, so
            // each step costs one addition per row.
            disc.sum += double(row[clamp_index(j + h, n)]) - double(row[clamp_index(j - 1 - h, n)]);
        }
    } else {
        disc.sum = disc_full(grid, n, i, j);
    }
    disc.row = i, disc.col = j;
    return float(disc.sum / double(disc.count));
}

float random_angle()
{
    // 15 random bits spread over -pi..pi.
    float a = float(mt_next() & 0x7FFF) * 0.00019175345f - pi;
    // The clamp keeps rounding of the product from landing just outside -pi..pi.
    return a < -pi ? -pi : (a > pi ? pi : a);
}

} // namespace

float snapshot_height_at(float x, float z)
{
    // Reads the snapshot grid, not the live heights; 0 with no ground or no snapshot.
    if (!editor.ground || !editor.snapshot) return 0;
    return terrain_grid_height_at(editor.ground, editor.snapshot, x, z);
}

// ---- Brushes -------------------------------------------------------------------

namespace {

// One stroke of a brush tool over its rectangle of grid points, worked
// through row by row.
struct stroke_rows {
    int active;
    // The stroke runs from (x0, z0) to (x1, z1). R is the outer radius, Ri the inner full-strength
    // radius and s the brush strength.
    float x0, z0, x1, z1, R, Ri, s;
    float ux, uz;  // Smudge: from the cursor towards the trailing point
    int32_t tool, submode;
    // The inclusive grid rectangle of columns c0..c1 and rows r0..r1 that the stroke can touch.
    int32_t c0, c1, r0, r1;
    int32_t next_row;
    int commit_when_done;  // the button was released while rows were left
};
// The one stroke kept across tics: Smudge paints its rows a few per tic.
stroke_rows smudge_work;

// 0 when there is nothing to paint.
int stroke_setup(stroke_rows* w, float x0, float z0, float x1, float z1, float R, float Ri, float s)
{
    terrain* t = editor.ground;
    // Left inactive on every failed check below.
    w->active = 0;
    if (!t || !t->heights || !editor.snapshot || t->size <= 0) return 0;
    // Any non-finite input, or an R that is not positive, leaves nothing to paint.
    if (!std::isfinite(x0) || !std::isfinite(z0) || !std::isfinite(x1) || !std::isfinite(z1) || !std::isfinite(R) ||
        !std::isfinite(Ri) || !std::isfinite(s) || !(R > 0))
        return 0;
    int32_t n = t->size;
    double inv = double(t->inv_spacing);
    w->x0 = x0, w->z0 = z0, w->x1 = x1, w->z1 = z1, w->R = R, w->Ri = Ri, w->s = s;
    // The segment's bounding box grown by R, in cells and clamped to the grid. For example,
    // spacing 2, x from 10 to 14 and R 3 give columns 3 to 9.
    w->c0 = cell_index(std::floor((std::fmin(x0, x1) - R) * inv), n);
    w->c1 = cell_index(std::ceil((std::fmax(x0, x1) + R) * inv), n);
    w->r0 = cell_index(std::floor((std::fmin(z0, z1) - R) * inv), n);
    w->r1 = cell_index(std::ceil((std::fmax(z0, z1) + R) * inv), n);
    // The tool and submode are stored with the stroke, so rows painted in later tics keep this
    // stroke's settings.
    w->tool = editor.tool;
    w->submode = editor.settings.submode;
    w->ux = w->uz = 0;
    if (w->tool == tool_smudge) {
        // For Smudge, a unit vector from the stroke's end towards the trailing origin, along which
        // heights are sampled.
        float dx = editor.smudge_origin[0] - x1, dz = editor.smudge_origin[1] - z1, d = std::hypot(dx, dz);
        if (d > 0) w->ux = dx / d, w->uz = dz / d;
    }
    w->next_row = w->r0;
    w->active = 1;
    return 1;
}

// Paints rows next_row..last of the stroke.
void stroke_paint_rows(stroke_rows* w, int32_t last)
{
    terrain* t = editor.ground;
    int32_t n = t->size;
    double cell = double(t->spacing);
    int32_t tool = w->tool, submode = w->submode;
    float x0 = w->x0, z0 = w->z0, R = w->R, Ri = w->Ri, s = w->s, ux = w->ux, uz = w->uz;
    if (tool == tool_smooth) {
        // The Smooth disc radius, in cells, is the strength truncated and clamped to
        // 1..smooth_radius_max. Setting it up also resets the carried sum.
        double rho = std::trunc(double(s));
        disc_setup(rho < 1 ? 1 : (rho > smooth_radius_max ? smooth_radius_max : int32_t(rho)));
    }
    float sx = w->x1 - x0, sz = w->z1 - z0, seg2 = sx * sx + sz * sz;
    // Gradient brushes move each point by this fraction of the way per pass.
    float step_fraction = s < 0 ? 0 : (s > 1 ? 1 : s);
    int32_t first = w->next_row;

    for (int32_t i = first; i <= last; i++) {
        float pz = float(double(i) * cell);
        for (int32_t j = w->c0; j <= w->c1; j++) {
            float px = float(double(j) * cell);
            // Distance to the segment, its ends rounded.
            float u = seg2 > 0 ? ((px - x0) * sx + (pz - z0) * sz) / seg2 : 0;
            u = u < 0 ? 0 : (u > 1 ? 1 : u);
            float D = std::hypot(px - (x0 + u * sx), pz - (z0 + u * sz));
            if (D >= R) continue;
            float K = 1;
            if (D >= Ri) {
                float tt = (D - Ri) / (R - Ri);
                // A smooth falloff: full strength inside Ri, then 1 at the inner edge down to 0 at
                // R. For example, halfway (tt 0.5) gives 0.5.
                K = (2 * tt - 3) * tt * tt + 1;
            }
            int32_t index = i * n + j;
            // L is the snapshot height and Q the current height. Offsets are measured from the
            // snapshot, so repeated passes in one stroke do not pile up.
            float L = editor.snapshot[index], Q = t->heights[index];
            float v;
            if (is_height_brush(tool)) {
                float M = 0;
                if (tool == tool_raise) M = s;
                else if (tool == tool_lower) M = -s;
                else if (tool == tool_smooth) M = disc_mean(editor.snapshot, n, i, j) - L;
                else {
                    double sum = 0;
                    int32_t count = 0;
                    // Smudge averages snapshot heights sampled every half cell along the trailing
                    // direction, over s cells, then takes the offset of that mean from L.
                    for (float d = 0; d < s * float(cell); d += float(cell) * 0.5f, count++)
                        sum += snapshot_height_at(px + d * ux, pz + d * uz);
                    M = count ? float(sum / count) - L : 0;
                }
                // A point changes only if the new offset from the snapshot is larger than the one
                // it already has. For example, raising to L+0.5 leaves a point already at L+0.8
                // alone.
                if (!(std::fabs(K * M) > std::fabs(Q - L))) continue;
                v = L + K * M;
            } else if (strokes_ground(tool)) {
                float N = 0;
                // The paint variants aim at the profile height itself, while the add variants put
                // the profile on top of the snapshot.
                if (tool == tool_gradient_linear_paint) N = gradient_linear_at(px, pz) - L;
                else if (tool == tool_gradient_linear_add) N = gradient_linear_at(px, pz);
                else if (tool == tool_gradient_radial_paint) N = gradient_radial_at(px, pz) - L;
                else N = gradient_radial_at(px, pz);
                if (!(std::fabs(K * N) > std::fabs(Q - L))) continue;
                float step = K * N * step_fraction, target = L + K * N;
                v = Q + step;
                // The point moves by step towards the target without passing it. For example, L 0,
                // N 10, K 1 and s 0.25 give 2.5, 5 and so on, until 672 stops it at 10.
                v = step < 0 ? std::fmax(v, target) : std::fmin(v, target);
            } else {
                continue;
            }
            // The submodes clamp against the snapshot height, not the current one.
            if (submode == submode_raise_only) v = std::fmax(v, L);
            else if (submode == submode_lower_only) v = std::fmin(v, L);
            store_height(t, index, v);
        }
    }
    w->next_row = last + 1;
    // The stroke is done once its last row has been painted.
    if (w->next_row > w->r1) w->active = 0;
    after_height_edit(t, w->c0, first, w->c1, last);
}

// Works through whole rows of the Smudge stroke until at least
// smudge_points_per_tic grid points are done (or the stroke ends).
void smudge_rows_for_one_tic()
{
    stroke_rows* w = &smudge_work;
    if (!w->active || !editor.ground || !editor.snapshot) {
        w->active = 0;
        return;
    }
    int64_t width = int64_t(w->c1) - w->c0 + 1;
    // Rows are rounded up to cover the point budget. For example, 1000 points over a width of 300
    // gives 4 rows.
    int64_t rows = (smudge_points_per_tic + width - 1) / width;
    if (rows < 1) rows = 1;
    int64_t last = int64_t(w->next_row) + rows - 1;
    // The last row is clamped to r1, so the final tic paints only what is left.
    stroke_paint_rows(w, int32_t(last < w->r1 ? last : w->r1));
}

} // namespace

void brush_stroke(float x0, float z0, float x1, float z1, float R, float Ri, float s)
{
    // A stroke on the stack, painted in full within this call.
    stroke_rows w;
    if (!stroke_setup(&w, x0, z0, x1, z1, R, Ri, s)) return;
    stroke_paint_rows(&w, w.r1);
}

int smudge_stroke_pending() { return smudge_work.active; }

void smudge_finish()
{
    // Paints whatever rows are left in one go, then drops any pending commit without committing.
    if (smudge_work.active && editor.ground && editor.snapshot) stroke_paint_rows(&smudge_work, smudge_work.r1);
    smudge_work.active = 0;
    smudge_work.commit_when_done = 0;
}

// The flag is only set while a stroke still has rows left.
void smudge_commit_when_done() { smudge_work.commit_when_done = smudge_work.active; }

void smudge_tail_tic()
{
    if (!smudge_work.active) return;
    smudge_rows_for_one_tic();
    // Commits once, on the tic that paints the last row, if the button was released while rows
    // remained.
    if (!smudge_work.active && smudge_work.commit_when_done) {
        smudge_work.commit_when_done = 0;
        editor_commit();
    }
}

void stroke_driver_tic()
{
    editor.tic_count++;
    // A wide Smudge stroke still has rows to paint: they come first, and the
    // line anchor stays, so the next stroke joins on from where this began.
    if (editor.tool == tool_smudge && smudge_work.active) {
        smudge_rows_for_one_tic();
        return;
    }
    float cx, cz;
    editor_cursor_world(&cx, &cz);
    if (editor.tool == tool_smudge) {
        // The Smudge origin trails the cursor at distance 1. With the cursor under 1 unit away
        // there is no stroke this tic; otherwise the origin is moved to 1 unit from the cursor
        // along its old direction.
        float dx = editor.smudge_origin[0] - cx, dz = editor.smudge_origin[1] - cz;
        float d2 = dx * dx + dz * dz;
        if (!(d2 >= 1)) return;
        float d = std::sqrt(d2);
        editor.smudge_origin[0] = cx + dx / d;
        editor.smudge_origin[1] = cz + dz / d;
    }
    float x0 = cx, z0 = cz;
    // A negative anchor x means none. Otherwise the stroke runs from the previous cursor position,
    // so fast moves leave no gaps.
    if (editor.line_anchor[0] >= 0) x0 = editor.line_anchor[0], z0 = editor.line_anchor[1];
    editor.line_anchor[0] = cx, editor.line_anchor[1] = cz;
    float R = editor_brush_radius(), Ri = editor_brush_inner_radius(), s = editor_brush_strength();
    if (editor.tool == tool_smudge) {
        if (stroke_setup(&smudge_work, x0, z0, cx, cz, R, Ri, s)) smudge_rows_for_one_tic();
        return;
    }
    brush_stroke(x0, z0, cx, cz, R, Ri, s);
}

// ---- Snap ----------------------------------------------------------------------

namespace {

// The coarse step: cells doubled from 2 until they span the strength.
int32_t snap_step(float cell, float s, int32_t n)
{
    // For example, cell 2 and strength 10 double 2 to 4 to 8, since 16 reaches 10. Doubling stops
    // once g reaches n.
    if (!(cell < s)) return 1;
    int32_t g = 2;
    while (float(g) * cell < s && g < n) g *= 2;
    return g;
}

// The first index of the coarse square under a world coordinate.
int32_t snap_origin(float world, float inv_spacing, int32_t g, int32_t n)
{
    double c = std::floor(double(world) * inv_spacing);
    if (!(c > 0)) return 0;
    // The cell index is clamped to 0..n and rounded down to a multiple of g; for example, 13 with
    // g 4 gives 12.
    if (c > double(n)) c = double(n);
    int32_t a = int32_t(c);
    return a - a % g;
}

} // namespace

void snap_tic()
{
    int32_t k = editor.tic_count++;
    terrain* t = editor.ground;
    // Snap runs once every 16 tics.
    if (k % 16 != 0 || !t || !t->heights || !editor.snapshot) return;
    int32_t n = t->size;
    int32_t g = snap_step(t->spacing, editor_brush_strength(), n);
    float cx, cz;
    editor_cursor_world(&cx, &cz);
    int32_t a = snap_origin(cx, t->inv_spacing, g, n), b = snap_origin(cz, t->inv_spacing, g, n);
    const float* snap = editor.snapshot;
    auto corner = [&](int32_t col, int32_t row) { return snap[size_t(clamp_index(row, n)) * n + clamp_index(col, n)]; };
    // The coarse square's corner heights come from the snapshot, clamped to the grid.
    float h00 = corner(a, b), h10 = corner(a + g, b), h01 = corner(a, b + g), h11 = corner(a + g, b + g);
    // The diagonal alternates with the coarse square's parity, as the
    // terrain's own triangles do.
    bool even = (((a / g) ^ (b / g)) & 1) == 0;
    int32_t c1 = clamp_index(a + g, n), r1 = clamp_index(b + g, n);
    for (int32_t row = clamp_index(b, n); row <= r1; row++) {
        float fv = float(row - b) / float(g);
        for (int32_t col = clamp_index(a, n); col <= c1; col++) {
            float fu = float(col - a) / float(g);
            float v;
            if (even) {
                // Even squares split along the (0,0)-(1,1) diagonal, and each half is a plane
                // through its three corners; at (1,1) this gives h11.
                v = fv <= fu ? h00 + fu * (h10 - h00) + fv * (h11 - h10) : h00 + fv * (h01 - h00) + fu * (h11 - h01);
            } else {
                // Odd squares split along the (1,0)-(0,1) diagonal instead.
                v = fu + fv <= 1 ? h00 + fu * (h10 - h00) + fv * (h01 - h00)
                                 : h11 + (1 - fu) * (h01 - h11) + (1 - fv) * (h10 - h11);
            }
            store_height(t, row * n + col, v);
        }
    }
    // The dirty rectangle is grown by one cell on each side, beyond the heights written.
    after_height_edit(t, a - 1, b - 1, c1 + 1, r1 + 1);
}

// ---- Tilemap Edit -------------------------------------------------------------------

void tilemap_paint_tic()
{
    int32_t k = editor.tic_count++;
    terrain* t = editor.ground;
    // Tile painting runs once every 32 tics. The anchor is updated before the map checks, so the
    // line continues past skipped tics.
    if (k % 32 != 0 || !t) return;
    float cx, cz;
    editor_cursor_world(&cx, &cz);
    float x0 = cx, z0 = cz;
    if (editor.line_anchor[0] >= 0) x0 = editor.line_anchor[0], z0 = editor.line_anchor[1];
    editor.line_anchor[0] = cx, editor.line_anchor[1] = cz;
    if (!t->tile_map || t->deform_lock) return;
    float R = editor_brush_radius();
    if (!std::isfinite(R) || !std::isfinite(x0 + z0 + cx + cz)) return;
    // The map has 2^exponent tiles per side, and each tile covers 2 cells.
    int32_t tiles = 1 << t->exponent;
    double tile_side = 2.0 * t->spacing;
    // Tiles whose centre (odd cell) can lie within R of the segment.
    auto first = [&](float lo) { return cell_index(std::floor((lo - R) / tile_side - 1), tiles); };
    auto last = [&](float hi) { return cell_index(std::ceil((hi + R) / tile_side), tiles); };
    int32_t tx0 = first(std::fmin(x0, cx)), tx1 = last(std::fmax(x0, cx));
    int32_t tz0 = first(std::fmin(z0, cz)), tz1 = last(std::fmax(z0, cz));
    double tv = editor.settings.tile;
    // The tile setting is clamped to 0..255, with NaN giving 0.
    uint8_t value = uint8_t(!(tv > 0) ? 0 : (tv > 255 ? 255 : int32_t(tv)));
    float sx = cx - x0, sz = cz - z0, seg2 = sx * sx + sz * sz;
    // The painted rectangle starts empty: p1 stays -1 until a tile is written.
    int32_t p0 = tiles, p1 = -1, q0 = tiles, q1 = -1;  // painted tile rectangle
    for (int32_t tz = tz0; tz <= tz1; tz++) {
        // A tile's centre lies at the odd cell (2 tz + 1) times the spacing.
        float pz = float((2 * tz + 1) * double(t->spacing));
        for (int32_t tx = tx0; tx <= tx1; tx++) {
            float px = float((2 * tx + 1) * double(t->spacing));
            float u = seg2 > 0 ? ((px - x0) * sx + (pz - z0) * sz) / seg2 : 0;
            u = u < 0 ? 0 : (u > 1 ? 1 : u);
            if (std::hypot(px - (x0 + u * sx), pz - (z0 + u * sz)) > R) continue;
            t->tile_map[size_t(tz) * tiles + tx] = value;
            p0 = tx < p0 ? tx : p0, p1 = tx > p1 ? tx : p1;
            q0 = tz < q0 ? tz : q0, q1 = tz > q1 ? tz : q1;
        }
    }
    if (p1 < 0) return;
    t->change_flags = 7;
    // The terrain sends the painted tiles to its tile-map texture through the
    // GL queue, in order with the drawing, and repaints the levels over them.
    terrain_invalidate_levels(t, 2 * p0, 2 * q0, 2 * p1 + 1, 2 * q1 + 1);
}

void tile_atlas_cell(int32_t tile, float uv[4])
{
    int32_t count = editor.ground ? editor.ground->tile_count : 0;
    // With fewer than 2 tiles, the whole texture is used, inset by 1/16 on each side.
    if (count < 2) {
        uv[0] = uv[1] = 0.0625f;
        uv[2] = uv[3] = 0.9375f;
        return;
    }
    int32_t o = 1;
    while (o * o < count) o *= 2;
    tile = tile < 0 ? 0 : (tile >= count ? count - 1 : tile);
    float cell = 1.0f / float(o);
    // Tiles are laid out row by row; tile 5 with o 4 starts at u 0.25, v 0.25.
    float u = float(tile % o) * cell, v = float(tile / o) * cell;
    // Each cell is inset by 1/16 of its width on every side.
    uv[0] = u + 0.0625f * cell, uv[1] = v + 0.0625f * cell;
    uv[2] = u + 0.9375f * cell, uv[3] = v + 0.9375f * cell;
}

// ---- Decals ----------------------------------------------------------------------

namespace {

decal* decals_of(terrain* t) { return array_items<decal>(&t->decals); }
// 0 with no ground, or a ground whose decal table has no items.
int32_t decal_count() { return editor.ground && editor.ground->decals.items ? editor.ground->decals.count : 0; }
bool decal_valid(int32_t i) { return i >= 0 && i < decal_count(); }
// The group holds indexes into the decal table, kept in step by the shifting code below.
int32_t* group_of() { return array_items<int32_t>(&editor.decal_group); }

// With "Hide different", only decals of the selected decal's kind count.
bool decal_considered(int32_t i)
{
    if (!editor.settings.decal_hide_different || !decal_valid(editor.selected_decal)) return true;
    decal* d = decals_of(editor.ground);
    // A decal's kind is its first texture.
    return d[i].textures[0] == d[editor.selected_decal].textures[0];
}

float wrap_angle(float a)
{
    // Angles already in -pi..pi pass unchanged. Others wrap by whole turns; for example, 4 becomes
    // about -2.28.
    if (a >= -pi && a <= pi) return a;
    float turns = (a + pi) / (2 * pi);
    return (turns - std::floor(turns)) * 2 * pi - pi;
}

// The sine and cosine are cached beside the angle for the handle and glyph code.
void set_angle(decal* d, float a)
{
    d->angle = a;
    d->sine = std::sin(a);
    d->cosine = std::cos(a);
}

// Every group decal keeps its place relative to the reference decal as it
// goes from `from` to `to`, turned by the change of angle and scaled by f.
void follow(const decal& from, const decal& to, float f)
{
    terrain* t = editor.ground;
    float delta = to.angle - from.angle, c = std::cos(delta), s = std::sin(delta);
    for (int32_t k = 0; k < editor.decal_group.count; k++) {
        int32_t gi = group_of()[k];
        if (!decal_valid(gi)) continue;
        decal d = decals_of(t)[gi];
        float dx = d.x - from.x, dz = d.z - from.z;
        // The offset from the reference decal is turned by delta and scaled by f; with delta 0 and
        // f 1 the decal keeps its place.
        d.x = to.x + f * (dx * c + dz * s);
        d.z = to.z + f * (dz * c - dx * s);
        set_angle(&d, wrap_angle(d.angle + delta));
        // Each group decal is edited as a copy and written back through decal_replace.
        decal_replace(t, gi, &d);
    }
}

int32_t group_find(int32_t index)
{
    for (int32_t k = 0; k < editor.decal_group.count; k++)
        if (group_of()[k] == index) return k;
    return -1;
}

// Makes room at index: the selection and the group move up with the table.
void shift_for_insert(int32_t index)
{
    // Every reference at or above index moves up one, in the editor and through
    // decal_shift_indices.
    if (editor.selected_decal >= index) editor.selected_decal++;
    for (int32_t k = 0; k < editor.decal_group.count; k++)
        if (group_of()[k] >= index) group_of()[k]++;
    decal_shift_indices(editor.ground, index, 1);
}

void unshift_after_failed_insert(int32_t index)
{
    // Undoes shift_for_insert: the references that were moved now sit above index.
    decal_shift_indices(editor.ground, index, -1);
    if (editor.selected_decal > index) editor.selected_decal--;
    for (int32_t k = 0; k < editor.decal_group.count; k++)
        if (group_of()[k] > index) group_of()[k]--;
}

// Inserts a copy at its level index; the index, or -1 when it failed.
int32_t insert_decal(int32_t level_of, const decal& d)
{
    // The copy goes in at the level computed from the decal at level_of, and the references are
    // shifted before inserting.
    int32_t at = decal_level_index(level_of);
    shift_for_insert(at);
    if (!decal_insert(editor.ground, at, &d)) {
        unshift_after_failed_insert(at);
        return -1;
    }
    return at;
}

float decal_step(const decal& d) { return d.size * float(editor.settings.decal_spacing); }

} // namespace

int32_t decal_level_index(int32_t index)
{
    int32_t count = decal_count();
    // An invalid index puts the decal on top, at the end of the table.
    if (!decal_valid(index)) return count;
    const decal* d = decals_of(editor.ground);
    uint32_t kind = d[index].textures[0];
    switch (editor.settings.decal_level) {
    case level_bottom:
        return 0;
    case level_under_current: {
        int32_t k = index;
        while (k > 0 && d[k - 1].textures[0] == kind) k--;
        return k;
    }
    case level_over_current: {
        int32_t k = index;
        while (k + 1 < count && d[k + 1].textures[0] == kind) k++;
        // Just above the run of same-kind decals that holds index.
        return k + 1;
    }
    default:
        return count;
    }
}

void decal_group_follow(int32_t old_decal, int32_t new_decal, float factor)
{
    if (!decal_valid(old_decal) || !decal_valid(new_decal)) return;
    // Both decals are copied before follow starts replacing group members.
    decal from = decals_of(editor.ground)[old_decal], to = decals_of(editor.ground)[new_decal];
    follow(from, to, factor);
}

// From and to are the same decal, so delta is 0 and only the group's offsets are scaled. The '{'
// and '}' factors, 15/16 and about 16/15, undo each other.
void decal_group_scale(float factor) { decal_group_follow(editor.selected_decal, editor.selected_decal, factor); }

void decal_place(int32_t step_mode)
{
    terrain* t = editor.ground;
    if (!decal_valid(editor.selected_decal)) return;
    decal old = decals_of(t)[editor.selected_decal];
    float cx, cz;
    editor_cursor_world(&cx, &cz);
    float step = decal_step(old);
    decal d = old;
    // Mode 0 places at the cursor; mode 1 places one step from the old decal towards the cursor.
    if (step_mode == 0) {
        d.x = cx, d.z = cz;
    } else {
        float dx = cx - old.x, dz = cz - old.z, len = std::hypot(dx, dz);
        // With the cursor on the old decal, the unit vector stays zero and the copy lands on it.
        if (len > 0) dx /= len, dz /= len;
        d.x = old.x + dx * step, d.z = old.z + dz * step;
    }
    float angle = old.angle;
    switch (editor.settings.decal_orientation) {
    case orient_random:
        angle = random_angle();
        break;
    case orient_flow:
        // The new decal faces back towards the old one.
        angle = std::atan2(old.x - d.x, old.z - d.z);
        break;
    case orient_flow2: {
        // b lies half a step behind the old decal along its heading. The new decal faces b and is
        // then set half a step from it.
        float bx = old.x - old.sine * step / 2, bz = old.z - old.cosine * step / 2;
        angle = std::atan2(bx - d.x, bz - d.z);
        float ox = std::sin(angle) * step / 2, oz = std::cos(angle) * step / 2;
        if (step_mode == 0) d.x += ox, d.z += oz;
        else d.x = bx - ox, d.z = bz - oz;
        break;
    }
    case orient_uphill: {
        float nrm[3];
        terrain_normal_at(t, d.x, d.z, nrm);
        float len = std::sqrt(nrm[0] * nrm[0] + nrm[1] * nrm[1] + nrm[2] * nrm[2]);
        float nx = len > 0 ? nrm[0] / len : 0, nz = len > 0 ? nrm[2] / len : 0;
        // Nearly flat ground has too little horizontal normal to give a direction, so it gets a
        // random angle.
        angle = nx * nx + nz * nz < 1.0f / 1024 ? random_angle() : std::atan2(nx, nz);
        break;
    }
    default:
        break;
    }
    // Non-finite results abort before anything is inserted.
    if (!std::isfinite(d.x) || !std::isfinite(d.z) || !std::isfinite(angle)) return;
    set_angle(&d, angle);
    // The copy goes in at the level chosen from the selected decal.
    int32_t at = insert_decal(editor.selected_decal, d);
    if (at < 0) return;
    editor.selected_decal = at;
    // The group is copied too, each copy at its own level; the copies then
    // stand to the new decal as the originals stood to the old one.
    for (int32_t k = 0; k < editor.decal_group.count; k++) {
        int32_t source = group_of()[k];
        if (!decal_valid(source)) continue;
        decal copy = decals_of(t)[source];
        // Each insert shifts the references above it, the remaining group sources included, so
        // later sources still point at the right decals.
        int32_t copy_at = insert_decal(source, copy);
        if (copy_at >= 0) group_of()[k] = copy_at;
    }
    // The old decal's saved value is the reference, so the group copies end up placed around the
    // new decal.
    follow(old, decals_of(t)[editor.selected_decal], 1);
    t->change_flags = 7;
}

void decal_delete_near(float radius)
{
    terrain* t = editor.ground;
    if (!t || decal_count() == 0) return;
    // A radius of 0 means the pick radius.
    if (radius == 0) radius = editor_pick_radius();
    float cx, cz;
    editor_cursor_world(&cx, &cz);
    bool had_selection = decal_valid(editor.selected_decal);
    // The kind is read before any deletion, for the reselection below.
    uint32_t selected_kind = had_selection ? decals_of(t)[editor.selected_decal].textures[0] : 0;
    bool hide = editor.settings.decal_hide_different && had_selection;
    bool deleted_any = false;
    // From the top down, so the indexes still to visit do not move.
    for (int32_t i = decal_count() - 1; i >= 0; i--) {
        const decal& d = decals_of(t)[i];
        if (hide && d.textures[0] != selected_kind) continue;
        float dx = d.x - cx, dz = d.z - cz;
        if (!(dx * dx + dz * dz <= radius * radius)) continue;
        int32_t k = group_find(i);
        // The group entry is removed before the decal itself.
        if (k >= 0) array_remove_at(&editor.decal_group, k);
        if (!decal_delete(t, i)) continue;
        deleted_any = true;
        decal_shift_indices(t, i, -1);
        for (int32_t g = 0; g < editor.decal_group.count; g++)
            if (group_of()[g] > i) group_of()[g]--;
        // References above i move down one, and a deleted selection becomes -1.
        if (editor.selected_decal > i) editor.selected_decal--;
        else if (editor.selected_decal == i) editor.selected_decal = -1;
    }
    if (deleted_any) t->change_flags = 7;
    // When the selection was deleted, the group is emptied and the topmost remaining decal of the
    // same kind becomes selected.
    if (had_selection && editor.selected_decal < 0) {
        editor.decal_group.count = 0;
        for (int32_t i = decal_count() - 1; i >= 0; i--) {
            if (decals_of(t)[i].textures[0] == selected_kind) {
                editor.selected_decal = i;
                break;
            }
        }
    }
}

void decal_select_near(float radius, int32_t toggle)
{
    terrain* t = editor.ground;
    if (!t) return;
    // The search radius is at least the pick radius.
    float rad = std::fmax(editor_pick_radius(), radius);
    float m = editor_marker_size();
    float cx, cz;
    editor_cursor_world(&cx, &cz);
    for (int32_t i = 0; i < decal_count(); i++) {
        if (i == editor.selected_decal || !decal_considered(i)) continue;
        const decal& d = decals_of(t)[i];
        float hx = d.x - 4 * m * d.sine, hz = d.z - 4 * m * d.cosine;
        // A decal is near when either its centre or its turning handle is within the radius.
        bool near = (d.x - cx) * (d.x - cx) + (d.z - cz) * (d.z - cz) <= rad * rad ||
                    (hx - cx) * (hx - cx) + (hz - cz) * (hz - cz) <= rad * rad;
        if (!near) continue;
        int32_t k = group_find(i);
        if (k >= 0) {
            // 'M' (toggle 0) only adds decals; 'm' also removes decals already in the group.
            if (toggle) array_remove_at(&editor.decal_group, k);
        } else {
            array_push(&editor.decal_group, &i);  // a failed growth leaves the group as it was
        }
    }
}

void decal_press()
{
    terrain* t = editor.ground;
    if (!t) return;
    float cx, cz;
    editor_cursor_world(&cx, &cz);
    float r = editor_pick_radius(), m = editor_marker_size();
    int32_t hit = -1, mode = 0;
    // The topmost decal (drawn last) wins.
    for (int32_t i = decal_count() - 1; i >= 0 && hit < 0; i--) {
        if (!decal_considered(i)) continue;
        const decal& d = decals_of(t)[i];
        // Centres are tried before handles, each from the top down.
        if ((d.x - cx) * (d.x - cx) + (d.z - cz) * (d.z - cz) < r * r) hit = i, mode = 1;
    }
    for (int32_t i = decal_count() - 1; i >= 0 && hit < 0; i--) {
        if (!decal_considered(i)) continue;
        const decal& d = decals_of(t)[i];
        float hx = d.x - 4 * m * d.sine, hz = d.z - 4 * m * d.cosine;
        if ((hx - cx) * (hx - cx) + (hz - cz) * (hz - cz) < r * r) hit = i, mode = 2;
    }
    if (hit >= 0) {
        // Picking a different decal empties the group.
        if (hit != editor.selected_decal) editor.decal_group.count = 0;
        editor.selected_decal = hit;
        editor.grab_mode = mode;
        return;
    }
    editor.grab_mode = 0;
    // A miss places a copy of the selection at the cursor; decal_place does nothing with no valid
    // selection.
    decal_place(0);
}

void decal_drag_tic()
{
    terrain* t = editor.ground;
    if (!t || !decal_valid(editor.selected_decal)) return;
    float cx, cz;
    editor_cursor_world(&cx, &cz);
    decal old = decals_of(t)[editor.selected_decal];
    if (editor.grab_mode == 1) {
        // Moves under 0.001 are skipped.
        if (std::fabs(cx - old.x) < 0.001f && std::fabs(cz - old.z) < 0.001f) return;
        decal d = old;
        d.x = cx, d.z = cz;
        if (!decal_replace(t, editor.selected_decal, &d)) return;
        follow(old, d, 1);
        t->change_flags = 7;
    } else if (editor.grab_mode == 2) {
        // The heading points from the cursor to the decal, so the handle behind the decal follows
        // the cursor.
        float angle = std::atan2(old.x - cx, old.z - cz);
        if (std::fabs(angle - old.angle) < 0.001f) return;
        decal d = old;
        set_angle(&d, angle);
        if (!decal_replace(t, editor.selected_decal, &d)) return;
        follow(old, d, 1);
        t->change_flags = 7;
    } else {
        float step = decal_step(old);
        // In placing mode (grab_mode 0), a new copy is laid once the cursor is more than a step
        // from the selection. The copy becomes the selection, so the chain continues from it.
        float B = std::hypot(old.x - cx, old.z - cz);
        if (editor.settings.decal_orientation == orient_flow2) {
            float bx = old.x - old.sine * step / 2, bz = old.z - old.cosine * step / 2;
            // With flow2, the distance is also measured from the point half a step behind the
            // decal, and the smaller distance counts.
            B = std::fmin(B, std::hypot(bx - cx, bz - cz));
        }
        if (step < B) decal_place(0);
    }
}

int decal_key(uint32_t code)
{
    switch (code) {
    case 'M':
        decal_select_near(editor_brush_radius(), 0);
        return 1;
    case 'm':
        decal_select_near(0, 1);
        return 1;
    case 'X':
        decal_delete_near(editor_brush_radius());
        return 1;
    case 'x':
    // 127 is the ASCII delete code. Each handled key returns 1; any other key returns 0.
    case 127:
        decal_delete_near(0);
        return 1;
    case 'd':
        decal_place(1);
        return 1;
    case '{':
        decal_group_scale(0.9375f);
        return 1;
    case '}':
        decal_group_scale(1.0666667f);
        return 1;
    default:
        return 0;
    }
}

// ---- Overlay ----------------------------------------------------------------------

namespace {

// Two half circles joined by the two sides: the outline of a capsule.
void capsule(float x0, float z0, float x1, float z1, float radius)
{
    float dx = x1 - x0, dz = z1 - z0, len = std::hypot(dx, dz);
    // A zero-length segment gives a plain circle.
    if (len <= 0) {
        imm_ring(x1, 0, z1, radius, 48);
        return;
    }
    float base = std::atan2(dz, dx);
    imm_begin(IMM_LINE_LOOP);
    // A half circle around the cursor end and then one around the anchor end; the line loop joins
    // them with the two sides.
    for (int k = 0; k <= 24; k++) {
        float a = base - pi / 2 + float(k) * pi / 24;
        imm_vertex3(x1 + radius * std::cos(a), 0, z1 + radius * std::sin(a));
    }
    for (int k = 0; k <= 24; k++) {
        float a = base + pi / 2 + float(k) * pi / 24;
        imm_vertex3(x0 + radius * std::cos(a), 0, z0 + radius * std::sin(a));
    }
    imm_end();
}

// Rings at the decal and 4 units behind it, an arrow between, turned by the
// angle and scaled by m.
void decal_glyph(const decal& d, float m, float width)
{
    float s = d.sine * m, c = d.cosine * m;
    auto at = [&](float along, float side, float* x, float* z) {
        *x = d.x + along * s + side * c;
        *z = d.z + along * c - side * s;
    };
    auto ring = [&](float along) {
        imm_begin(IMM_LINE_LOOP);
        for (int k = 0; k < 12; k++) {
            float a = float(k) * 2 * pi / 12, x, z;
            at(along + width * std::cos(a), width * std::sin(a), &x, &z);
            imm_vertex3(x, 0, z);
        }
        imm_end();
    };
    ring(0);
    // The second ring sits 4 units behind the decal, where decal_press and decal_select_near look
    // for the handle.
    ring(-4);
    float x, z;
    // The shaft from the handle to the decal, then two barbs at the tip.
    imm_begin(IMM_LINES);
    at(-4, 0, &x, &z), imm_vertex3(x, 0, z);
    at(0, 0, &x, &z), imm_vertex3(x, 0, z);
    at(0, 0, &x, &z), imm_vertex3(x, 0, z);
    at(-0.7f, 0.5f, &x, &z), imm_vertex3(x, 0, z);
    at(0, 0, &x, &z), imm_vertex3(x, 0, z);
    at(-0.7f, -0.5f, &x, &z), imm_vertex3(x, 0, z);
    imm_end();
}

void draw_decal_overlay(terrain* t)
{
    float cx, cz;
    editor_cursor_world(&cx, &cz);
    float m = editor_marker_size();
    growable_array* bins[64];
    // Only bins overlapping a square 100 units around the cursor are asked for.
    int32_t count = decal_bin_at(t, cx - 100, cz - 100, cx + 100, cz + 100, bins);
    // A decal that reaches into several bins is drawn once per bin, over itself.
    for (int32_t b = 0; b < count; b++) {
        for (int32_t k = 0; k < bins[b]->count; k++) {
            int32_t i = array_items<int32_t>(bins[b])[k];
            if (!decal_valid(i) || !decal_considered(i)) continue;
            const decal& d = decals_of(t)[i];
            // Only decals within 100 units of the cursor are drawn.
            if ((d.x - cx) * (d.x - cx) + (d.z - cz) * (d.z - cz) > 100 * 100) continue;
            // The selected decal is white on black, group members grey on black, and all others
            // black on grey.
            float fg = 0, bg = 0.5f;
            if (i == editor.selected_decal) fg = 1, bg = 0;
            else if (group_find(i) >= 0) fg = 0.5f, bg = 0;
            // A wider background glyph is drawn first, then the narrower foreground glyph over it.
            imm_color(bg, bg, bg, 1);
            decal_glyph(d, m, 1.3f);
            imm_color(fg, fg, fg, 1);
            decal_glyph(d, m, 1);
        }
    }
}

} // namespace

void terrain_tools_draw_overlay()
{
    terrain* t = editor.ground;
    if (!t) return;
    float cx, cz;
    editor_cursor_world(&cx, &cz);
    // Plain colours: the marks sample the white texture.
    ztglBindTexture(GL_TEXTURE_2D, ztgl_state.white_texture);
    int32_t tool = editor.tool;
    if (tool == tool_snap) {
        float s = editor_brush_strength(), side = t->spacing;
        // The square's side doubles from one cell until it reaches the strength, up to 30 times,
        // matching the coarse square that snap_tic writes.
        for (int k = 0; k < 30 && side < s; k++) side *= 2;
        float a = std::floor(cx / side) * side, b = std::floor(cz / side) * side;
        imm_color(1, 1, 1, 1);
        imm_begin(IMM_LINE_LOOP);
        imm_vertex3(a, 0, b);
        imm_vertex3(a + side, 0, b);
        imm_vertex3(a + side, 0, b + side);
        imm_vertex3(a, 0, b + side);
        imm_end();
    } else if (strokes_ground(tool) || tool == tool_tilemap_edit) {
        float R = editor_brush_radius(), Ri = editor_brush_inner_radius();
        imm_color(1, 1, 1, 1);
        // With a line anchor, the capsule shows the segment the next stroke will cover.
        bool anchored = editor.line_anchor[0] >= 0;
        float ax = anchored ? editor.line_anchor[0] : cx, az = anchored ? editor.line_anchor[1] : cz;
        capsule(ax, az, cx, cz, R);
        // The inner radius is outlined only when the focus setting is above 0.
        if (editor.settings.focus > 0) capsule(ax, az, cx, cz, Ri);
    } else if (tool == tool_decals) {
        draw_decal_overlay(t);
    }
}
