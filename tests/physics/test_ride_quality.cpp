// Ride quality of a 125 and a 450f: what a rider feels of the suspension,
// each measured on the built bike against a figure worked out here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "physics/bike_info.h"
#include "physics/body_helpers.h"
#include "physics/physics_constants.h"
#include "physics/physics_tic.h"
#include "physics/rider_access.h"
#include "physics/rider_build.h"
#include "physics/setup.h"
#include "physics/suspension.h"
#include "ride_fixture.h"
#include "terrain/heightfield.h"
#include "terrain/terrain_load.h"
#include "tools/datagen/datagen.h"

namespace {

const bike_info& row_of(const rider* r)
{
    return bike_info_table()[r->bike_index];
}

// Each case of these builds its own world and rider.
struct WallPivot : ::testing::TestWithParam<std::tuple<const char*, int>> {};

struct Quality : ::testing::TestWithParam<std::tuple<const char*, int>> {
    ride_test_world world;
    rider* r = nullptr;
    void SetUp() override
    {
        r = world.add_rider(std::get<0>(GetParam()), 0, 64, 64);
        rider_reset_controls(r);
        r->throttle = 0.0f;
        r->arcade = std::get<1>(GetParam());
    }
    // Put down at (x, z) facing `heading`, controls reset, a half-second to
    // settle.
    void start_at(double x, double z, double heading)
    {
        world.drop(r, x, z, heading);
        rider_reset_controls(r);
        r->arcade = std::get<1>(GetParam());
        world.run(64);
    }
};

// At rest each end's spring carries its share of the weight. Its damping
// ratio is the damper's force per speed over 2 sqrt(k m): k the springs'
// rate where the end sits, m the sprung mass it carries (the spring's force
// over g). A damper near a third of critical in compression lets a landing
// use the travel without kicking back off the tyres; near six tenths in
// rebound returns the end in about one stroke without springing past sag.
// The springs and dampers are read through the suspension's own force laws
// at the ride's own rest position and load; the mass is the load the ride
// put on them.
TEST_P(Quality, DampingAtDefaultSettingsIsAShareOfCritical)
{
    world.run(512);
    ASSERT_GT(r->front_contact.depth, 0.0f);
    ASSERT_GT(r->rear_contact.depth, 0.0f);
    const double d = 0.005, v = 1.0;
    // Fork, along its slider (position negative into compression).
    fork_values f = rider_fork_values(r);
    double x = dJointGetSliderPosition(r->fork_joint);
    double load = fork_force(f, x, 0.0);
    double k = (fork_force(f, x - d, 0.0) - fork_force(f, x + d, 0.0)) / (2 * d);
    double critical = 2.0 * std::sqrt(k * load / phys::gravity);
    double compression = (fork_force(f, x, -v) - load) / v / critical;
    double rebound = (load - fork_force(f, x, v)) / v / critical;
    EXPECT_GE(compression, 0.3) << "fork";
    EXPECT_LE(compression, 0.4) << "fork";
    EXPECT_GE(rebound, 0.5) << "fork";
    EXPECT_LE(rebound, 0.7) << "fork";
    // Shock, about the swingarm's pivot: the sprung rear load turns about it
    // as a mass at the rear contact, inertia m L^2 with m L g the torque.
    shock_values s = rider_shock_values(r);
    double a = dJointGetHingeAngle(r->swingarm_joint), w = 0.5;  // rad/s: 1 ft/s at the axle
    double torque = shock_torque(s, a, 0.0);
    double kt = (shock_torque(s, a - d, 0.0) - shock_torque(s, a + d, 0.0)) / (2 * d);
    dVector3 pivot;
    dJointGetHingeAnchor(r->swingarm_joint, pivot);
    double arm = std::fabs(r->rear_contact.contact_point[2] - pivot[2]);
    double inertia = torque * arm / phys::gravity;
    double shock_critical = 2.0 * std::sqrt(kt * inertia);
    double shock_compression = (shock_torque(s, a, -w) - torque) / w / shock_critical;
    double shock_rebound = (torque - shock_torque(s, a, w)) / w / shock_critical;
    EXPECT_GE(shock_compression, 0.3) << "shock";
    EXPECT_LE(shock_compression, 0.4) << "shock";
    EXPECT_GE(shock_rebound, 0.5) << "shock";
    EXPECT_LE(shock_rebound, 0.7) << "shock";
    RecordProperty("fork", std::to_string(compression) + " " + std::to_string(rebound));
    RecordProperty("shock", std::to_string(shock_compression) + " " + std::to_string(shock_rebound));
}

// Dropped flat from 3 ft (its frame 3 ft above where it stood), it meets
// the ground at some 13 ft/s: sqrt(2 g h) over the 2.6-2.8 ft the frame
// falls before the tyres touch (the wheels hang out of their sag in the
// air). A bike set up for jumps takes that in well under its travel,
// keeping a fifth of each end in reserve for a bigger hit. The arcade
// model's drag, acting 20 ft behind the frame, pitches a falling bike
// nose-down and loads its fork most: 79 % of the travel, held under four
// fifths by the air over the fork oil (docs/ride_tuning.md, "The fork's
// air gap").
// The rider lifted 3 ft as he is and let fall for `tics`, the throttle held
// to `speed` (none at 0): it falls the 3 ft (faster than 12.5 ft/s), uses
// under `most` of each end's stroke and does not crash.
void expect_three_foot_drop_within(ride_test_world& world, rider* r, double speed, int tics, double most)
{
    rider_translate(r, 0, 3.0, 0);
    double fork = 0, shock = 0, top = 0;
    for (int i = 0; i < tics; i++) {
        if (speed > 0)
            cruise(r, speed);
        world.tic();
        fork = std::max(fork, -dJointGetSliderPosition(r->fork_joint) / row_of(r).main.fork_travel);
        shock = std::max(shock, -dJointGetHingeAngle(r->swingarm_joint) / row_of(r).main.swingarm_travel);
        top = std::max(top, std::fabs(dBodyGetLinearVel(r->frame_body)[1]));
    }
    EXPECT_GT(top, 12.5) << "fell the 3 ft";
    EXPECT_LT(fork, most);
    EXPECT_LT(shock, most);
    EXPECT_EQ(r->crash_tics, 0);
    ::testing::Test::RecordProperty("travel", std::to_string(fork) + " " + std::to_string(shock));
}

TEST_P(Quality, ThreeFootDropUsesUnderFourFifthsOfTheTravel)
{
    r->option_flags &= (uint8_t)~rider_option_auto_dab;
    world.run(256);
    expect_three_foot_drop_within(world, r, 0.0, 256, 0.8);
}

// The same 3-ft drop ridden off at 30 ft/s, throttle held to the speed: the
// fall is the same (13 ft/s down), but the tyres meet the ground rolling.
// The front's contact drags back along a fork raked some 27 degrees, which
// pushes it up its slider as a front brake's pull does, and the engine's
// reaction through the rear turns the frame in the air, so the fork takes
// more than from a standstill. Under 85 %: more than a tenth of the stroke
// still in reserve, the bottoming cone's stiffening last part (from 70 %)
// taking the rest. No end ever reaches its stop.
TEST_P(Quality, ThreeFootDropAtThirtyFeetASecondUsesUnderEightyFivePercent)
{
    r->option_flags &= (uint8_t)~rider_option_auto_dab;
    world.drop(r, 64, 124, 0.0);  // heading along -z, the length of the ground ahead
    world.run(128);
    for (int i = 0; i < 128 * 6 && rider_forward_speed(r) < 30.0; i++) {
        cruise(r, 32.0);
        world.tic();
    }
    ASSERT_GE(rider_forward_speed(r), 29.0) << "got up to speed";
    expect_three_foot_drop_within(world, r, 30.0, 192, 0.85);
}

// From 40 mph (58.7 ft/s) on the outdoor track's hardpack start straight
// (friction 1.1 rolling, 0.95 sliding), both brakes full on with the
// default aids (the front's anti-lock): a dirt bike stops at 0.8-1.0 g.
// At least 0.75 g, and the bike pitches onto its fork by no more than 25
// degrees: its fork's travel over the wheelbase (1 ft over 4.9 ft, 12
// degrees) and the rear lifting a little, not a stoppie.
TEST_P(Quality, BrakingFromFortyMphOnHardpack)
{
    ASSERT_TRUE(ride_load_track(world, "practice")) << "the generator writes it to build/data";
    world.drop(r, 130, 120, -phys::pi / 2);  // east along the straight
    rider_reset_controls(r);
    world.run(64);
    const double start = 58.7;
    for (int i = 0; i < 128 * 12 && rider_forward_speed(r) < start; i++) {
        cruise(r, start + 3);
        world.tic();
    }
    ASSERT_GE(rider_forward_speed(r), start) << "reaches 40 mph";
    r->throttle = 0.0f;
    r->clutch = 0.0f;
    r->front_brake = r->rear_brake = 1.0f;
    const double v0 = rider_forward_speed(r);
    int tics = 0;
    double pitch = 0;
    for (; tics < 128 * 6 && rider_forward_speed(r) > 5.0; tics++) {
        world.tic();
        const dReal* R = dBodyGetRotation(r->frame_body);
        pitch = std::max(pitch, std::fabs(std::asin(std::clamp((double)R[6], -1.0, 1.0))));
    }
    ride_unload_track();
    const double g = (v0 - rider_forward_speed(r)) / (tics * tic_length) / phys::gravity;
    EXPECT_GE(g, 0.75);
    EXPECT_LE(pitch * 180 / phys::pi, 25.0);
    EXPECT_EQ(r->crash_tics, 0);
    RecordProperty("braking", std::to_string(g) + " g, pitch " + std::to_string(pitch * 180 / phys::pi));
}

// Crashes a real rider would have, counted and recovered from: dropped 20
// ft onto flat (35.8 ft/s into the ground, past the 32 ft/s a rider's legs
// and the suspension stop within 2 ft at 8 g), and coming down nose-first
// pitched 65 degrees. A 10-ft drop (25.3 ft/s) is ridden away from.
// Both count in either model.
TEST_P(Quality, HardLandingsCrashAndRecover)
{
    // Raised by `lift` from its rest pose on the ground, then turned nose-down
    // about its rear axle's line (65 degrees puts the front tyre's bottom
    // some 3 ft below the rest pose's ground: lifted 5 ft it falls 2 ft).
    // And laid on its side at 80 degrees with the throttle held open: past
    // the 55 degrees of a bike's hardest corner, on its bars and peg, it is
    // down with its rider.
    struct fall {
        double lift, nose_down, lying;  // ft, degrees, degrees
        bool crashes;
    } falls[] = {{20, 0, 0, true}, {5, 65, 0, true}, {10, 0, 0, false}, {0.75, 0, 80, true}};
    r->option_flags &= (uint8_t)~rider_option_auto_dab;
    for (const fall& f : falls) {
        SCOPED_TRACE(::testing::Message() << f.lift << " ft, " << f.nose_down << " degrees nose-down, lying at " << f.lying);
        rider_recover(r);
        rider_fall(r);
        rider_reset_pose(r);  // at rest on the origin, wheels on the ground
        if (f.lying > 0)
            rider_set_orientation(r, 0, 0, 1, f.lying * phys::pi / 180);  // about the long axis
        else
            rider_set_orientation(r, 1, 0, 0, -f.nose_down * phys::pi / 180);  // about +x, negative: nose down
        rider_translate(r, 64, f.lift, 64);
        rider_reset_controls(r);
        r->throttle = f.lying > 0 ? 1.0f : 0.0f;
        r->front_brake = r->rear_brake = 0.0f;
        int i = 0;
        for (; i < 512 && r->crash_tics == 0; i++)
            world.tic();
        if (!f.crashes) {
            EXPECT_EQ(r->crash_tics, 0);
            continue;
        }
        ASSERT_GT(r->crash_tics, 0) << "thrown";
        for (i = 0; i < 128 * 16 && r->crash_tics > 0; i++)
            world.tic();
        EXPECT_EQ(r->crash_tics, 0) << "put back";
        EXPECT_EQ(dJointGetBody(r->rider_joint, 0), r->rider_body) << "on the seat";
        world.run(128);
        EXPECT_LT(std::fabs(body_lean_angle(r->frame_body)), 0.2) << "upright";
    }
}

// Nose-first into the ground from high up at speed: 68 ft/s along and
// falling 44 ft/s (as from 30 ft), pitched 20 to 60 degrees nose-down, the
// throttle shut. The fork and shock meet their stops within a tic or two
// while their dampers, closing at 30-40 ft/s, ask thousands of pounds; the
// step must hold every body finite and hand out no speed the fall did not
// bring. Nothing drives the bike but gravity, so no body moves faster than
// the frame at the touch, sqrt(68^2 + 44^2) = 81 ft/s, plus its own swing
// about the frame's centre: a part 3 ft out on a frame tumbling at 10
// rad/s (a whole turn in 0.6 s, far past what a crash here turns) adds 30
// ft/s. Nor is the bike thrown up: a ground that handed back the whole
// fall's 44 ft/s would lift it to the 30 ft it came from, and the tyres,
// the suspension and the body contacts all take energy out.
TEST_P(Quality, NoseFirstIntoTheGroundFromHighUpStaysFiniteAndUnlaunched)
{
    const double along = 68.0, down = 44.0;
    const double touch_speed = std::sqrt(along * along + down * down);
    for (double nose_down : {20.0, 40.0, 60.0}) {
        SCOPED_TRACE(::testing::Message() << nose_down << " degrees nose-down");
        rider_recover(r);
        rider_fall(r);
        rider_reset_pose(r);
        rider_set_orientation(r, 1, 0, 0, -nose_down * phys::pi / 180);  // about +x, negative: nose down
        rider_translate(r, 64, 2.5, 110);  // heading -z: the length of the ground ahead
        rider_reset_controls(r);
        r->throttle = 0.0f;
        r->front_brake = r->rear_brake = 0.0f;
        r->arcade = std::get<1>(GetParam());
        dBodyID bodies[7];
        rider_bodies(r, bodies);
        for (dBodyID b : bodies) {
            dBodySetLinearVel(b, 0, -down, -along);
            dBodySetAngularVel(b, 0, 0, 0);
        }
        double fastest = 0.0, highest = -1e9;
        for (int i = 0; i < 192; i++) {
            world.tic();
            rider_bodies(r, bodies);
            for (dBodyID b : bodies) {
                const dReal* p = dBodyGetPosition(b);
                ASSERT_TRUE(std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2])) << "tic " << i;
                fastest = std::max(fastest, body_speed(b));
            }
            highest = std::max(highest, (double)dBodyGetPosition(r->frame_body)[1]);
        }
        EXPECT_LT(fastest, touch_speed + 30.0) << "no body flung";
        EXPECT_LT(highest, 30.0) << "not launched";
    }
}

