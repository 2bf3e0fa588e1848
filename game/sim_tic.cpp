// The simulation tic, the replay seek, the visibility of a slot and the
// debug marker list.
#include "game/sim_tic.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "ai/autopilot.h"
#include "ai/line_recorder.h"
#include "ai/racing_lines.h"
#include "core/game_state.h"
#include "core/vfs.h"
#include "game/demo.h"
#include "game/race_hooks.h"
#include "game/race_reset.h"
#include "game/results.h"
#include "core/run_options.h"
#include "game/state_history.h"
#include "game/track_objects.h"
#include "game/track_file_text.h"
#include "physics/grip_step.h"
#include "physics/lap_timing.h"
#include "physics/physics_ground.h"
#include "physics/physics_tic.h"
#include "physics/physics_world.h"
#include "physics/rider.h"
#include "physics/rider_access.h"
#include "physics/rider_build.h"
#include "physics/rider_collide.h"
#include "physics/rider_state.h"
#include "physics/wheel_effects.h"
#include "physics/body_helpers.h"
#include "core/message_log.h"

int32_t best_lap_tics;
int32_t last_lap_tics;
int32_t false_start_hold;
float false_start_position[3];
int32_t player_held_at_gate;
int32_t suspension_graph_on;
float suspension_rings[6][telemetry_length];
int32_t suspension_ring_index;
growable_array marker_list;
float start_gate_fall_speed[160];

