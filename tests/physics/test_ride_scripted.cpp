// Scripted rides, each on flat test ground and on the generated tracks:
// launches, held circles, jumps and a hard turn, driven by the inputs a
// rider would give.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "physics/bike_info.h"
#include "physics/body_helpers.h"
#include "physics/physics_constants.h"
#include "physics/physics_tic.h"
#include "physics/rider_access.h"
#include "physics/rider_build.h"
#include "physics/rider_collide.h"
#include "physics/physics_ground.h"
#include "physics/wheel_contact.h"
#include "ride_fixture.h"
#include "terrain/erode.h"
#include "terrain/heightfield.h"
#include "terrain/terrain_load.h"

namespace {

void go(rider* r)
{
    r->throttle = 1.0f;
    r->clutch = 1.0f;
    r->front_brake = r->rear_brake = 0.0f;
    r->dab = 0.0f;
}

double yaw_rate(const rider* r)
{
    return dBodyGetAngularVel(r->frame_body)[1];
}

// A ride on flat test ground or on a generated track.
struct Ride : ::testing::Test {
    ride_test_world world;
    bool track = false;
    bool load(const char* name)
    {
        track = name && ride_load_track(world, name);
        return !name || track;
    }
    void TearDown() override
    {
        if (track)
            ride_unload_track();
    }
};

// Full throttle from a standstill with the automatic gearbox, on the flat and
// on the outdoor track's long start straight (heading east from (130, 120)).
struct straight_ride {
    const char* name;
    const char* track;  // null: flat test ground
    const char* bike;
    double x, z, heading;
    int seconds;
    double x_end;  // the ride ends early past this x (the straight's end)
    int gear;      // at least this gear at the end
    double top;    // and at least this speed, ft/s
};

struct StartStraight : Ride, ::testing::WithParamInterface<straight_ride> {};

TEST_P(StartStraight, FullThrottleShiftsUpAndReachesSpeed)
{
    const straight_ride& ride = GetParam();
    ASSERT_TRUE(load(ride.track)) << "the generator writes it to build/data";
    rider* r = world.add_rider(ride.bike, 0, ride.x, ride.z, ride.heading);
    rider_reset_controls(r);
    r->throttle = 0.0f;
    world.run(128);
    go(r);
    double top = 0;
    for (int i = 0; i < 128 * ride.seconds && dBodyGetPosition(r->frame_body)[0] < ride.x_end; i++) {
        world.tic();
        top = std::max(top, rider_forward_speed(r));
    }
    EXPECT_EQ(r->crash_tics, 0);
    EXPECT_GE(r->gear, ride.gear);
    EXPECT_GT(top, ride.top);
    EXPECT_LT(std::fabs(body_lean_angle(r->frame_body)), 0.05);
    // Kept its line: within 6 ft of the line it started on.
    const dReal* p = dBodyGetPosition(r->frame_body);
    EXPECT_LT(std::fabs((p[0] - ride.x) * std::cos(ride.heading) - (p[2] - ride.z) * std::sin(ride.heading)), 6.0);
}

// Heading east along the outdoor track's start straight.
constexpr double east = -phys::pi / 2;

INSTANTIATE_TEST_SUITE_P(Rides, StartStraight,
                         ::testing::Values(straight_ride{"flat_rs50cr", nullptr, "rs50cr", 64, 120, 0, 8, 1e9, 1, 25},
                                           straight_ride{"flat_cr125", nullptr, "cr125", 64, 120, 0, 8, 1e9, 3, 70},
                                           straight_ride{"flat_crf250", nullptr, "crf250(2013)", 64, 120, 0, 8, 1e9, 3, 70},
                                           straight_ride{"flat_crf450", nullptr, "crf450(2011)", 64, 120, 0, 8, 1e9, 3, 70},
                                           straight_ride{"outdoor_cr125", "practice", "cr125", 130, 120, east, 7, 600, 3, 65},
                                           straight_ride{"outdoor_crf250", "practice", "crf250(2013)", 130, 120, east, 7, 600, 3, 65},
                                           straight_ride{"outdoor_crf450", "practice", "crf450(2011)", 130, 120, east, 7, 600, 3, 65}),
                         [](const ::testing::TestParamInfo<straight_ride>& info) { return std::string(info.param.name); });

// A steady steer input held at 30 ft/s, then let go, on the flat and in the
// outdoor track's paddock (level hardpack within 55 ft of (95, 330)). The
// arcade bars ask for their share of the turn the grip holds (nine tenths of
// mu g at full lock): a third of them circles the flat (mu 1) in
// v^2 / (0.3 g) = 94 ft, nine tenths the paddock's hardpack (mu 1.1) in
// v^2 / (0.81 * 1.1 g) = 32 ft; the realistic
// rider leans to the lean his bars ask for, at most 35 degrees, which at
// 30 ft/s is a circle of v^2 / (g tan 35) = 40 ft: on the paddock he turns
// in nearer its middle so the circle stays on it. The arcade lean motor sets the lean within the first three seconds;
// the realistic bike's lean settles over some five.
struct circle_ride {
    const char* name;
    const char* track;
    int arcade;
    float steer;
    double x, z;      // start of the run-up along -z
    int run_up;       // seconds
    int turn_in;      // seconds the lean takes to settle, not measured
    double paddock;   // keep within this of (95, 330); 0: open ground
};

struct SteadySteering : Ride, ::testing::WithParamInterface<circle_ride> {};

TEST_P(SteadySteering, HoldsACircleAndReleasingStraightens)
{
    const circle_ride& c = GetParam();
    ASSERT_TRUE(load(c.track)) << "the generator writes it to build/data";
    rider* r = world.add_rider("crf250(2013)", 0, c.x, c.z, 0.0);
    rider_reset_controls(r);
    r->arcade = c.arcade;
    world.run(64);
    for (int i = 0; i < 128 * c.run_up; i++) {
        cruise(r, 30.0);
        world.tic();
    }
    circle_measure m = ride_steady_circle(world, r, c.steer, c.turn_in + 5, c.turn_in, 95.0, 330.0);
    EXPECT_LT(yaw_rate(r), -0.2);  // turning right
    EXPECT_EQ(r->crash_tics, 0);
    // A held circle: with the inputs steady the bike settles at one lean,
    // and at one lean the radius goes with the square of the speed, so each
    // second's radius may differ only as the throttle lets the speed differ
    // (the squared ratio of the seconds' fastest and slowest speeds), and by
    // the measure's own error: a second's turn of the direction of travel,
    // 0.5-1 rad, read at two instants of the bike's small weave about its
    // path (under 0.01 rad), up to 2 % at each end. A spiral (falling in, or
    // standing up and running wide) or a weave grows well past that.
    double speed_ratio = m.speed_hi / m.speed_lo;
    EXPECT_LT(m.radius_hi / m.radius_lo, speed_ratio * speed_ratio * 1.04)
        << "radius " << m.radius_lo << " .. " << m.radius_hi << ", speed " << m.speed_lo << " .. " << m.speed_hi;
    EXPECT_GT(m.radius_lo, 20.0);
    if (c.paddock > 0) {
        EXPECT_LT(m.farthest, c.paddock) << "kept to the paddock";
    }
    // Let go: the bike straightens and stands up (the arcade lean motor at
    // once, the realistic bike through its steering and righting torque).
    for (int i = 0; i < 128 * 4; i++) {
        cruise(r, 30.0);
        r->steer = 0.0f;
        world.tic();
    }
    // Straight: its path drifts by less than half a bike's width (1.25 ft)
    // from a straight line over the next second, 1/2 a t^2 < 1.25 ft, a
    // sideways acceleration a = v * yaw rate under 2.5 ft/s^2, and a lean
    // no more than that acceleration balances, atan(a / g).
    const double a_max = 2.5, v = rider_forward_speed(r);
    EXPECT_GT(v, 25.0);
    EXPECT_LT(std::fabs(yaw_rate(r)), a_max / v);
    EXPECT_LT(std::fabs(body_lean_angle(r->frame_body)), std::atan(a_max / phys::gravity));
    EXPECT_EQ(r->crash_tics, 0);
}

INSTANTIATE_TEST_SUITE_P(Rides, SteadySteering,
                         ::testing::Values(circle_ride{"flat_arcade", nullptr, 1, 0.35f, 64, 64, 3, 3, 0},
                                           circle_ride{"flat_realistic", nullptr, 0, 0.35f, 64, 64, 3, 5, 0},
                                           circle_ride{"paddock_arcade", "practice", 1, 0.9f, 70, 375, 2, 3, 55},
                                           circle_ride{"paddock_realistic", "practice", 0, 0.5f, 55, 370, 2, 5, 55}),
                         [](const ::testing::TestParamInfo<circle_ride>& info) { return std::string(info.param.name); });

// A jump ridden at the speed its shape asks for: a kicker on the flat, and
// each jump of the generated tracks at the design speed the generator wrote
// for it (tracks/<name>/jumps: worked out there as the take-off speed whose
// arc from the lip comes down a quarter of the way down the straight
// downslope; the shapes' own test, test_ride_jumps.cpp, flies that arc over
// the loaded terrain again). The kicker runs onto flat ground, so any speed lands; its
// rider holds 45 ft/s.
struct jump_ride {
    const char* name;  // a jump in the track's list; null: the flat kicker
    const char* track;
    const char* bike;
    int arcade;
    double run_in;   // ft of level run-in before the face (or through the jumps before it)
    double run_out;  // ft ridden on past the landing's foot
    // The take-off speed as a share of the design speed: 1, or short of it
    // (a cased landing, the rear wheel on the deck's end or the landing's
    // crest).
    double share = 1.0;
};

float kicker(float, float z)
{
    // A kicker rising toward -z: 3.5 ft over 10 ft, its lip at z = 70, flat
    // ground again beyond it.
    if (z > 80.0f || z < 70.0f)
        return 0.0f;
    return 3.5f * (80.0f - z) / 10.0f;
}

struct Jump : Ride, ::testing::WithParamInterface<jump_ride> {};

TEST_P(Jump, ClearsTheJumpAndLandsUpright)
{
    const jump_ride& ride_row = GetParam();
    ASSERT_TRUE(load(ride_row.track)) << "the generator writes it to build/data";
    // The ride's line: from the run-in up to the jump and past its foot.
    track_jump jump{};
    if (ride_row.name) {
        ASSERT_TRUE(track_jump_find(ride_row.track, ride_row.name, &jump)) << ride_row.name;
    } else {
        world.set_height(kicker);
        jump = {"kicker", 64, 80, 0, -1, 10, 10, 10, 60, 3.5, 19.3, 0};
    }
    const double run_in = ride_row.run_in, x0 = jump.x - run_in * jump.dx, z0 = jump.z - run_in * jump.dz;
    const double length = run_in + jump.end + ride_row.run_out;
    const double design = jump.design_speed * ride_row.share;
    const bool cased = ride_row.share < 1.0;
    double heading = std::atan2(-jump.dx, -jump.dz);
    rider* r = world.add_rider(ride_row.bike, 0, x0, z0, heading);
    // Along the jump from its start (where the face leaves the level).
    auto along_point = [&](double x, double z) { return (x - jump.x) * jump.dx + (z - jump.z) * jump.dz; };
    auto along = [&] {
        const dReal* p = dBodyGetPosition(r->frame_body);
        return along_point(p[0], p[2]);
    };
    struct outcome {
        double takeoff_speed = 0, takeoff_angle = 0, landed_at = -1, landing_pitch = 0, most_nose_down = 0;
        double fork = 0, shock = 0, peak_g = 0;  // from the face on: travel shares, g at the rider
        int longest = 0, ruts = 0;
        int body_touches = 0;  // tics a frame, bar or swingarm sphere touched the ground
        bool crashed = false;
    };
    // One ride from the start at an approach speed, held with the throttle;
    // the flight measured is the first that leaves from the jump's face.
    auto ride = [&](double speed, bool ruts) {
        world.drop(r, x0, z0, heading);
        rider_reset_controls(r);
        r->arcade = ride_row.arcade;
        world.run(64);
        outcome o;
        int air = 0;
        double last_contact_speed = 0, last_contact_angle = 0;
        const bike_info& row = bike_info_table()[r->bike_index];
        // The rider's body's velocity over the last eighth of a second: what
        // he feels is its change over a sixteenth (short of the tic's
        // contact spikes, which his legs and seat do not pass on) less
        // gravity's.
        dVector3 velocity[8] = {};
        for (int i = 0; i < 128 * 8 && along() + run_in < length; i++) {
            cruise(r, speed);
            world.tic();
            const dReal* v = dBodyGetLinearVel(r->rider_body);
            dReal* old = velocity[i % 8];
            if (i >= 8 && along() > 0) {
                double a[3] = {(v[0] - old[0]) * 16, (v[1] - old[1]) * 16 + phys::gravity, (v[2] - old[2]) * 16};
                o.peak_g = std::max(o.peak_g, std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]) / phys::gravity);
            }
            old[0] = v[0], old[1] = v[1], old[2] = v[2];
            if (along() > 0) {
                world_sphere spheres[rider_sphere_max];
                const int count = rider_world_spheres(r, spheres);
                bool touched = false;
                for (int k = 0; k < count; k++) {
                    double point[3], normal[3], depth;
                    touched = touched || (spheres[k].part == 1 && spheres[k].body_index != 6 &&
                                          sphere_ground_contact(world.w.ground, spheres[k].centre, spheres[k].radius,
                                                                point, normal, &depth));
                }
                o.body_touches += touched;
                o.fork = std::max(o.fork, -dJointGetSliderPosition(r->fork_joint) / row.main.fork_travel);
                o.shock = std::max(o.shock, -dJointGetHingeAngle(r->swingarm_joint) / row.main.swingarm_travel);
            }
            if (ruts) {
                wheel_effects_tic(world.w, r);
                o.ruts = std::max(o.ruts, rider_rut_tracker(r, 1)->point_count + rider_rut_tracker(r, 0)->point_count +
                                              erode_queue.count);
            }
            bool flying = r->front_contact.depth <= 0 && r->rear_contact.depth <= 0;
            bool ours = along() > 0;
            const dReal* R = dBodyGetRotation(r->frame_body);
            double pitch = std::asin(std::clamp((double)R[6], -1.0, 1.0));  // nose down > 0
            if (flying && ours && o.landed_at < 0) {
                if (air == 0)
                    o.takeoff_speed = last_contact_speed, o.takeoff_angle = last_contact_angle;
                o.most_nose_down = std::max(o.most_nose_down, pitch);
            }
            if (!flying && ours && air > 25 && o.landed_at < 0) {
                // Where the bike's weight came down: the frame's centre (a
                // foot or so from the centre of mass of bike and rider) as
                // the first wheel touches. The first wheel itself touches
                // half a wheelbase behind it landing nose-up, ahead of it
                // nose-down.
                o.landed_at = along();
                o.landing_pitch = pitch;
            }
            if (!flying) {
                const dReal* v = dBodyGetLinearVel(r->frame_body);
                last_contact_speed = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
                last_contact_angle = std::atan2(v[1], std::hypot(v[0], v[2])) * 180 / phys::pi;
            }
            air = flying ? air + 1 : 0;
            if (ours && o.landed_at < 0)
                o.longest = std::max(o.longest, air);
            o.crashed = o.crashed || r->crash_tics > 0;
        }
        return o;
    };
    double approach = 45;
    if (design > 0)
        approach = approach_for_takeoff(design, [&](double v) { return ride(v, false).takeoff_speed; });
    outcome o = ride(approach, true);
    RecordProperty("travel", std::to_string(o.fork) + " " + std::to_string(o.shock));
    RecordProperty("peak_g", std::to_string(o.peak_g));
    RecordProperty("landed", std::to_string(o.landed_at) + " pitched " + std::to_string(o.landing_pitch));
    const double final_speed = rider_forward_speed(r), final_lean = body_lean_angle(r->frame_body);
    const bool on_ground = r->front_contact.depth > 0 && r->rear_contact.depth > 0;
    SCOPED_TRACE(::testing::Message() << "design " << design << " ft/s, approach " << approach << ", took off at "
                                      << o.takeoff_speed << " ft/s " << o.takeoff_angle << " degrees up, came down at " << o.landed_at << " ft pitched "
                                      << o.landing_pitch * 180 / phys::pi << " degrees nose-down (most in the air "
                                      << o.most_nose_down * 180 / phys::pi << ")");
    EXPECT_FALSE(o.crashed);
    // The bottoming cone holds the last of each end's stroke: no ride, the
    // kicker's 45 ft/s onto the flat among them, reaches the stop.
    EXPECT_LT(o.fork, 1.0) << "fork";
    EXPECT_LT(o.shock, 1.0) << "shock";
    // Landed on its wheels: the frame's lowest sphere stands 0.74 ft off
    // flat ground at the sag, and the travel left below the sag (two thirds
    // of each end's foot, the fork's raked) lowers the frame's middle by
    // less than that even at the stops, so on ground that is flat or curves
    // up between the wheels (a downslope, a run-out) no frame, bar or
    // swingarm sphere reaches it. A cased bike may meet the deck's end or
    // the landing's crest (ground curving down between the wheels) with its
    // skid plate, as a real one does.
    if (!cased) {
        EXPECT_EQ(o.body_touches, 0) << "tics with a frame, bar or swingarm sphere on the ground";
    }
    // A 3.5-ft lip at 19 degrees and 45 ft/s flies 0.5 s; a 4-ft lip at
    // 30 degrees and 21 ft/s about 0.8 s: 0.2 s (25 tics) is well short of
    // either and longer than any hop on the run-in.
    EXPECT_GT(o.longest, 25) << "in the air";
    ASSERT_GE(o.landed_at, 0.0) << "came down";
    if (design > 0 && cased) {
        // A tenth short of the design speed the arc comes down some
        // 2 v dv sin(2a) / g = 4-5 ft short of the design point (dv = v / 10,
        // 23-32 ft/s at 26-32 degrees): at the crest, on the deck's last feet
        // or, on the double, the landing's face, the rear wheel taking the
        // edge. A rider rides that away: short of the landing's middle, no
        // crash and neither end at its stop (above).
        EXPECT_NEAR(o.takeoff_speed, design, 1.0);
        EXPECT_LT(o.landed_at, 0.5 * (jump.crest + jump.end)) << "short of the design landing";
    }
    if (design > 0 && !cased) {
        // Taken at the jump's speed, it comes down on the landing: its
        // centre is between the crest and the run-out's foot as the first
        // wheel touches.
        // The take-off speed is held to 1 ft/s, which moves the arc's end
        // by about 2 v sin(2a) / g = 1.4 ft at 26 ft/s and 30 degrees; the
        // straight downslope and the run-out are 15 ft and more.
        EXPECT_NEAR(o.takeoff_speed, design, 1.0);
        EXPECT_GE(o.landed_at, jump.crest) << "not short on the top or in the gap";
        EXPECT_LE(o.landed_at, jump.end) << "not past the landing on the flat";
        // The speed a jump is built for leaves each end a twentieth of its
        // travel: a landing a little off (a foot or two either way, a hand
        // of throttle) still does not reach the cone's hardest part.
        EXPECT_LT(o.fork, 0.95) << "fork";
        EXPECT_LT(o.shock, 0.95) << "shock";
        // Landing along the downslope, the path's fall square to the slope
        // is what the suspension stops: a path 40-50 degrees down at 30-35
        // ft/s onto a 26-32 degree slope meets it at 10-20 degrees, some
        // 6-10 ft/s square to it, a 1-1.5 ft drop's worth; stopped over the
        // foot or so of travel below the sag that is 1-2 g, with gravity
        // and a spring and damper's peak over their mean under 6 g. The
        // same path onto the flat (the run-out's foot) asks 17-23 ft/s
        // there, 5-11 g.
        EXPECT_LT(o.peak_g, 6.0) << "peak at the rider, g";
    }
    // Riding on, upright and straight (under the lean that a 2.5 ft/s^2
    // drift off its line would balance, as for a released turn), both
    // wheels down, at the speed the rider holds within 10 %: a landing
    // along the downslope keeps its speed, and the second of throttle
    // since makes up the rest.
    const double lean_max = std::atan(2.5 / phys::gravity);
    EXPECT_TRUE(on_ground);
    EXPECT_LT(std::fabs(final_lean), lean_max);
    // On the outdoor track the ground past the run-out goes back to the
    // hills, up or down, which changes the speed the throttle can hold.
    if (!ride_row.track || std::string(ride_row.track) == "stadium") {
        EXPECT_NEAR(final_speed, approach, 0.1 * approach);
    }
    // On a track's terrain the wheels left ruts: points went into the
    // trackers or on to the queue on the way (on the rides that roll on
    // 30 ft or more after the landing; the rhythm lane's tables, cut short
    // by the next jump or the lane's end, may not).
    if (track && ride_row.run_out >= 30) {
        EXPECT_GT(o.ruts, 0);
    }
}