// Pressed square against the stadium's wall at walking pace (under the
// 10 ft/s that crashes a bike into a wall) it stays pinned, uncrashed. The
// rider gets out as a rider does: throttle shut, brakes off, bars turned
// hard, he walks the bike back on his feet (the stand-up assist draws it
// backward), then turns away under throttle at full lock.
TEST_P(Quality, PressedAgainstAWallWalksBackAndRidesAway)
{
    ASSERT_TRUE(ride_load_track(world, "stadium")) << "the generator writes it to build/data";
    const double o = datagen_stadium_origin;  // the stadium floor's corner
    world.drop(r, o + 40, o + 40, phys::pi / 2);  // west, square to the wall 25 ft on
    rider_reset_controls(r);
    world.run(64);
    for (int i = 0; i < 128 * 9; i++) {
        cruise(r, 4.0);
        world.tic();
    }
    const double pinned = dBodyGetPosition(r->frame_body)[0];
    for (int i = 0; i < 128; i++) {
        cruise(r, 4.0);
        world.tic();
    }
    EXPECT_NEAR(dBodyGetPosition(r->frame_body)[0], pinned, 0.1) << "pinned against the wall";
    EXPECT_EQ(r->crash_count, 0);
    for (int i = 0; i < 128 * 5; i++) {
        r->throttle = 0.0f;
        r->front_brake = r->rear_brake = 0.0f;
        r->steer = 1.0f;
        world.tic();
    }
    EXPECT_GT(dBodyGetPosition(r->frame_body)[0], pinned + 2.0) << "walked back";
    for (int i = 0; i < 128 * 6; i++) {
        cruise(r, 6.0);
        const dReal* R = dBodyGetRotation(r->frame_body);
        // Toward east, the shorter way round, then straight.
        r->steer = -R[2] > 0.9 ? 0.0f : (R[10] > 0.0 ? 1.0f : -1.0f);
        world.tic();
    }
    ride_unload_track();
    EXPECT_GT(dBodyGetPosition(r->frame_body)[0], pinned + 15.0) << "rode away from the wall";
    EXPECT_EQ(r->crash_count, 0);
}

