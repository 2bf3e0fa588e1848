#include "ui/world_view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>

#include "core/game_state.h"
#include "game/lighting.h"
#include "script/script_api.h"
#include "script/script_host.h"
#include "ui/engine_sound.h"
#include "game/race_reset.h"
#include "core/run_options.h"
#include "game/track_objects.h"
#include "gfx/imm.h"
#include "gfx/imm_shapes.h"
#include "gfx/model.h"
#include "gfx/texture.h"
#include "gfx/ztgl.h"
#include "gfx/ztgl_matrix.h"
#include "net/net_client.h"
#include "physics/physics_world.h"
#include "physics/rider.h"
#include "physics/rider_access.h"
#include "terrain/heightfield.h"
#include "terrain/terrain.h"
#include "terrain/terrain_render.h"
#include "ui/billboard_draw.h"
#include "ui/debug_overlay.h"
#include "ui/flagger_view.h"
#include "ui/hud.h"
#include "ui/lens_flare.h"
#include "ui/rider_draw.h"
#include "ui/screenshot.h"
#include "ui/settings.h"
#include "ui/statue_draw.h"
#include "ui/treadmark_draw.h"
#include "ui/view.h"

const float sky_plain_colour[3] = {0.196078f, 0.6f, 0.8f};
view_camera_record view_camera;
view_frame_stats view_stats, view_stats_max;
int32_t render_stats_shown;

float ghost_alpha(float distance, float G)
{
    if (!(G > 0)) return 1;
    return std::clamp((distance - G / 2) / (G - G / 2), 0.0f, 1.0f);
}

void sunlit_material(model_material* material)
{
    *material = {};
    for (int i = 0; i < 3; i++) {
        material->ambient[i] = lighting.ambient[i];
        material->diffuse[i] = lighting.sun_color[i];
        material->specular[i] = 1;
    }
    material->ambient[3] = 1;
}