namespace {

// Start gates are collided and animated for 10 s past the drop.
constexpr int32_t gate_window_tics = 10 * tics_per_second;
// The online false start holds the player until 15 s past the drop.
constexpr int32_t false_start_tics = 15 * tics_per_second;
// Online, the results are looked at once every 512 tics.
constexpr int32_t online_results_period = 512;
// A rider pressing on its gate touches it every tic; were each touch to hold
// the gate, it would never fall and the rider, with those behind it, would
// stay at the start for good. Leaning holds a gate for at most as long as
// its whole fall takes.
constexpr int32_t gate_hold_limit = 32;
int32_t start_gate_held_tics[start_gate_limit];
// The gate's turn when up: 3 pi / 16.
constexpr double gate_up_angle = 0.5890486225480862;

bool online() { return race_online() != 0; }

bool spectating() { return online() && race_riding_slot() == rider_no_slot; }

// A network rider's state is fresh enough to be shown and to take part.
bool state_current(int slot) { return race_state_current(slot) != 0; }

// Fastest first; equal speeds keep slot order so a run repeats exactly.
void sort_fastest_first(rider** list, int n)
{
    double speed[rider_slot_count];
    int order[rider_slot_count];
    for (int i = 0; i < n; i++) speed[i] = body_speed(list[i]->frame_body), order[i] = i;
    std::sort(order, order + n, [&](int a, int b) {
        if (speed[a] != speed[b]) return speed[a] > speed[b];
        return list[a]->slot < list[b]->slot;
    });
    rider* sorted[rider_slot_count];
    for (int i = 0; i < n; i++) sorted[i] = list[order[i]];
    std::copy(sorted, sorted + n, list);
}

// The start gates push riders until 10 s after the drop, long after they
// lie flat: then they are part of the ground, and their shapes, a strip of
// spheres across the start lane, would only jolt every rider crossing it
// each lap. Riders replayed from a history are pushed by nothing else.
bool gates_still_collide() { return int64_t(tic_counter) <= int64_t(gate_drop_tic) + gate_window_tics; }

// A computer rider waiting behind the gate stands braked, and nothing it
// does there moves it (its engine only blips, the clutch out): once it has
// come to rest it is taken out of the world step until the tic before the
// drop. The wait is 13 to 15 s of every offline race, a twentieth of a
// three-lap race's tics, and a held rider's share of the step is saved.
// Resting is every body under 1/1000 ft/s and 1/1000 rad/s for half a
// second of stepped tics in a row: at that speed a body would creep less
// than 1/60 ft over the longest wait, and the half second keeps stepped a
// rider only passing through rest. A held rider goes back into the step
// when the wait ends, when its slot is no longer an auto pilot's, when
// anything moves its frame (a reset, a new race) and when the step itself
// puts it back (a stepped rider touching it: that one step runs without the
// held rider's tyre contacts and its own tic's forces, a drop of g/128^2,
// 0.002 ft, before the next tic lets it back in whole).
constexpr double rest_speed = 1.0 / 1000.0, rest_spin = 1.0 / 1000.0;
constexpr int32_t rest_tics = tics_per_second / 2;

struct gate_wait {
    int32_t still;      // stepped tics in a row at rest
    bool held;
    int32_t held_tic;   // the tic it was held at
    double at[3];       // the frame's position when held
};
gate_wait gate_waits[rider_slot_count];

void hold_waiting_riders()
{
    bool waiting = !online() && int64_t(tic_counter) + 1 < int64_t(gate_drop_tic);
    for (int slot = 0; slot < rider_slot_count; slot++) {
        rider* r = rider_table[slot];
        gate_wait& g = gate_waits[slot];
        if (!r || !r->frame_body) {
            g = gate_wait{};
            continue;
        }
        bool hold = waiting && slot_status[slot] == slot_driven_by_autopilot;
        const dReal* p = dBodyGetPosition(r->frame_body);
        if (g.held) {
            bool moved = p[0] != g.at[0] || p[1] != g.at[1] || p[2] != g.at[2];
            if (hold && !moved && tic_counter > g.held_tic && !rider_any_stepped(r)) {
                // The tic's forces on it act on nothing: dropped, so the
                // step that takes it back has one tic's forces.
                rider_forces_clear(r);
                continue;
            }
            g = gate_wait{};
            rider_set_stepped(r, true);
            continue;
        }
        g.still = hold && rider_at_rest(r, rest_speed, rest_spin) ? g.still + 1 : 0;
        if (g.still < rest_tics) continue;
        g.held = true;
        g.held_tic = tic_counter;
        std::copy(p, p + 3, g.at);
        rider_set_stepped(r, false);
        rider_forces_clear(r);
    }
}

// The riders that meet each other this tic, in slot order, with their
// slots: offline every rider not shown from a history; online every rider,
// the own one meeting those shown. Gathered once a tic, before the contacts.
struct meeting_riders {
    rider* riders[rider_slot_count];
    int32_t slots[rider_slot_count];
    int count;
};
meeting_riders meeting;

void gather_meeting_riders()
{
    bool on = online();
    meeting.count = 0;
    for (int slot = 0; slot < rider_slot_count; slot++)
        if (rider_table[slot] && (on || slot_status[slot] != slot_driven_by_history)) {
            meeting.riders[meeting.count] = rider_table[slot];
            meeting.slots[meeting.count++] = slot;
        }
}

// Every simulated rider gets its tyre forces and meets the statues near it
// (the start gates among them while they still stand); then the riders
// collide in pairs. A rider shown from a history meets the start gates
// alone.
void contacts_offline(const ride_world& w)
{
    // Each rider's spheres, made at its first test of this tic and shared
    // by its statues and every pair it is in.
    static rider_spheres spheres[rider_slot_count];
    bool gates = gates_still_collide();
    if (gates)
        for (int slot = 0; slot < rider_slot_count; slot++)
            if (rider_table[slot] && slot_status[slot] == slot_driven_by_history) start_gates_collide(rider_table[slot]);
    rider* list[rider_slot_count];
    int n = meeting.count;
    for (int k = 0; k < n; k++) {
        rider* r = list[k] = meeting.riders[k];
        spheres[r->slot].made = false;  // a rider's record lives at its own slot
        // A held rider's ground and statue contacts would act on nothing,
        // and its wheel records, made from bodies that have not moved, hold.
        if (!gate_waits[meeting.slots[k]].held) rider_statue_collide_set(w, r, gates, &spheres[r->slot]);
    }
    sort_fastest_first(list, n);
    riders_collide_all(w, list, n, spheres);
}

// Online only the own rider is simulated: it meets the statues and the other
// riders; a rider it hits falls, and a fallen rider meets the statues too.
void contacts_online(const ride_world& w)
{
    rider* list[rider_slot_count];
    int n = 0;
    bool spectator = spectating(), gates = gates_still_collide();
    for (int k = 0; k < meeting.count; k++) {
        rider* r = meeting.riders[k];
        int32_t slot = meeting.slots[k];
        if (slot_status[slot] != slot_driven_by_history || !state_current(slot)) continue;
        list[n++] = r;
        if (spectator && gates) start_gates_collide(r);
    }
    int own_slot = race_own_slot();
    if (own_slot < 0 || own_slot >= rider_slot_count || !rider_table[own_slot]) return;
    rider* own = rider_table[own_slot];
    rider_statue_collide(w, own, gates);
    if (spectator) return;
    sort_fastest_first(list, n);
    for (int i = 0; i < n; i++) {
        if (list[i] == own) continue;
        if (riders_collide(w, own, list[i], 1)) rider_start_fall(list[i]);
        if (rider_is_down(list[i])) rider_statue_collide(w, list[i], gates);
    }
}

void roost_and_treadmarks(const ride_world& w)
{
    int32_t order[rider_slot_count];
    int n = roost_serving_order(tic_counter, order);
    for (int k = 0; k < n; k++) {
        rider* r = rider_table[order[k]];
        roost_tic(w, r);
        treadmarks_tic(w, r);
    }
}

void wheel_effects(const ride_world& w)
{
    if (erosion_amount <= 0) return;
    if (online() && race_riding_slot() == rider_no_slot) return;
    for (int slot = 0; slot < rider_slot_count; slot++)
        if (rider_table[slot] && slot_status[slot] != slot_driven_by_history)
            wheel_effects_tic(w, rider_table[slot]);
}

// The online false-start rule for the local player.
void false_start_rule(rider* r)
{
    if (false_start_hold > 0) {
        false_start_hold--;
        rider_set_front_brake(r, 1);
        rider_set_rear_brake(r, 1);
        rider_set_control_b(r, 0);
        rider_set_clutch(r, 0);
        rider_set_throttle(r, 0);
        rider_set_dab(r, 1);
        return;
    }
    if (tic_counter > gate_drop_tic) return;
    rider_set_dab(r, 1);
    const dReal* p = dBodyGetPosition(r->frame_body);
    double dx = p[0] - false_start_position[0], dy = p[1] - false_start_position[1],
           dz = p[2] - false_start_position[2];
    if (dx * dx + dy * dy + dz * dz < 9.0) return;
    false_start_hold = int32_t(int64_t(gate_drop_tic) + false_start_tics - tic_counter);
    console_print("15 second false start penalty");
}

// Offline the gate holds every row: only the front row stands against the
// gate's statues, and a bike at full throttle climbs over those, so the
// player is held until the drop, brakes on and clutch out, the engine free
// to rev.
void gate_hold_rule(rider* r)
{
    if (!player_held_at_gate || tic_counter > gate_drop_tic) return;
    rider_set_front_brake(r, 1);
    rider_set_rear_brake(r, 1);
    rider_set_control_b(r, 0);
    rider_set_clutch(r, 0);
    rider_set_dab(r, 1);
}

void drive_slots(const ride_world& w, bool physics)
{
    bool on = online();
    for (int slot = 0; slot < rider_slot_count; slot++) {
        rider* r = rider_table[slot];
        if (!r) continue;
        int32_t status = slot_status[slot];
        if (status == slot_driven_by_autopilot) autopilot_tic(r);
        if (on && status == slot_driven_by_history) rider_fall_step(r);
        if (on && status == slot_driven_by_player && physics) false_start_rule(r);
        if (!on && status == slot_driven_by_player && physics) gate_hold_rule(r);
        if (physics) bike_physics_tic(w, r);
        // Online the gates of a rider driven here are timed here; a network
        // rider's come from its lap-time items.
        if ((!on || status != slot_driven_by_history) && line_recorder_tic(r)) ensure_results_written();
    }
}

bool valid_statue(int32_t i) { return i >= 0 && i < track_objects.statues.count; }

// Turns a start gate's statue by a = p x 3 pi / 16 about its right axis.
void turn_gate_statue(statue* s, float p)
{
    double a = p * gate_up_angle;
    float c = float(std::cos(a)), sn = float(std::sin(a));
    float* m = s->orientation;
    if (s->angle >= statue_upright_angle) {
        const float rows[9] = {1, 0, 0, 0, c, sn, 0, -sn, c};
        memcpy(m, rows, sizeof rows);
        return;
    }
    place_statue_on_ground(s);  // the ground frame at its x, z and heading
    for (int i = 0; i < 3; i++) {
        float n = m[3 * i + 1], f = m[3 * i + 2];
        m[3 * i + 1] = n * c - f * sn;
        m[3 * i + 2] = f * c + n * sn;
    }
}

bool laps_changed(int slot, int32_t before)
{
    return rider_table[slot] && rider_laps_done(rider_table[slot]) != before;
}

// The tics of a lap-mode lap: from the gate ending the first lap to the gate
// one normal lap later; 0 when either is missing. Positions count every lap
// entry, marked ones too, as the gate passage and the restart count them.
int32_t lap_mode_lap(const rider* r)
{
    int32_t f = timing_gates.first_lap_entries, l = timing_gates.normal_lap_entries;
    if (f < 1) return 0;
    int32_t a = rider_gate_tic(r, f - 1), b = rider_gate_tic(r, f + l - 1);
    if (a < 0 || b < 0) return 0;
    return int32_t(std::clamp<int64_t>(int64_t(b) - a, INT32_MIN, INT32_MAX));
}

void note_best(int32_t lap)
{
    if (lap > 0 && (best_lap_tics == 0 || lap < best_lap_tics)) best_lap_tics = lap;
}

int file_exists(const char* name)
{
    vfs_stream* s = vfs_open(name, "rb");
    if (!s) return 0;
    vfs_close(s);
    return 1;
}

// Copies one file over another through a temporary name, so a failure
// midway leaves the old copy whole. 1 on success.
int copy_file_safely(const char* from, const char* to)
{
    vfs_stream* in = vfs_open(from, "rb");
    if (!in) return 0;
    vfs_stream* out = vfs_open_replacement(to);
    if (!out) {
        vfs_close(in);
        return 0;
    }
    char block[1024];
    int ok = 1, n;
    while ((n = vfs_read(in, block, int(sizeof block))) > 0)
        if (vfs_write(out, block, size_t(n)) != size_t(n)) ok = 0;
    if (vfs_error(in) || vfs_error(out)) ok = 0;
    vfs_close(in);
    if (!ok) {
        vfs_abandon_replacement(out, to);
        return 0;
    }
    return vfs_commit_replacement(out, to);
}

// The ghosts of the fast-lap demo in slots 1 and up, cut back like the player.
void create_ghosts(int32_t cut)
{
    int32_t count = std::min(demo_header.rider_count, int32_t(rider_slot_count - 1));
    for (int32_t i = 0; i < count; i++) {
        rider* g = rider_table[i + 1] ? nullptr : demo_rider_create(i, i + 1);
        if (g) rider_truncate_gates(g, cut);
    }
}

void lap_mode_step(const int32_t laps_before[2])
{
    if (laps_changed(1, laps_before[1])) note_best(lap_mode_lap(rider_table[1]));
    if (!laps_changed(0, laps_before[0])) return;
    rider* player = rider_table[0];
    int32_t player_gates = rider_gate_count(player);
    int32_t ghost_gates = rider_table[1] ? rider_gate_count(rider_table[1]) : -1;
    demo_stop();
    if (timing_gates.checkpoint_count <= 0) return;
    char fast[vfs_path_max], last[vfs_path_max];
    track_file_name("fastlap.ztdemo", fast, int(sizeof fast));
    track_file_name("lastlap.ztdemo", last, int(sizeof last));
    int have_fast = file_exists(fast);
    last_lap_tics = lap_mode_lap(player);
    note_best(last_lap_tics);
    if (last_lap_tics > 0) lap_mode_laps++;
    if (!have_fast || (last_lap_tics > 0 && player_gates > ghost_gates)) copy_file_safely(last, fast);
    int32_t cut = std::max(timing_gates.first_lap_entries - 1, 0);
    if (demo_open(fast)) create_ghosts(cut);
    rider_truncate_gates(player, cut);
    if (line_recorder_tic(player)) ensure_results_written();
    demo_begin();
    history_record_tic(1);
    if (!results_final) results_finish();
}

void telemetry_store(const rider* r, int32_t at)
{
    fork_readout(r, &suspension_rings[0][at], &suspension_rings[1][at], &suspension_rings[2][at]);
    shock_readout(r, &suspension_rings[3][at], &suspension_rings[4][at], &suspension_rings[5][at]);
}

void telemetry_step()
{
    if (!suspension_graph_on) return;
    const rider* r = watched_slot >= 0 && watched_slot < rider_slot_count ? rider_table[watched_slot] : nullptr;
    if (suspension_ring_index >= telemetry_length) {
        suspension_ring_index = 0;
        for (int ring : {1, 2, 4, 5}) std::fill(suspension_rings[ring], suspension_rings[ring] + telemetry_length, 0.0f);
        if (r) {
            telemetry_store(r, 0);
            suspension_ring_index = 1;
        }
        return;
    }
    if (!r) return;
    telemetry_store(r, suspension_ring_index);
    suspension_ring_index = (suspension_ring_index + 1) % telemetry_length;
}

void wheel_marker(float x, float y, float z, const char* text) { add_marker(x, y, z, text); }

// The physics asks the race which slots are shown and keeps its debug
// markers in the race's list. Installed by the first tic of a race rather
// than at load time, so programs that link this file without racing (tools,
// the physics on its own) keep the physics' defaults.
void install_race_hooks()
{
    slot_is_hidden_hook = slot_is_hidden;
    add_marker_hook = wheel_marker;
    distance_to_last_marker_hook = distance_to_last_marker;
}

} // namespace