// Pinned against the stadium's wall at walking pace (the throttle holding
// it there), the rider just turns the bars to full lock, either way, and
// keeps the throttle open. Square to the wall, the rear tyre's push goes
// straight into it and the front tyre's contact with the wall's face holds
// it: nothing turns the bike, so the rider's foot swings the rear round and
// the bike pivots on its front tyre. Met 12 degrees off square (a wall is
// seldom met dead square) the pivot must work toward either side too, with
// the bars toward the wall or away from it. Within 8 s the bike is over 4 ft
// farther from the wall than it was pinned (more than its front wheel's
// reach) and pointing away from it, within 60 degrees of square; the wall
// was met at walking pace, so no crash. Each case is a fresh world and
// rider (one ride's last throttle, ruts and clock left to the next had
// decided it), set off after half a second's stand with the throttle shut.
TEST_P(WallPivot, PinnedAgainstAWallRidesAwayAtFullLock)
{
    const double o = datagen_stadium_origin;  // the stadium floor's corner
    const double deg = phys::pi / 180;
    for (double angle : {0.0, 12.0, -12.0})
        for (float lock : {1.0f, -1.0f}) {
            SCOPED_TRACE(::testing::Message() << "approach " << angle << " deg, lock " << lock);
            ride_test_world world;
            rider* r = world.add_rider(std::get<0>(GetParam()), 0, 64, 64);
            ASSERT_TRUE(ride_load_track(world, "stadium")) << "the generator writes it to build/data";
            // West toward the wall 25 ft on (its face 10 ft in from the
            // floor's corner), turned off square by the angle.
            world.drop(r, o + 40, o + 40, phys::pi / 2 + angle * deg);
            rider_reset_controls(r);
            r->throttle = 0.0f;  // standing, the throttle shut
            r->arcade = std::get<1>(GetParam());
            int crashes = r->crash_count;
            world.run(64);
            for (int i = 0; i < 128 * 10; i++) {
                cruise(r, 4.0);
                world.tic();
            }
            const dReal* p = dBodyGetPosition(r->frame_body);
            const double px = p[0], pz = p[2];
            ASSERT_LT(px, o + 16.0) << "pressed on the wall";
            bool away = false;
            int i = 0;
            for (; i < 128 * 8 && !away; i++) {
                cruise(r, 8.0);
                r->steer = lock;
                world.tic();
                p = dBodyGetPosition(r->frame_body);
                const dReal* R = dBodyGetRotation(r->frame_body);
                away = p[0] > px + 4.0 && -R[2] > 0.5;
            }
            printf("%+.0f deg, lock %+.0f: pinned at (%.2f, %.2f), away after %.2f s at (%.1f, %.1f)\n", angle, lock,
                   px, pz, i * tic_length, p[0], p[2]);
            EXPECT_TRUE(away) << "rode away within 8 s: at (" << p[0] << ", " << p[2] << ") from (" << px << ", " << pz
                              << ")";
            EXPECT_EQ(r->crash_count, crashes);
            ride_unload_track();
        }
}

// A player who holds the throttle off the practice start and never steers
// runs straight on past the first bend and over the grass, where the hills
// rising to the ground's rim throw a bike at speed high over the rim's
// bank and fence. Past the terrain's edge the heights go on as the edge's
// own, a plain where nothing is drawn and no gate is passed: a bike that
// gets there has crashed, and is put back inside with room to turn. So the
// bike is never ridden beyond the edge: on a tic it rides (not crashed) its
// frame is at most the tic's travel past it, 95 ft/s over 1/128 s, under
// 0.75 ft, twice that as the crash takes the tic after, so 1.5 ft. Each
// put-back leaves it inside by the room a bike needs to turn away (a
// circle of some 7 ft radius at full lock: more than 14 ft), facing back
// in, so the held throttle takes it back over the ground. Thirty seconds
// of full throttle (the ground's 768 ft take under 10 s at top speed) ride
// the put-back bike on, into the rim again or across the ground.
TEST_P(WallPivot, FullThrottleOffTheStartNeverRidesPastTheGroundsEdge)
{
    ride_test_world world;
    ASSERT_TRUE(ride_load_track(world, "practice")) << "the generator writes it to build/data";
    const double extent = datagen_practice_extent;
    rider* r = world.add_rider(std::get<0>(GetParam()), 0, 199.4, 108.8, -phys::pi / 2);  // facing east
    rider_reset_controls(r);
    r->arcade = std::get<1>(GetParam());
    world.run(64);
    auto inside = [extent](const dReal* p) {
        return std::min(std::min(p[0], p[2]), std::min(extent - p[0], extent - p[2]));
    };
    double riding = extent, anywhere = extent, put_back = extent;
    int crashes = r->crash_count, put_backs = 0;
    bool was_crashed = false;
    for (int i = 0; i < 128 * 30; i++) {
        cruise(r, 200.0);
        rider_set_throttle(r, r->throttle);  // as the player's key sets it: shut while crashed
        r->steer = 0.0f;
        world.tic();
        const dReal* p = dBodyGetPosition(r->frame_body);
        anywhere = std::min(anywhere, inside(p));
        if (r->crash_tics == 0) riding = std::min(riding, inside(p));
        if (was_crashed && r->crash_tics == 0) {
            put_back = std::min(put_back, inside(p));
            put_backs++;
        }
        was_crashed = r->crash_tics > 0;
    }
    ride_unload_track();
    RecordProperty("edge", std::to_string(riding) + " ft inside the edge at the nearest ridden, " +
                               std::to_string(anywhere) + " crashed, " + std::to_string(put_back) +
                               " put back; " + std::to_string(r->crash_count - crashes) + " crashes");
    EXPECT_GE(riding, -1.5) << "ridden past the ground's edge";
    if (put_backs > 0) {
        EXPECT_GE(put_back, 14.0) << "put back without room to turn";
    }
    EXPECT_LT(anywhere, 0.0) << "the hills no longer throw it off the ground: the test no longer tries the edge";
}

// The foot's swing is for a bike pinned against a wall only. From a stop in
// the open, bars at full lock and the throttle open, the bike rolls off in a
// circle: a rolling bike turns by its path's length over its radius, and
// with the head at most at its full lock of 45 degrees (less on the ground
// once the rake tips it) the front wheel points at most 45 degrees off the
// rear's way, so the rear axle's circle is no tighter than the wheelbase L
// and the frame, ahead of the rear axle, rides a wider one. A bike leaned by
// phi turns 1 / cos phi more for the same bars; at the 6 ft/s asked, the
// lean balancing a circle of L is under 15 degrees, so 1.25 / L of heading
// per foot of path (the lean of a 35-degree turn) bounds any rolling turn.
// The swing turns the bike on its front tyre, the rear drawn round at 3 ft/s
// while the frame, nearer the front, moves less than half that: over 2 / L
// per foot. It also has to turn: at least 30 degrees the way of the bars in
// the 4 s (over 15 ft of path a circle of even 3 L turns it 60).
TEST_P(WallPivot, StandingStartInTheOpenAtFullLockRollsACircle)
{
    for (float lock : {1.0f, -1.0f}) {
        SCOPED_TRACE(::testing::Message() << "lock " << lock);
        ride_test_world world;
        rider* r = world.add_rider(std::get<0>(GetParam()), 0, 64, 64);
        rider_reset_controls(r);
        r->throttle = 0.0f;
        r->arcade = std::get<1>(GetParam());
        world.run(64);
        auto heading_of = [r] {
            const dReal* R = dBodyGetRotation(r->frame_body);
            return std::atan2(-R[2], -R[10]);  // a right turn (the bars at +1) lowers it
        };
        double last = heading_of(), turned = 0, path = 0, most = 0;
        const dReal* p = dBodyGetPosition(r->frame_body);
        double x = p[0], z = p[2];
        const double base = rider_wheelbase(r);
        for (int i = 0; i < 128 * 4; i++) {
            cruise(r, 6.0);
            r->steer = lock;
            world.tic();
            double h = heading_of();
            turned += std::remainder(h - last, 2 * phys::pi);
            last = h;
            p = dBodyGetPosition(r->frame_body);
            path += std::hypot(p[0] - x, p[2] - z);
            x = p[0], z = p[2];
            most = std::max(most, std::fabs(turned) - 1.25 * path / base);
        }
        printf("lock %+.0f: turned %.0f deg over %.1f ft of path (wheelbase %.2f ft)\n", lock,
               turned * 180 / phys::pi, path, base);
        EXPECT_LT(most, 5 * phys::pi / 180) << "turned faster than rolling allows: swung round";
        EXPECT_GT(-turned * lock, 30 * phys::pi / 180) << "turned the way of the bars";
        EXPECT_EQ(r->crash_count, 0);
    }
}

