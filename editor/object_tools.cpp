// The Timing Gate, Billboards and Statues tools. The searches cover only the
// track's own objects (from the first file billboard and statue on): the
// flying pool's hidden billboards, the flaggers' and the start gates' objects
// are made by the program and never saved, so picking or copying them would
// put program-made objects into the track's files.
#include "editor/object_tools.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "core/game_state.h"
#include "editor/editor_state.h"
#include "game/track_objects.h"
#include "gfx/imm.h"
#include "gfx/imm_shapes.h"
#include "terrain/heightfield.h"
#include "terrain/terrain.h"

namespace {

constexpr int32_t edited = 7;  // the flags word after every object change
constexpr float min_reach = 0.5f;  // feet; a gate shorter than this could not be passed

// Writes the flags word onto the editor's ground terrain. Callers reach it only after an edit has
// been made, so a refused or empty edit leaves the flags as they were.
void mark_changed() { editor.ground->change_flags = edited; }
// A missing ground also counts as locked. This keeps the callers that check it from reaching
// mark_changed without a terrain.
bool locked() { return !editor.ground || editor.ground->deform_lock; }

// Squared distance on the ground plane. Callers compare it with squared radii, so no square root
// is taken.
float dist2(float ax, float az, float bx, float bz) { return (ax - bx) * (ax - bx) + (az - bz) * (az - bz); }

checkpoint* selected_checkpoint()
{
    // Null both for -1 (no gate) and for any index at or past checkpoint_count.
    int32_t g = editor.selected_gate;
    return g >= 0 && g < timing_gates.checkpoint_count ? &timing_gates.checkpoints[g] : nullptr;
}

// Indexes below first_file_billboard are the program-made billboards, so they never count as a
// valid selection.
bool valid_billboard(int32_t i) { return i >= track_objects.first_file_billboard && i < track_objects.billboards.count; }
bool valid_statue(int32_t i) { return i >= track_objects.first_file_statue && i < track_objects.statues.count; }

// The lap_entries table holds the first-lap sequence followed directly by the normal-lap sequence;
// this is their combined length.
int32_t lap_entry_count() { return timing_gates.first_lap_entries + timing_gates.normal_lap_entries; }

// Counted entries of a lap sequence after replacing `from` by `to`.
int32_t counted_after(const int32_t* entries, int32_t n, int32_t from, int32_t to)
{
    // An entry at or above lap_entry_marked is a gate plus the mark and is not counted. For
    // example, with mark M, {0, 1+M, 2} counts 2, and replacing 1+M by 1 makes it 3.
    int32_t counted = 0;
    for (int32_t i = 0; i < n; i++) counted += (entries[i] == from ? to : entries[i]) < lap_entry_marked;
    return counted;
}

// The first file billboard within r of (x, z), searching from after the
// selected one round to it; -1 when none.
int32_t billboard_near(float x, float z)
{
    // The search works in offsets from the first file billboard, and n is the number of file
    // billboards.
    int32_t first = track_objects.first_file_billboard, n = track_objects.billboards.count - first;
    if (n <= 0) return -1;
    float r = editor_pick_radius();
    // Starting one past the selection lets repeated presses over a cluster cycle through its
    // billboards. With n = 3 and the selection at offset 1, the order is offsets 2, 0, 1. With no
    // valid selection the start is offset 1, so offset 0 is tried last.
    int32_t start = valid_billboard(editor.selected_billboard) ? editor.selected_billboard + 1 - first : 1;
    for (int32_t k = 0; k < n; k++) {
        int32_t i = first + (start + k) % n;
        const billboard* b = billboard_at(i);
        if (dist2(b->x, b->z, x, z) <= r * r) return i;
    }
    return -1;
}

int32_t statue_near(float x, float z)
{
    // Unlike billboard_near, this returns the lowest-index statue in reach, with no cycling.
    float r = editor_pick_radius();
    for (int32_t i = track_objects.first_file_statue; i < track_objects.statues.count; i++)
        if (dist2(statue_at(i)->x, statue_at(i)->z, x, z) <= r * r) return i;
    return -1;
}

// A new heading for a statue, unless it stands upright; a heading kept below
// -2 pi (no ground tilt) keeps its offset.
void turn_statue(statue* s, float angle)
{
    // An upright statue keeps its heading untouched.
    if (s->angle >= statue_upright_angle) return;
    // atan2 of the sine and cosine wraps any angle into -pi..pi.
    float a = std::atan2(std::sin(angle), std::cos(angle));
    // For example, a new heading of 1.0 for a statue stored at about -11.57 becomes 1.0 - 4 pi,
    // about -11.57 again, so the offset survives the turn.
    if (s->angle <= float(-2 * M_PI)) a -= float(4 * M_PI);
    s->angle = a;
}

// Two null names match each other, while a null name and a set name never match.
bool same_name(const char* a, const char* b) { return (!a && !b) || (a && b && !strcmp(a, b)); }

void circle(float x, float y, float z, float radius, float r, float g, float b)
{
    // A 24-segment ring lying level at height y, in the given colour.
    imm_color(r, g, b, 1);
    imm_ring(x, y, z, radius, 24);
}

}  // namespace