// Every jump of the generated tracks, with the run-in and run-out its rides
// use (why these lengths: jump_rides below).
const struct {
    const char* name;
    const char* track;
    double run_in, run_out;
} track_jump_runs[] = {{"stadium_table_1", "stadium", 24, 20},     {"stadium_table_2", "stadium", 84, 20},
                       {"stadium_tabletop", "stadium", 24, 60},    {"stadium_finish_table", "stadium", 50, 60},
                       {"practice_tabletop", "practice", 50, 30},  {"practice_double", "practice", 50, 30},
                       {"practice_step_down", "practice", 50, 20}, {"practice_hilltop", "practice", 50, 20},
                       {"practice_long_table", "practice", 50, 10}};

std::vector<jump_ride> jump_rides()
{
    // 50 ft of run-in: the slowest class (a 125 at 0.4 g or so) reaches the
    // fastest design speed (36 ft/s) in 45 ft. The stadium's lanes have
    // 24 ft of level ground between the hairpin berm behind them (3.6 ft
    // high, its faces at 30 degrees) and the first face: 50 ft back, the
    // bike would be dropped on the berm's face and roll back off it before
    // the ride starts. From the berm's foot a 125 at 0.45 g reaches the lanes'
    // 26 ft/s in v^2 / 2a = 23 ft. The stadium's second table follows the
    // first 60 ft on: it is ridden from before the first, at the same speed,
    // as the rhythm lane is.
    // Past the landing the rider rides on 60 ft (two seconds: the throttle
    // makes up what the landing took), 20 ft where the next jump's face
    // comes 22 ft on or the lane turns 30 ft on, and 30 ft on the outdoor
    // track, which turns 40 ft on or more. The outdoor track is held level
    // only 10 ft past a run-out and then follows the hills again; at the
    // long table's 31.5 ft/s their first crest lifts the bike, so that ride
    // ends 10 ft on, and the step-down's and the hilltop's, whose pieces
    // turn sooner, 20 ft on.
    std::vector<jump_ride> rows = {{nullptr, nullptr, "crf450(2011)", 1, 50, 60}};
    // Each again at nine tenths of its design speed, cased.
    for (double share : {1.0, 0.9})
        for (const char* bike : {"cr125", "crf450(2011)"})
            for (int arcade : {1, 0})
                for (const auto& j : track_jump_runs)
                    rows.push_back({j.name, j.track, bike, arcade, j.run_in, j.run_out, share});
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Rides, Jump, ::testing::ValuesIn(jump_rides()), [](const ::testing::TestParamInfo<jump_ride>& info) {
    std::string s = std::string(info.param.name ? info.param.name : "kicker") + "_" + info.param.bike +
                    (info.param.arcade ? "_arcade" : "_realistic") + (info.param.share < 1.0 ? "_cased" : "");
    for (char& c : s)
        if (!isalnum((unsigned char)c))
            c = '_';
    return s;
});