// Over the stadium's finish table at its design speed, the rider leans
// fully forward or fully back (the lean keys) from the moment the bike
// leaves the lip, the throttle held where it was: the bike comes down
// pitched nose-down more when he leans forward, nose-up when he leans back.
// How much: in the air only the rider's body swung against the bike can
// turn it (nothing outside acts on their sum but gravity, through the
// centre). His legs and hips, two thirds of his 150 lb, swing about the
// pegs a foot or so below their centre: some 3 slug ft^2, at least a tenth
// of bike and rider's pitch inertia about their centre (under 30 slug ft^2:
// 240 lb of bike within 2.5 ft of it, the rider 2 ft above it). A swing from
// tucked to stretched, about 45 degrees, so turns the bike by 4 degrees or
// more, and never by more than the swing itself. Each way alone is asked
// for at least a degree: the engine's reaction through the rear wheel also
// turns a bike in the air and does not share the lean's symmetry.
TEST_P(Quality, LeanInTheAirPitchesTheBikeTheWayTheRiderLeans)
{
    ASSERT_TRUE(ride_load_track(world, "stadium")) << "the generator writes it to build/data";
    track_jump j{};
    ASSERT_TRUE(track_jump_find("stadium", "stadium_finish_table", &j));
    const double run_in = 50, x0 = j.x - run_in * j.dx, z0 = j.z - run_in * j.dz;
    const double heading = std::atan2(-j.dx, -j.dz);
    struct outcome {
        double takeoff_speed = 0, landing_pitch = 0;
        bool landed = false, crashed = false;
    };
    auto ride = [&](double approach, float lean) {
        start_at(x0, z0, heading);
        outcome o;
        flight_watch flight;
        float held = 0;
        for (int i = 0; i < 128 * 6 && !o.landed; i++) {
            cruise(r, approach);
            const dReal* p = dBodyGetPosition(r->frame_body);
            bool past_face = (p[0] - j.x) * j.dx + (p[2] - j.z) * j.dz > 0;
            bool flying = r->front_contact.depth <= 0 && r->rear_contact.depth <= 0;
            rider_set_control_c(r, flying && past_face ? -lean : 0.0f);  // the lean keys: forward negative
            if (flying && past_face) r->throttle = held;
            else held = r->throttle;
            world.tic();
            if (flight_watch_tic(flight, r, past_face)) {
                const dReal* R = dBodyGetRotation(r->frame_body);
                o.landing_pitch = std::asin(std::clamp((double)R[6], -1.0, 1.0)) * 180 / phys::pi;  // nose-down > 0
                o.landed = true;
            }
            o.takeoff_speed = flight.takeoff_speed;
            o.crashed = o.crashed || r->crash_tics > 0;
        }
        return o;
    };
    const double approach =
        approach_for_takeoff(j.design_speed, [&](double v) { return ride(v, 0.0f).takeoff_speed; });
    outcome still = ride(approach, 0.0f), forward = ride(approach, 1.0f), back = ride(approach, -1.0f);
    ride_unload_track();
    ASSERT_TRUE(still.landed && forward.landed && back.landed);
    EXPECT_FALSE(still.crashed);
    RecordProperty("pitch", std::to_string(back.landing_pitch) + " " + std::to_string(still.landing_pitch) + " " +
                                std::to_string(forward.landing_pitch));
    EXPECT_NEAR(still.takeoff_speed, j.design_speed, 1.0);
    EXPECT_GE(forward.landing_pitch - still.landing_pitch, 1.0) << "forward: more nose-down";
    EXPECT_GE(still.landing_pitch - back.landing_pitch, 1.0) << "back: more nose-up";
    EXPECT_GE(forward.landing_pitch - back.landing_pitch, 4.0);
    EXPECT_LE(forward.landing_pitch - back.landing_pitch, 45.0);
}

// Overshooting the stadium's finish table (a 6-ft lip at 30 degrees) at
// 48 ft/s, well past its 27 ft/s, clears the 16-ft landing and comes down on
// the flat: the arc rises 9 ft over the lip and falls 15 ft, some 31 ft/s
// down, the most a rider walks away from (the crash rule's 32 ft/s). Crash
// or not, neither end reaches its stop: the cone's damper, eleven times the
// compression damper's at the bottom, works on that fall over the last 30 %
// of the stroke, and what it leaves the tyres and the rider's legs take.
TEST_P(Quality, OvershootingTheFinishTableToTheFlatStopsShortOfTheStop)
{
    ASSERT_TRUE(ride_load_track(world, "stadium")) << "the generator writes it to build/data";
    track_jump j{};
    ASSERT_TRUE(track_jump_find("stadium", "stadium_finish_table", &j));
    const double run_in = 50, x0 = j.x - run_in * j.dx, z0 = j.z - run_in * j.dz;
    const double heading = std::atan2(-j.dx, -j.dz), takeoff = 48.0;
    struct outcome {
        double takeoff_speed = 0, fork = 0, shock = 0, landed_at = -1;
    };
    auto ride = [&](double approach) {
        start_at(x0, z0, heading);
        outcome o;
        double last_speed = 0;
        int air = 0;
        for (int i = 0; i < 128 * 6; i++) {
            cruise(r, approach);
            world.tic();
            const dReal* p = dBodyGetPosition(r->frame_body);
            double along = (p[0] - j.x) * j.dx + (p[2] - j.z) * j.dz;
            if (along > j.end + 60)
                break;
            bool flying = r->front_contact.depth <= 0 && r->rear_contact.depth <= 0;
            if (flying && along > 0 && air == 0 && o.landed_at < 0)
                o.takeoff_speed = last_speed;
            if (!flying && along > 0 && air > 25 && o.landed_at < 0)
                o.landed_at = along;
            if (!flying)
                last_speed = rider_forward_speed(r);
            air = flying ? air + 1 : 0;
            if (along > 0) {
                o.fork = std::max(o.fork, -dJointGetSliderPosition(r->fork_joint) / row_of(r).main.fork_travel);
                o.shock = std::max(o.shock, -dJointGetHingeAngle(r->swingarm_joint) / row_of(r).main.swingarm_travel);
            }
        }
        return o;
    };
    double lo = takeoff, hi = takeoff + 20, approach = lo;
    for (int i = 0; i < 8; i++) {
        approach = 0.5 * (lo + hi);
        (ride(approach).takeoff_speed < takeoff ? lo : hi) = approach;
    }
    outcome o = ride(approach);
    ride_unload_track();
    EXPECT_NEAR(o.takeoff_speed, takeoff, 2.0);
    EXPECT_GT(o.landed_at, j.end) << "on the flat past the landing";
    EXPECT_LT(o.fork, 1.0) << "fork";
    EXPECT_LT(o.shock, 1.0) << "shock";
    RecordProperty("travel", std::to_string(o.fork) + " " + std::to_string(o.shock));
}

// A run of whoops on a track: a straight segment of the generator's centre
// line along which the ground rises and falls in four or more mounds over
// half a foot high, each within 30 ft of the last and evenly spaced (within
// a fifth of their mean: a table's lip and its deck's end are not). Where
// the run starts and ends along the segment (the first mound's foot, the
// last mound's far foot), the mean spacing of its crests and their mean
// height.
// A bike that leaves the ground in the middle of a turn (over a crest in a
// bend) takes the turn's yaw and lean into the air. Nothing there turns its
// way, so it should come down leaned about as it left. Before, the arcade
// lean motor went on balancing the turn the frame's yaw rate made, and in
// the air its roll, about a frame pitched by the take-off, fed that yaw
// rate back: the lean ran away at the motor's full rate, 1.5 rad/s, and a
// bike leaving a circle leaned 33 to 35 degrees into it landed leaned 12 to
// 14 degrees the other way, against its turn. Now the arcade's rider eases
// it toward upright in the air, 10 degrees over this 0.7-s flight, and the
// realistic bike's lean moves by 9 at most; 12 leaves room for the bars
// held over (the turn's own, or two thirds the other way, as the computer
// riders' fork term holds them with the front wheel's travel).
TEST_P(Quality, LeavingTheGroundInATurnTheBikeLandsLeanedAsItLeft)
{
    for (float air_bars : {0.3f, -0.67f}) {
        world.drop(r, 64, 100, 0.0);
        rider_reset_controls(r);
        r->arcade = std::get<1>(GetParam());
        world.run(64);
        ride_steady_circle(world, r, 0.3f, 3, 0, 64, 64);
        double takeoff_lean = body_lean_angle(r->frame_body);
        // Up 8 ft, every body as it moves: 0.7 s of flight to the ground.
        dBodyID bodies[7];
        rider_bodies(r, bodies);
        for (dBodyID b : bodies) {
            const dReal* p = dBodyGetPosition(b);
            dBodySetPosition(b, p[0], p[1] + 8.0, p[2]);
        }
        double landing_lean = 0;
        int air = 0;
        bool landed = false;
        for (int i = 0; i < 128 * 2 && !landed; i++) {
            cruise(r, 30.0);
            r->steer = air_bars;
            world.tic();
            bool flying = r->front_contact.depth <= 0 && r->rear_contact.depth <= 0;
            if (!flying && air > 25) {
                landing_lean = body_lean_angle(r->frame_body);
                landed = true;
            }
            air = flying ? air + 1 : 0;
        }
        ASSERT_TRUE(landed) << "bars " << air_bars;
        EXPECT_GT(std::fabs(takeoff_lean) * 180 / phys::pi, 5.0) << "leaves the ground leaned into its turn";
        EXPECT_LT(std::fabs(landing_lean - takeoff_lean) * 180 / phys::pi, 12.0)
            << "bars " << air_bars << ": left leaned " << takeoff_lean * 180 / phys::pi << " degrees, landed leaned "
            << landing_lean * 180 / phys::pi;
        printf("bars %.2f in the air: left leaned %.1f degrees, landed leaned %.1f\n", air_bars,
               takeoff_lean * 180 / phys::pi, landing_lean * 180 / phys::pi);
    }
}

