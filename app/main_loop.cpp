// The main loop: frame, pacing, console queue, tic passes and upkeep.
#include "app/main_loop.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <ode/ode.h>

#include "core/alloc.h"
#include "core/game_state.h"
#include "editor/editor.h"
#include "ui/cameras.h"
#include "app/capture.h"
#include "game/control_input.h"
#include "game/demo.h"
#include "game/race_reset.h"
#include "game/results.h"
#include "game/sim_tic.h"
#include "app/startup.h"
#include "gfx/imm.h"
#include "gfx/text.h"
#include "gfx/ztgl.h"
#include "net/client.h"
#include "net/reliable.h"
#include "physics/setup.h"
#include "physics/lap_timing.h"
#include "physics/physics_tic.h"
#include "physics/physics_world.h"
#include "physics/rider.h"
#include "physics/rider_access.h"
#include "physics/rider_build.h"
#include "physics/lap_timing.h"
#include "platform/vesk.h"
#include "terrain/erode.h"
#include "terrain/terrain.h"
#include "terrain/terrain_render.h"
#include "ui/console.h"
#include "ui/bindings.h"
#include "ui/screenshot.h"
#include "ui/settings.h"
#include "ui/engine_sound.h"
#include "ui/hud.h"
#include "ui/loading.h"
#include "ui/menu.h"
#include "ui/video_modes.h"
#include "ui/view.h"
#include "ui/world_view.h"

pacing_state pacing;
float* frame_time_ring;
int32_t frame_time_count;
const char* console_queue;

int32_t erosion_centre_slot()
{
    for (int32_t slot = 0; slot < rider_slot_count; slot++)
        if (rider_table[slot] && slot_status[slot] == slot_driven_by_player) return slot;
    return -1;
}

double warp_frame_interval = 1.0;