// The pitch of the line through the axles out of the level, nose-down
// positive (radians): with both tyres on a plane it lies along it, so against
// the landing's slope it says which wheel comes down first and by how much.
double axle_line_pitch(const rider* r)
{
    const dReal* front = dBodyGetPosition(r->front_wheel_body);
    const dReal* rear = dBodyGetPosition(r->rear_wheel_body);
    return std::atan2(rear[1] - front[1], std::hypot(rear[0] - front[0], rear[2] - front[2]));
}

// Each jump of the generated tracks at its design speed comes down with the
// bike along the landing's straight downslope: its axles' line within 15
// degrees of the slope (the lip's angle) as the first wheel touches. The
// throttle holds the approach speed up the face (cruise); from where the
// front leaves the face it is rolled off by the front's lift and shut in the
// air (cruise's own rule), or held where it was up the face (a third to over
// half open) through the lip and the air, or held wide open. In the air the
// rider does what a rider does: he leans toward the slope with the lean
// keys, forward while the nose is above it and back while below, fully from
// 5 degrees off; with the throttle held he also pulls the clutch and dabs the
// rear brake while the nose is more than 10 degrees above the slope.
// Why he must: the face's last feet turn the bike nose-down at some 0.8
// rad/s, which over the finish table's 0.7 s does not bring a 30-degree
// lip's nose-up round to its 30-degree downslope (left alone it lands 16-18
// degrees nose-up of it). A held throttle drives the rear tyre while the
// front is already off the lip and spins the rear wheel up in the air, from
// its 25 rad/s on the face toward the engine's free speed (at a third of the
// throttle, near its limit): a rear wheel of 0.37 slug ft^2 gaining 26 rad/s
// gives a bike and rider of some 26 slug ft^2 0.37 rad/s nose-up, 15 degrees
// over that flight, more than the swing of his body takes back. The brake
// stops the wheel and gives that back; the clutch lets it, as the drive in
// the low gear outpulls the rear brake wide open. With the throttle shut the
// engine already slows the wheel, whose slowing turns the nose down, so he
// leaves the brake alone.
// Why 15 degrees: the axles are some 4.8 ft apart, so at 15 degrees the
// second wheel comes down 4.8 sin 15 = 1.24 ft after the first, at most
// sqrt(2 g 1.24) = 9 ft/s onto its end of the bike: under the 3-ft drop's
// 14 ft/s, which each end takes within four fifths of its travel. Past that
// a rear-first landing slaps the front down from a drop of its own.
struct landing_ride {
    int jump;  // in track_jump_runs
    const char* bike;
    int arcade;
    int throttle;  // in the air: 0 shut, 1 held where it was, 2 held wide open
};