struct whoops_run {
    double x = 0, z = 0, dx = 0, dz = 0;  // the segment's start and direction
    double first = 0, last = 0;           // ft along it
    double spacing = 0, height = 0;
    int count = 0;
};

std::vector<double> centre_line_points(const char* track)
{
    std::vector<double> pts;
    std::ifstream in(std::string("../data/tracks/") + track + "/centre_line");
    std::string line;
    while (std::getline(in, line)) {
        double x, z;
        if (!line.empty() && line[0] != '#' && std::sscanf(line.c_str(), "%lf %lf", &x, &z) == 2)
            pts.insert(pts.end(), {x, z});
    }
    return pts;
}

// Needs the track loaded (the ground read is the loaded terrain's).
bool find_whoops(const char* track, whoops_run* out)
{
    std::vector<double> pts = centre_line_points(track);
    const double step = 0.25;
    for (size_t k = 0; k + 3 < pts.size(); k += 2) {
        double x0 = pts[k], z0 = pts[k + 1], len = std::hypot(pts[k + 2] - x0, pts[k + 3] - z0);
        double dx = (pts[k + 2] - x0) / len, dz = (pts[k + 3] - z0) / len;
        auto ground = [&](double s) { return (double)terrain_height_at(&track_terrain, float(x0 + s * dx), float(z0 + s * dz)); };
        double base = ground(0);
        std::vector<double> crests, heights;
        for (double s = step; s + step < len; s += step) {
            double h = ground(s) - base;
            if (h > 0.5 && h >= ground(s - step) - base && h > ground(s + step) - base) {
                if (!crests.empty() && s - crests.back() > 30.0 && crests.size() < 4)
                    crests.clear(), heights.clear();
                else if (!crests.empty() && s - crests.back() > 30.0)
                    break;
                crests.push_back(s);
                heights.push_back(h);
            }
        }
        if (crests.size() < 4)
            continue;
        whoops_run w;
        w.x = x0, w.z = z0, w.dx = dx, w.dz = dz;
        w.count = (int)crests.size();
        w.spacing = (crests.back() - crests.front()) / (w.count - 1);
        bool even = true;
        for (size_t c = 1; c < crests.size(); c++)
            even = even && std::fabs(crests[c] - crests[c - 1] - w.spacing) < 0.2 * w.spacing;
        if (!even)
            continue;
        for (double h : heights)
            w.height += h / w.count;
        w.first = crests.front() - 0.5 * w.spacing;
        w.last = crests.back() + 0.5 * w.spacing;
        *out = w;
        return true;
    }
    return false;
}

// The stadium's whoops at 35 ft/s, found on the generator's centre line,
// ridden the way that line goes and held to it; then entered from a stop
// in second gear with the throttle wide open. Whoops a rider races through
// stand at least 1.2 ft. Their rounded mounds (h sin^2, crest to crest s)
// pitch a bike whose wheels followed the ground by atan(h sin(pi L / s) / L),
// 8 degrees for 1.2 ft every 24 ft and a wheelbase L of 4.9 ft; the first
// face's pitch-up and the suspension's heave add to that, and a bike pitched
// past 20 degrees is being thrown off the faces, not riding them. Each run
// is to come through uncrashed.
// Measured per whoop (each end's most travel, the pitch furthest from
// level) for docs/ride_tuning.md, "Whoops".
TEST_P(Quality, WhoopsAtThirtyFiveFeetASecond)
{
    ASSERT_TRUE(ride_load_track(world, "stadium")) << "the generator writes it to build/data";
    whoops_run wh;
    ASSERT_TRUE(find_whoops("stadium", &wh)) << "a run of whoops on the stadium's centre line";
    std::vector<double> pts = centre_line_points("stadium");
    ASSERT_GE(pts.size(), 4u);
    const double speed = 35.0;
    // The run-up: the centre line's first segment, the start straight, ridden
    // the whoops' way; at speed the bike is moved, speed and all, to 15 ft
    // before the whoops (the lane before them is too short to reach it).
    const double run_x = pts[0], run_z = pts[1];
    const double run_len = std::hypot(pts[2] - run_x, pts[3] - run_z);
    const double rdx = (pts[2] - run_x) / run_len, rdz = (pts[3] - run_z) / run_len;
    ASSERT_GT(rdx * wh.dx + rdz * wh.dz, 0.99) << "the start straight is ridden the whoops' way";
    const double heading = std::atan2(-wh.dx, -wh.dz);
    world.drop(r, run_x, run_z, heading);
    rider_reset_controls(r);
    r->arcade = std::get<1>(GetParam());
    world.run(64);
    // Holds the speed and the line through (lx, lz) along the whoops' way.
    auto hold_line = [&](double lx, double lz) {
        cruise(r, speed);
        const dReal* p = dBodyGetPosition(r->frame_body);
        const dReal* R = dBodyGetRotation(r->frame_body);
        double rx = -wh.dz, rz = wh.dx;  // the rider's right
        double lateral = (p[0] - lx) * rx + (p[2] - lz) * rz;
        r->steer = (float)std::clamp(-0.05 * lateral + R[2] * rx + R[10] * rz, -0.3, 0.3);
    };
    for (int i = 0; i < 128 * 8 && rider_forward_speed(r) < speed; i++) {
        hold_line(run_x, run_z);
        world.tic();
    }
    ASSERT_GE(rider_forward_speed(r), speed - 0.5) << "reaches the speed on the start straight";
    const dReal* p = dBodyGetPosition(r->frame_body);
    double tx = wh.x + (wh.first - 15) * wh.dx, tz = wh.z + (wh.first - 15) * wh.dz;
    rider_translate(r, tx - p[0], terrain_height_at(&track_terrain, float(tx), float(tz)) -
                                      terrain_height_at(&track_terrain, float(p[0]), float(p[2])), tz - p[2]);
    const bike_info& row = row_of(r);
    double pitch_lo = 0, pitch_hi = 0;
    std::vector<double> fork_most(wh.count, 0), shock_most(wh.count, 0), pitch_most(wh.count, 0);
    bool past = false;
    for (int i = 0; i < 128 * 10 && !past; i++) {
        hold_line(wh.x, wh.z);
        world.tic();
        p = dBodyGetPosition(r->frame_body);
        double along = (p[0] - wh.x) * wh.dx + (p[2] - wh.z) * wh.dz;
        past = along > wh.last + 10;
        if (along < wh.first || along > wh.last)
            continue;
        const dReal* R = dBodyGetRotation(r->frame_body);
        double pitch = std::asin(std::clamp((double)R[6], -1.0, 1.0)) * 180 / phys::pi;  // nose-down > 0
        pitch_lo = std::min(pitch_lo, pitch), pitch_hi = std::max(pitch_hi, pitch);
        int k = std::clamp((int)((along - wh.first) / wh.spacing), 0, wh.count - 1);
        fork_most[k] = std::max(fork_most[k], -dJointGetSliderPosition(r->fork_joint) / row.main.fork_travel);
        shock_most[k] = std::max(shock_most[k], -dJointGetHingeAngle(r->swingarm_joint) / row.main.swingarm_travel);
        pitch_most[k] = std::fabs(pitch) > std::fabs(pitch_most[k]) ? pitch : pitch_most[k];
    }
    ride_unload_track();
    std::string per_whoop;
    char item[64];
    for (int k = 0; k < wh.count; k++) {
        std::snprintf(item, sizeof item, "%s%.2f/%.2f/%.0f", k ? " " : "", fork_most[k], shock_most[k], pitch_most[k]);
        per_whoop += item;
    }
    RecordProperty("whoops", std::to_string(wh.count) + " at " + std::to_string(wh.spacing) + " ft, " +
                                 std::to_string(wh.height) + " ft high");
    RecordProperty("pitch", std::to_string(pitch_lo) + " " + std::to_string(pitch_hi));
    RecordProperty("per_whoop", per_whoop);
    RecordProperty("crashes", (int)r->crash_count);
    EXPECT_GE(wh.count, 4);
    EXPECT_GE(wh.height, 1.2 - 1e-3) << "whoops a rider races through (1.2 ft, sampled in floats)";
    EXPECT_TRUE(past) << "rode through";
    EXPECT_EQ(r->crash_count, 0);
    EXPECT_GE(pitch_lo, -20.0);
    EXPECT_LE(pitch_hi, 20.0);
    printf("whoops: %d at %.1f ft, %.2f ft high; pitch %.1f to %.1f; per whoop %s\n", wh.count, wh.spacing, wh.height,
           pitch_lo, pitch_hi, per_whoop.c_str());

    // From a stop 20 ft before the first mound, second gear, throttle wide
    // open (the gearbox left alone), the lane's line held by the bars.
    ASSERT_TRUE(ride_load_track(world, "stadium"));
    double sx = wh.x + (wh.first - 20) * wh.dx, sz = wh.z + (wh.first - 20) * wh.dz;
    world.drop(r, sx, sz, heading);
    rider_reset_controls(r);
    r->arcade = std::get<1>(GetParam());
    r->option_flags &= (uint8_t)~rider_option_auto_shift;
    world.run(64);
    int crashes = r->crash_count;
    double from_rest_lo = 0, from_rest_hi = 0;
    past = false;
    for (int i = 0; i < 128 * 12 && !past; i++) {
        hold_line(wh.x, wh.z);
        r->throttle = 1.0f;
        r->gear = 2;
        world.tic();
        p = dBodyGetPosition(r->frame_body);
        double along = (p[0] - wh.x) * wh.dx + (p[2] - wh.z) * wh.dz;
        past = along > wh.last + 10;
        const dReal* R = dBodyGetRotation(r->frame_body);
        double pitch = std::asin(std::clamp((double)R[6], -1.0, 1.0)) * 180 / phys::pi;
        if (along >= wh.first && along <= wh.last)
            from_rest_lo = std::min(from_rest_lo, pitch), from_rest_hi = std::max(from_rest_hi, pitch);
    }
    ride_unload_track();
    printf("from rest in second: pitch %.1f to %.1f, %.1f ft/s out\n", from_rest_lo, from_rest_hi, rider_forward_speed(r));
    EXPECT_TRUE(past) << "rode through from rest";
    EXPECT_EQ(r->crash_count, crashes) << "from rest in second, wide open";
}