// Set to 1 by gate_set_switch_point once the lap sections change; nothing in this file clears it.
int32_t editor_object_sections_changed;

// ---- Timing gates -------------------------------------------------------------

void gate_press()
{
    float cx, cz;
    editor_cursor_world(&cx, &cz);
    // The first loop checks both handles of each gate before moving on to the next gate, so a
    // lower-index gate wins where handles overlap.
    float r = editor_pick_radius();
    for (int32_t i = 0; i < timing_gates.checkpoint_count; i++) {
        const checkpoint& c = timing_gates.checkpoints[i];
        if (dist2(c.x, c.z, cx, cz) <= r * r) {
            // grab_mode 1 marks the centre handle, which gate_drag moves.
            editor.selected_gate = i, editor.grab_mode = 1;
            return;
        }
        // A gate with a zero direction vector has no end handle to hit.
        float l = std::sqrt(c.dx * c.dx + c.dz * c.dz);
        // The end handle sits one width out from the centre along the gate's direction.
        if (l > 0 && dist2(c.x + c.dx / l * c.width, c.z + c.dz / l * c.width, cx, cz) <= r * r) {
            editor.selected_gate = i, editor.grab_mode = 2;
            return;
        }
    }
    // Second pass: a click within width of the centre and on the side the direction points to
    // selects the gate. grab_mode 0 means gate_drag changes nothing.
    for (int32_t i = 0; i < timing_gates.checkpoint_count; i++) {
        const checkpoint& c = timing_gates.checkpoints[i];
        bool in_reach = dist2(c.x, c.z, cx, cz) <= c.width * c.width;
        if (in_reach && (c.x - cx) * c.dx + (c.z - cz) * c.dz < 0) {
            editor.selected_gate = i, editor.grab_mode = 0;
            return;
        }
    }
    // A click on nothing clears the selection.
    editor.selected_gate = -1;
}

void gate_drag()
{
    checkpoint* c = selected_checkpoint();
    if (!c || locked()) return;
    float cx, cz;
    editor_cursor_world(&cx, &cz);
    if (editor.grab_mode == 1) {
        // Moving the centre also puts its height at 0.
        c->x = cx, c->y = 0, c->z = cz;
    } else if (editor.grab_mode == 2) {
        float dx = cx - c->x, dz = cz - c->z, reach = std::sqrt(dx * dx + dz * dz);
        // A gate with no reach has no direction and can never be passed.
        if (reach < min_reach) return;
        // The cursor's offset becomes the new direction and its length the width. For example, a
        // cursor 3 and 4 feet off gives dx 3, dz 4 and width 5.
        c->dx = dx, c->dy = 0, c->dz = dz, c->width = reach;
    } else {
        return;
    }
    mark_changed();
}

void gate_set_switch_point(int32_t on)
{
    if (!selected_checkpoint()) return;
    int32_t gate = editor.selected_gate;
    // Turning a gate on changes its marked entries (gate plus lap_entry_marked) into plain,
    // counted ones; turning it off does the reverse.
    int32_t from = on ? gate + lap_entry_marked : gate, to = on ? gate : gate + lap_entry_marked;
    int32_t* entries = timing_gates.lap_entries;
    int32_t first_n = timing_gates.first_lap_entries, normal_n = timing_gates.normal_lap_entries;
    // Both counts are taken on the would-be sequences before any entry changes, so a refusal
    // leaves the table untouched.
    int32_t first = counted_after(entries, first_n, from, to);
    int32_t normal = counted_after(entries + first_n, normal_n, from, to);
    // The loader refuses a lap of fewer than 3 counted gates and would drop
    // every gate of the track once saved.
    if (!on && (first < 3 || normal < 3)) {
        editor_set_status("A lap needs at least 3 switch points!");
        return;
    }
    // Every occurrence is replaced, in both lap sequences.
    for (int32_t i = 0; i < first_n + normal_n; i++)
        if (entries[i] == from) entries[i] = to;
    // The sections are cut at the counted gates: count them again, and let
    // the save drop the racing lines filed under the old sections.
    timing_gates.counted_first_lap = first;
    timing_gates.counted_normal_lap = normal;
    timing_gates.line_set_count = first + normal;
    editor_object_sections_changed = 1;
    mark_changed();
}