struct LandingPitch : Ride, ::testing::WithParamInterface<landing_ride> {};

TEST_P(LandingPitch, ComesDownAlongTheLandingSlope)
{
    const landing_ride& row = GetParam();
    const auto& run = track_jump_runs[row.jump];
    ASSERT_TRUE(load(run.track)) << "the generator writes it to build/data";
    track_jump j{};
    ASSERT_TRUE(track_jump_find(run.track, run.name, &j));
    const double x0 = j.x - run.run_in * j.dx, z0 = j.z - run.run_in * j.dz, heading = std::atan2(-j.dx, -j.dz);
    const double degree = phys::pi / 180.0, slope = j.lip_degrees * degree;
    const double full_lean = 5.0 * degree, dab_above = 10.0 * degree;
    rider* r = world.add_rider(row.bike, 0, x0, z0, heading);
    struct outcome {
        double takeoff_speed = 0, landing_pitch = 0;
        float held_throttle = 0.0f;
        bool landed = false, crashed = false;
    };
    auto ride = [&](double approach, bool acts) {
        world.drop(r, x0, z0, heading);
        rider_reset_controls(r);
        r->arcade = row.arcade;
        world.run(64);
        outcome o;
        flight_watch flight;
        for (int i = 0; i < 128 * 8 && !o.landed; i++) {
            cruise(r, approach);
            const dReal* p = dBodyGetPosition(r->frame_body);
            const bool past_face = (p[0] - j.x) * j.dx + (p[2] - j.z) * j.dz > 0;
            if ((r->rear_contact.depth > 0 && r->front_contact.depth > 0) || !past_face)
                o.held_throttle = r->throttle;
            else if (row.throttle > 0)
                r->throttle = row.throttle == 2 ? 1.0f : o.held_throttle;
            const double off = slope - axle_line_pitch(r);  // the nose above the slope > 0
            const bool acting = acts && past_face && r->front_contact.depth <= 0 && r->rear_contact.depth <= 0;
            rider_set_control_c(r, acting ? (float)-std::clamp(off / full_lean, -1.0, 1.0) : 0.0f);
            if (acting && row.throttle > 0 && off > dab_above) {
                r->clutch = 0.0f;
                r->rear_brake = 1.0f;
            }
            world.tic();
            if (flight_watch_tic(flight, r, past_face)) {
                o.landing_pitch = axle_line_pitch(r);
                o.landed = true;
            }
            o.takeoff_speed = flight.takeoff_speed;
            o.crashed = o.crashed || r->crash_tics > 0;
        }
        return o;
    };
    // What he does in the air does not change the take-off.
    const double approach =
        approach_for_takeoff(j.design_speed, [&](double v) { return ride(v, true).takeoff_speed; });
    const outcome still = ride(approach, false), acted = ride(approach, true);
    RecordProperty("pitch_off_slope", std::to_string((still.landing_pitch - slope) / degree) + " still, " +
                                          std::to_string((acted.landing_pitch - slope) / degree) + " acting");
    ASSERT_TRUE(acted.landed);
    EXPECT_FALSE(acted.crashed);
    // Held to 1 ft/s, as the jump rides are (test above).
    EXPECT_NEAR(acted.takeoff_speed, j.design_speed, 1.0);
    EXPECT_NEAR(acted.landing_pitch / degree, j.lip_degrees, 15.0)
        << "nose-down degrees as the first wheel touched; the rider still " << still.landing_pitch / degree;
}