// Circling on flat ground of friction 1 at a fixed bar angle (a fifth, a
// third, six tenths and all of the bars) while the speed rises 1.5 ft/s
// each second from 20 to 64 ft/s, the turn tightening past what the tyres
// hold: the turn's acceleration is v^2 / R of the path, the speed times how
// fast the direction of travel turns (not the frame's yaw rate, which a
// sliding bike's spin adds to), averaged over each half second. Ground of
// friction mu holds a turn of mu g, whatever the bars ask; both models are
// held to that (5 % for the half second's mean of a turn still settling).
// The tyre contact bounds its two friction directions apart, each by mu
// times the load (along the slip and across it), so a tyre sliding across
// both could hold up to sqrt(2) mu: the steering must not ask the tyres for
// a turn that only such a diagonal slide gives (docs/ride_tuning.md, "The
// grip circle"). The realistic bike at its steepest asked lean must use at
// least 85 % of the grip.
TEST_P(Quality, ASteadyCircleAtTheLimitHoldsTheGrip)
{
    double most_of_all = 0;
    std::string figures;
    for (float steer : {0.2f, 0.33f, 0.6f, 1.0f}) {
        SCOPED_TRACE(::testing::Message() << "steer " << steer);
        world.drop(r, 64, 64, 0.0);
        rider_reset_controls(r);
        r->arcade = std::get<1>(GetParam());
        world.run(64);
        for (int i = 0; i < 128 * 4 && rider_forward_speed(r) < 20; i++) {
            cruise(r, 20);
            world.tic();
        }
        double most = 0, psi0 = 0, distance = 0;
        for (int i = 0; i < 128 * 30; i++) {
            cruise(r, 20 + 1.5 * i * tic_length);
            r->steer = steer;
            const dReal* v = dBodyGetLinearVel(r->frame_body);
            double psi = std::atan2(v[0], v[2]);
            if (i % 64 == 0) {
                if (i > 0) {
                    // Over the half second: v^2 / R = v * turn / time, the
                    // mean speed being the distance over the time.
                    double turn = std::fabs(std::remainder(psi - psi0, 2 * phys::pi));
                    most = std::max(most, distance * turn / (0.5 * 0.5) / phys::gravity);
                }
                psi0 = psi;
                distance = 0;
            }
            world.tic();
            EXPECT_EQ(r->crash_tics, 0);
            if (r->crash_tics > 0)
                break;
            v = dBodyGetLinearVel(r->frame_body);
            distance += std::hypot(v[0], v[2]) * tic_length;
        }
        most_of_all = std::max(most_of_all, most);
        const double mu = 1.0;
        EXPECT_LE(most, 1.05 * mu);
        // The realistic rider at 60 % of the bars and more asks for the
        // steepest lean he holds the bike at; ridden at the grip's edge it
        // must turn at least 85 % of what the ground holds before it lets
        // go (a bike kept well short of its tyres' grip cannot be raced on
        // them), and without a crash.
        if (!std::get<1>(GetParam()) && steer >= 0.6f) {
            EXPECT_GE(most, 0.85 * mu) << "the realistic bike's turn at its steepest lean";
        }
        char line[48];
        snprintf(line, sizeof line, "%s%.2f: %.2f g", figures.empty() ? "" : ", ", steer, most);
        figures += line;
    }
    RecordProperty("most", std::to_string(most_of_all));
    RecordProperty("turns", figures);
    printf("circle %s\n", figures.c_str());
}

// Hard stops on flat ground of friction 1 from 50 ft/s: the front brake
// alone, the rear alone and both, each with the anti-lock aids off (a braked
// wheel locks, or the front brakes as hard as it can) and with the default
// aids (which let a wheel go each time it slides). A sliding tyre's friction
// is kinetic: its pull along the ground is mu times the ground's push on it
// along the normal, never more (Coulomb), whatever that push does as the
// bike pitches onto its fork and off its rear. Read per tyre and per tic
// from its contact's force record: the push is the force along the
// contact's normal, the pull the rest. Counted while the tyre slides faster
// than 1 ft/s (a rolling tyre creeps at well under that) and carries more
// than 20 lbf (a tenth of a wheel's share of the weight: under it a few lbf
// of the solver's rounding are a large share of almost nothing).
TEST_P(Quality, ASlidingTyrePullsNoMoreThanMuTimesItsLoad)
{
    const double mu = 1.0;  // the test ground's friction at any slide
    const uint8_t defaults = r->option_flags;
    const uint8_t antilock = rider_option_front_antilock | rider_option_rear_antilock;
    ASSERT_NE(defaults & antilock, 0) << "the default aids hold a wheel from locking";
    struct stop {
        const char* name;
        float front, rear;
    };
    const stop stops[] = {{"front", 1.0f, 0.0f}, {"rear", 0.0f, 1.0f}, {"both", 1.0f, 1.0f}};
    for (const stop& st : stops)
        for (bool aids : {false, true}) {
            SCOPED_TRACE(::testing::Message() << st.name << (aids ? ", default aids" : ", no anti-lock"));
            start_at(64, 120, 0.0);  // heading -z, the length of the ground ahead
            r->option_flags = aids ? defaults : (uint8_t)(defaults & ~antilock);
            for (int i = 0; i < 128 * 10 && rider_forward_speed(r) < 50; i++) {
                cruise(r, 53);
                world.tic();
            }
            ASSERT_GE(rider_forward_speed(r), 50.0);
            r->throttle = 0.0f;
            r->clutch = 0.0f;
            r->front_brake = st.front;
            r->rear_brake = st.rear;
            double most[2] = {0, 0};
            int counted[2] = {0, 0};
            for (int i = 0; i < 128 * 8 && rider_forward_speed(r) > 3.0 && r->crash_tics == 0; i++) {
                world.tic();
                const wheel_contact* wheels[2] = {&r->front_contact, &r->rear_contact};
                for (int k = 0; k < 2; k++) {
                    const wheel_contact& c = *wheels[k];
                    if (!(c.depth > 0.0f))
                        continue;
                    const dReal* f = c.feedback.f1;
                    double load = f[0] * c.normal[0] + f[1] * c.normal[1] + f[2] * c.normal[2];
                    double t[3] = {f[0] - load * c.normal[0], f[1] - load * c.normal[1], f[2] - load * c.normal[2]};
                    double slide = std::sqrt(c.slip_velocity[0] * c.slip_velocity[0] +
                                             c.slip_velocity[1] * c.slip_velocity[1] +
                                             c.slip_velocity[2] * c.slip_velocity[2]);
                    if (slide < 1.0 || load < 20.0)
                        continue;
                    most[k] = std::max(most[k], std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]) / load);
                    counted[k]++;
                }
            }
            EXPECT_EQ(r->crash_tics, 0);
            EXPECT_LE(most[0], 1.05 * mu) << "front";
            EXPECT_LE(most[1], 1.05 * mu) << "rear";
            printf("sliding, %s, %s: front %.3f mu (%d tics), rear %.3f mu (%d tics)\n", st.name,
                   aids ? "aids" : "locked", most[0], counted[0], most[1], counted[1]);
        }
}