namespace {

// The five sky faces (no floor), each a quad from the cube -1..1 round the
// camera, in the lighting's face order.
const float sky_quads[5][4][3] = {
    {{-1, 1, -1}, {-1, -1, -1}, {1, -1, -1}, {1, 1, -1}},  // north, z = -1
    {{1, 1, -1}, {1, -1, -1}, {1, -1, 1}, {1, 1, 1}},      // east, x = +1
    {{1, 1, 1}, {1, -1, 1}, {-1, -1, 1}, {-1, 1, 1}},      // south, z = +1
    {{-1, 1, 1}, {-1, -1, 1}, {-1, -1, -1}, {-1, 1, -1}},  // west, x = -1
    {{-1, 1, 1}, {-1, 1, -1}, {1, 1, -1}, {1, 1, 1}},      // up, y = +1
};

// How far down the sky's side faces must reach (y on a face of the cube
// -1..1 round the eye): below it every ray has met the ground drawn before
// them. -1 (the whole face) when that can't be shown: no ground drawn, the
// eye outside the terrain, under or near the ground. A face point (1, y, z)
// has |z| <= 1, so its ray moves at least as far along the face's axis as
// across it, and leaves a square whose edges are all R or more away only
// after R along that axis, by then y R lower. At y <= -(eye - lowest
// height) / R it has reached the lowest height inside the terrain, so it
// has met the ground, whose triangles lie between their lowest and highest
// samples. The meeting also lies between the near and the far plane: the
// eye stands clear of the samples round it by the near plane's distance on
// the view's corner ray, and R is cut to the far plane.
float sky_face_floor(const terrain* t, const float eye[3])
{
    if (!t->renderer || terrain_wireframe || !t->heights || !(t->spacing > 0)) return -1;
    float run = std::min(std::min(eye[0], t->extent - eye[0]), std::min(eye[2], t->extent - eye[2]));
    float drop = eye[1] - t->height_min;
    // Along the first R of the axis a ray runs at most sqrt(3) R.
    run = std::min(run, lighting.far_plane * 0.57735f);
    if (!(run > 0) || !(drop > 0)) return -1;
    // Within `round` of the eye the ground is as high as its samples there,
    // two more cells each way for a patch drawn at half resolution.
    const float round = 4;
    float corner = lighting.near_plane * std::sqrt(1 + view_extent_w * view_extent_w + view_extent_h * view_extent_h);
    int32_t lo[2], hi[2];
    for (int a = 0; a < 2; a++) {
        float c = eye[a * 2] * t->inv_spacing;
        lo[a] = std::max(int32_t(std::floor(c - round * t->inv_spacing)) - 2, 0);
        hi[a] = std::min(int32_t(std::ceil(c + round * t->inv_spacing)) + 2, t->size - 1);
    }
    float top = -1e30f;
    for (int32_t z = lo[1]; z <= hi[1]; z++)
        for (int32_t x = lo[0]; x <= hi[0]; x++) top = std::max(top, t->heights[x + t->size * z]);
    // Half a foot more for ruts dug since the last upload of the heights.
    if (!(std::min(eye[1] - top, round) >= corner + 0.5f)) return -1;
    // A twentieth lower still: on flat ground at its lowest height the
    // face's cut and the ground's far edge fall on one line of the screen,
    // and rounding could leave a row of neither between them.
    return std::max(-1.05f * drop / run, -1.0f);
}

// The sky goes in after the terrain, where the depth buffer still holds
// its clear value: the software rasteriser shades only the pixels the
// ground leaves open instead of the whole screen, most of which the ground
// then paints over. The faces are put on the far plane itself (clip z = w,
// depth exactly 1, which passes GL_LEQUAL against the clear only) with the
// camera's rotation and none of its translation. The side faces stop at
// y = floor (sky_face_floor), below which their pixels would only fail the
// depth test.
void draw_sky(const float view[16], float floor)
{
    float sky_projection[16];
    double n = lighting.near_plane, w = view_extent_w, h = view_extent_h;
    ztgl_mat4_frustum(sky_projection, -w * n, w * n, -h * n, h * n, n, lighting.far_plane);
    for (int column = 0; column < 4; column++) sky_projection[4 * column + 2] = sky_projection[4 * column + 3];
    ztglMatrixMode(ZTGL_PROJECTION);
    ztglPushMatrix();
    ztglLoadMatrixf(sky_projection);
    ztglMatrixMode(ZTGL_MODELVIEW);
    ztglPushMatrix();
    ztglLoadMatrixf(view);
    ztglDepthFunc(GL_LEQUAL);
    ztglDepthMask(0);
    ztglDisable(GL_BLEND);
    ztglDisable(GL_CULL_FACE);
    ztgl_use_program(ZTGL_UNLIT);
    bool fog = lighting.fog_density > 0;
    if (fog) ztgl_set_fog_density(0);  // the sky was never fogged
    // Inset by half a texel of a 64-texel face, so the edges never sample
    // the far side.
    const float lo = 1.0f / 128, hi = 127.0f / 128;
    const float cut = std::max(-1.0f, floor);
    for (int f = 0; f < 5; f++) {
        ztglBindTexture(GL_TEXTURE_2D, GLuint(lighting.sky_textures[f]));
        view_stats.texture_changes++;
        imm_begin(IMM_QUADS);
        imm_color(1, 1, 1, 1);
        for (int v = 0; v < 4; v++) {
            // The side faces' v runs from the top (y = 1) down.
            float y = f < 4 ? std::max(sky_quads[f][v][1], cut) : sky_quads[f][v][1];
            float u = v < 2 ? lo : hi, tv = f < 4 ? lo + (hi - lo) * 0.5f * (1 - y) : (v == 1 || v == 2 ? hi : lo);
            imm_texcoord(u, tv);
            imm_vertex3(sky_quads[f][v][0], y, sky_quads[f][v][2]);
        }
        imm_end();
    }
    if (fog) ztgl_set_fog_density(lighting.fog_density);
    ztglEnable(GL_CULL_FACE);
    ztglDepthMask(1);
    ztglMatrixMode(ZTGL_PROJECTION);
    ztglPopMatrix();
    ztglMatrixMode(ZTGL_MODELVIEW);
    ztglPopMatrix();
}

// A rider is drawn only when the ball round its frame that holds the bike,
// the rider and the limbs of a crash (8 ft) reaches into the view's pyramid:
// a third or more of a field is behind or beside the camera at any moment.
bool rider_in_view(const rider* r, const float position[3], const float m[9])
{
    const dReal* p = dBodyGetPosition(r->frame_body);
    const float centre[3] = {float(p[0]), float(p[1]), float(p[2])};
    return sphere_in_view(centre, 8.0f, position, m);
}

// The sun in camera coordinates for the lit and the terrain programs.
void set_sun(const float m[9])
{
    const float* s = lighting.sun_vector;
    float light[3];
    for (int i = 0; i < 3; i++) light[i] = s[0] * m[i] + s[1] * m[3 + i] + s[2] * m[6 + i];
    const float ambient[4] = {lighting.ambient[0], lighting.ambient[1], lighting.ambient[2], 1};
    for (int program : {ZTGL_NORM_SPEC_LIT, ZTGL_NORM_SPEC_LIT_RIGID, ZTGL_TERRAIN}) {
        ztgl_use_program(program);
        ztgl_set_light_position(light);
        ztgl_set_ambient(ambient);
        ztgl_set_diffuse(lighting.sun_color);
    }
    ztgl_use_program(ZTGL_UNLIT);
}

bool driven_online(int slot)
{
    return net_server_open() && slot_status[slot] == slot_driven_by_history;
}

bool slot_hidden(int slot) { return slot_is_hidden_hook && slot_is_hidden_hook(slot); }

// A stage of the frame is done: a slow one is reported while the stall
// threshold is set.
void stage_mark(const char* label)
{
    if (stutter_threshold != 0) stutter_check(label);
}

}  // namespace