std::vector<landing_ride> landing_rides()
{
    std::vector<landing_ride> rows;
    for (int k = 0; k < int(std::size(track_jump_runs)); k++)
        for (const char* bike : {"cr125", "crf450(2011)"})
            for (int arcade : {1, 0})
                for (int throttle : {0, 1, 2})
                    rows.push_back({k, bike, arcade, throttle});
    return rows;
}

std::string landing_ride_name(const ::testing::TestParamInfo<landing_ride>& info)
{
    const char* throttle[] = {"_throttle_shut", "_throttle_held", "_throttle_open"};
    std::string s = std::string(track_jump_runs[info.param.jump].name) + "_" + info.param.bike +
                    (info.param.arcade ? "_arcade" : "_realistic") + throttle[info.param.throttle];
    for (char& c : s)
        if (!isalnum((unsigned char)c))
            c = '_';
    return s;
}

INSTANTIATE_TEST_SUITE_P(Rides, LandingPitch, ::testing::ValuesIn(landing_rides()), landing_ride_name);

// A bike that came up short and stopped in the bottom of a gap rides out of
// it on the throttle, up the landing's front and over its crest, in either
// model. From the gap's lowest point the crest is at most 10 ft on and 5 ft
// up: held to 10 ft/s, a bike covers that in about a second once rolling,
// so 5 s leaves room for the clutch and the pull-away. A side too steep for
// the tyres to climb (the gaps once fell at 45 degrees, where a wheel needs
// a friction of 1 just to hold its place) keeps it in.
TEST_F(Ride, StoppedInAGapTheBikeRidesOutOverTheCrest)
{
    ASSERT_TRUE(load("practice")) << "the generator writes it to build/data";
    struct gap_case {
        const char* jump;
        const char* bike;
        int arcade;
    };
    const gap_case cases[] = {{"practice_double", "cr125", 1},      {"practice_double", "crf450(2011)", 0},
                              {"practice_step_down", "cr125", 0}, {"practice_step_down", "crf450(2011)", 1}};
    for (const gap_case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.jump << ", " << c.bike << (c.arcade ? " arcade" : " realistic"));
        track_jump j{};
        ASSERT_TRUE(track_jump_find("practice", c.jump, &j));
        // The lowest ground between the lip and the crest, along the jump.
        double bottom = j.lip, low = 1e9;
        for (double s = j.lip; s <= j.crest; s += 0.25) {
            double h = terrain_height_at(&track_terrain, float(j.x + s * j.dx), float(j.z + s * j.dz));
            if (h < low) low = h, bottom = s;
        }
        ASSERT_GT(bottom, j.lip + 1.0) << "an open gap";
        rider* r = world.add_rider(c.bike, int(world.riders.size()), j.x + bottom * j.dx, j.z + bottom * j.dz,
                                   std::atan2(-j.dx, -j.dz));
        rider_reset_controls(r);
        r->arcade = c.arcade;
        world.run(64);
        double along = bottom;
        bool crashed = false;
        int i = 0;
        for (; i < 128 * 5 && along < j.crest + 2.0; i++) {
            cruise(r, 10.0);
            world.tic();
            const dReal* p = dBodyGetPosition(r->frame_body);
            along = (p[0] - j.x) * j.dx + (p[2] - j.z) * j.dz;
            crashed = crashed || r->crash_tics > 0;
        }
        EXPECT_GE(along, j.crest + 2.0) << "still " << j.crest - along << " ft short of the crest after 5 s";
        EXPECT_FALSE(crashed);
        world.drop(r, 0, 0, 0);  // out of the way of the next case
    }
}