namespace {

constexpr int32_t warp_finish_wait_tics = 2 * 60 * 128;
constexpr double setup_announce_period = 5;

// The menu page of the previous event, and whether it changed this frame
// (the menu key handler is then not called again until the next frame).
int32_t last_event_page = -1;
int32_t page_changed;
// The frame's drawable size.
int32_t drawable_w, drawable_h;
// The frame counter handed to the test hook.
int32_t frame_number;
// The menu cursor's button is held.
int32_t menu_cursor_held;

// The mouse moved over an open menu: a drag with the button held, else the
// line under it is selected.
void menu_mouse_moved()
{
    static int32_t last_x, last_y;
    bool moved = cursor_x != last_x || cursor_y != last_y;
    last_x = cursor_x, last_y = cursor_y;
    if (!moved || menu_page < 0) return;
    if (!menu_cursor_held) menu_hover();
    else if (!page_changed) handle_menu_key(menu_code_drag);
}

// Warp runs the race as fast as the machine allows, 100 tics a frame, and
// every frame drawn is time the race does not run. One frame a wall second
// still shows the race moving on (ten race seconds a frame at ten times
// real time, more than a watcher can follow at that speed anyway), and the
// tics, events, console commands and the restart still run every frame.
// A frame's cost depends on the renderer: a software one held to the
// race's one core takes a good part of a second, so the frames are spaced
// by twenty times the last one's cost when that is longer, and drawing
// stays within a twentieth of the run.
// Video capture and the camera trace are made of frames: they get them all.
double warp_drawn_at = -1e300;
double warp_frame_cost;

bool frame_drawn_now()
{
    if (!options.warp || options.record_video || options.print_orientation) return true;
    double now = loop_clock_now();
    if (!warp_frame_due(now, warp_drawn_at, warp_frame_interval, warp_frame_cost)) return false;
    warp_drawn_at = now;
    return true;
}

void loop_checkpoint(const char* label)
{
    if (stutter_threshold != 0) stutter_check(label);
}

double clock_now(void*)
{
    return loop_clock_now();
}

void clock_sleep(void*, double seconds)
{
    if (!(seconds > 0)) return;
    int32_t s = int32_t(seconds);
    vesk_sleep(s, int32_t((seconds - s) * 1e6));
}

const pacing_clock wall_clock = {clock_now, clock_sleep, nullptr};

// Watched rider, own-rider flag and the views a race allows.
void apply_view_rules()
{
    const rider* r = watched_slot >= 0 && watched_slot < rider_slot_count ? rider_table[watched_slot] : nullptr;
    int status = watched_slot >= 0 && watched_slot < rider_slot_count ? slot_status[watched_slot] : 1;
    bool loaded = track_dir[0] != 0;
    if (loaded && view_state == view_no_track) view_state = view_riding;
    own_rider = 0;
    if (!(settings.spy && view_state == view_track_cameras)) {
        if (status == 0) {
            if (view_state != view_riding && view_state != view_editor && view_state != view_orbit)
                view_state = view_riding;
            own_rider = 1;
        }
    }
    if (!r) view_state = view_track_cameras;
    if (!loaded) view_state = view_no_track;
}

// "--debug-ground-textures": the ground's colour layers as squares down the
// right edge, each with its number beside it, on the 30-line grid.
void ground_texture_overlay_draw(int drawable_w, int drawable_h)
{
    int32_t layers = terrain_ground_layer_count(&track_terrain);
    if (layers <= 0) return;
    set_perspective(drawable_w, drawable_h, float(settings.fov.value));
    ztglMatrixMode(ZTGL_MODELVIEW);
    ztglLoadIdentity();
    float line = 2 * view_extent_h / 30;
    ztglTranslatef(0, 0, -1);
    ztglScalef(line, line, 1);
    // In lines: the right edge, the top (line 0) and a square's side.
    const float right = view_extent_w / line, top = 15.0f, side = 4.0f, gap = 0.5f;
    ztgl_use_program(ZTGL_UNLIT);
    ztglDisable(GL_DEPTH_TEST);
    for (int32_t k = 0; k < layers; k++) {
        float y1 = top - gap - float(k) * (side + gap), y0 = y1 - side, x1 = right - gap, x0 = x1 - side;
        ztglBindTexture(GL_TEXTURE_2D, terrain_ground_layer_texture(&track_terrain, k));
        imm_begin(IMM_QUADS);
        imm_color(1, 1, 1, 1);
        imm_texcoord(0, 0);
        imm_vertex3(x0, y0, 0);
        imm_texcoord(1, 0);
        imm_vertex3(x1, y0, 0);
        imm_texcoord(1, 1);
        imm_vertex3(x1, y1, 0);
        imm_texcoord(0, 1);
        imm_vertex3(x0, y1, 0);
        imm_end();
    }
    ztglBindTexture(GL_TEXTURE_2D, 0);
    ztglEnable(GL_BLEND);
    ztglBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    for (int32_t k = 0; k < layers; k++) {
        char number[16];
        snprintf(number, sizeof number, "%d", k);
        ztglPushMatrix();
        ztglTranslatef(0, top - gap - float(k) * (side + gap) - side * 0.5f - 0.5f, 0);
        draw_text_right_shadowed(1, 1, 1, 1, right - 2 * gap - side, number);
        ztglPopMatrix();
    }
    ztglDisable(GL_BLEND);
    ztglEnable(GL_DEPTH_TEST);
}

// Centred text on a line of the 30-line grid at depth -1 (line 0 at the top).
void grid_line_text(int line_index, const char* text)
{
    set_perspective(drawable_w, drawable_h, float(settings.fov.value));
    ztglMatrixMode(ZTGL_MODELVIEW);
    ztglLoadIdentity();
    float line = 2 * view_extent_h / 30;
    ztglTranslatef(0, view_extent_h - float(line_index + 1) * line, -1);
    ztglScalef(line, line, 1);
    ztgl_use_program(ZTGL_UNLIT);
    ztglDisable(GL_DEPTH_TEST);
    ztglEnable(GL_BLEND);
    ztglBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    draw_text_centred_shadowed(1, 1, 1, 1, -view_extent_w / line, view_extent_w / line, text);
    ztglDisable(GL_BLEND);
    ztglEnable(GL_DEPTH_TEST);
}

void draw_frame(const vesk_rect* rect)
{
    ztgl_use_program(ZTGL_UNLIT);
    drawable_w = rect->width;
    drawable_h = rect->height;
    // A window the player resized opens at that size next time.
    if (video_mode_current == video_mode_windowed) settings.xres = drawable_w, settings.yres = drawable_h;
    set_perspective(drawable_w, drawable_h, float(settings.fov.value));
    const rider* r = watched_slot >= 0 && watched_slot < rider_slot_count ? rider_table[watched_slot] : nullptr;
    switch (view_state) {
    case view_riding:
        render_rider_view(r ? rider_get_rider_body(r) : nullptr, watched_slot, options.hud_shown);
        if (options.hud_shown) draw_hud(watched_slot), results_overlay_draw(watched_slot);
        break;
    case view_editor:
        editor_draw();
        if (options.hud_shown) results_overlay_draw(watched_slot, editor_panel_width());
        break;
    case view_orbit:
        orbit_view_draw();
        if (options.hud_shown) draw_hud(watched_slot), results_overlay_draw(watched_slot);
        break;
    case view_track_cameras:
        render_track_camera_view();
        // The name tells whom the automatic cameras follow.
        if (options.hud_shown) {
            if (auto_camera) rider_name_draw(watched_slot);
            results_overlay_draw(watched_slot);
        }
        break;
    default:
        loading_screen("");
        if (options.hud_shown) results_overlay_draw(watched_slot);
        break;
    }
    if (options.ground_texture_debug && view_state != view_no_track) ground_texture_overlay_draw(drawable_w, drawable_h);
    if (paused) {
        if (options.paused_text_shown) grid_line_text(1, "Paused");
    } else if (video_capture_on && view_state != view_no_track) {
        ztgl_flush();
        capture_video_frame(drawable_w, drawable_h);
    }
    // Riding before the server has given a place in the race: the others
    // neither see nor touch this rider yet.
    if (own_rider && net_connected() && net_riding_slot() == net_no_slot)
        grid_line_text(28, "Warmup mode - collisions disabled");
    ztgl_use_program(ZTGL_UNLIT);
    menu_drawable_w = drawable_w, menu_drawable_h = drawable_h;
    menu_draw();
    screenshot_frame_end(drawable_w, drawable_h);
    loop_checkpoint("draw");
    if (options.gl_finish) ztglFinish();
}

void upkeep_after_tics()
{
    if (view_state == view_no_track) return;
    if (erosion_amount > 0 && track_terrain.heights) {
        const float* at = nullptr;
        float position[3];
        int32_t centre = erosion_centre_slot();
        if (centre >= 0) {
            const dReal* p = dBodyGetPosition(rider_table[centre]->frame_body);
            position[0] = float(p[0]), position[1] = float(p[1]), position[2] = float(p[2]);
            at = position;
        }
        int32_t lock = track_terrain.deform_lock;
        track_terrain.deform_lock = 0;
        erode_queue_apply(at, float(erosion_amount) / 1024.0f);
        track_terrain.deform_lock = lock;
        loop_checkpoint("erode");
    }
    if (track_terrain.renderer) {
        // "Terrain Sync Rate" r lets 16 x 2^r dirty 128 x 128-cell blocks
        // catch up a frame: rate 0, the default, keeps the 16 the upkeep
        // always had. The editor's edits must show at once.
        double rate = std::clamp(settings.terrain_resync_rate.value, 0.0, 10.0);
        track_terrain.upkeep_budget = view_state == view_editor ? 0x7FFFFFFF : int32_t(std::exp2(rate + 4.0));
        terrain_upkeep(&track_terrain);
    }
    console_fade(game_clock);
    loop_checkpoint("update");
}

// Every 5 s of game clock the other riders hear which setup values changed
// (a setup tuned mid-race is worth knowing about); offline the log shows it.
double next_setup_announce;

void setup_announce()
{
    if (game_clock < next_setup_announce) return;
    next_setup_announce = game_clock + setup_announce_period;
    char text[80];
    if (!setup_changed_text(text, sizeof text)) return;
    if (net_server_set()) send_script_message(reliable_chat, text, int32_t(strlen(text)));
    else console_print(text);
    setup_changed_clear();
}

// The bike, looks, name or number changed (Bike Setup, its chooser, a setup
// file read): written to the settings file once those pages are left, so a
// run that ends without its shut-down keeps them.
void save_changed_settings()
{
    if (!menu_settings_changed || menu_page == page_bike_setup || menu_page == page_chooser) return;
    menu_settings_changed = 0;
    config_write();
}

void warp_restart()
{
    if (!warp_restart_due()) return;
    // The race's line-up, one gate on; a time trial stays a time trial.
    lineup_rotate(1);
    auto minutes = int32_t(settings.minutes.value * 60 / tic_length);
    reset_session(lap_mode ? nullptr : gate_lineup, 0, settings.record.selected, minutes, int32_t(settings.laps.value),
                  settings.skill.selected);
}

// One queued piece a frame; queued lines never enter the history.
void run_console_queue()
{
    char piece[chat_line_length + 1];
    console_piece_kind kind = console_queue_take(&console_queue, piece, sizeof piece);
    if (kind == console_piece_command) console_command(piece);
    else if (kind == console_piece_chat) console_chat(piece, game_clock);
}

}  // namespace

