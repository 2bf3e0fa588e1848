// Races on a generated track: the track's terrain and timing gates loaded as
// the track load does, ten riders standing at the start gates, recorded
// inputs driving them and run_tic running the race. The same seed and inputs
// must give bit-identical riders. (The race reset itself loads textures, so
// it needs a GL context; these riders are placed here instead.)
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <ode/ode.h>

#include "ai/autopilot.h"
#include "ai/racing_lines.h"
#include "core/alloc.h"
#include "core/game_state.h"
#include "core/ripemd160.h"
#include "core/vfs.h"
#include "core/rng.h"
#include "game/race_reset.h"
#include "game/timing_gates.h"
#include "game/track_objects.h"
#include "game/results.h"
#include "game/sim_tic.h"
#include "game/state_history.h"
#include "game/track_list.h"
#include "physics/physics_ground.h"
#include "physics/physics_tic.h"
#include "physics/physics_world.h"
#include "physics/rider_build.h"
#include "physics/lap_timing.h"
#include "physics/rider.h"
#include "physics/rider_access.h"
#include "physics/rider_state.h"
#include "terrain/heightfield.h"
#include "terrain/terrain.h"
#include "terrain/terrain_load.h"

#include "support/stadium_course.h"

namespace fs = std::filesystem;

namespace {

using namespace stadium_course;

constexpr int race_riders = 10;

struct race_tic : ::testing::Test {
    std::string tmp;
    void SetUp() override
    {
        char pattern[] = "/tmp/zt_race_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        tmp = pattern;
        fs::create_directories(tmp + "/home/Zentrik");
        setenv("XDG_DATA_HOME", (tmp + "/home").c_str(), 1);
        // Tests run in build/tests; the generator writes build/data.
        fs::path data = fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "data";
        setenv("ZT_HOME", data.c_str(), 1);
        setenv("ZT_SEED", "20261210", 1);
        vfs_shutdown();
        vfs_build_index();
        track_object_services_reset();
        track_object_hooks.texture_load = [](const char*) { return 0; };
        track_object_hooks.model_load = [](const char*) -> mesh* { return nullptr; };
        physics_world_create();
    }
    void TearDown() override
    {
        riders_destroy_all();
        track_objects_free();
        timing_gates_clear();
        terrain_free(&track_terrain);
        physics_ground_flat();
        physics_world_destroy();
        track_object_services_reset();
        vfs_shutdown();
        unsetenv("ZT_SEED");
        unsetenv("ZT_HOME");
        unsetenv("XDG_DATA_HOME");
        fs::remove_all(tmp);
    }
};

// The recorded inputs: a rider's throttle, steering and brake at a tic, the
// same for every run (a function of slot and tic only).
void apply_inputs(int slot, rider* r, int32_t tic)
{
    double phase = slot * 0.7 + tic / 97.0;
    rider_set_clutch(r, 1.0f);
    rider_set_throttle(r, float(0.55 + 0.35 * std::sin(phase)));
    rider_set_steer(r, float(0.12 * std::sin(slot + tic / 53.0)));
    rider_set_front_brake(r, 0.0f);
    rider_set_rear_brake(r, tic % 640 < 32 ? 0.5f : 0.0f);
}

struct race_outcome {
    std::vector<uint8_t> state;  // every rider's packed state and raw frame position
    std::vector<double> travelled;
    std::string digest;
};

// A rider on the start grid: rider p stands at gate p mod G, (p div G +
// 0.0625) x 10 ft behind it, facing along it; lifted a quarter foot at a
// time while its tyres touch (as the race reset places riders).
rider* place_at_gate(int slot, const char* bike, const char* number = "1")
{
    int32_t gates = timing_gates.start_gate_count;
    const start_gate& g = timing_gates.start_gates[slot % gates];
    double back = (slot / gates + 0.0625) * 10.0;
    double x = g.x + back * std::sin(g.angle), z = g.z + back * std::cos(g.angle);
    rider* r = rider_create(bike, slot, 0, number, nullptr, nullptr, nullptr, nullptr);
    if (!r) return nullptr;
    rider_table[slot] = r;
    slot_status[slot] = slot_driven_by_autopilot;
    double y = terrain_height_at(&track_terrain, float(x), float(z));
    for (int tries = 0; tries < 4096; tries++) {
        rider_reset_pose(r);
        rider_set_orientation(r, 0, 1, 0, g.angle);
        rider_translate(r, x, y, z);
        int touching = bike_tyre_forces(r);
        dJointGroupEmpty(contact_joint_group);
        if (!touching) break;
        y += 0.25;
    }
    rider_fall(r);  // simulated, not shown from a history
    rider_reset_controls(r);
    rider_set_gear(r, 1);
    return r;
}

// Ten riders on the stadium track for `tics` tics, from a fresh start.
race_outcome ride_race(int32_t tics)
{
    riders_destroy_all();
    track_objects_free();
    terrain_free(&track_terrain);
    EXPECT_EQ(terrain_load(&track_terrain, "@tracks/stadium"), 1);
    physics_ground_from_terrain(&track_terrain);
    track_objects_init();
    timing_gates_load("@tracks/stadium/timing_gates");
    EXPECT_GT(timing_gates.start_gate_count, 0);
    // The track's own statues and the start gates' statues in the grid the
    // riders meet them through, as the race reset leaves them.
    statues_load("@tracks/stadium/statues");
    rebuild_statue_grid();
    mt_seed(reset_seed());
    tic_counter = race_start_tic = 0;
    gate_drop_tic = 13 * 128;
    history_delay = 0;
    lap_mode = 0;
    results_final = 0;
    const char* bikes[4] = {"kx250f(2008)", "crf250(2008)", "cr125", "crf450(2011)"};
    race_outcome out;
    for (int slot = 0; slot < race_riders; slot++) place_at_gate(slot, bikes[slot % 4]);
    double start[race_riders][3] = {};
    for (int slot = 0; slot < race_riders; slot++) {
        EXPECT_NE(rider_table[slot], nullptr) << slot;
        if (!rider_table[slot]) return out;
        const dReal* p = dBodyGetPosition(rider_table[slot]->frame_body);
        for (int k = 0; k < 3; k++) start[slot][k] = p[k];
    }
    for (int32_t t = 0; t < tics; t++) {
        for (int slot = 0; slot < race_riders; slot++) apply_inputs(slot, rider_table[slot], tic_counter);
        run_tic();
        if (getenv("ZT_RACE_TRACE") && t % 32 == 0) printf("tic %d\n", t);
    }
    rider_state_ground ground = rider_state_track_ground();
    ripemd160_ctx digest;
    ripemd160_init(&digest);
    for (int slot = 0; slot < race_riders; slot++) {
        rider* r = rider_table[slot];
        rider_state_record record;
        rider_state_pack(r, ground, &record);
        out.state.insert(out.state.end(), record.bytes, record.bytes + rider_state_size);
        dBodyID bodies[7] = {r->frame_body, r->front_wheel_body, r->rear_wheel_body, r->fork_upper_body,
                             r->fork_lower_body, r->swingarm_body, r->rider_body};
        for (dBodyID b : bodies) {
            const auto* p = reinterpret_cast<const uint8_t*>(dBodyGetPosition(b));
            const auto* v = reinterpret_cast<const uint8_t*>(dBodyGetLinearVel(b));
            out.state.insert(out.state.end(), p, p + 3 * sizeof(dReal));
            out.state.insert(out.state.end(), v, v + 3 * sizeof(dReal));
        }
        const dReal* p = dBodyGetPosition(r->frame_body);
        out.travelled.push_back(std::hypot(p[0] - start[slot][0], p[2] - start[slot][2]));
    }
    ripemd160_update(&digest, out.state.data(), out.state.size());
    ripemd160_final(&digest);
    char hex[41];
    for (int i = 0; i < 20; i++) snprintf(hex + 2 * i, 3, "%02x", digest.digest[i]);
    out.digest = hex;
    return out;
}

// Run twice from the same seed and inputs, the riders end bit for bit the
// same. The digest is printed so that a normal and a sanitizer build of one
// compiler can be compared.
TEST_F(race_tic, the_same_seed_and_inputs_give_bit_identical_riders)
{
    const int32_t tics = 10 * 128;
    race_outcome a = ride_race(tics);
    ASSERT_EQ(a.travelled.size(), size_t(race_riders));
    EXPECT_EQ(tic_counter, tics);
    race_outcome b = ride_race(tics);
    ASSERT_EQ(a.state.size(), b.state.size());
    EXPECT_TRUE(a.state == b.state) << "the second race differs";
    double most = 0;
    for (double d : a.travelled) most = std::max(most, d);
    printf("race digest after %d tics: %s (farthest rider %.1f ft)\n", tics, a.digest.c_str(), most);
    // Half throttle on average for 10 s: even a bike that falls at once has
    // rolled some feet; one that rides has gone a long way (at the 2 ft/s^2 a
    // gentle start makes, 100 ft).
    double sum = 0;
    for (double d : a.travelled) sum += d;
    EXPECT_GT(sum / race_riders, 10.0);
}

// With riders on the track and nobody finished, the results are not final:
// offline the player and the computer riders hold them open.
TEST_F(race_tic, results_stay_open_while_the_riders_ride)
{
    ride_race(256);
    EXPECT_EQ(ensure_results_written(), 0);
    for (int slot = 0; slot < race_riders; slot++) EXPECT_EQ(slot_is_hidden(slot), 0) << slot;
    EXPECT_EQ(slot_is_hidden(race_riders), 1);
}

// ---- A replayed race of three laps ------------------------------------------

struct point2 {
    double x, z;
};

// A rider's recorded ride: a polyline over the stadium floor at its speed,
// laid out in the floor's frame (stadium_course::origin).
// The lap runs the five lanes (through checkpoints 0..4 at (170, 40),
// (116, 80), (64, 120), (100, 160), (128, 205)) and comes back round the
// outside; lap 1 starts at the grid and, like every lap, ends at
// checkpoint 4. The cutter rides lap 2's second lane on the divider
// beside it, 20 ft from checkpoint 1 (out of its 18 ft reach), and misses it.
struct recorded_ride {
    std::vector<point2> path;
    double speed;  // ft/s
    double length() const
    {
        double d = 0;
        for (size_t i = 1; i < path.size(); i++) d += std::hypot(path[i].x - path[i - 1].x, path[i].z - path[i - 1].z);
        return d;
    }
    // Where the ride is s feet along, and the way it faces.
    void at(double s, point2* p, point2* dir) const
    {
        for (size_t i = 1; i < path.size(); i++) {
            point2 a = path[i - 1], b = path[i];
            double l = std::hypot(b.x - a.x, b.z - a.z);
            if (l <= 0) continue;
            *dir = {(b.x - a.x) / l, (b.z - a.z) / l};
            if (s <= l || i + 1 == path.size()) {
                double f = std::min(s, l) / l;
                *p = {a.x + f * (b.x - a.x), a.z + f * (b.z - a.z)};
                return;
            }
            s -= l;
        }
    }
};

recorded_ride make_ride(double start_z, double speed, bool cut)
{
    recorded_ride r;
    r.speed = speed;
    const point2 lanes[] = {{216, 80}, {40, 80}, {40, 120}, {216, 120}, {216, 160},
                            {40, 160}, {40, 205}, {216, 205}};
    const point2 cut_lanes[] = {{216, 100}, {40, 100}, {40, 120}, {216, 120}, {216, 160},
                                {40, 160}, {40, 205}, {216, 205}};
    const point2 back[] = {{236, 205}, {236, 20}, {100, 20}, {100, 40}, {216, 40}};
    r.path.push_back({129.4, start_z});
    r.path.push_back({216, start_z});
    for (const point2& p : lanes) r.path.push_back(p);
    for (int lap = 2; lap <= 3; lap++) {
        for (const point2& p : back) r.path.push_back(p);
        for (const point2& p : (cut && lap == 2) ? cut_lanes : lanes) r.path.push_back(p);
    }
    r.path.push_back({236, 205});
    for (point2& p : r.path) p.x += origin, p.z += origin;
    return r;
}

// Packs the state of a rider standing on the floor at p, facing dir, moving
// at speed, through a scratch rider.
rider_state_record pose_record(rider* scratch, point2 p, point2 dir, double speed)
{
    rider_reset_pose(scratch);
    rider_set_orientation(scratch, 0, 1, 0, std::atan2(-dir.x, -dir.z));
    const dReal* c = dBodyGetPosition(scratch->frame_body);
    double ground = terrain_height_at(&track_terrain, float(p.x), float(p.z));
    rider_translate(scratch, p.x - c[0], ground + 1.0, p.z - c[2]);
    dBodyID bodies[7] = {scratch->frame_body, scratch->front_wheel_body, scratch->rear_wheel_body,
                         scratch->fork_upper_body, scratch->fork_lower_body, scratch->swingarm_body,
                         scratch->rider_body};
    for (dBodyID b : bodies) dBodySetLinearVel(b, dir.x * speed, 0, dir.z * speed);
    rider_state_record record;
    rider_state_pack(scratch, rider_state_track_ground(), &record);
    return record;
}

// The whole "@results.txt" of that race, its date aside: the order and the
// cutter's penalty are worked out independently in the test; this pins the
// rest byte for byte (the column widths, "\r\n" line ends, a lap of gate
// times to a line, -1 for the missed checkpoint, the best lap: lap 1 never
// counts, so each rider's is the faster of laps 2 and 3).
const char* const replayed_race_golden =
    "Time=0.00|Laps=3|Track=tracks/stadium|Date=*\r\n"
    " No. |         Bike | Laps | Total Time | BLap |  Best Time\r\n"
    "  18 | kx250f(2008) |    3 |   1:02.429 |    2 |   0:23.609\r\n"
    "  19 | kx250f(2008) |    3 |   1:02.531 |    2 |   0:23.007\r\n"
    "  17 | kx250f(2008) |    3 |   1:04.171 |    2 |   0:24.250\r\n"
    "  16 | kx250f(2008) |    3 |   1:06.015 |    2 |   0:24.921\r\n"
    "  15 | kx250f(2008) |    3 |   1:07.593 |    3 |   0:25.632\r\n"
    "  14 | kx250f(2008) |    3 |   1:09.648 |    3 |   0:26.390\r\n"
    "  13 | kx250f(2008) |    3 |   1:11.820 |    3 |   0:27.187\r\n"
    "  12 | kx250f(2008) |    3 |   1:14.132 |    3 |   0:28.039\r\n"
    "  11 | kx250f(2008) |    3 |   1:16.593 |    2 |   0:28.945\r\n"
    "  10 | kx250f(2008) |    3 |   1:19.218 |    2 |   0:29.906\r\n"
    "\r\n"
    "15\r\n"
    "   0.664    3.953    6.406   11.812   15.203\r\n"
    "  24.305   27.570   30.023   35.430   38.812\r\n"
    "  47.922   51.180   53.641   59.039   62.430\r\n"
    "\r\n"
    "15\r\n"
    "   0.648    3.797    6.188   11.453   14.758\r\n"
    "  23.625       -1   29.203   34.461   37.766\r\n"
    "  46.633   49.812   52.211   57.477   60.773\r\n"
    "\r\n"
    "15\r\n"
    "   0.680    4.117    6.641   12.188   15.672\r\n"
    "  25.023   28.367   30.891   36.445   39.922\r\n"
    "  49.273   52.625   55.148   60.695   64.172\r\n"
    "\r\n"
    "15\r\n"
    "   0.703    4.289    6.883   12.586   16.164\r\n"
    "  25.773   29.219   31.812   37.516   41.086\r\n"
    "  50.703   54.141   56.734   62.438   66.016\r\n"
    "\r\n"
    "15\r\n"
    "   0.719    4.109    6.773   12.641   16.320\r\n"
    "  26.203   29.750   32.414   38.281   41.961\r\n"
    "  51.844   55.383   58.055   63.922   67.594\r\n"
    "\r\n"
    "15\r\n"
    "   0.742    4.297    7.039   13.078   16.859\r\n"
    "  27.039   30.688   33.430   39.469   43.258\r\n"
    "  53.430   57.078   59.820   65.859   69.648\r\n"
    "\r\n"
    "15\r\n"
    "   0.766    4.492    7.320   13.539   17.438\r\n"
    "  27.922   31.680   34.508   40.734   44.633\r\n"
    "  55.117   58.875   61.703   67.922   71.820\r\n"
    "\r\n"
    "15\r\n"
    "   0.789    4.695    7.609   14.031   18.047\r\n"
    "  28.859   32.734   35.656   42.070   46.094\r\n"
    "  56.906   60.781   63.695   70.109   74.133\r\n"
    "\r\n"
    "15\r\n"
    "   0.812    4.914    7.930   14.555   18.703\r\n"
    "  29.859   33.859   36.875   43.500   47.648\r\n"
    "  58.812   62.812   65.820   72.445   76.594\r\n"
    "\r\n"
    "15\r\n"
    "   0.844    5.148    8.266   15.109   19.398\r\n"
    "  30.930   35.062   38.172   45.016   49.305\r\n"
    "  60.844   64.977   68.086   74.930   79.219\r\n";

// The stadium with its objects and gates, set for a three-lap race with an
// empty history; the caller sets the clock.
void load_stadium_three_laps()
{
    ASSERT_EQ(terrain_load(&track_terrain, "@tracks/stadium"), 1);
    physics_ground_from_terrain(&track_terrain);
    track_objects_init();
    timing_gates_load("@tracks/stadium/timing_gates");
    ASSERT_EQ(timing_gates.first_lap_entries, 5);
    ASSERT_EQ(timing_gates.normal_lap_entries, 5);
    statues_load("@tracks/stadium/statues");
    rebuild_statue_grid();
    snprintf(track_dir, sizeof track_dir, "%s", "tracks/stadium");
    race_time_tics = 0;
    race_laps = lap_limit = 3;
    halfway_lap = 2;
    history_delay = 0;
    lap_mode = 0;
    results_final = 0;
    history_clear_all();
}

// Ten riders replayed from their recorded states (every fourth tic, fed a
// few tics ahead of the clock as a demo's reader does) race three laps: the
// tic poses them, the gate passage times them, and once all have finished
// the results, with the cutter's penalty, go to "@results.txt".
TEST_F(race_tic, a_replayed_three_lap_race_with_a_cut_gives_its_results)
{
    ASSERT_NO_FATAL_FAILURE(load_stadium_three_laps());
    tic_counter = race_start_tic = gate_drop_tic = 0;

    rider* scratch = rider_create("kx250f(2008)", 159, 0, "0", nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(scratch, nullptr);
    std::vector<recorded_ride> rides;
    for (int k = 0; k < race_riders; k++) {
        char number[16];
        snprintf(number, sizeof number, "%d", 10 + k);
        rider* r = rider_create("kx250f(2008)", k, 0, number, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(r, nullptr);
        rider_table[k] = r;
        slot_status[k] = slot_driven_by_history;
        // Slot 9 cuts, and is the fastest: it gains on the field too.
        rides.push_back(make_ride(32.0 + 3.2 * (k % 6), 45.0 + 1.5 * k, k == 9));
    }
    int32_t next_stamp[race_riders] = {};
    const int32_t tic_limit = 128 * 120;
    while (!results_final && tic_counter < tic_limit) {
        for (int k = 0; k < race_riders; k++)
            for (; next_stamp[k] <= tic_counter + 8; next_stamp[k] += 4) {
                double s = rides[k].speed * next_stamp[k] * tic_length;
                if (s > rides[k].length()) break;
                point2 p = rides[k].path[0], dir = {1, 0};
                rides[k].at(s, &p, &dir);
                add_state_to_history(k, pose_record(scratch, p, dir, rides[k].speed), next_stamp[k]);
            }
        run_tic();
    }
    rider_destroy(scratch);
    ASSERT_EQ(results_final, 1) << "the race did not end by tic " << tic_counter;

    for (int k = 0; k < race_riders; k++) {
        const rider* r = rider_table[k];
        EXPECT_TRUE(r->finished) << k;
        EXPECT_EQ(r->gate_count, 15) << k;
        // Lap 1 from the grid, then a whole lap each: every lap's gates in
        // order, each at the tic the ride's distance to it says (the front
        // wheel runs a couple of feet ahead of the frame's centre).
        for (int q = 0; q < 15; q++) {
            int32_t t = rider_gate_tic(r, q);
            if (k == 9 && q == 6) {
                EXPECT_EQ(t, -1) << "the cutter's checkpoint 1 of lap 2";
                continue;
            }
            EXPECT_GT(t, q > 0 ? rider_gate_tic(r, q - 1) : 0) << k << " gate " << q;
        }
    }
    // Lap times: the loop is 1346 ft, so lap 2 of slot k takes 1346 / v
    // seconds; the gate tics fall on the 4-tic records, so within a few tics.
    for (int k = 0; k < race_riders; k++) {
        double lap = 1346.0 / rides[k].speed * 128.0;
        double got = rider_gate_tic(rider_table[k], 9) - rider_gate_tic(rider_table[k], 4);
        EXPECT_NEAR(got, lap, 8.0) << k;
    }

    // The cutter (slot 9, the fastest) is penalised for checkpoints 0 -> 2
    // of lap 2: the field's average time there plus a second, less its own.
    const rider* cutter = rider_table[9];
    int32_t own = rider_gate_tic(cutter, 7) - rider_gate_tic(cutter, 5);
    int64_t sum = 0;
    for (int k = 0; k < race_riders; k++) {
        const rider* r = rider_table[k];
        // Per rider: the later laps (2 and 3) in which it rode checkpoints
        // 0 -> 2 whole, averaged; lap 1 starts from the grid and isn't one.
        int64_t laps_sum = 0, laps = 0;
        for (int64_t base : {5, 10}) {
            int32_t a = rider_gate_tic(r, int32_t(base)), m = rider_gate_tic(r, int32_t(base + 1)),
                    b = rider_gate_tic(r, int32_t(base + 2));
            if (a < 0 || m < 0 || b < 0) continue;
            laps_sum += b - a;
            laps++;
        }
        ASSERT_GT(laps, 0) << k;
        sum += laps_sum / laps;
    }
    int64_t expected = sum / race_riders + 128 - own;
    ASSERT_GT(expected, 128);
    EXPECT_EQ(rider_penalty(cutter), expected);

    // "@results.txt": every rider, in order of total time after penalties;
    // the cutter's total is its finish plus the penalty.
    std::ifstream in(tmp + "/home/Zentrik/results.txt", std::ios::binary);
    ASSERT_TRUE(in.good());
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string head = "Time=0.00|Laps=3|Track=tracks/stadium|Date=";
    EXPECT_EQ(text.compare(0, head.size(), head), 0) << text;
    EXPECT_NE(text.find(" No. |         Bike | Laps | Total Time | BLap |  Best Time\r\n"), std::string::npos);
    ASSERT_EQ(race_results_count, race_riders);
    for (int i = 0; i < race_riders; i++) {
        const race_order_entry& e = race_results[i];
        int32_t finish = rider_gate_tic(rider_table[e.slot], 14);
        EXPECT_EQ(e.last_gate_tic, finish + (e.slot == 9 ? expected : 0)) << e.slot;
        if (i > 0) {
            EXPECT_GE(e.last_gate_tic, race_results[i - 1].last_gate_tic);
        }
        int64_t ms = int64_t(e.last_gate_tic) * 1000 / 128;
        char line[80];
        snprintf(line, sizeof line, "%4d | kx250f(2008) |    3 | %3d:%02d.%03d | ", 10 + e.slot, int(ms / 60000),
                 int(ms / 1000 % 60), int(ms % 1000));
        EXPECT_NE(text.find(line), std::string::npos) << line;
    }
    // Every line ends "\r\n": no bare "\n" anywhere.
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1))
        EXPECT_EQ(text[at - 1], '\r') << at;
    size_t date = text.find("|Date=") + 6;
    text.replace(date, text.find("\r\n", date) - date, "*");
    EXPECT_EQ(text, replayed_race_golden);
}


// ---- The start gate ----------------------------------------------------------

// A rider on the front row creeps off before the drop, as a false start
// does: the tic's statue collision meets the raised gate (the gate records
// the touch) and its lip costs the bike ground against the same creep with
// the gate's statue gone. The gate only checks a rider; the race's
// false-start rule, not the gate, keeps riders from leaving early. Once the
// gate has dropped the rider rides on over it, which a gate that still
// stood in the way after its fall would forbid.
TEST_F(race_tic, the_raised_gate_checks_a_creeping_rider_and_the_dropped_gate_lets_it_go)
{
    double at_drop[2] = {}, after[2] = {};
    int32_t touched[2] = {};
    for (int with_gate : {1, 0}) {
        SCOPED_TRACE(with_gate ? "with its gate" : "without a gate");
        riders_destroy_all();
        track_objects_free();
        timing_gates_clear();
        terrain_free(&track_terrain);
        ASSERT_NO_FATAL_FAILURE(load_stadium_three_laps());
        tic_counter = race_start_tic = 0;
        gate_drop_tic = 3 * 128;
        statue* gate = statue_at(timing_gates.start_gates[0].statue);
        if (!with_gate) {
            statue_release(gate);
            rebuild_statue_grid();
        }
        rider* r = place_at_gate(0, "kx250f(2008)");
        ASSERT_NE(r, nullptr);
        slot_status[0] = slot_driven_by_player;
        // The grid faces +x here: how far the frame has come along it.
        const double start_x = dBodyGetPosition(r->frame_body)[0];
        auto ride = [&](float throttle) {
            rider_set_front_brake(r, 0.0f);
            rider_set_rear_brake(r, 0.0f);
            rider_set_dab(r, 0.0f);
            rider_set_clutch(r, 1.0f);
            rider_set_throttle(r, throttle);
            rider_set_gear(r, 1);
            run_tic();
        };
        // Settled on the brakes for half a second, then creeping in first
        // gear until the drop, then 3 s of throttle.
        for (int t = 0; t < 64; t++) run_tic();
        gate->last_touch_tic = -1;
        while (tic_counter < gate_drop_tic) ride(0.1f);
        at_drop[with_gate] = dBodyGetPosition(r->frame_body)[0] - start_x;
        touched[with_gate] = gate->last_touch_tic;
        for (int t = 0; t < 3 * 128; t++) ride(0.4f);
        after[with_gate] = dBodyGetPosition(r->frame_body)[0] - start_x;
        EXPECT_EQ(timing_gates.start_gates[0].drop, 0.0f);
    }
    // The front tyre starts 0.1 ft from the gate's hinge: the first creep
    // forward meets the gate.
    EXPECT_GT(touched[1], 64);
    EXPECT_EQ(touched[0], -1);
    EXPECT_LT(at_drop[1], at_drop[0]) << "the lip held the bike back";
    // Past the spot the gate stood on, 3.6 ft ahead of the frame's start,
    // by more than a bike's length.
    EXPECT_GT(after[1], 3.6 + 10.0) << "rode over the dropped gate";
    printf("creep to the drop: %.2f ft with the gate, %.2f ft without; 3 s later %.1f and %.1f ft\n", at_drop[1],
           at_drop[0], after[1], after[0]);
}

// Computer riders waiting behind the gate are left out of the world step
// once they have come to rest: from then to the tic before the drop their
// frames stay exactly where they stood, but one that something moves (here
// lifted 2 ft) falls at once as any body does, and by the drop every rider
// is back in the step.
TEST_F(race_tic, riders_resting_behind_the_gate_stand_still_until_the_drop_and_fall_when_lifted)
{
    ASSERT_NO_FATAL_FAILURE(load_stadium_three_laps());
    tic_counter = race_start_tic = 0;
    gate_drop_tic = 7 * 128;
    const int riders = 4;
    for (int slot = 0; slot < riders; slot++) ASSERT_NE(place_at_gate(slot, "kx250f(2008)"), nullptr);
    auto frame_at = [](int slot) {
        const dReal* p = dBodyGetPosition(rider_table[slot]->frame_body);
        return std::vector<double>(p, p + 3);
    };
    // Dropped onto the grid, a bike settles on its suspension within 3 s.
    while (tic_counter < 4 * 128) run_tic();
    std::vector<double> standing[riders];
    for (int slot = 0; slot < riders; slot++) standing[slot] = frame_at(slot);

    // Rider 0 lifted 2 ft: its tyres are clear of the ground for longer than
    // the quarter second watched, so its mass centre falls as gravity takes
    // it. The step integrates the velocity first, so after n tics of length h
    // from rest it has fallen g h^2 n (n + 1) / 2: with g = 32 ft/s^2 and 32
    // tics, 1.03125 ft. Within 1 %: the bike's own tic (the assists of a
    // stopped bike) pushes a little in the air too, where a rider left out of
    // the step would not fall at all.
    rider* lifted = rider_table[0];
    rider_translate(lifted, 0.0, 2.0, 0.0);
    auto mass_centre_y = [](const rider* r) {
        dBodyID bodies[7];
        rider_bodies(r, bodies);
        double sum = 0, mass = 0;
        for (dBodyID b : bodies) {
            dMass m;
            dBodyGetMass(b, &m);
            sum += m.mass * dBodyGetPosition(b)[1];
            mass += m.mass;
        }
        return sum / mass;
    };
    double top = mass_centre_y(lifted);
    for (int t = 0; t < 32; t++) run_tic();
    EXPECT_NEAR(top - mass_centre_y(lifted), 32.0 / (128.0 * 128.0) * 32 * 33 / 2, 0.0103) << "the lifted rider fell";

    // The others have not moved by a bit, up to the tic before the drop.
    while (tic_counter + 1 < gate_drop_tic) run_tic();
    for (int slot = 1; slot < riders; slot++) EXPECT_EQ(frame_at(slot), standing[slot]) << slot;
    run_tic();
    for (int slot = 0; slot < riders; slot++) {
        dBodyID bodies[7];
        rider_bodies(rider_table[slot], bodies);
        for (dBodyID b : bodies) EXPECT_TRUE(dBodyIsEnabled(b)) << slot;
    }
}

// ---- A race driven by recorded inputs ---------------------------------------
//
// Ten riders on the stadium track, every one of them driven through its
// input setters as the main loop feeds the player. The inputs are recorded
// once from the auto pilot riding a course laid over the track's lanes
// (the recording), then a fresh race takes them back (the replay): the
// replay must ride bit for bit as the recording did, pass the same gates at
// the same tics, and hash to the same digest in every build.

// What the input setters take, for one rider and one tic.
struct control_input {
    float throttle, clutch, front_brake, rear_brake, steer, dab, lean, pitch;
    float full_lock_speed, restricted_lock_speed, restricted_lock;
    int32_t gear;
};

control_input read_inputs(const rider* r)
{
    return {r->throttle,       r->clutch,          r->front_brake, r->rear_brake,
            r->steer,          r->dab,             r->lean_input,  r->pitch_input,
            r->full_lock_speed, r->restricted_lock_speed, r->restricted_lock, r->gear};
}

void set_inputs(rider* r, const control_input& c)
{
    rider_set_throttle(r, c.throttle);
    rider_set_clutch(r, c.clutch);
    rider_set_front_brake(r, c.front_brake);
    rider_set_rear_brake(r, c.rear_brake);
    rider_set_steer(r, c.steer);
    rider_set_dab(r, c.dab);
    rider_set_control_b(r, c.lean);
    rider_set_control_c(r, c.pitch);
    rider_set_full_lock_speed(r, c.full_lock_speed);
    rider_set_restricted_lock_speed(r, c.restricted_lock_speed);
    rider_set_restricted_lock(r, c.restricted_lock);
    rider_set_gear(r, c.gear);
}

// A racing line of points 4 ft apart along a course leg (the last point
// left to the next leg), a little above the ground as a rider's body is.
void line_from_course(racing_line* l, const course& c, int32_t id)
{
    std::vector<line_point> pts;
    for (const course_point& p : points_along(c, 4.0)) {
        float x = float(p.x), z = float(p.z);
        pts.push_back({x, terrain_height_at(&track_terrain, x, z) + 2.5f, z, float(p.speed), 0.0f});
    }
    *l = racing_line{};
    l->points = static_cast<line_point*>(xmalloc(sizeof(line_point) * pts.size()));
    memcpy(l->points, pts.data(), sizeof(line_point) * pts.size());
    l->point_count = int32_t(pts.size());
    l->last_picked = -1000000;
    l->id = id;
}

// The cutter's second lap: back along the second lane only as far as 34 ft
// short of checkpoint 1, then round over the divider onto the third lane
// and on with the lap, leaving out the west end of both lanes with
// checkpoints 1 and 2. Three sections, ending where the course's own
// stretches do: at the turn, on the third lane, at the fourth lane's table.
const std::vector<course_step> cut_legs[3] = {
    {{190, 40, turn}, {192, 40, turn}, {192, 66.75, turn, 26.75, -90, 90}, {172, 93.5, fast}, {160, 86, turn},
     {150, 96, tight, 10, -90, -270}, {160, 107, turn}},
    {{160, 107, turn}, {190, 107, turn}, {190, 133.5, turn, 26.5, -90, 90}, {170, 160, table}, {150, 160, table}},
    {{150, 160, table}, {128, 160, table}},
};

// The course as line sets (five first-lap sections, five normal-lap ones):
// the auto pilot's view while it records, and nobody else's. The cutting
// course swaps the second lap's legs 1 and 2 for the cut.
struct course_lines {
    line_set sets[10];
    int32_t gates[5] = {0, 1, 2, 3, 4};
    explicit course_lines(bool cut = false)
    {
        memset(sets, 0, sizeof sets);
        for (int s = 0; s < 10; s++) {
            course c = cut && s >= 6 && s <= 8 ? expand_course(cut_legs[s - 6]) : course_leg(s % 5, s < 5);
            line_from_course(&sets[s].lines[0], c, 700 + s);
        }
    }
    ~course_lines()
    {
        for (line_set& s : sets) racing_line_empty(&s.lines[0]);
    }
    racing_line_store store()
    {
        racing_line_store s{};
        s.sets = sets;
        s.first_lap_sections = s.normal_lap_sections = 5;
        s.first_lap_gates = s.normal_lap_gates = gates;
        s.first_lap_gate_count = s.normal_lap_gate_count = 5;
        return s;
    }
};

const char* const course_bike = "kx250f(2008)";

// Ten riders on the grid of the stadium, numbered 21..30, for a race of
// three laps from a fresh seed; the gates drop 13 s in.
void start_input_race()
{
    riders_destroy_all();
    track_objects_free();
    timing_gates_clear();
    terrain_free(&track_terrain);
    ASSERT_NO_FATAL_FAILURE(load_stadium_three_laps());
    mt_seed(reset_seed());
    tic_counter = race_start_tic = start_sequence_tic = 0;
    gate_drop_tic = 13 * 128;
    racing_line_sets = racing_line_store{};
    for (int slot = 0; slot < race_riders; slot++) {
        char number[16];
        snprintf(number, sizeof number, "%d", 21 + slot);
        rider* r = place_at_gate(slot, course_bike, number);
        ASSERT_NE(r, nullptr);
        slot_status[slot] = slot_driven_by_player;
        r->autopilot_personality = 0;
        // The riders' aids, as the auto pilot rides with them: no wheelies,
        // both anti-locks, automatic shifting.
        rider_set_stop_wheelies(r, 3);
        rider_set_front_antilock(r, 1);
        rider_set_rear_antilock(r, 1);
        rider_set_auto_shift(r, 1);
    }
}

struct input_race {
    std::vector<control_input> inputs;     // tic-major: tic t, slot k at t * 10 + k
    std::vector<std::string> tic_digests;  // after every tic, of every rider's bodies
    std::vector<int32_t> gates;            // every rider's gate tics at the end
};

std::string bodies_digest()
{
    ripemd160_ctx d;
    ripemd160_init(&d);
    for (int slot = 0; slot < race_riders; slot++) {
        rider* r = rider_table[slot];
        dBodyID bodies[7] = {r->frame_body, r->front_wheel_body, r->rear_wheel_body, r->fork_upper_body,
                             r->fork_lower_body, r->swingarm_body, r->rider_body};
        for (dBodyID b : bodies) {
            ripemd160_update(&d, dBodyGetPosition(b), 3 * sizeof(dReal));
            ripemd160_update(&d, dBodyGetQuaternion(b), 4 * sizeof(dReal));
            ripemd160_update(&d, dBodyGetLinearVel(b), 3 * sizeof(dReal));
            ripemd160_update(&d, dBodyGetAngularVel(b), 3 * sizeof(dReal));
        }
        rider_state_record record;
        rider_state_pack(r, rider_state_track_ground(), &record);
        ripemd160_update(&d, record.bytes, rider_state_size);
    }
    ripemd160_final(&d);
    char hex[41];
    for (int i = 0; i < 20; i++) snprintf(hex + 2 * i, 3, "%02x", d.digest[i]);
    return hex;
}

// "@results.txt" as the race left it, its date (the wall clock's) as "*".
std::string read_results(const std::string& tmp)
{
    std::ifstream in(tmp + "/home/Zentrik/results.txt", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t date = text.find("|Date=");
    if (date != std::string::npos) text.replace(date + 6, text.find("\r\n", date) - date - 6, "*");
    return text;
}

// The recording (replay null): before each tic the auto pilot decides each
// rider's inputs, with a random stream of its own so that the race's stream
// is untouched, and they go in through the setters; the tic itself sees no
// lines; slot `cutter` takes the cut on its second lap. The replay: the
// same race with the recorded inputs alone. Both run from the start to
// `tics` or to the results.
input_race run_input_race(const std::vector<control_input>* replay, int32_t tics, int cutter = -1)
{
    input_race out;
    start_input_race();
    if (::testing::Test::HasFatalFailure()) return out;
    course_lines lines, cut_lines(true);
    rng_state pilot_rng = rng;
    while (tic_counter < tics && !results_final) {
        for (int slot = 0; slot < race_riders; slot++) {
            rider* r = rider_table[slot];
            control_input c;
            if (replay) {
                size_t at = size_t(tic_counter) * race_riders + size_t(slot);
                if (at >= replay->size()) return out;
                c = (*replay)[at];
            } else {
                bool cuts = slot == cutter && r->next_section >= 6 && r->next_section <= 8;
                racing_line_sets = (cuts ? cut_lines : lines).store();
                std::swap(rng, pilot_rng);
                r->autopilot_personality = 3;
                // Its recovery may only steer and pedal: a rider stuck for
                // 19 s would be dragged by hand, which no input can replay.
                r->progress_stamp = std::max(r->progress_stamp, tic_counter - 18 * 128);
                autopilot_tic(r);
                r->autopilot_personality = 0;
                std::swap(rng, pilot_rng);
                racing_line_sets = racing_line_store{};
                c = read_inputs(r);
                // The riders leave the gate one by one, 1 s apart, and
                // gently: from the gates to the first turn is too short to
                // stop from the speed of a full-throttle start.
                int32_t release = gate_drop_tic + slot * 128;
                if (tic_counter < release)
                    c = {0, 0, 1, 1, 0, 1, 0, 0, c.full_lock_speed, c.restricted_lock_speed, c.restricted_lock, c.gear};
                if (tic_counter < release + 3 * 128) c.throttle = std::min(c.throttle, 0.45f);
            }
            set_inputs(r, c);
            out.inputs.push_back(c);
        }
        run_tic();
        out.tic_digests.push_back(bodies_digest());
    }
    for (int slot = 0; slot < race_riders; slot++)
        for (int32_t q = 0; q < 15; q++) out.gates.push_back(rider_gate_tic(rider_table[slot], q));
    return out;
}

// Forty seconds from the gate drop: the field rides out of the gates,
// round the first turns and down the lanes, through the checkpoints.
TEST_F(race_tic, ten_riders_replay_their_recorded_inputs_bit_for_bit)
{
    const int32_t tics = 13 * 128 + 40 * 128;
    input_race recorded = run_input_race(nullptr, tics);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(recorded.tic_digests.size(), size_t(tics));
    input_race replayed = run_input_race(&recorded.inputs, tics);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(replayed.tic_digests.size(), size_t(tics));
    size_t same = 0;
    while (same < size_t(tics) && replayed.tic_digests[same] == recorded.tic_digests[same]) same++;
    EXPECT_EQ(same, size_t(tics)) << "the replay parts from the recording after tic " << same;
    EXPECT_EQ(replayed.gates, recorded.gates);
    printf("input race digest after %d tics: %s\n", tics, replayed.tic_digests.back().c_str());
    // The optimised build and the address-sanitizer build (-O1) ride to this
    // same digest: the race depends on nothing but its seed and inputs. A
    // change to the physics, the bikes or the stadium's data moves it; then
    // take the printed one once both builds agree on it again.
    EXPECT_EQ(replayed.tic_digests.back(), "17bdaab63ce4b5342bc12c28b686a29958f7e164");
    // The first checkpoint lies 40 ft down the first lane from the front
    // row: every rider, the last leaving 6.75 s after the drop, has passed
    // it, none before the drop, and in the order of its gates' tics.
    for (int slot = 0; slot < race_riders; slot++) {
        const int32_t* g = &replayed.gates[size_t(slot) * 15];
        EXPECT_GT(g[0], gate_drop_tic) << slot;
        EXPECT_GE(rider_table[slot]->gate_count, 1) << slot;
        for (int32_t q = 1; q < rider_table[slot]->gate_count; q++) {
            if (g[q] >= 0) {
                EXPECT_GT(g[q], g[0]) << slot << " gate " << q;
            }
        }
    }
}

// The full race, recorded with slot 7 (number 28) cutting its second lap,
// then ridden again from the recorded inputs alone: every tic
// bit-identical, the same results, and those results pinned as
// "@results.txt" stands, the same in the optimised and the sanitizer
// build. The cutter (number 28) misses lap 2's checkpoints 1 and 2 and
// finishes eighth; no other rider misses a checkpoint; number 22 wins and
// number 30, the last to leave the gates, finishes last.
const char* const input_race_golden =
    "Time=0.00|Laps=3|Track=tracks/stadium|Date=*\r\n"
    " No. |         Bike | Laps | Total Time | BLap |  Best Time\r\n"
    "  22 | kx250f(2008) |    3 |   5:02.015 |    3 |   1:52.632\r\n"
    "  21 | kx250f(2008) |    3 |   5:06.523 |    2 |   1:55.335\r\n"
    "  25 | kx250f(2008) |    3 |   5:07.929 |    3 |   1:54.406\r\n"
    "  23 | kx250f(2008) |    3 |   5:14.929 |    3 |   1:58.031\r\n"
    "  26 | kx250f(2008) |    3 |   5:18.726 |    3 |   1:58.703\r\n"
    "  24 | kx250f(2008) |    3 |   5:21.312 |    3 |   1:59.890\r\n"
    "  27 | kx250f(2008) |    3 |   5:22.757 |    2 |   1:56.656\r\n"
    "  28 | kx250f(2008) |    3 |   5:22.953 |    2 |   1:48.718\r\n"
    "  29 | kx250f(2008) |    3 |   5:24.617 |    3 |   1:57.640\r\n"
    "  30 | kx250f(2008) |    3 |   5:28.062 |    3 |   1:58.257\r\n"
    "\r\n"
    "15\r\n"
    "   4.008   19.203   30.461   58.305   73.023\r\n"
    " 116.312  134.555  145.070  174.664  189.383\r\n"
    " 232.172  249.867  260.648  287.297  302.016\r\n"
    "\r\n"
    "15\r\n"
    "   2.859   20.953   32.312   60.742   75.453\r\n"
    " 118.453  137.547  148.375  175.688  190.789\r\n"
    " 234.758  252.969  263.781  291.797  306.523\r\n"
    "\r\n"
    "15\r\n"
    "   7.727   27.969   39.312   63.375   76.656\r\n"
    " 121.672  140.070  150.977  178.844  193.523\r\n"
    " 237.586  254.906  265.203  292.734  307.930\r\n"
    "\r\n"
    "15\r\n"
    "   5.680   22.586   33.469   62.031   77.898\r\n"
    " 124.227  144.117  154.688  181.609  196.898\r\n"
    " 242.719  260.641  271.047  300.234  314.930\r\n"
    "\r\n"
    "15\r\n"
    "   9.039   26.148   36.531   64.742   80.352\r\n"
    " 129.266  148.312  158.906  185.297  200.023\r\n"
    " 244.844  262.031  272.516  304.008  318.727\r\n"
    "\r\n"
    "15\r\n"
    "   6.758   24.352   36.641   66.250   79.125\r\n"
    " 126.062  142.727  153.320  186.281  201.422\r\n"
    " 247.070  264.781  275.633  306.609  321.312\r\n"
    "\r\n"
    "15\r\n"
    "  11.508   33.562   44.539   73.664   88.375\r\n"
    " 136.766  154.594  165.055  193.164  205.031\r\n"
    " 249.859  268.961  279.680  307.352  322.758\r\n"
    "\r\n"
    "15\r\n"
    "  14.023   31.680   42.906   71.703   86.758\r\n"
    " 134.164       -1       -1  180.773  195.477\r\n"
    " 239.547  257.086  267.852  296.430  311.117\r\n"
    "\r\n"
    "15\r\n"
    "  12.484   29.797   40.906   70.430   85.141\r\n"
    " 131.438  149.477  160.484  192.273  206.977\r\n"
    " 252.617  271.336  282.141  309.898  324.617\r\n"
    "\r\n"
    "15\r\n"
    "  13.148   35.422   46.555   74.977   89.961\r\n"
    " 139.219  156.656  167.344  194.742  209.805\r\n"
    " 255.617  274.961  285.672  313.359  328.062\r\n";

TEST_F(race_tic, a_three_lap_race_on_recorded_inputs_gives_its_results)
{
    const int cutter = 7;
    const int32_t tic_limit = 13 * 128 + 600 * 128;
    input_race recorded = run_input_race(nullptr, tic_limit, cutter);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(results_final, 1) << "the recorded race did not end by tic " << tic_limit;
    std::string recorded_text = read_results(tmp);
    input_race replayed = run_input_race(&recorded.inputs, tic_limit);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(results_final, 1) << "the replayed race did not end";
    ASSERT_EQ(replayed.tic_digests.size(), recorded.tic_digests.size());
    size_t same = 0;
    while (same < replayed.tic_digests.size() && replayed.tic_digests[same] == recorded.tic_digests[same]) same++;
    EXPECT_EQ(same, replayed.tic_digests.size()) << "the replay parts from the recording after tic " << same;
    EXPECT_EQ(replayed.gates, recorded.gates);
    std::string text = read_results(tmp);
    EXPECT_EQ(text, recorded_text);

    // The cut leaves out the west end of lap 2's second and third lanes,
    // where its checkpoints 1 and 2 (gates 6, 7) stand: the cutter misses
    // one or both of them, in a run, and passes every other gate.
    const rider* c = rider_table[cutter];
    ASSERT_EQ(c->gate_count, 15);
    int32_t first_missed = -1, last_missed = -1;
    for (int32_t q = 0; q < 15; q++) {
        if (rider_gate_tic(c, q) != -1) continue;
        EXPECT_TRUE(q == 6 || q == 7) << "gate " << q;
        if (first_missed < 0) first_missed = q;
        last_missed = q;
    }
    ASSERT_GE(first_missed, 6) << "the cut missed no checkpoint";
    // Its penalty: the field's time over the stretch the cut left out, from
    // the checkpoint before the missed ones to the one after (lap 2's
    // gates from..to, and the same stretch of lap 3), each rider's averaged
    // over the laps it rode that stretch whole, then over the riders, plus
    // a second, less the cutter's own time over it.
    const int32_t from = first_missed - 1, to = last_missed + 1;
    int64_t sum = 0, riders = 0;
    for (int k = 0; k < race_riders; k++) {
        const rider* r = rider_table[k];
        int64_t laps_sum = 0, laps = 0;
        for (int32_t base : {from, from + 5}) {
            int32_t end = base + (to - from);
            bool whole = end < r->gate_count;
            for (int32_t q = base; whole && q <= end; q++) whole = rider_gate_tic(r, q) >= 0;
            if (!whole) continue;
            laps_sum += rider_gate_tic(r, end) - rider_gate_tic(r, base);
            laps++;
        }
        if (laps == 0) continue;
        sum += laps_sum / laps;
        riders++;
    }
    ASSERT_GT(riders, 5);
    int64_t own = rider_gate_tic(c, to) - rider_gate_tic(c, from);
    int64_t penalty = sum / riders + 128 - own;
    ASSERT_GT(penalty, 128) << "the cut gained the cutter nothing";
    EXPECT_EQ(rider_penalty(c), penalty);
    // Its line: its finish, from the drop, plus the penalty.
    int64_t ms = (int64_t(rider_gate_tic(c, 14)) - gate_drop_tic + penalty) * 1000 / 128;
    char line[80];
    snprintf(line, sizeof line, "  %2d | kx250f(2008) |    3 | %3d:%02d.%03d | ", 21 + cutter, int(ms / 60000), int(ms / 1000 % 60),
             int(ms % 1000));
    EXPECT_NE(text.find(line), std::string::npos) << line;

    EXPECT_EQ(text, input_race_golden);
}

} // namespace