const char* gate_switch_point_text()
{
    // Counts plain and marked references to the gate across both lap sequences.
    int32_t gate = editor.selected_gate, plain = 0, marked = 0;
    for (int32_t i = 0; i < lap_entry_count(); i++) {
        plain += timing_gates.lap_entries[i] == gate;
        marked += timing_gates.lap_entries[i] == gate + lap_entry_marked;
    }
    if (!selected_checkpoint() || (!plain && !marked)) return "Gate not referenced";
    // Mixed means the gate appears both counted and uncounted.
    if (plain && marked) return "Switch Point: Mixed";
    return plain ? "Switch Point: Yes" : "Switch Point: No";
}

// ---- Billboards -----------------------------------------------------------------

void billboard_press()
{
    float cx, cz;
    editor_cursor_world(&cx, &cz);
    int32_t hit = billboard_near(cx, cz);
    if (hit >= 0) {
        editor.selected_billboard = hit;
        // Clearing last_billboard stops a following drag from laying copies until a copy is
        // placed.
        editor.last_billboard = -1;
        // The picked billboard's height becomes the panel's height setting.
        editor.settings.billboard_height = billboard_at(hit)->relative_height;
        return;
    }
    // A press on empty ground with a valid selection lays a copy of the selection at the cursor.
    if (valid_billboard(editor.selected_billboard)) billboard_place_copy(cx, cz);
}

void billboard_place_copy(float x, float z)
{
    if (!valid_billboard(editor.selected_billboard)) return;
    // Taken as a value, so the size, names and colour are read from this copy after the new
    // billboard is made.
    billboard source = *billboard_at(editor.selected_billboard);
    int32_t i = create_billboard(x, source.relative_height, z, source.size, source.aspect, source.name, origin_editor);
    if (i < 0) return;
    // The colour is copied separately, since create_billboard takes no colour argument.
    std::memcpy(billboard_at(i)->colour, source.colour, sizeof source.colour);
    // The new copy becomes the drag's spacing reference, while the selection stays the source.
    editor.last_billboard = i;
    mark_changed();
}

void billboard_drag()
{
    if (!valid_billboard(editor.selected_billboard) || !valid_billboard(editor.last_billboard)) return;
    const billboard* last = billboard_at(editor.last_billboard);
    // The spacing is the last copy's width times the spacing setting. For example, size 10, aspect
    // 0.5 and spacing 2 give 10 units.
    float spacing = last->size * last->aspect * float(editor.settings.billboard_spacing);
    float cx, cz;
    editor_cursor_world(&cx, &cz);
    // Any file billboard within the spacing blocks the copy, so copies follow the cursor only once
    // it has moved clear.
    for (int32_t i = track_objects.first_file_billboard; i < track_objects.billboards.count; i++)
        if (dist2(billboard_at(i)->x, billboard_at(i)->z, cx, cz) <= spacing * spacing) return;
    billboard_place_copy(cx, cz);
}

void billboard_set_height(double height)
{
    if (!valid_billboard(editor.selected_billboard)) return;
    billboard* b = billboard_at(editor.selected_billboard);
    b->relative_height = float(height);
    // The absolute height is the relative height plus the ground height under the billboard.
    b->y = float(height) + terrain_height_at(editor.ground, b->x, b->z);
    mark_changed();
}

void billboard_delete_near()
{
    float cx, cz;
    editor_cursor_world(&cx, &cz);
    int32_t i = billboard_near(cx, cz);
    if (i < 0) return;
    billboard_remove(i);
    // References above the removed index shift down by one, and a reference to the removed
    // billboard itself becomes -1.
    for (int32_t* s : {&editor.selected_billboard, &editor.last_billboard}) {
        if (*s == i) *s = -1;
        else if (*s > i) --*s;
    }
}

// ---- Statues --------------------------------------------------------------------