namespace {
float listener_doppler(const float position[3], const float velocity[3])
{
    return doppler_factor(position, velocity, sound_listener.position, sound_listener.velocity);
}
}  // namespace

namespace {
// Where the HUD drawn over this view will cover it with opaque pixels, a
// depth nearer than anything of the world goes in first (at the near
// plane, colour the clear's), so the ground and all else there fail the
// depth test instead of being shaded and then covered.
void cover_under_hud(int hud_slot)
{
    float rects[4][4];
    int n = hud_opaque_rects(hud_slot, rects, 4);
    if (n == 0) return;
    float d = lighting.near_plane * 1.001f;
    ztgl_use_program(ZTGL_UNLIT);
    ztglBindTexture(GL_TEXTURE_2D, ztgl_state.white_texture);
    ztglDisable(GL_CULL_FACE);
    ztglDisable(GL_BLEND);
    ztglDepthFunc(GL_ALWAYS);
    ztglMatrixMode(ZTGL_MODELVIEW);
    ztglPushMatrix();
    ztglLoadIdentity();
    imm_color(sky_plain_colour[0], sky_plain_colour[1], sky_plain_colour[2], 1);
    for (int i = 0; i < n; i++) imm_rect(rects[i][0] * d, rects[i][1] * d, rects[i][2] * d, rects[i][3] * d, -d);
    ztglPopMatrix();
    ztglEnable(GL_CULL_FACE);
}
}  // namespace