int roost_serving_order(int32_t tic, int32_t out[160])
{
    int32_t present[rider_slot_count];
    int n = 0;
    for (int slot = 0; slot < rider_slot_count; slot++)
        if (rider_table[slot]) present[n++] = slot;
    if (n == 0) return 0;
    // A negative tic (never in a race) still rotates within the list.
    int32_t first = int32_t(((int64_t(tic) % n) + n) % n);
    for (int k = 0; k < n; k++) out[k] = present[(first + k) % n];
    return n;
}

void start_gates_animate()
{
    int64_t drop = int64_t(gate_drop_tic) + history_delay;
    if (int64_t(tic_counter) > drop + gate_window_tics) return;
    int32_t count = std::clamp(timing_gates.start_gate_count, 0, start_gate_limit);
    for (int32_t g = 0; g < count; g++) {
        start_gate& gate = timing_gates.start_gates[g];
        if (tic_counter < drop) {
            gate.drop = 1.0f;
            start_gate_fall_speed[g] = 0.0f;
            start_gate_held_tics[g] = 0;
        }
        if (!valid_statue(gate.statue)) continue;
        statue* s = statue_at(gate.statue);
        if (gate.drop > 0.0f && tic_counter >= drop) {
            float& speed = start_gate_fall_speed[g];
            if (s->last_touch_tic == tic_counter && start_gate_held_tics[g] < gate_hold_limit) {
                speed = 0.0f;  // a rider leans on it: it stays this tic
                start_gate_held_tics[g]++;
            } else {
                speed = std::min(speed + 32.0f * float(tic_length), 8.0f);
                gate.drop = std::max(gate.drop - speed * float(tic_length), 0.0f);
            }
        }
        turn_gate_statue(s, gate.drop);
    }
}