void statue_press()
{
    float cx, cz;
    editor_cursor_world(&cx, &cz);
    float r = editor_pick_radius(), m = editor_marker_size();
    // Reset first, so a press on nothing leaves nothing for statue_drag to act on.
    editor.grab_mode = 0;
    int32_t hit = statue_near(cx, cz);
    if (hit >= 0) {
        editor.selected_statue = hit, editor.grab_mode = 1;
        return;
    }
    for (int32_t i = track_objects.first_file_statue; i < track_objects.statues.count; i++) {
        const statue* s = statue_at(i);
        // The turning handle lies 4 marker sizes behind the statue along its heading (sin, cos),
        // where the overlay draws the arrow's tail.
        float hx = s->x - 4 * m * std::sin(s->angle), hz = s->z - 4 * m * std::cos(s->angle);
        if (dist2(hx, hz, cx, cz) <= r * r) {
            editor.selected_statue = i, editor.grab_mode = 2;
            return;
        }
    }
    editor.selected_statue = -1;
}

void statue_drag()
{
    if (locked() || !valid_statue(editor.selected_statue)) return;
    statue* s = statue_at(editor.selected_statue);
    float cx, cz;
    editor_cursor_world(&cx, &cz);
    if (editor.grab_mode == 1) {
        s->x = cx, s->z = cz;
        place_statue_on_ground(s);
        mark_changed();
        // The statue grid is rebuilt after a move since the position changed; a turn leaves the
        // position alone.
        rebuild_statue_grid();
    } else if (editor.grab_mode == 2) {
        if (s->angle >= statue_upright_angle) return;
        // The heading points from the cursor to the statue, so the handle behind the statue
        // follows the cursor.
        turn_statue(s, std::atan2(s->x - cx, s->z - cz));
        place_statue_on_ground(s);
        mark_changed();
    }
}

void statue_duplicate()
{
    if (locked() || !valid_statue(editor.selected_statue)) return;
    float cx, cz;
    editor_cursor_world(&cx, &cz);
    const statue* s = statue_at(editor.selected_statue);
    // The copy stands at the cursor with the source's relative height, heading and names.
    if (create_statue(cx, s->relative_height, cz, s->angle, s->model_name, s->texture_name, s->shape_name,
                      origin_editor) < 0)
        return;
    rebuild_statue_grid();
    mark_changed();
}

void statue_delete_near()
{
    if (locked()) return;
    float cx, cz;
    editor_cursor_world(&cx, &cz);
    int32_t i = statue_near(cx, cz);
    if (i < 0) return;
    statue_remove(i);
    if (editor.selected_statue == i) editor.selected_statue = -1;
    else if (editor.selected_statue > i) editor.selected_statue--;
    rebuild_statue_grid();
    mark_changed();
}

void statues_interpolate()
{
    int32_t k = editor.selected_statue, last = track_objects.statues.count - 1;
    // Needs at least one statue between the selected one and the last one.
    if (locked() || !valid_statue(k) || last - k < 2) return;
    const statue* a = statue_at(k);
    // Every statue after the selection must share its model and texture names, or nothing moves.
    for (int32_t j = k + 1; j <= last; j++) {
        const statue* s = statue_at(j);
        if (!same_name(s->model_name, a->model_name) || !same_name(s->texture_name, a->texture_name)) {
            editor_set_status("Bad match for interpolate!");
            return;
        }
    }
    const statue* b = statue_at(last);
    for (int32_t j = k + 1; j < last; j++) {
        statue* s = statue_at(j);
        // For example, with k 2 and last 6, statues 3, 4 and 5 land at 1/4, 1/2 and 3/4 of the
        // way. Only x and z change; the heading stays.
        float f = float(j - k) / float(last - k);
        s->x = a->x + (b->x - a->x) * f;
        s->z = a->z + (b->z - a->z) * f;
        place_statue_on_ground(s);
        mark_changed();
    }
    rebuild_statue_grid();
}