void render_view(const float position[3], const float m[9], float fov_degrees, int watched, int hud_slot)
{
    view_stats = {};
    model_polygons_drawn = model_vertices_drawn = 0;
    flaggers_animate();
    texture_anims_step(tic_counter);
    for (int i = 0; i < 3; i++) view_camera.position[i] = position[i], model_camera[i] = position[i];
    std::copy(m, m + 9, view_camera.rotation);
    terrain* t = &track_terrain;
    for (int i = 0; i < 3; i++) t->camera[i] = position[i];
    // The engines are heard from the camera being drawn, across its x axis.
    if (sound_listener_follows_view) {
        for (int i = 0; i < 3; i++) sound_listener.position[i] = position[i], sound_listener.right[i] = m[3 * i];
        doppler_factor_hook = listener_doppler;
    }
    // The track script sees the camera of the view being drawn.
    for (int i = 0; i < 3; i++) script_camera.position[i] = position[i];
    std::copy(m, m + 9, script_camera.orientation);
    script_frame();
    stage_mark("js");

    ztglDisable(GL_DEPTH_TEST);
    ztglDepthFunc(GL_ALWAYS);
    ztglDepthMask(0);
    if (t->renderer) terrain_update_pyramid(t);
    stage_mark("rendertex");

    set_perspective(view_viewport_w, view_viewport_h, fov_degrees);
    // The view is the transpose of the camera rotation: its rows are the
    // rotation's columns.
    const float view[16] = {m[0], m[1], m[2], 0, m[3], m[4], m[5], 0, m[6], m[7], m[8], 0, 0, 0, 0, 1};
    ztglLoadMatrixf(view);
    ztgl_set_envmat(view);
    ztglEnable(GL_DEPTH_TEST);
    ztglDepthMask(1);

    // Colour is cleared too: the sky has no floor, so off the terrain's
    // edge, looking down, neither sky nor ground covers the picture and the
    // frames before would show through. A clear is one fill, far cheaper
    // than the shading the sky does after the ground.
    ztglClearColor(sky_plain_colour[0], sky_plain_colour[1], sky_plain_colour[2], 0);
    ztglClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (hud_slot >= 0) cover_under_hud(hud_slot);
    bool fog = lighting.fog_density > 0;
    if (fog) {
        ztgl_use_program(ZTGL_UNLIT);
        ztgl_set_fog_density(lighting.fog_density);
    }
    ztglTranslatef(-position[0], -position[1], -position[2]);
    set_sun(m);

    ztglDepthFunc(GL_LEQUAL);

    // Which riders are drawn, and how faded: opaque first, near network
    // riders faded after the billboards.
    float alpha[rider_slot_count];
    bool shown[rider_slot_count];
    int local = rider_no_slot;
    for (int s = 0; s < rider_slot_count; s++)
        if (rider_table[s] && slot_status[s] == slot_driven_by_player) {
            local = s;
            break;
        }
    float fade = float(settings.ghost_fade_distance.value);
    for (int s = 0; s < rider_slot_count; s++) {
        const rider* r = rider_table[s];
        alpha[s] = 1;
        // A hidden slot is not drawn at all: even at alpha 0 it would write
        // depth over the flares.
        shown[s] = r && r->frame_body && !slot_hidden(s);
        if (!shown[s]) continue;
        if (local != rider_no_slot && s != local && driven_online(s)) {
            const dReal* a = dBodyGetPosition(r->frame_body);
            const dReal* b = dBodyGetPosition(rider_table[local]->frame_body);
            alpha[s] = ghost_alpha(float(std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                                                   (a[2] - b[2]) * (a[2] - b[2]))),
                                   fade);
        }
        shown[s] = rider_in_view(r, position, m);
    }
    auto mode_of = [&](int s) { return s != watched ? 0 : settings.hide_rider.selected ? 1 : 2; };
    // The watched rider's own bike fills the bottom of its riding view: its
    // opaque lit pass goes before the ground, so the ground, treadmarks and
    // sky behind it fail the depth test instead of being shaded and then
    // covered. Its glow pass stays in the riders' order below: it adds to
    // whatever lies under it, the ground included.
    bool watched_early = watched >= 0 && watched < rider_slot_count && shown[watched] && alpha[watched] >= 1;
    if (watched_early) draw_rider_passes(rider_table[watched], mode_of(watched), position, 1);

    if (t->renderer) {
        t->ground_polygons = 0;
        // The ground faces up, so face culling drops the triangles of slopes
        // turned away from the camera before the rasteriser sees them: a
        // height field's back faces lie behind its front faces from any
        // point above it.
        // Drawn after the watched rider, the ground loses exact ties of
        // depth to it, as it did drawn first under the less-or-equal test
        // (where a leaned bike's part meets the ground).
        if (watched_early) ztglDepthFunc(GL_LESS);
        terrain_draw(t);
        ztglDepthFunc(GL_LEQUAL);
        treadmarks_draw();
        view_stats.ground_polygons = t->ground_polygons;
        view_stats.decals = t->hide_decals ? 0 : t->decals.count;
    }
    if (!options.fugly) draw_sky(view, sky_face_floor(t, position));
    stage_mark("drawterrain");

    for (int s = 0; s < rider_slot_count; s++) {
        if (!shown[s] || alpha[s] < 1) continue;
        if (s == watched && watched_early) draw_rider_passes(rider_table[s], mode_of(s), position, 2);
        else draw_rider(rider_table[s], mode_of(s), position);
    }
    stage_mark("drawbikes");
    view_stats.texture_changes += draw_statues(position, m);
    stage_mark("drawstatues");
    view_stats.billboards = draw_billboards(position, m, settings.billboard_optimize_lookahead,
                                            &view_stats.texture_changes);
    stage_mark("drawbillboards");
    for (int s = 0; s < rider_slot_count; s++) {
        if (!shown[s] || alpha[s] >= 1 || alpha[s] <= 0) continue;
        model_alpha = alpha[s];
        draw_rider(rider_table[s], mode_of(s), position);
        model_alpha = 1;
    }
    stage_mark("drawghosts");
    ztgl_use_program(ZTGL_UNLIT);
    if (debug_level >= 2) draw_racing_lines(position);
    if (fog) ztgl_set_fog_density(0);
    draw_markers(position, m);
    ztglLoadIdentity();
    ztglDepthFunc(GL_ALWAYS);
    if (settings.lens_flare.selected) draw_lens_flares(position, m);
    ztglDisable(GL_BLEND);

    view_stats.model_polygons = model_polygons_drawn;
    view_stats.model_vertices = model_vertices_drawn;
    view_stats_max.model_polygons = std::max(view_stats_max.model_polygons, view_stats.model_polygons);
    view_stats_max.ground_polygons = std::max(view_stats_max.ground_polygons, view_stats.ground_polygons);
    view_stats_max.billboards = std::max(view_stats_max.billboards, view_stats.billboards);
    view_stats_max.texture_changes = std::max(view_stats_max.texture_changes, view_stats.texture_changes);
    view_stats_max.decals = std::max(view_stats_max.decals, view_stats.decals);
}

