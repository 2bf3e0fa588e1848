// The auto pilot riding the real physics on flat ground: it follows a
// straight line and a bend of synthetic racing lines, without NaN controls.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <cstring>
#include <vector>

#include "ai/autopilot.h"
#include "core/alloc.h"
#include "core/game_state.h"
#include "physics/rider_build.h"
#include "ride_fixture.h"
#include "tools/datagen/datagen.h"

namespace {

// Two sets (one first-lap section, one normal-lap section) each holding one
// line of points a quarter second apart, given by a function of the
// distance along the way; at 20 ft/s, or at the speed a profile gives for
// that distance.
struct line_world {
    line_set sets[2];
    racing_line_store saved;
    explicit line_world(void (*way)(double s, float* x, float* z), double (*speed_at)(double s) = nullptr)
    {
        saved = racing_line_sets;
        memset(sets, 0, sizeof sets);
        double s = 0.0;
        for (int k = 0; k < 2; k++) {
            racing_line& l = sets[k].lines[0];
            l.point_count = 60;
            l.points = static_cast<line_point*>(xmalloc(sizeof(line_point) * 60));
            for (int i = 0; i < 60; i++) {
                float x, z;
                way(s, &x, &z);
                double v = speed_at ? speed_at(s) : 20.0;
                l.points[i] = {x, 0.0f, z, float(v), 0.0f};
                s += 0.25 * v;
            }
            l.id = 900 + k;
            l.last_picked = -1000000;
        }
        racing_line_sets = racing_line_store{};
        racing_line_sets.sets = sets;
        racing_line_sets.first_lap_sections = 1;
        racing_line_sets.normal_lap_sections = 1;
    }
    ~line_world()
    {
        for (line_set& s : sets) racing_line_empty(&s.lines[0]);
        racing_line_sets = saved;
    }
};

void straight_way(double s, float* x, float* z) { *x = 0.0f, *z = float(-s); }
// Straight for 100 ft, then a right-hand arc of radius 80 ft.
void bend_way(double s, float* x, float* z)
{
    if (s < 100.0) {
        *x = 0.0f, *z = float(-s);
        return;
    }
    double a = (s - 100.0) / 80.0;
    *x = float(80.0 - 80.0 * std::cos(a));
    *z = float(-100.0 - 80.0 * std::sin(a));
}

struct ride_result {
    double worst_off = 0.0;  // greatest distance from the way
    double travelled = 0.0;
    double gap = 0.0;  // to the parked rider, centre to centre
    double worst_heading = 0.0;    // the frame's heading off the way's, degrees
    double longest_tail_up = 0.0;  // seconds on end the front brake held with the rear carrying nothing
    int finite = 1;
};

// A straight run at 40 ft/s, braking at 8 ft/s^2 from 300 ft on down to
// 20 ft/s (v^2 = 40^2 - 2 x 8 (s - 300), so 20 ft/s at 375 ft), then at 20.
double braking_profile(double s)
{
    if (s < 300.0) return 40.0;
    return std::sqrt(std::max(1600.0 - 16.0 * (s - 300.0), 400.0));
}

// parked_at: a second, held rider that far along the way (0: none).
// speed_at: the line's speed profile (null: 20 ft/s). Each tic, watch is
// given the rider's distance along a straight way and its speed.
ride_result ride(void (*way)(double, float*, float*), int seconds, double parked_at = 0.0,
                 double (*speed_at)(double) = nullptr, void (*watch)(double s, double speed) = nullptr)
{
    line_world lines(way, speed_at);
    ride_test_world world;
    rider* r = world.add_rider("crf250(2013)", 0, 0.0, 0.0);
    EXPECT_NE(r, nullptr);
    ride_result out;
    if (!r) return out;
    r->line_path.count = 0;  // the rider starts with no path
    rider* parked = nullptr;
    if (parked_at > 0.0) {
        float x, z;
        way(parked_at, &x, &z);
        parked = world.add_rider("crf250(2013)", 1, x, z);
        rider_table[0] = r, rider_table[1] = parked;
    }
    r->autopilot_personality = 3;
    gate_drop_tic = 0;
    start_sequence_tic = 0;
    tic_counter = 128 * 10;  // the start is over
    const dReal* p0 = dBodyGetPosition(r->frame_body);
    double start[3] = {p0[0], p0[1], p0[2]};
    double tail_run = 0.0;
    for (int t = 0; t < 128 * seconds; t++, tic_counter++) {
        autopilot_tic(r);
        for (float v : {r->throttle, r->clutch, r->steer, r->front_brake, r->rear_brake, r->dab})
            out.finite &= std::isfinite(v);
        if (parked) parked->front_brake = parked->rear_brake = parked->dab = 1.0f, parked->throttle = 0.0f;
        world.tic();
        const dReal* p = dBodyGetPosition(r->frame_body);
        double best = 1e9, best_s = 0.0;
        for (double s = 0; s < 600.0; s += 1.0) {
            float x, z;
            way(s, &x, &z);
            double off = std::hypot(p[0] - x, p[2] - z);
            if (off < best) best = off, best_s = s;
        }
        out.worst_off = std::max(out.worst_off, best);
        float ax, az, bx, bz;
        way(best_s, &ax, &az);
        way(best_s + 1.0, &bx, &bz);
        const dReal* m = dBodyGetRotation(r->frame_body);
        double off_way = std::atan2(-m[2] * double(bz - az) - -m[10] * double(bx - ax),
                                    -m[2] * double(bx - ax) + -m[10] * double(bz - az));
        out.worst_heading = std::max(out.worst_heading, std::fabs(off_way) * 180.0 / M_PI);
        bool tail_up = r->front_brake > 0.0f && !(r->rear_contact.feedback.f1[1] > 0.0f);
        tail_run = tail_up ? tail_run + tic_length : 0.0;
        out.longest_tail_up = std::max(out.longest_tail_up, tail_run);
        const dReal* v = dBodyGetLinearVel(r->frame_body);
        if (watch) watch(-p[2], std::hypot(v[0], v[2]));
    }
    const dReal* p = dBodyGetPosition(r->frame_body);
    out.travelled = std::hypot(p[0] - start[0], p[2] - start[2]);
    if (parked) {
        const dReal* q = dBodyGetPosition(parked->frame_body);
        out.gap = std::hypot(p[0] - q[0], p[2] - q[2]);
        rider_table[0] = rider_table[1] = nullptr;
    }
    return out;
}

// A computer rider with no path yet, of the given personality, on a clock
// at seconds into a race whose start is long over.
void ride_after_the_start(rider* r, int personality, int seconds)
{
    r->line_path.count = 0;
    r->autopilot_personality = personality;
    gate_drop_tic = 0;
    start_sequence_tic = 0;
    tic_counter = 128 * seconds;
}

TEST(autopilot_ride, follows_a_straight_line)
{
    ride_result r = ride(straight_way, 10);
    EXPECT_TRUE(r.finite);
    // Up to 20 ft/s from rest over 10 s covers well over 100 ft.
    EXPECT_GT(r.travelled, 100.0);
    // A bike is about 7 ft long: a rider on its line stays within that.
    EXPECT_LT(r.worst_off, 7.0);
}

TEST(autopilot_ride, follows_a_bend)
{
    ride_result r = ride(bend_way, 15);
    EXPECT_TRUE(r.finite);
    EXPECT_GT(r.travelled, 150.0);
    EXPECT_LT(r.worst_off, 7.0);
}

// The rider brakes where its line braked. A line is where a rider rode and
// at what speed, so one that follows it rides each stretch at the speed the
// line had there. Braking at 8 ft/s^2 (well within what the brakes give),
// a rider that read its speed a point (a quarter second) further on would
// ride 2 ft/s under the line all the way down; the pedals brake fully once
// 1 ft/s over the speed asked, so a rider reading it where it is stays
// within about that of it, and above it rather than below.
struct braking_watch {
    static inline double lowest_margin = 1e9, fastest_before = 0.0;
    static void at(double s, double speed)
    {
        if (s < 300.0) fastest_before = std::max(fastest_before, speed);
        // The stretch of braking, its last few feet (where the line levels
        // out at 20) left out.
        if (s > 305.0 && s < 365.0) lowest_margin = std::min(lowest_margin, speed - braking_profile(s));
    }
};

TEST(autopilot_ride, brakes_where_its_line_braked)
{
    ride_result r = ride(straight_way, 14, 0.0, braking_profile, braking_watch::at);
    EXPECT_TRUE(r.finite);
    // It reached the straight's 40 ft/s (its first 300 ft from rest) and
    // then rode the whole braking stretch.
    EXPECT_GT(braking_watch::fastest_before, 38.0);
    EXPECT_GT(r.travelled, 380.0);
    EXPECT_GT(braking_watch::lowest_margin, -1.0) << "rode under its line's speed while braking";
}

// A line that drops from 40 to 20 ft/s at 300 ft from one point to the
// next, faster than any bike sheds speed: both brakes stop the bikes at
// 25-28 ft/s^2, so going from 40 to 20 takes (40^2 - 20^2) / (2 x 28) =
// 21 ft at the least. A rider that braked only once its line had slowed
// would cross 300 ft at 40 ft/s; one that looks ahead along its line is
// down to 20 there, and 25 ft/s (a quarter of the drop) allows for the
// pedals' 1-ft/s band and a braking that lags its call by a few tics.
double step_profile(double s) { return s < 300.0 ? 40.0 : 20.0; }
struct step_watch {
    static inline double fastest_before = 0.0, at_step = -1.0;
    static void at(double s, double speed)
    {
        if (s < 250.0) fastest_before = std::max(fastest_before, speed);
        if (s >= 300.0 && at_step < 0.0) at_step = speed;
    }
};

TEST(autopilot_ride, brakes_ahead_of_a_line_that_slows_faster_than_the_bike_can)
{
    ride_result r = ride(straight_way, 14, 0.0, step_profile, step_watch::at);
    EXPECT_TRUE(r.finite);
    EXPECT_GT(step_watch::fastest_before, 38.0) << "never reached the straight's speed";
    ASSERT_GE(step_watch::at_step, 0.0) << "never reached the step";
    EXPECT_LE(step_watch::at_step, 25.0);
}

// A rider at 60 ft/s on a straight line meets a rider standing on it and
// brakes as hard as it can. Both brakes stop the bikes at 25-28 ft/s^2, near
// where the front wheel alone would lift the rear (the rear's share of the
// weight, b / L - a h / (g L), falls to nothing there); a rider that holds
// the front on while the tail rises leaves the rear off the ground, free to
// swing. The rider reads the rear's load each tic and eases the front the
// tic it finds none, and the next step carries the brake set before that
// reading: the rear may carry nothing for two tics running, no more. The
// heading stays within 5 degrees of the way, a swing a planted tail does
// not make on flat ground; and it stops short of the standing rider, their
// frames' centres more than a wheelbase (about 5 ft) apart.
double sixty(double) { return 60.0; }
struct sixty_watch {
    static inline double fastest = 0.0;
    static void at(double, double speed) { fastest = std::max(fastest, speed); }
};

TEST(autopilot_ride, brakes_hard_with_its_rear_on_the_ground)
{
    ride_result r = ride(straight_way, 16, 500.0, sixty, sixty_watch::at);
    EXPECT_TRUE(r.finite);
    EXPECT_GT(sixty_watch::fastest, 55.0) << "never reached the line's speed";
    EXPECT_LE(r.longest_tail_up, 2.5 * tic_length);
    EXPECT_LT(r.worst_heading, 5.0);
    EXPECT_GT(r.gap, 5.0);
    EXPECT_LT(r.travelled, 500.0);
}

TEST(autopilot_ride, stops_behind_a_rider_standing_on_its_line)
{
    ride_result r = ride(straight_way, 12, 80.0);
    EXPECT_TRUE(r.finite);
    // It rides up (the parked rider is 80 ft on) and stops short of it.
    // It sees the rider once the boxes meet (its box reaches speed + 4 ft
    // ahead, 24 ft at 20 ft/s), which leaves it a few feet after braking:
    // the frames' centres stay more than a wheelbase (about 5 ft) apart,
    // so the bikes never overlap, and it does not ride through.
    EXPECT_GT(r.travelled, 40.0);
    EXPECT_LT(r.travelled, 80.0);
    EXPECT_GT(r.gap, 5.0);
    EXPECT_LT(r.gap, 25.0);
}

TEST(autopilot_ride, a_stuck_rider_recovers_and_is_dragged_after_19_seconds)
{
    line_world lines(straight_way);
    ride_test_world world;
    rider* r = world.add_rider("crf250(2013)", 0, 0.0, 0.0);
    ASSERT_NE(r, nullptr);
    ride_after_the_start(r, 1, 100);  // the rider starts with no path
    autopilot_tic(r);  // the first pick
    ASSERT_GT(r->line_path.count, 0);
    // Standing still, the target moves out to the carrot's 60 ft and stays.
    for (int t = 0; t < 64; t++, tic_counter++) autopilot_tic(r);
    const line_point* target = static_cast<const line_point*>(r->line_path.items) + r->path_target;
    EXPECT_NEAR(-target->z, 60.0, 5.0);
    EXPECT_EQ(r->recovery_counter, 0);
    // No target advance for more than 3 s: recovery.
    r->progress_stamp = tic_counter - 128 * 3 - 1;
    autopilot_tic(r);
    EXPECT_EQ(r->recovery_counter, 3);
    // 20 s without progress: dragged, the rider's own inputs at rest.
    r->progress_stamp = tic_counter - 128 * 20;
    const dReal* p = dBodyGetPosition(r->front_wheel_body);
    double z0 = p[2];
    for (int t = 0; t < 128 * 2; t++, tic_counter++) {
        autopilot_tic(r);
        EXPECT_FLOAT_EQ(r->throttle, 0.0f);
        EXPECT_FLOAT_EQ(r->dab, 1.0f);
        world.tic();
    }
    // Pulled toward the target ahead (along -z) at up to 5 ft/s.
    double moved = z0 - dBodyGetPosition(r->front_wheel_body)[2];
    EXPECT_GT(moved, 1.0);
    EXPECT_LT(moved, 2 * 5.0 + 1.0);
}

// A recovering rider standing square to its way (it ran wide at the end of
// a lane and stopped against the berm) turns back onto it at walking pace.
// Its line runs north from where it stands; it faces east, the target 90
// degrees to its left. Turned at the recovery's 15 ft/s and half a radian of
// lean, the circle is v^2 / (g tan 0.5) = 12.9 ft across its radius, and the
// rider swings that far east of the line before it heads north: across a
// lane's divider, into the next lane, the wrong way. At 5 ft/s and the slow
// lean limit of 1/6 rad it is 4.6 ft. Both turns start the same way (the
// bike rolls on while the lean builds), so the walking turn's swing stays
// short of the fast turn's radius alone, 12.9 ft; and the rider is heading
// along its line within 6 s.
TEST(autopilot_ride, a_recovering_rider_square_to_its_way_turns_back_at_walking_pace)
{
    line_world lines(straight_way);
    ride_test_world world;
    rider* r = world.add_rider("crf250(2013)", 0, 0.0, 0.0, -M_PI / 2);  // facing east
    ASSERT_NE(r, nullptr);
    ride_after_the_start(r, 1, 100);
    world.run(64);
    autopilot_tic(r);  // the first pick
    ASSERT_GT(r->line_path.count, 0);
    r->recovery_counter = 3;
    double east = 0.0, heading_north = 0.0;
    for (int t = 0; t < 128 * 6; t++, tic_counter++) {
        r->progress_stamp = tic_counter;  // recovering, never dragged
        autopilot_tic(r);
        world.tic();
        const dReal* p = dBodyGetPosition(r->frame_body);
        east = std::max(east, double(p[0]));
        const dReal* R = dBodyGetRotation(r->frame_body);
        heading_north = R[10];  // the forward axis (-z of the body) along the world's -z
    }
    RecordProperty("swing", std::to_string(east) + " ft east, heading north " + std::to_string(heading_north));
    EXPECT_LT(east, 12.9) << "swung wide of its way";
    EXPECT_GT(heading_north, 0.7) << "not heading along its way after 6 s";
}

TEST(autopilot_ride, in_the_air_the_bars_turn_toward_the_front_wheels_travel)
{
    line_world lines(straight_way);
    ride_test_world world;
    rider* r = world.add_rider("crf250(2013)", 0, 0.0, 0.0);
    ASSERT_NE(r, nullptr);
    ride_after_the_start(r, 3, 10);
    autopilot_tic(r);  // the first pick
    // 8 ft up (below the 16 ft above which the bars are only centred), the
    // bars straight, moving at 30 ft/s along its way (-z) and 6 ft/s to the
    // side: the front wheel travels atan(6 / 30) = 11.3 degrees off where it
    // points. Falling 8 ft takes 0.7 s; a quarter second is well in the air.
    rider_translate(r, 0.0, 8.0, 0.0);
    dBodyID bodies[7] = {r->frame_body,     r->front_wheel_body, r->rear_wheel_body, r->fork_upper_body,
                         r->fork_lower_body, r->swingarm_body,    r->rider_body};
    for (dBodyID b : bodies) {
        dBodySetLinearVel(b, 6.0, 0.0, -30.0);
        dBodySetAngularVel(b, 0.0, 0.0, 0.0);
    }
    const double off = std::atan(6.0 / 30.0);
    double start = dJointGetHingeAngle(r->steering_joint);
    ASSERT_LT(std::fabs(start), 0.02);
    double travel = front_wheel_spin_angle(r);
    // Seen from the raked fork (its steering axis's share of the velocity
    // taken out) the forward part is shorter and the angle a little larger.
    ASSERT_GT(std::fabs(travel), off);
    ASSERT_LT(std::fabs(travel), 1.5 * off);
    for (int t = 0; t < 32; t++, tic_counter++) {
        autopilot_tic(r);
        world.tic();
        ASSERT_LE(r->front_contact.depth, 0.0f) << "landed at tic " << t;
    }
    // The bars have turned the way the wheel travels, and no further than
    // that travel (they would run on to full lock the other way if the
    // steering pushed them away from it).
    double hinge = dJointGetHingeAngle(r->steering_joint);
    EXPECT_GT(hinge * travel, 0.0) << "hinge " << hinge << ", travel " << travel;
    EXPECT_GT(std::fabs(hinge), 0.25 * off);
    EXPECT_LT(std::fabs(hinge), std::fabs(travel) + 0.05);
}

// In the air the steering is the fork term alone: 8 p - the hinge's rate,
// p the front wheel's travel less the head's angle (beyond a dead band of
// 1/32), halved and held within 2/3. The realistic bike takes it as it
// stands; the arcade bike with its sign turned, so that its bars go toward
// the wheel's travel (docs/computer_riders.md, "The front tyre's slide").
// The bike of the test above, a quarter second from its take-off pose:
// travel 0.2 rad or more, head within 0.02 of straight and still, so
// 8 p >= 8 (0.2 - 0.02 - 1/32) = 1.19 and the input is at least 0.59.
TEST(autopilot_ride, in_the_air_the_realistic_bike_steers_by_the_fork_term_as_it_stands)
{
    for (int arcade : {0, 1}) {
        line_world lines(straight_way);
        ride_test_world world;
        rider* r = world.add_rider("crf250(2013)", 0, 0.0, 0.0);
        ASSERT_NE(r, nullptr);
        r->arcade = arcade;
        ride_after_the_start(r, 3, 10);
        autopilot_tic(r);  // the first pick
        rider_translate(r, 0.0, 8.0, 0.0);
        dBodyID bodies[7] = {r->frame_body,     r->front_wheel_body, r->rear_wheel_body, r->fork_upper_body,
                             r->fork_lower_body, r->swingarm_body,    r->rider_body};
        for (dBodyID b : bodies) {
            dBodySetLinearVel(b, 6.0, 0.0, -30.0);
            dBodySetAngularVel(b, 0.0, 0.0, 0.0);
        }
        r->steer = 0.0f;
        world.tic();  // contacts read in the air
        ASSERT_LE(r->front_contact.depth, 0.0f);
        double travel = front_wheel_spin_angle(r) - dJointGetHingeAngle(r->steering_joint);
        ASSERT_GT(std::fabs(travel), 0.18);
        autopilot_tic(r);
        double sign = arcade ? -1.0 : 1.0;
        SCOPED_TRACE(arcade ? "arcade" : "realistic");
        EXPECT_GT(sign * r->steer * travel, 0.0) << "steer " << r->steer << ", travel " << travel;
        EXPECT_GE(std::fabs(r->steer), 0.59f);
        EXPECT_LE(std::fabs(r->steer), 2.0f / 3.0f + 1e-6f);
    }
}

// The throttle cap follows e x the throttle the pedals ask: up at once, down
// at most 1/32 a tic; the realistic rider's throttle is the cap itself. A
// rider at 30 ft/s on a line of 20 ft/s brakes (its pedals ask no
// throttle): from a cap of 1 its throttle is 31/32 the first tic and comes
// down by 1/32 a tic. The arcade rider's cap only bounds what the pedals
// ask: no throttle at once.
TEST(autopilot_ride, the_realistic_throttle_is_the_cap_which_falls_by_a_32nd_a_tic)
{
    for (int arcade : {0, 1}) {
        line_world lines(straight_way);
        ride_test_world world;
        rider* r = world.add_rider("crf250(2013)", 0, 0.0, 0.0);
        ASSERT_NE(r, nullptr);
        r->arcade = arcade;
        ride_after_the_start(r, 3, 10);
        for (int t = 0; t < 64; t++, tic_counter++) {  // the first pick, and settled on both wheels
            autopilot_tic(r);
            world.tic();
        }
        SCOPED_TRACE(arcade ? "arcade" : "realistic");
        ASSERT_GT(r->rear_contact.depth, 0.0f);
        r->throttle_cap = 1.0f;
        r->grip_limit_stamp = -1000000;
        for (int t = 1; t <= 4; t++, tic_counter++) {
            dBodyID bodies[7] = {r->frame_body,     r->front_wheel_body, r->rear_wheel_body, r->fork_upper_body,
                                 r->fork_lower_body, r->swingarm_body,    r->rider_body};
            for (dBodyID b : bodies) dBodySetLinearVel(b, 0.0, 0.0, -30.0);
            r->progress_stamp = tic_counter;
            autopilot_tic(r);
            ASSERT_GT(r->rear_brake, 0.0f) << "the pedals brake; recovery " << r->recovery_counter << " rear depth " << r->rear_contact.depth;
            if (arcade)
                EXPECT_EQ(r->throttle, 0.0f) << "tic " << t;
            else
                EXPECT_NEAR(r->throttle, 1.0f - t / 32.0f, 1e-6f) << "tic " << t;
            world.tic();
        }
    }
}

// The stadium's centre line ("x z" a line, a closed loop), a point every
// 5 ft along it.
std::vector<line_point> stadium_way()
{
    std::vector<line_point> corners, out;
    std::ifstream in("../data/tracks/stadium/centre_line");
    std::string line;
    while (std::getline(in, line)) {
        float x, z;
        if (line.empty() || line[0] == '#' || sscanf(line.c_str(), "%f %f", &x, &z) != 2) continue;
        corners.push_back({x, 0.0f, z, 15.0f, 0.0f});
    }
    for (size_t i = 0; i < corners.size(); i++) {
        const line_point &a = corners[i], &b = corners[(i + 1) % corners.size()];
        double len = std::hypot(b.x - a.x, b.z - a.z);
        for (double s = 0; s < len; s += 5.0)
            out.push_back({float(a.x + (b.x - a.x) * s / len), 0.0f, float(a.z + (b.z - a.z) * s / len), 15.0f, 0.0f});
    }
    return out;
}

// A rider stuck for 40 s rejoins its own way at the nearest point past the
// target it could not reach, in the stadium: on each of the lanes (the
// centre line's straights along x, 40-45 ft apart, dividers half-way
// between), standing anywhere along it up to 6 ft off its middle, with a
// path from the lane's start on round the next 1500 ft (more than the
// sections a path holds) and a target 50 ft back that it never reached:
// the new target is the path point past the old one nearest the rider
// (worked here over the whole path), in the rider's own lane (within the
// 20 ft to a divider) and not behind it along the lane by more than the
// 5 ft between two points.
TEST(autopilot_ride, a_rider_lost_for_40_seconds_rejoins_its_own_way_ahead_in_the_stadium)
{
    ride_test_world world;
    ASSERT_TRUE(ride_load_track(world, "stadium"));
    std::vector<line_point> way = stadium_way();
    ASSERT_GT(way.size(), 200u);
    racing_line_store saved = racing_line_sets;
    racing_line_sets = racing_line_store{};  // no lines to pick: the path is all there is
    // On the start lane (the floor's corner at the origin) until dropped on each.
    const double o = datagen_stadium_origin;
    rider* r = world.add_rider("crf250(2013)", 0, o + 100.0, o + 40.0);
    ASSERT_NE(r, nullptr);
    r->autopilot_personality = 1;
    gate_drop_tic = 0;
    start_sequence_tic = 0;
    int lanes = 0, tried = 0;
    const size_t n = way.size();
    for (size_t i = 0; i < n; i++) {
        // A lane: a run of points along x at one z, longer than 100 ft.
        size_t j = i;
        while (j + 1 < n && way[j + 1].z == way[i].z && way[j + 1].x != way[j].x) j++;
        if ((j - i) * 5.0 < 100.0) continue;
        lanes++;
        double dir = way[i + 1].x > way[i].x ? 1.0 : -1.0;
        for (size_t k = i + 12; k + 4 <= j; k += 4)
            for (double off : {-6.0, 0.0, 6.0}) {
                r->line_path.count = 0;  // the rider's own path array, emptied
                for (size_t m = 0; m < 300; m++) array_push(&r->line_path, &way[(i + m) % n]);
                double x = way[k].x, z = way[k].z + off;
                world.drop(r, x, z, -dir * M_PI / 2);
                tic_counter = 128 * 100;
                int32_t stale = int32_t(k - i) - 10;  // 50 ft back along the lane
                r->path_target = stale;
                r->recovery_counter = 3;
                r->progress_stamp = tic_counter - 128 * 41;
                autopilot_tic(r);
                const line_point* path = static_cast<const line_point*>(r->line_path.items);
                int32_t best = stale + 1;
                for (int32_t m = stale + 1; m < r->line_path.count; m++)
                    if (std::hypot(path[m].x - x, path[m].z - z) < std::hypot(path[best].x - x, path[best].z - z))
                        best = m;
                SCOPED_TRACE(testing::Message() << "lane z " << way[i].z << ", x " << x << ", off " << off);
                EXPECT_EQ(r->path_target, best);
                const line_point& t = path[r->path_target];
                EXPECT_LT(std::fabs(t.z - way[i].z), 20.0) << "across a divider";
                EXPECT_GT((t.x - x) * dir, -5.0) << "back along the lane";
                tried++;
            }
        i = j;
    }
    EXPECT_GE(lanes, 5);
    EXPECT_GT(tried, 60);
    racing_line_sets = saved;
    ride_unload_track();
}

}  // namespace