// The realistic rider's steering, from a walk to the bike's top speed on
// flat ground of friction 1: a steady right input (a third of the bars, and
// all of them) turns the bike right, leaned right, at every speed, without
// a crash; and the lean comes quickly: 63 % of where it settles within half
// a second (a lean's time constant, the time a rider takes to put a bike
// into a turn: a pendulum of the bike's 2.7 ft takes 2 pi sqrt(h / g) =
// 1.8 s for a whole swing, so a rider who steers it over in 0.5 s is
// pushing it there). The top speed is what full throttle reaches in 20 s.
struct Steering : ::testing::TestWithParam<const char*> {};

TEST_P(Steering, SteadyInputTurnsTheWayOfTheInputAtEverySpeed)
{
    ride_test_world world;
    rider* r = world.add_rider(GetParam(), 0, 64, 64);
    rider_reset_controls(r);
    r->arcade = 0;
    world.run(64);
    double top = 0;
    for (int i = 0; i < 128 * 20; i++) {
        cruise(r, 1000.0);
        world.tic();
        top = std::max(top, rider_forward_speed(r));
    }
    for (double speed : {10.0, 20.0, 30.0, 45.0, 60.0, top - 1.0}) {
        if (speed > top)
            continue;
        for (float steer : {0.3f, 1.0f}) {
            SCOPED_TRACE(::testing::Message() << speed << " ft/s, steer " << steer << " (top " << top << ")");
            world.drop(r, 64, 64, 0.0);
            rider_reset_controls(r);
            r->arcade = 0;
            world.run(64);
            for (int i = 0; i < 128 * 20 && rider_forward_speed(r) < speed; i++) {
                cruise(r, speed);
                world.tic();
            }
            double early = 0, settled = 0, yaw = 0;
            for (int i = 0; i < 128 * 3; i++) {
                cruise(r, speed);
                r->steer = steer;
                world.tic();
                if (i == 63)
                    early = body_lean_angle(r->frame_body);
                if (i >= 128 * 5 / 2) {
                    settled += body_lean_angle(r->frame_body) / 64;
                    yaw += dBodyGetAngularVel(r->frame_body)[1] / 64;
                }
            }
            EXPECT_EQ(r->crash_tics, 0);
            EXPECT_LT(yaw, 0.0) << "turning right";
            EXPECT_LT(settled, -0.05) << "leaned right";
            EXPECT_LE(early, 0.63 * settled) << "63 % of the lean in 0.5 s: " << early << " of " << settled;
        }
    }
    // The arcade bars at every speed from a walk to the top and every share
    // of them: the bike turns the way they are turned and leans into the
    // turn, the more so the more bars (each share asks for its part of the
    // grip's turn, whose balancing lean grows with it), settled over the
    // last half of three seconds. A bike turning against its bars, or
    // leaning the same for a fifth of them as for all, fails.
    std::string figures;
    for (double speed : {10.0, 20.0, 30.0, 45.0, 60.0, 75.0, top - 1.0}) {
        if (speed > top)
            continue;
        double last = 0;
        for (float steer : {0.2f, 0.33f, 0.6f, 1.0f}) {
            SCOPED_TRACE(::testing::Message() << "arcade " << speed << " ft/s, steer " << steer << " (top " << top << ")");
            world.drop(r, 64, 64, 0.0);
            rider_reset_controls(r);
            r->arcade = 1;
            world.run(64);
            for (int i = 0; i < 128 * 20 && rider_forward_speed(r) < speed; i++) {
                cruise(r, speed);
                world.tic();
            }
            double settled = 0, yaw = 0;
            for (int i = 0; i < 128 * 3; i++) {
                cruise(r, speed);
                r->steer = steer;
                world.tic();
                if (i >= 128 * 3 / 2) {
                    settled += body_lean_angle(r->frame_body) / (128 * 3 / 2);
                    yaw += dBodyGetAngularVel(r->frame_body)[1] / (128 * 3 / 2);
                }
            }
            EXPECT_EQ(r->crash_tics, 0);
            EXPECT_LT(yaw, 0.0) << "turning right";
            EXPECT_LT(settled, 0.0) << "leaned right";
            EXPECT_LT(settled, last) << "leaned more than for less of the bars";
            last = settled;
            char line[64];
            snprintf(line, sizeof line, " %.0f/%.2f: %.1f deg %.2f rad/s", speed, steer, -settled * 180 / phys::pi, -yaw);
            figures += line;
        }
    }
    r->arcade = 0;
    RecordProperty("arcade", figures);
    printf("arcade%s\n", figures.c_str());
}

// The stadium's first berm, a half circle of 20 ft radius (the lanes 40 ft
// apart) banked 4 ft up its outside, taken at 30 ft/s from the first lane
// round into the second: 45 ft/s^2 of turn, 1.4 g, which on the flat would
// need a lean of atan(1.4) = 54 degrees and more grip than the dirt has,
// and on the berm's face, turned into the turn, asks the tyres for
// (a cos b - g sin b) / (g cos b + a sin b) = tan(54.4 degrees - b) of the
// load. The generator raises the face 4 ft by a smoothstep from 9 ft inside
// the middle line to 13 ft outside it (22 ft), whose slope on the middle
// line is 6 t (1 - t) 4 / 22 at t = 9 / 22: a bank b of 14.8 degrees, so
// 0.83 of the load, within the hardpack's 0.95-1.1 but more than the flat's
// steepest asked lean balances: the berm's bank must add to the lean. The rider holds the berm's line with the bars, turning in half
// a second before it: he comes round without a crash, his
// frame's centre within the lane's 9 ft of the berm's middle line, and no
// slower than 20 ft/s (a third of his speed lost is a rider standing the
// bike up, not carving the berm).
TEST_P(Steering, TheTwentyFootBermHoldsAtThirtyFeetASecond)
{
    ride_test_world world;
    ASSERT_TRUE(ride_load_track(world, "stadium")) << "the generator writes it to build/data";
    const double o = datagen_stadium_origin;  // the stadium floor's corner
    rider* r = world.add_rider(GetParam(), 0, o + 120, o + 40, -phys::pi / 2);  // east on the first lane
    rider_reset_controls(r);
    r->arcade = 0;
    world.run(64);
    const double cx = o + 190, cz = o + 60, radius = 20, speed = 30;
    double worst = 0, slowest = 1e9;
    bool round = false;
    for (int i = 0; i < 128 * 10 && !round; i++) {
        cruise(r, speed);
        const dReal* p = dBodyGetPosition(r->frame_body);
        double off = std::hypot(p[0] - cx, p[2] - cz) - radius;
        // The berm from half a second before it (as the lean takes) until
        // the second lane's line.
        if (p[0] > cx - 12 && p[2] < 2 * cz - (o + 40) - 2) {
            // Right round the berm: the turn's own steer and a correction by
            // how far off its line the bike runs.
            r->steer = (float)std::clamp(0.6 + 0.1 * off, -1.0, 1.0);
            if (p[0] > cx)
                worst = std::max(worst, std::fabs(off));
            slowest = std::min(slowest, rider_forward_speed(r));
        } else {
            double lane = o + (p[2] < cz ? 40.0 : 80.0);
            const dReal* R = dBodyGetRotation(r->frame_body);
            double east = p[2] < cz ? 1.0 : -1.0;  // the way the lane is ridden
            r->steer = (float)std::clamp(east * (-0.05 * (p[2] - lane) + R[10]), -0.3, 0.3);
            round = p[2] > cz && p[0] < cx - 10;
        }
        world.tic();
    }
    ride_unload_track();
    RecordProperty("berm", std::to_string(worst) + " ft off its line, slowest " + std::to_string(slowest));
    EXPECT_TRUE(round) << "came round onto the second lane";
    EXPECT_EQ(r->crash_count, 0);
    EXPECT_LT(worst, 9.0) << "within the lane";
    EXPECT_GT(slowest, 20.0);
}