void run_tic()
{
    install_race_hooks();
    // 1. The track script's tic handler runs first.
    if (race_hooks.script_tic) race_hooks.script_tic();
    // 2. History-driven riders take their poses.
    for (int slot = 0; slot < rider_slot_count; slot++)
        if (rider_table[slot] && slot_status[slot] == slot_driven_by_history) history_pose_rider(slot);
    // 3. The lap mode watches the player's and the ghost's laps.
    int32_t laps_before[2] = {-1, -1};
    if (lap_mode)
        for (int slot = 0; slot < 2; slot++)
            if (rider_table[slot]) laps_before[slot] = rider_laps_done(rider_table[slot]);

    bool physics = physics_world != nullptr;
    ride_world w = physics_current();
    gather_meeting_riders();
    w.riders = meeting.riders;
    w.rider_count = meeting.count;
    if (physics) {
        // 4. Contacts, 5. roost and treadmarks, 6. the world step,
        // 7. wheel effects; first the computer riders waiting at rest
        // behind the gate are held out of the step or let back in.
        hold_waiting_riders();
        if (online())
            contacts_online(w);
        else
            contacts_offline(w);
        roost_and_treadmarks(w);
        world_step_within_grip(physics_world, contact_joint_group, rider_table, rider_slot_count, tic_length);
        dJointGroupEmpty(contact_joint_group);
        wheel_effects(w);
    }
    // 8. Per slot: auto pilot, false start, forces, gate passage.
    drive_slots(w, physics);
    // 9., 10.
    flying_billboards_step();
    start_gates_animate();
    // 11. The clock; online the results are looked at now and then.
    tic_counter++;
    if (online() && tic_counter % online_results_period == online_results_period - 1 && !results_final)
        results_finish();
    // 12.
    history_record_tic(0);
    demo_read_step();
    // 13., 14.
    if (lap_mode) lap_mode_step(laps_before);
    telemetry_step();
}