void statue_snap_to_gradient()
{
    int32_t g = editor.selected_gradient;
    if (locked() || !valid_statue(editor.selected_statue) || g < 0 || g >= editor.gradients.count) return;
    statue* s = statue_at(editor.selected_statue);
    gradient* gr = array_items<gradient>(&editor.gradients) + g;
    // A unit vector along the gradient's axis, from start to end.
    float ux = gr->end_x - gr->start_x, uz = gr->end_z - gr->start_z, length = std::sqrt(ux * ux + uz * uz);
    if (!(length > 1e-6f)) return;  // no axis to snap to
    ux /= length, uz /= length;
    float px = s->x - gr->start_x, pz = s->z - gr->start_z;
    float from_start = std::sqrt(px * px + pz * pz);
    // along is the distance along the axis line, which can fall before the start or past the end.
    // off_axis is the distance from that line.
    float along = px * ux + pz * uz, off_axis = std::fabs(px * uz - pz * ux);
    float nearest = 0;
    const gradient_point* points = array_items<gradient_point>(&gr->points);
    for (int32_t i = 0; i < gr->points.count; i++)
        if (std::fabs(points[i].distance - from_start) < std::fabs(nearest - from_start)) nearest = points[i].distance;
    // Whichever is closer wins. Example: 10 along and 2 off gives from_start about 10.2. A point
    // at 12 is 1.8 away, under 2, so the statue moves onto the circle of radius 12 around the
    // start.
    if (std::fabs(nearest - from_start) > off_axis) {
        s->x = gr->start_x + ux * along;
        s->z = gr->start_z + uz * along;
        // Projected onto the axis line, the statue faces back along the axis.
        turn_statue(s, std::atan2(-ux, -uz));
    } else {
        if (from_start > 0) {
            s->x = gr->start_x + px / from_start * nearest;
            s->z = gr->start_z + pz / from_start * nearest;
        }
        // The heading (start_z - z, x - start_x) is perpendicular to the radius, so the statue
        // faces along the circle.
        turn_statue(s, std::atan2(gr->start_z - s->z, s->x - gr->start_x));
    }
    place_statue_on_ground(s);
    mark_changed();
}

// ---- Overlay ----------------------------------------------------------------------

void object_tools_draw_overlay()
{
    float m = editor_marker_size();
    if (editor.tool == tool_timing_gate) {
        for (int32_t i = 0; i < timing_gates.checkpoint_count; i++) {
            const checkpoint& c = timing_gates.checkpoints[i];
            // The selected gate is drawn white and the others black.
            float shade = i == editor.selected_gate ? 1.0f : 0.0f;
            float heading = std::atan2(c.dx, c.dz);
            // The outline of the half disc that gate_press's second pass picks from: the centre,
            // then a 13-point arc of radius width around the heading.
            imm_begin(IMM_LINE_LOOP);
            imm_color(shade, shade, shade, 1);
            imm_vertex3(c.x, 0, c.z);
            for (int a = 0; a <= 12; a++) {
                float t = heading - float(M_PI) / 2 + float(a) * float(M_PI) / 12;
                imm_vertex3(c.x + c.width * std::sin(t), 0, c.z + c.width * std::cos(t));
            }
            imm_end();
            circle(c.x, 0, c.z, m * 0.5f, shade, shade, shade);
            // Rings mark the two grab handles, at the centre and at the end of the reach.
            circle(c.x + c.width * std::sin(heading), 0, c.z + c.width * std::cos(heading), m * 0.5f, shade, shade,
                   shade);
        }
    } else if (editor.tool == tool_billboards) {
        for (int32_t i = track_objects.first_file_billboard; i < track_objects.billboards.count; i++) {
            const billboard* b = billboard_at(i);
            float shade = i == editor.selected_billboard ? 1.0f : 0.0f;
            // The outer ring has the billboard's half width; the inner ring marks the pick point.
            circle(b->x, b->y, b->z, b->size * b->aspect * 0.5f, shade, shade, shade);
            circle(b->x, b->y, b->z, m * 0.5f, shade, shade, shade);
        }
    } else if (editor.tool == tool_statues) {
        for (int32_t i = track_objects.first_file_statue; i < track_objects.statues.count; i++) {
            const statue* s = statue_at(i);
            bool selected = i == editor.selected_statue;
            float sx = std::sin(s->angle), sz = std::cos(s->angle);
            // An arrow along the heading, from the handle to past the statue.
            for (int pass = 0; pass < 2; pass++) {
                // Pass 0 draws a wider outline (grey, or black when selected) under the pass 1
                // line (black, or white when selected).
                float shade = pass == 0 ? (selected ? 0.0f : 0.5f) : (selected ? 1.0f : 0.0f);
                float w = pass == 0 ? 1.3f : 1.0f;
                imm_begin(IMM_LINE_STRIP);
                imm_color(shade, shade, shade, 1);
                imm_vertex3(s->x - 4 * m * sx, s->y, s->z - 4 * m * sz);
                imm_vertex3(s->x + w * m * sx, s->y, s->z + w * m * sz);
                // One barb of the arrowhead, set back and to the side of the tip.
                imm_vertex3(s->x + w * m * (sx * 0.3f - sz * 0.7f), s->y, s->z + w * m * (sz * 0.3f + sx * 0.7f));
                imm_end();
            }
        }
    }
}