bool warp_frame_due(double now, double drawn_at, double interval, double cost)
{
    if (!(interval > 0)) return true;
    double gap = std::max(interval, warp_cost_spacing * (cost > 0 ? cost : 0.0));
    return now - drawn_at >= gap;
}

double loop_clock_now()
{
    return double(vesk_time_ms()) * 0.001;
}

int warp_restart_due()
{
    // A race without laps (0) is never over by laps: it must not restart on
    // every frame.
    if (!options.warp || view_state == view_no_track || net_server_set()) return 0;
    if (!(lap_limit >= 1 && race_order_count >= 1 && leader_laps_done() >= lap_limit)) return 0;
    // The others ride their race out, so that the results hold every one of
    // them; one that never gets there (down for good) holds the restart two
    // minutes past the leader's last gate at most. The player's own rider
    // may stand anywhere: an unattended run does not wait for it.
    if (int64_t(tic_counter) >= int64_t(race_order[0].last_gate_tic) + warp_finish_wait_tics) return 1;
    for (int slot = 0; slot < rider_slot_count; slot++) {
        rider* r = rider_table[slot];
        if (r && slot_status[slot] != 0 && !rider_has_finished(r)) return 0;
    }
    return 1;
}

int32_t leader_laps_done()
{
    if (race_order_count < 1) return 0;
    return laps_from_gates(race_order[0].gates_passed, timing_gates.first_lap_entries,
                           timing_gates.normal_lap_entries);
}