// Setting off at a walk: from a stand on the practice track's first start
// place, the setup's defaults, the throttle held to 4.5 ft/s (the foot
// down, as the stand-up assist puts it below its top speed) and the bars
// let go, for five seconds. The lean's own motions are slow: its return
// takes about a quarter of a second and a pendulum of the bike's 2.7 ft
// swings in 1.8 s, so the lean's rate turns back a few times a second at
// most. Rate that turns back on more than a quarter of the tics (160 of
// 640) is the steering ringing at the tic's own rate, the bars and the
// lean reversing every tic. Changes under a microradian a tic are left
// out (the ground's interpolation and the solver's own round-off). And
// the bike keeps its heading: a rider walking a bike off the line wanders
// a little as he balances it, well under a degree a second.
TEST_P(Steering, SettingOffAtAWalkTheBarsDoNotTremble)
{
    ride_test_world world;
    ASSERT_TRUE(ride_load_track(world, "practice")) << "the generator writes it to build/data";
    rider* r = world.add_rider(GetParam(), 0, 199.4, 108.8, -phys::pi / 2);  // the first start place, facing east
    bike_setup setup;
    setup_defaults(&setup);
    setup_apply_physics(r, &setup);
    rider_reset_controls(r);
    r->arcade = 0;
    world.run(128);
    auto heading_of = [r] {
        const dReal* R = dBodyGetRotation(r->frame_body);
        return std::atan2(-R[2], -R[10]);
    };
    double last_lean = body_lean_angle(r->frame_body), last_change = 0, start = 0, speed = 0;
    int reversals = 0;
    for (int i = 0; i < 128 * 6; i++) {
        cruise(r, 4.5);
        world.tic();
        double lean = body_lean_angle(r->frame_body), change = lean - last_lean;
        if (i == 128)
            start = heading_of();
        if (i > 128) {
            const double floor = 1e-6;
            if (std::fabs(change) > floor && std::fabs(last_change) > floor && change * last_change < 0)
                reversals++;
            speed += rider_forward_speed(r) / (128 * 5);
        }
        last_lean = lean;
        last_change = change;
    }
    double drift = std::remainder(heading_of() - start, 2 * phys::pi) * 180 / phys::pi;
    ride_unload_track();
    RecordProperty("walk", std::to_string(reversals) + " reversals of the lean's rate, heading " +
                               std::to_string(drift) + " deg, " + std::to_string(speed) + " ft/s");
    EXPECT_EQ(r->crash_count, 0);
    EXPECT_GT(speed, 3.0) << "rolling at a walk";
    EXPECT_LT(reversals, 160) << "the lean rings at the tic rate";
    EXPECT_LT(std::fabs(drift), 5.0) << "wandered off its heading";
}

// Past the grip: the rider asks for no more lean than the ground's sliding
// grip balances, so it is the ground that takes him past it: holding 60 %
// of the bars at 30 ft/s on friction 1 (leaned for some 0.87 g of turn), he
// rides onto ground of friction 0.3. Its tyres give at most 0.3 of the load
// in each of the contact's two friction directions, 0.42 g even sliding
// diagonally to both, under half the turn the bike leans for, and standing
// it up asks the tyres for more turn still: it falls. (On friction 0.4,
// 0.57 g, a 125 was caught in a slide of both tyres.) A bike whose front
// lets go washes out: the front tucks toward the inside of the turn and
// the bike falls that way, a low-side. It must not snap the bars to the
// opposite lock (45 degrees the other way) and flick the bike over to the
// outside: the bars go the other way no further than the turn-in's brief
// counter-steer (under 15 degrees), and the crash falls to the inside.
TEST_P(Steering, PastTheGripTheFrontWashesOut)
{
    ride_test_world world;
    rider* r = world.add_rider(GetParam(), 0, 64, 120);
    rider_reset_controls(r);
    r->arcade = 0;
    world.run(64);
    for (int i = 0; i < 128 * 4 && rider_forward_speed(r) < 30; i++) {
        cruise(r, 30);
        world.tic();
    }
    double opposite = 0, lean_at_crash = 0;
    for (int i = 0; i < 128 * 6 && lean_at_crash == 0; i++) {
        if (i == 128 * 2) {
            EXPECT_EQ(r->crash_count, 0) << "held the turn on friction 1";
            for (int k = 0; k < 8; k++)
                world.friction_values[0][k] = 0.3f;
        }
        cruise(r, 30);
        r->steer = 0.6f;  // right: a negative head angle
        world.tic();
        if (r->crash_tics == 0)
            opposite = std::max(opposite, dJointGetHingeAngle(r->steering_joint));
        else
            lean_at_crash = body_lean_angle(r->frame_body);
    }
    EXPECT_GT(r->crash_count, 0) << "the tyres let go";
    EXPECT_LT(lean_at_crash, 0.0) << "down to the inside of the turn";
    EXPECT_LT(opposite, 15 * phys::pi / 180) << "no snap to the opposite lock";
    RecordProperty("opposite", std::to_string(opposite));
}

// A keyboard player holds the bars at full lock: left held for two seconds
// from 35 ft/s with the throttle wide open, the riding aids as the menu's
// practice session sets them (the setup's defaults), on flat ground and on
// the practice track's start straight, the way a player rides off its gate.
// Full lock asks for far more turn than the tyres give (at 35 ft/s the
// setup's lock of some 22 degrees asks for a circle of 14 ft, 2.8 g), so
// the bike turns as hard as it holds and must not be laid down: no crash,
// and never leaned past the lean that balances the best grip's turn,
// atan(1.4) = 54.5 degrees, by more than a servo's overshoot of 5: a bike
// leaned past that balances no turn the dirt can hold, and within a bump of
// the 70 degrees at which it lies on its side. It turns left: at least a
// quarter of a g held over the two seconds, at no more than the 75 ft/s two
// seconds of full throttle reach, turns it 8 / 75 rad/s, 12 degrees; a
// straight run wanders a few.
struct FullLock : ::testing::TestWithParam<std::tuple<const char*, int>> {};

TEST_P(FullLock, HeldByAKeyboardTurnsWithoutACrash)
{
    for (bool practice : {false, true}) {
        SCOPED_TRACE(practice ? "practice start straight" : "flat ground");
        ride_test_world world;
        double x = 64, z = 120, heading = 0;
        if (practice) {
            ASSERT_TRUE(ride_load_track(world, "practice")) << "the generator writes it to build/data";
            x = 199.4, z = 108.8, heading = -phys::pi / 2;  // the first start place, facing east
        }
        rider* r = world.add_rider(std::get<0>(GetParam()), 0, x, z, heading);
        bike_setup setup;
        setup_defaults(&setup);
        setup_apply_physics(r, &setup);
        rider_reset_controls(r);
        r->arcade = std::get<1>(GetParam());
        world.run(64);
        for (int i = 0; i < 128 * 6 && rider_forward_speed(r) < 35; i++) {
            cruise(r, 35);
            world.tic();
        }
        auto heading_of = [r] {
            const dReal* R = dBodyGetRotation(r->frame_body);
            return std::atan2(-R[2], -R[10]);
        };
        double start = heading_of(), turned = 0, most_lean = 0, turn = 0;
        for (int i = 0; i < 128 * 2; i++) {
            cruise(r, 1000);  // the throttle wide open
            r->steer = -1.0f;  // full left
            world.tic();
            double h = heading_of();
            turned += std::remainder(h - start, 2 * phys::pi);
            start = h;
            most_lean = std::max(most_lean, std::fabs(body_lean_angle(r->frame_body)));
            if (i >= 64)  // the turn's acceleration, speed times yaw rate
                turn += rider_forward_speed(r) * dBodyGetAngularVel(r->frame_body)[1] / (128 * 3 / 2);
        }
        if (practice)
            ride_unload_track();
        RecordProperty(practice ? "practice" : "flat",
                       std::to_string(turned * 180 / phys::pi) + " deg turned, " +
                           std::to_string(turn / phys::gravity) + " g, lean " +
                           std::to_string(most_lean * 180 / phys::pi) + ", " +
                           std::to_string(rider_forward_speed(r)) + " ft/s");
        EXPECT_EQ(r->crash_count, 0);
        EXPECT_EQ(r->crash_tics, 0);
        EXPECT_LT(most_lean, (54.5 + 5.0) * phys::pi / 180) << "leaned past the best grip's turn";
        EXPECT_GT(turned, 12 * phys::pi / 180) << "turned left";
    }
}

INSTANTIATE_TEST_SUITE_P(Classes, FullLock,
                         ::testing::Combine(::testing::Values("cr125", "crf450(2011)"), ::testing::Values(1, 0)),
                         bike_model_test_name);

INSTANTIATE_TEST_SUITE_P(Classes, Steering, ::testing::Values("cr125", "crf450(2011)"), bike_test_name);

INSTANTIATE_TEST_SUITE_P(Classes, WallPivot,
                         ::testing::Combine(::testing::Values("cr125", "crf450(2011)"), ::testing::Values(1, 0)),
                         bike_model_test_name);

INSTANTIATE_TEST_SUITE_P(Classes, Quality,
                         ::testing::Combine(::testing::Values("cr125", "crf450(2011)"), ::testing::Values(1, 0)),
                         bike_model_test_name);

}  // namespace