void seek_demo(float seconds)
{
    int version = demo_replay_version();
    if (version == 0 || demo_recording()) return;
    for (int slot = 0; slot < rider_slot_count; slot++)
        if (rider_table[slot] && slot_status[slot] != slot_driven_by_history) return;
    double step = double(seconds) / tic_length;
    int64_t target = std::max<int64_t>(0, int64_t(double(tic_counter) - 1 + step));
    target = std::min<int64_t>(target, INT32_MAX);
    int32_t t = int32_t(target);
    if (seconds > 0 && (version >= 6 || options.accurate_skip)) {
        int64_t until = std::min<int64_t>(int64_t(double(tic_counter) + step), INT32_MAX);
        int32_t frequency = roost_frequency;
        roost_frequency = 0;
        while (tic_counter < until) run_tic();
        roost_frequency = frequency;
        return;
    }
    // Versions 4 and 5 go straight to the frame; version 6 walks back and
    // replays from the chunk found.
    if (!demo_position(t) && version < 6) return;
    if (t < tic_counter) {
        bool removed = false;
        for (int slot = 0; slot < rider_slot_count; slot++) {
            rider* r = rider_table[slot];
            if (!r) continue;
            int32_t n;
            while ((n = rider_gate_count(r)) > 0 && rider_gate_tic(r, n - 1) > t) {
                rider_truncate_gates(r, n - 1);
                removed = true;
            }
        }
        if (removed) results_final = 0;
        if (!results_final) results_finish();
    }
    tic_counter = t;
    history_clear_all();
    demo_read_step();
    run_tic();
}

