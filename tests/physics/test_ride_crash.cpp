// The crash test's limits, the crashed rider's count and the presence value.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>

#include "physics/body_helpers.h"
#include "physics/physics_constants.h"
#include "physics/physics_tic.h"
#include "physics/rider_access.h"
#include "physics/rider_build.h"
#include "physics/rider_collide.h"
#include "ride_fixture.h"

namespace {

TEST(CrashLimits, Table)
{
    struct row {
        int takeoff, landing, tic;
        double accel, speed;
    } rows[] = {
        {100, 50, 120, 2064, 46.5},                  // in the air
        {0, 3, 1000, 2064, 46.5},                    // ordinary riding
        {0, 90, 90 + 13, 1376, 31},                  // 0.7 s of air, 0.1 s after landing
        {0, 90, 90 + 64, 2064, 46.5},                // 0.5 s after landing: back to normal
        {0, 77, 77 + 13, 1831.6, 41.264},            // 0.6 s of air: part way
    };
    for (const row& r : rows) {
        double a, s;
        crash_limits(r.takeoff, r.landing, r.tic, &a, &s);
        EXPECT_NEAR(a, r.accel, 0.5) << r.takeoff << " " << r.landing << " " << r.tic;
        EXPECT_NEAR(s, r.speed, 0.02);
    }
}

struct Crashed : ::testing::Test {
    ride_test_world world;
    rider* r = nullptr;
    void SetUp() override
    {
        r = world.add_rider("crf250(2013)", 0, 64, 64);
        rider_reset_controls(r);
        r->arcade = 0;
        world.run(128);
    }
};

TEST_F(Crashed, ASlidingBikeNeverCountsDown)
{
    rider_crash(r);
    // Keep the bike moving at 3 ft/s (a squared speed of 9) every tic.
    for (int i = 0; i < 256; i++) {
        dBodyID bodies[7] = {r->frame_body, r->front_wheel_body, r->rear_wheel_body, r->fork_upper_body,
                             r->fork_lower_body, r->swingarm_body, r->rider_body};
        for (dBodyID b : bodies) {
            const dReal* v = dBodyGetLinearVel(b);
            dBodySetLinearVel(b, v[0], v[1], -3.0);
        }
        world.tic();
    }
    EXPECT_EQ(r->crash_tics, 512);
    // Let it lie still: it counts.
    world.run(128);
    EXPECT_LT(r->crash_tics, 512);
    EXPECT_GT(r->crash_tics, 0);
}

TEST_F(Crashed, TheRiderLetsGoAndComesBackOnTheSeat)
{
    rider_crash(r);
    EXPECT_EQ(dJointGetBody(r->rider_joint, 0), nullptr);
    EXPECT_EQ(r->throttle, 0.0f);
    for (int i = 0; i < 1024 && r->crash_tics > 0; i++)
        world.tic();
    EXPECT_EQ(r->crash_tics, 0);
    EXPECT_EQ(dJointGetBody(r->rider_joint, 0), r->rider_body);
    // The reattached joint's feedback starts from zero, not from before.
    world.run(128);
    double rel[3];
    rider_body_relative_velocity(r, rel);
    EXPECT_LT(std::fabs(rel[0]) + std::fabs(rel[1]) + std::fabs(rel[2]), 0.05);
}

TEST_F(Crashed, TheReattachedJointCarriesNoForceFromBeforeTheCrash)
{
    // Pulling away, the rider joint holds the rider's body level with the
    // seat (the seat springs carry its weight, the joint its push): the
    // step leaves that force in the joint's feedback record. Full throttle
    // in first pushes the bike at a good part of a g, some 20 lbf or more
    // on the third of the rider's mass that rides on the joint.
    r->throttle = 1.0f;
    r->clutch = 1.0f;
    r->gear = 1;
    r->front_brake = r->rear_brake = 0.0f;
    world.run(32);
    const dJointFeedback& fb = r->joint_feedback[5];
    auto magnitude = [&fb]() {
        double sum = 0.0;
        for (int k = 0; k < 3; k++)
            sum += std::fabs(fb.f1[k]) + std::fabs(fb.f2[k]) + std::fabs(fb.t1[k]) + std::fabs(fb.t2[k]);
        return sum;
    };
    ASSERT_GT(magnitude(), 10.0) << "a rider pulling away loads its joint";
    rider_crash(r);
    // A detached joint is in no island: the world step leaves its feedback
    // as the last step before the crash wrote it, all through the crash.
    int i = 0;
    for (; i < 2048 && r->crash_tics > 0; i++)
        world.tic();
    ASSERT_EQ(r->crash_tics, 0) << "put back within " << i << " tics";
    // The tic that reattached the joint ran no step since: whatever the
    // record holds now is what the net-force correction would read.
    EXPECT_EQ(magnitude(), 0.0);
}

TEST_F(Crashed, AResetPosePutsTheRiderBackOnTheSeat)
{
    rider_crash(r);
    world.run(64);
    rider_reset_pose(r);
    EXPECT_EQ(r->crash_tics, 0);
    EXPECT_EQ(r->crash_count, 1);
    EXPECT_EQ(dJointGetBody(r->rider_joint, 0), r->rider_body);
    EXPECT_NEAR(dJointGetHinge2Angle2(r->rider_joint), 0.0, 1e-9);
    world.drop(r, 64, 64, 0);
    world.run(256);
    EXPECT_EQ(r->crash_tics, 0);
    EXPECT_GT(r->front_contact.depth, 0.0f);
}

TEST_F(Crashed, AnAbsentRiderOnlyKeepsItsVelocityRing)
{
    rider_recover(r);  // presence 0: shown from its history, not driven
    r->throttle = 1.0f;
    r->clutch = 1.0f;
    r->front_brake = r->rear_brake = 0.0f;
    float rpm = rider_engine_rpm(r);
    world.tic();
    EXPECT_EQ(rider_engine_rpm(r), rpm) << "no engine step";
    const ride_state* s = ride_state_of(r);
    const dReal* v = dBodyGetLinearVel(r->rider_body);
    EXPECT_EQ(s->velocity_ring[(world.w.tic - 1) & 3][1], (float)v[1]);
}


// However a crash leaves the bike lying, the put-back stands it on both
// wheels, upright, ready to ride: nose-first at 80 degrees (it came back
// standing on its tail at +55 and crashed again), on its tail, on its side
// and on its back, on flat ground and on a 12-degree slope ridden up, down
// and across it. Upright: within 20 degrees of vertical each way (on the
// slope the bike stands pitched as the ground between its wheels is, 12
// degrees, and a rider standing it up holds it vertical across the slope).
// Rideable: three seconds of half throttle in first from there moves it on
// (over 10 ft: a quarter of a g for a second alone would take it 4 ft)
// without a second crash.
float slope_along_z(float, float z)
{
    return z * 0.21255656f;  // tan 12 degrees
}

float slope_along_x(float x, float)
{
    return x * 0.21255656f;
}

// Crashes the bike where its frame stands: put to its rest pose turned to
// the heading (radians about +y) and then by the angle about the axis, and
// raised to lift (ft) above the ground under it (flat without a height).
void crash_turned(rider* r, double heading, double ax, double ay, double az, double angle,
                  float (*height)(float, float), double lift)
{
    dQuaternion qh, qa, q;
    dQFromAxisAndAngle(qh, 0, 1, 0, heading);
    dQFromAxisAndAngle(qa, ax, ay, az, angle);
    dQMultiply0(q, qh, qa);
    const dReal* p = dBodyGetPosition(r->frame_body);
    double x = p[0], z = p[2];
    rider_reset_pose(r);
    double half = std::acos(q[0]);
    rider_set_orientation(r, q[1] / std::sin(half), q[2] / std::sin(half), q[3] / std::sin(half), 2 * half);
    double y = height ? height(float(x), float(z)) : 0.0;
    rider_translate(r, x, y + lift, z);
    rider_crash(r);
}

// Three seconds of half throttle in first, the bars straight, the foot up.
void ride_off_half_throttle(ride_test_world& world, std::initializer_list<rider*> riders)
{
    for (int k = 0; k < 128 * 3; k++) {
        for (rider* r : riders) {
            r->throttle = 0.5f;
            r->clutch = 1.0f;
            r->gear = 1;
            r->dab = 0.0f;
            r->front_brake = r->rear_brake = 0.0f;
            r->steer = 0.0f;
        }
        world.tic();
    }
}

struct PutBack : ::testing::TestWithParam<std::tuple<const char*, int>> {};

TEST_P(PutBack, EveryCrashEndsOnBothWheelsUprightAndRideable)
{
    struct attitude {
        const char* name;
        double ax, ay, az, degrees;
    } attitudes[] = {
        {"nose-first at 80 degrees", 1, 0, 0, -80},  // about +x, negative: nose down
        {"tail-first at 70 degrees", 1, 0, 0, 70},
        {"on its side", 0, 0, 1, 90},
        {"upside down", 0, 0, 1, 180},
    };
    struct ground {
        const char* name;
        float (*height)(float, float);
        double heading;  // radians about +y; 0 rides toward -z
    } grounds[] = {
        {"flat", nullptr, 0.0},
        {"slope, downhill", slope_along_z, 0.0},
        {"slope, uphill", slope_along_z, phys::pi},
        {"slope, across", slope_along_x, phys::pi / 2},
    };
    for (const ground& g : grounds) {
        ride_test_world world;
        if (g.height)
            world.set_height(g.height);
        rider* r = world.add_rider(std::get<0>(GetParam()), 0, 64, 64, g.heading);
        ASSERT_NE(r, nullptr);
        for (const attitude& a : attitudes) {
            SCOPED_TRACE(::testing::Message() << a.name << ", " << g.name);
            world.drop(r, 64, 64, g.heading);
            rider_reset_controls(r);
            r->arcade = std::get<1>(GetParam());
            // Turned about its rest origin, on the ground under it, then
            // raised clear: it falls the last foot or two as it crashes.
            crash_turned(r, g.heading, a.ax, a.ay, a.az, a.degrees * phys::pi / 180, g.height, 7.0);
            int crashes = r->crash_count;
            int i = 0;
            for (; i < 128 * 30 && r->crash_tics > 0; i++)
                world.tic();
            ASSERT_EQ(r->crash_tics, 0) << "put back within 30 s";
            world.run(64);  // half a second to settle on its suspension
            EXPECT_GT(r->front_contact.depth, 0.0f) << "front wheel down";
            EXPECT_GT(r->rear_contact.depth, 0.0f) << "rear wheel down";
            const dReal* R = dBodyGetRotation(r->frame_body);
            double pitch = std::asin(std::clamp((double)R[6], -1.0, 1.0)) * 180 / phys::pi;
            double lean = body_lean_angle(r->frame_body) * 180 / phys::pi;
            EXPECT_LT(std::fabs(pitch), 20.0) << "pitch";
            EXPECT_LT(std::fabs(lean), 20.0) << "lean";
            printf("%s, %s: put back after %.1f s, pitch %.1f, lean %.1f degrees\n", a.name, g.name, i * tic_length,
                   pitch, lean);
            const dReal* p = dBodyGetPosition(r->frame_body);
            double x0 = p[0], z0 = p[2];
            ride_off_half_throttle(world, {r});
            p = dBodyGetPosition(r->frame_body);
            EXPECT_EQ(r->crash_count, crashes) << "no second crash";
            EXPECT_GT(std::hypot(p[0] - x0, p[2] - z0), 10.0) << "rides on";
        }
    }
}

// Grounds with a rise 6 ft high west of the bike (toward -x): a wall (its
// face one 2-ft sample wide, 72 degrees) with its foot 8 ft or 30 ft from
// where the bike lies, and a rideable face (6 ft over 7, 40 degrees) 8 ft
// away.
float rise_to(float x, float foot, float run)
{
    return 6.0f * std::clamp((foot - x) / run, 0.0f, 1.0f);
}
float wall_near(float x, float)
{
    return rise_to(x, 56.0f, 2.0f);
}
float wall_far(float x, float)
{
    return rise_to(x, 34.0f, 2.0f);
}
float face_near(float x, float)
{
    return rise_to(x, 56.0f, 7.0f);
}

// A bike crashed facing a wall too near to turn away from (8 ft: at
// walking pace a bike turns on a circle of some 7 ft radius at full lock,
// and wider as it leans into the turn) is put back turned toward open
// ground; facing a wall far off or a face a bike rides up (a jump's), it
// is put back the way it lay. Either way its rider, heading away from the
// rise at 12 ft/s (full lock until he points away, then the bars in
// proportion), rides off without a second crash.
TEST_P(PutBack, FacingAWallTooNearToTurnFromIsTurnedToOpenGround)
{
    struct ground {
        const char* name;
        float (*height)(float, float);
        bool turned;
    } grounds[] = {
        {"flat ground", nullptr, false},  // first: the heading to compare with
        {"a wall 8 ft ahead", wall_near, true},
        {"a wall 30 ft ahead", wall_far, false},
        {"a 40-degree face 8 ft ahead", face_near, false},
    };
    const double west = phys::pi / 2;
    double flat_heading = 0.0;
    for (const ground& g : grounds) {
        SCOPED_TRACE(g.name);
        ride_test_world world;
        if (g.height)
            world.set_height(g.height);
        rider* r = world.add_rider(std::get<0>(GetParam()), 0, 64, 64, west);
        ASSERT_NE(r, nullptr);
        rider_reset_controls(r);
        r->arcade = std::get<1>(GetParam());
        world.run(64);
        // Laid on its side where it stands, facing the rise.
        crash_turned(r, west, 0, 0, 1, phys::pi / 2, g.height, 2.0);
        int crashes = r->crash_count;
        for (int i = 0; i < 128 * 30 && r->crash_tics > 0; i++)
            world.tic();
        ASSERT_EQ(r->crash_tics, 0) << "put back within 30 s";
        // The heading put back at: the upright frame's backward axis (its
        // rotation's third column) laid flat, against the one on flat
        // ground, where the bike lay and fell the same way, the rise never
        // touched.
        const dReal* R = dBodyGetRotation(r->frame_body);
        double heading = std::atan2(R[2], R[10]);
        if (!g.height)
            flat_heading = heading;
        double turn = std::fabs(std::remainder(heading - flat_heading, 2 * phys::pi)) * 180 / phys::pi;
        printf("%s: put back turned %.1f degrees\n", g.name, turn);
        if (g.turned) {
            // Square to the wall its rider has a quarter turn to make within
            // 8 ft; turned more than 45 degrees from square, under half of
            // that turn is left and the wall lies farther along its way.
            EXPECT_GT(turn, 45.0) << "turned from the wall";
        } else {
            EXPECT_LT(turn, 1.0) << "the way it lay";
        }
        world.run(128);
        double x0 = dBodyGetPosition(r->frame_body)[0];
        for (int i = 0; i < 128 * 5; i++) {
            cruise(r, 12.0);
            R = dBodyGetRotation(r->frame_body);
            r->steer = -R[2] > 0.0 ? (float)std::clamp(3.0 * R[10], -1.0, 1.0) : (R[10] > 0.0 ? 1.0f : -1.0f);
            world.tic();
        }
        EXPECT_EQ(r->crash_count, crashes) << "no second crash";
        EXPECT_GT(dBodyGetPosition(r->frame_body)[0], x0 + 10.0) << "rides away from the rise";
    }
}

// Whether any sphere of one rider reaches into one of the other's.
bool spheres_overlap(const rider* a, const rider* b)
{
    world_sphere sa[rider_sphere_max], sb[rider_sphere_max];
    int na = rider_world_spheres(a, sa), nb = rider_world_spheres(b, sb);
    for (int i = 0; i < na; i++)
        for (int j = 0; j < nb; j++) {
            double d = std::sqrt(std::pow(sa[i].centre[0] - sb[j].centre[0], 2) +
                                 std::pow(sa[i].centre[1] - sb[j].centre[1], 2) +
                                 std::pow(sa[i].centre[2] - sb[j].centre[2], 2));
            if (d < sa[i].radius + sb[j].radius) return true;
        }
    return false;
}

// A bike crashes beside another that stands with its rider's foot down, and
// falls against it. Put back where it lies, it would stand inside the
// standing bike's spheres: their contacts then hold the two together,
// neither can ride out, and each bears the other up. It is put back clear
// of the other, and both ride away.
TEST_P(PutBack, ABikeFallenAgainstAStandingOneIsPutBackClearAndBothRideAway)
{
    for (double apart : {3.0, 3.5, 4.0}) {
        SCOPED_TRACE(::testing::Message() << apart << " ft apart");
        ride_test_world world;
        rider* a = world.add_rider(std::get<0>(GetParam()), 0, 64, 64);
        rider* b = world.add_rider(std::get<0>(GetParam()), 1, 64 + apart, 64);
        ASSERT_TRUE(a && b);
        for (rider* r : {a, b}) {
            rider_reset_controls(r);
            r->arcade = std::get<1>(GetParam());
        }
        a->dab = 1.0f;
        world.run(128);
        // On its left side, toward the standing bike (a turn about +z by a
        // positive angle lays the top toward -x).
        crash_turned(b, 0.0, 0, 0, 1, phys::pi / 2, nullptr, 1.0);
        int i = 0;
        for (; i < 128 * 30 && (a->crash_tics > 0 || b->crash_tics > 0); i++) {
            a->dab = 1.0f;
            world.tic();
        }
        ASSERT_EQ(a->crash_tics + b->crash_tics, 0) << "put back within 30 s";
        bool overlap = spheres_overlap(a, b);
        EXPECT_FALSE(overlap) << "put back clear of each other";
        world.run(64);
        // Neither is left on its side: the standing one, if the fall knocked
        // it over onto the other, is held up off the ground by it and must
        // still count as down, else it lies on once the other is put back.
        // On its side a bike rests on its bar end and footpeg, some 70
        // degrees over (the bar's end about 1.3 ft out at 3.3 ft up); propped
        // against the other's frame, on its wheels, it leans well short of
        // that and rides away.
        for (rider* r : {a, b}) {
            EXPECT_GT(r->front_contact.depth, 0.0f) << "front wheel down";
            EXPECT_GT(r->rear_contact.depth, 0.0f) << "rear wheel down";
            EXPECT_LT(std::fabs(body_lean_angle(r->frame_body)) * 180 / phys::pi, 60.0) << "not on its side";
        }
        int crashes[2] = {a->crash_count, b->crash_count};
        const dReal* p = dBodyGetPosition(a->frame_body);
        const dReal* q = dBodyGetPosition(b->frame_body);
        double start[2][2] = {{p[0], p[2]}, {q[0], q[2]}};
        ride_off_half_throttle(world, {a, b});
        // Half throttle in first for three seconds: each rides on, further
        // than the 4 ft a quarter of a g for one second alone would take it
        // (a bike put back alone goes over 10 ft; one just put back beside
        // another may set off slower as it finds its way). Two bikes locked
        // together stay where they are.
        p = dBodyGetPosition(a->frame_body);
        q = dBodyGetPosition(b->frame_body);
        EXPECT_GT(std::hypot(p[0] - start[0][0], p[2] - start[0][1]), 4.0) << "the standing one rides on";
        EXPECT_GT(std::hypot(q[0] - start[1][0], q[2] - start[1][1]), 4.0) << "the fallen one rides on";
        EXPECT_EQ(a->crash_count, crashes[0]) << "no second crash";
        EXPECT_EQ(b->crash_count, crashes[1]) << "no second crash";
        printf("%.1f ft apart: put back after %.1f s, frames %.1f ft apart; ridden %.1f and %.1f ft\n", apart,
               i * tic_length, std::hypot(start[0][0] - start[1][0], start[0][1] - start[1][1]),
               std::hypot(p[0] - start[0][0], p[2] - start[0][1]), std::hypot(q[0] - start[1][0], q[2] - start[1][1]));
    }
}

INSTANTIATE_TEST_SUITE_P(Classes, PutBack,
                         ::testing::Combine(::testing::Values("cr125", "crf450(2011)"), ::testing::Values(1, 0)),
                         bike_model_test_name);

}  // namespace