int rider_lift_clear(rider* r)
{
    rider_translate(r, 0, 0.125, 0);
    int steps = 0;
    while (steps < lift_step_limit && bike_tyre_forces(r)) {
        rider_translate(r, 0, 0.25, 0);
        dJointGroupEmpty(contact_joint_group);
        steps++;
    }
    dJointGroupEmpty(contact_joint_group);
    if (steps == lift_step_limit) console_printf("Rider %d is stuck in the ground", r->slot);
    rider_translate(r, 0, -0.125, 0);
    dJointGroupEmpty(contact_joint_group);
    return steps;
}

void dispatch_event(uint32_t code, int pressed)
{
    if (code == vesk_code_close) {
        quit_requested = 1;
        return;
    }
    if (menu_page != last_event_page) page_changed = 1;
    last_event_page = menu_page;
    bindings_key_event(code, pressed);
    if (code == menu_keys.cursor_left) menu_cursor_held = pressed;
    // A capture takes every pressed key (Esc cancels it); releases go on.
    if (binding_learning.binding && binding_capture_key(code, pressed, game_clock)) return;
    if (pressed && code == menu_keys.esc) {
        menu_page = menu_page < 0 ? 0 : -1;
        menu_line = 0;
        last_event_page = menu_page;
    }
    // A button let go while a menu page is open still ends the editor's
    // drag or pan: the editor gets no other word that it was released.
    if (menu_page >= 0 && view_state == view_editor && !pressed &&
        (code == menu_keys.cursor_left || code == menu_keys.cursor_right))
        editor_key(code, 0);
    if (menu_page < 0) {
        if (view_state == view_editor && editor_key(code, pressed)) return;
        if (!pressed) return;
        if (view_state != view_editor && code == special_keys[special_chat]->key_code) {
            menu_page = 16;
            menu_line = 0;
            return;
        }
        if (view_state == view_no_track) return;
        if (code == special_keys[special_pause]->key_code) {
            if (!net_server_set()) paused = !paused;
        } else if (code == special_keys[special_step]->key_code) {
            if (paused) run_tic();
        } else if (code == tab_key_code) {
            if (view_state == view_riding) view_state = options.editor ? view_editor : view_orbit;
            else if (view_state == view_editor) {
                if (track_terrain.renderer) terrain_upkeep_full(&track_terrain);
                for (int slot = 0; slot < rider_slot_count; slot++)
                    if (rider_table[slot]) rider_lift_clear(rider_table[slot]);
                view_state = view_orbit;
            } else if (view_state == view_orbit) view_state = view_track_cameras;
            else if (view_state != view_no_track) view_state = view_riding;
        } else if (code == special_keys[special_rewind]->key_code) {
            seek_demo(-1);
        } else if (code == special_keys[special_skip]->key_code) {
            seek_demo(1);
        } else if (code == special_keys[special_prev_bike]->key_code || code == special_keys[special_next_bike]->key_code) {
            bool may = !own_rider || (net_connected() && net_riding_slot() == 160) || settings.spy;
            if (!may || race_order_count < 1) return;
            int at = -1;
            for (int i = 0; i < race_order_count; i++)
                if (race_order[i].slot == watched_slot) at = i;
            if (at < 0) at = race_order_count - 1;
            else if (code == special_keys[special_prev_bike]->key_code) at = std::max(at - 1, 0);
            else at = std::min(at + 1, race_order_count - 1);
            watched_slot = race_order[at].slot;
        } else if (code == special_keys[special_screenshot]->key_code) {
            if (view_state != view_editor) screenshot_save();
        } else if (code >= '0' && code <= '9') {
            selected_track_camera = track_camera_of_digit(int32_t(code - '0'));
        }
        return;
    }
    if (pressed && !page_changed) {
        handle_menu_key(code);
        apply_view_rules();
    }
}

