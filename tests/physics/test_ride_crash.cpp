// The crash test's limits, the crashed rider's count and the presence value.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "physics/body_helpers.h"
#include "physics/physics_constants.h"
#include "physics/physics_tic.h"
#include "physics/rider_access.h"
#include "physics/rider_build.h"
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
            dQuaternion qh, qa, q;
            dQFromAxisAndAngle(qh, 0, 1, 0, g.heading);
            dQFromAxisAndAngle(qa, a.ax, a.ay, a.az, a.degrees * phys::pi / 180);
            dQMultiply0(q, qh, qa);
            const dReal* p = dBodyGetPosition(r->frame_body);
            double x = p[0], z = p[2];
            rider_reset_pose(r);
            double half = std::acos(q[0]);
            rider_set_orientation(r, q[1] / std::sin(half), q[2] / std::sin(half), q[3] / std::sin(half), 2 * half);
            double y = g.height ? g.height(float(x), float(z)) : 0.0;
            rider_translate(r, x, y + 7.0, z);
            rider_crash(r);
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
            p = dBodyGetPosition(r->frame_body);
            double x0 = p[0], z0 = p[2];
            for (int k = 0; k < 128 * 3; k++) {
                r->throttle = 0.5f;
                r->clutch = 1.0f;
                r->gear = 1;
                r->front_brake = r->rear_brake = 0.0f;
                r->steer = 0.0f;
                world.tic();
            }
            p = dBodyGetPosition(r->frame_body);
            EXPECT_EQ(r->crash_count, crashes) << "no second crash";
            EXPECT_GT(std::hypot(p[0] - x0, p[2] - z0), 10.0) << "rides on";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Classes, PutBack,
                         ::testing::Combine(::testing::Values("cr125", "crf450(2011)"), ::testing::Values(1, 0)),
                         bike_model_test_name);

}  // namespace