void render_view_quat(const float position[3], const float q[4], float fov_degrees)
{
    float m[9];
    quaternion_rotation(q, m);
    render_view(position, m, fov_degrees, -1);
}

namespace {
// The gimbal's smoothed camera z axis and the time it was last updated.
float gimbal_z[3] = {0, 0, 1};
double gimbal_time = -1;
// The way the riding view last looked along the level (x, z), while its
// rider was up: a crash is watched from behind along it.
float riding_heading[2] = {0, -1};

// The gimbal also levels the horizon: a rider's head stays nearer upright
// than the bike leaning under it, so the view turns back about its own
// axis by the gimbal's share of the lean (g = 100: level whatever the lean).
// Looking straight up or down there is no horizon to level.
void level_horizon(float x[3], float y[3], const float z[3], float g)
{
    float level[3] = {z[2], 0, -z[0]};  // world up x z: level and across the view
    float length = std::hypot(level[0], level[2]);
    if (length < 0.05f) return;
    level[0] /= length, level[2] /= length;
    const float zl[3] = {z[1] * level[2] - z[2] * level[1], z[2] * level[0] - z[0] * level[2],
                         z[0] * level[1] - z[1] * level[0]};
    float roll = std::atan2(x[0] * zl[0] + x[1] * zl[1] + x[2] * zl[2], x[0] * level[0] + x[1] * level[1] + x[2] * level[2]);
    float t = -roll * std::clamp(g, 0.0f, 100.0f) * 0.01f, c = std::cos(t), s = std::sin(t);
    float zx[3] = {z[1] * x[2] - z[2] * x[1], z[2] * x[0] - z[0] * x[2], z[0] * x[1] - z[1] * x[0]};
    float zy[3] = {z[1] * y[2] - z[2] * y[1], z[2] * y[0] - z[0] * y[2], z[0] * y[1] - z[1] * y[0]};
    for (int i = 0; i < 3; i++) x[i] = c * x[i] + s * zx[i], y[i] = c * y[i] + s * zy[i];
}

// While the watched rider is down the eye on its upper body would tumble
// into the bike and the ground: the view stands back along the way it was
// riding, above the ground, and looks at the bike.
bool crash_camera(int watched, float eye[3], float rotation[9])
{
    if (watched < 0 || watched >= rider_slot_count) return false;
    const rider* r = rider_table[watched];
    if (!r || !r->frame_body || !rider_is_crashed(r)) return false;
    constexpr float back = 14, above = 6, clearance = 3;
    const dReal* p = dBodyGetPosition(r->frame_body);
    const float target[3] = {float(p[0]), float(p[1]) + 1, float(p[2])};
    eye[0] = target[0] - riding_heading[0] * back;
    eye[2] = target[2] - riding_heading[1] * back;
    eye[1] = std::max(target[1] + above, terrain_height_smoothed(&track_terrain, eye[0], eye[2]) + clearance);
    float dx = target[0] - eye[0], dy = target[1] - eye[1], dz = target[2] - eye[2];
    camera_rotation(std::atan2(dx, dz), std::atan2(dy, std::hypot(dx, dz)), rotation);
    return true;
}
}  // namespace