void tic_pass(double event_limit, double now)
{
    for (float& c : control_channels) c = 0;
    uint32_t code;
    int pressed;
    // Warp's frame pumps the display's events once for its 100 tics: a pump
    // a tic is a round trip to the display each, and took a quarter of a
    // warp run. Input timing within a warp frame is nothing anyone plays by.
    bool pump = !options.warp;
    if (event_limit >= now) {
        while (pump ? vesk_get_event(game_window, &code, &pressed) : vesk_take_event(game_window, &code, &pressed)) {
            loop_checkpoint("getmessage");
            dispatch_event(code, pressed);
        }
    } else {
        auto ms = int64_t(std::floor(event_limit * 1000.0 + 1e-6));
        auto s = int32_t(ms / 1000), us = int32_t(ms % 1000) * 1000;
        while (pump ? vesk_get_event_until(game_window, &code, &pressed, s, us)
                    : vesk_take_event_until(game_window, &code, &pressed, s, us)) {
            loop_checkpoint("getmessage");
            dispatch_event(code, pressed);
        }
    }
    loop_checkpoint("processmessage");
    if (binding_learning.binding) binding_capture(game_clock);
    control_channels_update();
    bool offline = !net_server_set();
    if (menu_page < 0) {
        if (view_state == view_editor) {
            editor_update();
            if (offline) return;
        } else if (view_state != view_no_track && own_rider) {
            lap_mode_controls(control_channels, settings.time_trial_abort.selected);
            rider* r = watched_slot >= 0 && watched_slot < rider_slot_count ? rider_table[watched_slot] : nullptr;
            if (r && slot_status[watched_slot] == 0) player_inputs_apply(r, control_channels);
        } else if (!own_rider) {
            if (view_state == view_orbit) orbit_camera_controls();
            else if (view_state == view_track_cameras) track_camera_controls();
        }
    } else {
        // The editor runs only with no page open: a page over the view
        // takes the mouse, and a held button must not keep painting.
        if (offline && (own_rider || view_state == view_editor)) return;
    }
    loop_checkpoint("action");
    if (!offline) {
        paused = 0;
        if (!console_queue) net_step();
    }
    apply_view_rules();
    loop_checkpoint("net");
    if (paused || view_state == view_no_track || (net_connected() && net_server_tic < 1)) return;
    run_tic();
    loop_checkpoint("tic");
    capture_audio_tic(main_audio);
}