// Nose-first into a wall and two riders head-on: ridden on the generated
// stadium (test_ride_tracks.cpp).

}  // namespace

namespace {

// A hard turn held at 25 ft/s: the fork settles into the turn's load. A
// ringing front end shows as the fork's speed reversing from tic to tic.
struct HardTurnFork : ::testing::TestWithParam<std::tuple<const char*, int>> {};

TEST_P(HardTurnFork, DoesNotChatter)
{
    ride_test_world world;
    rider* r = world.add_rider(std::get<0>(GetParam()), 0, 64, 120);
    rider_reset_controls(r);
    r->arcade = std::get<1>(GetParam());
    world.run(64);
    for (int i = 0; i < 128 * 2; i++) {
        cruise(r, 25.0);
        world.tic();
    }
    int reversals = 0, tics = 0;
    double previous = 0, lean = 0;
    for (int i = 0; i < 128 * 3; i++) {
        cruise(r, 25.0);
        r->steer = 0.3f;
        world.tic();
        // After a second's turn-in: reversals between speeds of 0.25 ft/s or
        // more either way (the chatter swung about 1 ft/s every tic).
        double v = dJointGetSliderPositionRate(r->fork_joint);
        if (i >= 128) {
            reversals += (v > 0.25 && previous < -0.25) || (v < -0.25 && previous > 0.25);
            tics++;
        }
        previous = v;
        lean = body_lean_angle(r->frame_body);
    }
    EXPECT_EQ(r->crash_tics, 0);
    EXPECT_LT(lean, -0.2) << "leaned into a hard right turn";
    EXPECT_LE(reversals, tics / 64) << "the fork's speed reversed " << reversals << " times in " << tics << " tics";
}

INSTANTIATE_TEST_SUITE_P(Classes, HardTurnFork,
                         ::testing::Combine(::testing::Values("rs50cr", "cr125", "crf450(2011)"), ::testing::Values(1, 0)),
                         bike_model_test_name);

}  // namespace