int slot_is_hidden(int slot)
{
    if (slot < 0 || slot >= rider_slot_count || !rider_table[slot]) return 1;
    int32_t status = slot_status[slot];
    if (spectating() && status == slot_driven_by_player && slot != watched_slot) return 1;
    if (status != slot_driven_by_history) return 0;
    int32_t lo, hi;
    if (!history_lookup(slot, tic_counter, &lo, &hi)) return 1;
    const slot_history& h = state_history[slot];
    int64_t now = tic_counter;
    if (now >= int64_t(h.stamp[lo]) - tics_per_second && now <= int64_t(h.stamp[hi]) + tics_per_second)
        return state_current(slot) ? 0 : 1;
    return 1;
}

int ensure_results_written()
{
    if (!results_final) results_finish();
    return results_final;
}

marker* add_marker(float x, float y, float z, const char* text)
{
    if (!marker_list.element_size) array_init(&marker_list, sizeof(marker));
    if (!array_push(&marker_list, nullptr)) return nullptr;
    marker* m = array_items<marker>(&marker_list) + marker_list.count - 1;
    m->x = x, m->y = y, m->z = z;
    m->sort_key = 0;
    snprintf(m->text, sizeof m->text, "%s", text ? text : "");
    return m;
}

float distance_to_last_marker(float x, float y, float z)
{
    if (marker_list.count <= 0) return 1000000.0f;
    const marker& m = array_items<marker>(&marker_list)[marker_list.count - 1];
    double dx = x - m.x, dy = y - m.y, dz = z - m.z;
    return float(std::sqrt(dx * dx + dy * dy + dz * dz));
}

void marker_list_clear() { marker_list.count = 0; }