int main_loop_frame()
{
    if (quit_requested) return 0;
    if (frame_hook) frame_hook(frame_number);
    frame_number++;
    apply_view_rules();
    double draw_start = loop_clock_now();
    const vesk_rect* rect = frame_drawn_now() ? vesk_gl_frame_begin(game_window) : nullptr;
    if (rect) {
        draw_frame(rect);
        ztgl_flush();
        int swapped = vesk_gl_frame_end(game_window);
        loop_checkpoint("flip");
        if (!swapped) return 0;
        warp_frame_cost = loop_clock_now() - draw_start;
        if (view_state != view_no_track) startup_first_race_frame();
    }
    if (main_audio) {
        float level = paused || view_state == view_editor ? 0.0f : menu_page < 0 ? 1.0f : own_rider ? 0.0f : 0.25f;
        update_engine_sounds(level);
        vesk_audio_update(main_audio);
        loop_checkpoint("sound");
    }
    pacing_rules rules{};
    rules.online = net_server_set();
    rules.warp = options.warp;
    rules.lock_fps = options.lock_fps;
    rules.server_tic = net_server_tic;
    rules.current_tic = tic_counter;
    rules.gate_drop_tic = gate_drop_tic;
    double elapsed = 0;
    double step = pacing_frame(&pacing, rules, wall_clock, &elapsed);
    if (frame_time_ring && frame_time_count < frame_time_ring_max) frame_time_ring[frame_time_count++] = float(elapsed);
    game_clock += step;
    cursor_axes_read();
    menu_mouse_moved();
    run_console_queue();
    page_changed = 0;
    double now = loop_clock_now();
    double limit;
    if (options.warp) vesk_pump_events(game_window);
    while (pacing_next_tic(&pacing, now, &limit)) tic_pass(limit, now);
    warp_restart();
    upkeep_after_tics();
    setup_announce();
    save_changed_settings();
    pacing_frame_end(&pacing, loop_clock_now());
    return 1;
}

void main_loop()
{
    if (!frame_time_ring)
        frame_time_ring = static_cast<float*>(alloc_check_malloc(sizeof(float) * uint64_t(frame_time_ring_max)));
    frame_time_count = 0;
    frame_number = 0;
    next_setup_announce = game_clock;
    // The page start-up opened is no key's change: the first key must reach it.
    last_event_page = menu_page;
    pacing_begin(&pacing, loop_clock_now());
    while (main_loop_frame()) {
    }
    alloc_check_free(frame_time_ring);
    frame_time_ring = nullptr;
}
