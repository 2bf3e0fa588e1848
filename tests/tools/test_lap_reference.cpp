// The reference lap's point-mass ride on shapes whose answer is worked by
// hand: a circle ridden at its grip limit, straights from rest at constant
// acceleration, a straight-and-hairpin loop, a jump's lip; and the written
// figure read back and refused when bad.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/lapref/lap_sim.h"

namespace {

constexpr double g = 32.0;  // ft/s^2

// A class with one drive and one braking figure at every speed.
sim_class constant_class(double drive, double braking, double top)
{
    sim_class c;
    c.speeds = {0.0, 1000.0};
    c.drive = {drive, drive};
    c.braking = {braking, braking};
    c.top_speed = top;
    return c;
}

double test_mu = 1.0;
double mu_of_test(float, float) { return test_mu; }

sim_point plain(double ds, double curvature, double mu)
{
    return {ds, curvature, mu, 1e9, false};
}

// A circle drawn as a 128-sided centre line, as the generator draws its
// bends: every corner is rounded on an arc of r cos(pi/128) (the corners'
// sides give half of themselves to each arc), so the ride is a circle of
// that radius, at its grip limit sqrt(mu g r) all the way round:
// 2 pi r / sqrt(mu g r) times sqrt(cos(pi/128)) = 0.99985. The drive and
// braking never act (the grip is all used sideways).
TEST(lap_reference, a_circle_is_ridden_at_its_grip_limit)
{
    struct circle_case {
        double radius, mu;
    };
    const circle_case cases[] = {{30.0, 1.0}, {60.0, 0.8}, {100.0, 1.1}};
    sim_class c = constant_class(10.0, 20.0, 200.0);
    for (const circle_case& k : cases) {
        std::string text = "# x z\n";
        const int sides = 128;
        for (int i = 0; i < sides; i++) {
            double a = 2.0 * M_PI * i / sides;
            text += std::to_string(k.radius * std::cos(a)) + " " + std::to_string(k.radius * std::sin(a)) + "\n";
        }
        std::string error;
        std::vector<tool_point> centre = read_centre_line(text, &error);
        ASSERT_EQ(centre.size(), size_t(sides)) << error;
        test_mu = k.mu;
        std::vector<sim_point> course = course_from_centre_line(centre, {}, sim_corner_margin, mu_of_test);
        sim_result r = sim_lap(course, true, 0.0, c);
        double by_hand = 2.0 * M_PI * k.radius / std::sqrt(k.mu * g * k.radius);
        // The polygon's rounding (1.5e-4) and the foot-long chords along
        // the arcs (under 1e-5): a thousandth holds both.
        EXPECT_NEAR(r.seconds, by_hand, 1e-3 * by_hand) << "radius " << k.radius << " mu " << k.mu;
        double vc = std::sqrt(k.mu * g * k.radius * std::cos(M_PI / sides));
        // Each corner's radius comes from its turn of 2.8 degrees, found by
        // an arc cosine near 1 of sides written to a millionth of a foot
        // and kept as a float: about five digits.
        for (double v : r.speed) ASSERT_NEAR(v, vc, 1e-4 * vc) << "radius " << k.radius;
    }
}

// A straight of 500 ft from rest: time sqrt(2 L / a) while the drive is
// below the grip (mu g), the grip's own acceleration where it is not, and
// with a top speed V reached after V / a over V^2 / 2a, the rest at V.
TEST(lap_reference, a_straight_from_rest_at_constant_acceleration)
{
    struct straight_case {
        double drive, mu, top, seconds;
    };
    const double length = 500.0;
    const straight_case cases[] = {
        {8.0, 1.0, 1000.0, std::sqrt(2.0 * length / 8.0)},                   // the engine's pace
        {50.0, 0.5, 1000.0, std::sqrt(2.0 * length / (0.5 * g))},            // the tyres' pace
        {10.0, 1.0, 50.0, 50.0 / 10.0 + (length - 50.0 * 50.0 / 20.0) / 50.0},  // 5 s to 50 ft/s, then 7.5 s
    };
    for (const straight_case& k : cases) {
        std::vector<sim_point> course(501, plain(1.0, 0.0, k.mu));
        sim_result r = sim_lap(course, false, 0.0, constant_class(k.drive, 100.0, k.top));
        // Exact for constant acceleration; where the top speed is reached
        // one foot-long step mixes the two (under 0.01 s).
        EXPECT_NEAR(r.seconds, k.seconds, 0.01) << "drive " << k.drive << " mu " << k.mu << " top " << k.top;
    }
}

// Two straights of 300 ft joined by hairpins of radius 15 ft (a loop of
// 600 + 30 pi ft): each hairpin at vc = sqrt(mu g r); each straight
// accelerates at a from vc and brakes at b back to vc, meeting at V with
// V^2 = vc^2 + 2 L a b / (a + b), in (V - vc) / a + (V - vc) / b.
TEST(lap_reference, straights_and_hairpins)
{
    const double L = 300.0, r = 15.0, a = 10.0, b = 20.0, mu = 1.0, ds = 0.5;
    std::vector<sim_point> course;
    for (int side = 0; side < 2; side++) {
        for (double s = 0; s < L - 1e-9; s += ds) course.push_back(plain(ds, 0.0, mu));
        double arc = M_PI * r;
        int steps = int(std::lround(arc / ds));
        for (int k = 0; k < steps; k++) course.push_back(plain(arc / steps, 1.0 / r, mu));
    }
    sim_result res = sim_lap(course, true, 0.0, constant_class(a, b, 500.0));
    double vc = std::sqrt(mu * g * r);
    double top = std::sqrt(vc * vc + 2.0 * L * a * b / (a + b));
    double by_hand = 2.0 * ((top - vc) / a + (top - vc) / b + M_PI * r / vc);
    // The drive meets the braking inside one half-foot step at about
    // 67 ft/s: under a hundredth of a second for each straight.
    EXPECT_NEAR(res.seconds, by_hand, 0.02);
    double fastest = 0;
    for (double v : res.speed) fastest = std::max(fastest, v);
    EXPECT_NEAR(fastest, top, 0.5);
}

// A jump's lip 200 ft along a straight ridden from rest, its design speed
// 30 ft/s at a level lip, landing 60 ft on; 140 ft of straight after it.
// Drive 10, braking 20: the speed meets the braking to the lip at
// s1 = (30^2 + 2 b 200) / (2a + 2b), the flight takes 60 / 30 s, and the
// rest accelerates from 30.
TEST(lap_reference, a_jump_is_taken_at_its_design_speed)
{
    const double a = 10.0, b = 20.0, lip_speed = 30.0;
    std::vector<sim_point> course;
    for (int i = 0; i < 400; i++) course.push_back(plain(1.0, 0.0, 1.0));
    course.push_back(plain(1.0, 0.0, 1.0));
    course[200].cap = lip_speed;
    for (int i = 200; i < 260; i++) course[i].airborne = true;
    sim_result r = sim_lap(course, false, 0.0, constant_class(a, b, 500.0));
    double s1 = (lip_speed * lip_speed + 2.0 * b * 200.0) / (2.0 * a + 2.0 * b);
    double top = std::sqrt(2.0 * a * s1);
    double end = std::sqrt(lip_speed * lip_speed + 2.0 * a * 140.0);
    double by_hand = top / a + (top - lip_speed) / b + 60.0 / lip_speed + (end - lip_speed) / a;
    EXPECT_NEAR(r.seconds, by_hand, 0.02);
    EXPECT_NEAR(r.speed[200], lip_speed, 1e-9);
    EXPECT_NEAR(r.speed[259], lip_speed, 1e-9) << "no drive in the air";
}

TEST(lap_reference, the_written_figure_reads_back_and_bad_ones_are_refused)
{
    std::vector<lap_reference_row> rows = {{"125", "kx125", 40.66, 1389.0}, {"250f", "crf250", 40.48, 1389.0}};
    std::vector<lap_reference_row> back;
    std::string error;
    ASSERT_TRUE(lap_reference_read(lap_reference_text(rows), &back, &error)) << error;
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[1].class_name, "250f");
    EXPECT_EQ(back[1].bike, "crf250");
    EXPECT_DOUBLE_EQ(back[1].seconds, 40.48);
    const char* const bad[] = {
        "",                          // no class
        "# class bike seconds length_ft\n",
        "125 kx125 40.66\n",         // truncated
        "125 kx125 nan 1389\n",      // not a number
        "125 kx125 -3 1389\n",       // a lap of no time
        "125 kx125 1e999 1389\n",    // overflow
        "125 kx125 40.66 1389 7\n",  // something more
    };
    for (const char* text : bad) {
        error.clear();
        EXPECT_FALSE(lap_reference_read(text, &back, &error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
}

// The figure the build wrote beside each generated track (zt_lapref) reads
// back whole, for both classes, and no lap beats the length ridden flat
// out: the fastest a class goes is its top speed on level ground, about
// 110 ft/s, so a lap takes at least length / 110 s; nor is one slower than
// rolling round at a walking 10 ft/s.
TEST(lap_reference, the_generated_tracks_carry_their_reference_laps)
{
    for (const char* track : {"stadium", "practice"}) {
        std::ifstream in(std::string("../data/tracks/") + track + "/lap_reference");
        ASSERT_TRUE(in) << track;
        std::stringstream text;
        text << in.rdbuf();
        std::vector<lap_reference_row> rows;
        std::string error;
        ASSERT_TRUE(lap_reference_read(text.str(), &rows, &error)) << track << ": " << error;
        ASSERT_EQ(rows.size(), 2u) << track;
        for (const lap_reference_row& r : rows) {
            EXPECT_GT(r.seconds, r.length / 110.0) << track << " " << r.class_name;
            EXPECT_LT(r.seconds, r.length / 10.0) << track << " " << r.class_name;
        }
    }
}

}  // namespace