void render_rider_view(dBodyID body, int watched, bool hud_over)
{
    if (!body) {
        ztglClearColor(sky_plain_colour[0], sky_plain_colour[1], sky_plain_colour[2], 1);
        ztglClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        return;
    }
    float h = float(settings.first_person_height.value);
    const dReal* p = dBodyGetPosition(body);
    // The listener rides with the body: its engine keeps its own pitch.
    if (sound_listener_follows_view) {
        const dReal* v = dBodyGetLinearVel(body);
        for (int i = 0; i < 3; i++) sound_listener.velocity[i] = float(v[i]);
    }
    {
        float eye[3], rotation[9];
        if (crash_camera(watched, eye, rotation)) {
            gimbal_time = -1;  // the gimbal starts afresh once the rider is up
            render_view(eye, rotation, float(settings.fov.value), -1, hud_over ? watched : -1);
            return;
        }
    }
    const dReal* R = dBodyGetRotation(body);
    float m[9];
    for (int i = 0; i < 3; i++)
        for (int k = 0; k < 3; k++) m[3 * i + k] = float(R[4 * i + k]);
    const float local[3] = {0, 0.558383f * h + 0.5f, -0.79336953f * h - 0.4f};
    float eye[3];
    for (int i = 0; i < 3; i++)
        eye[i] = float(p[i]) + m[3 * i] * local[0] + m[3 * i + 1] * local[1] + m[3 * i + 2] * local[2];
    float x[3] = {m[0], m[3], m[6]}, y[3] = {m[1], m[4], m[7]}, z[3] = {m[2], m[5], m[8]};
    float g = float(settings.first_person_gimbal.value);
    if (g > 0.5f) {
        // Smooth the pitch of the view: the camera's z lags the body's.
        float angle = gimbal_time < 0 ? 0.0f
                                      : std::atan2(gimbal_z[0] * y[0] + gimbal_z[1] * y[1] + gimbal_z[2] * y[2],
                                                   gimbal_z[0] * z[0] + gimbal_z[1] * z[1] + gimbal_z[2] * z[2]);
        angle = std::clamp(angle, -0.7853982f, 0.7853982f);
        double now = game_clock;
        if (now > gimbal_time && gimbal_time >= 0) {
            float k = 1 - g * 0.01f;
            float scale = 1 - (k * k * k * 100 + 5) * float(std::min(now - gimbal_time, 0.125));
            angle *= std::max(scale, 0.0f);
        }
        gimbal_time = now;
        float tz = std::tan(angle);
        for (int i = 0; i < 3; i++) z[i] += tz * y[i];
        vec3_normalize(z, m + 6);
        for (int i = 0; i < 3; i++) gimbal_z[i] = z[i];
        y[0] = z[1] * x[2] - z[2] * x[1];
        y[1] = z[2] * x[0] - z[0] * x[2];
        y[2] = z[0] * x[1] - z[1] * x[0];
        level_horizon(x, y, z, g);
    }
    {
        float length = std::hypot(z[0], z[2]);
        if (length > 0.05f) riding_heading[0] = -z[0] / length, riding_heading[1] = -z[2] / length;
    }
    if (options.print_orientation) {
        printf("t=%f p0=%f p1=%f p2=%f x0=%f x1=%f x2=%f z0=%f z1=%f z2=%f\n", double(tic_counter) * tic_length,
               double(eye[0]), double(eye[1]), double(eye[2]), double(x[0]), double(x[1]), double(x[2]),
               double(z[0]), double(z[1]), double(z[2]));
        fflush(stdout);
    }
    float a = float(settings.first_person_angle.value) * float(M_PI) / 180;
    float ca = std::cos(a), sa = std::sin(a);
    float y2[3], z2[3];
    for (int i = 0; i < 3; i++) y2[i] = ca * y[i] - sa * z[i], z2[i] = sa * y[i] + ca * z[i];
    const float rot[9] = {x[0], y2[0], z2[0], x[1], y2[1], z2[1], x[2], y2[2], z2[2]};
    render_view(eye, rot, float(settings.fov.value), watched, hud_over ? watched : -1);
}
