// The line learner's own way round a track: reading the centre line and the
// jumps, rounding the corners (as wide as the generated track's dirt
// allows), the speeds and the quarter-second samples.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "terrain/terrain.h"
#include "terrain/terrain_load.h"
#include "tools/linegen/line_learner.h"
#include "tools/linegen/tool_path.h"

namespace {

// A square of side 100 ft, ridden anticlockwise seen from above (+x, then +z).
const char* const square = "# x z\n0 0\n100 0\n100 100\n0 100\n";

double distance_to_segment(double px, double pz, const tool_point& a, const tool_point& b)
{
    double dx = b.x - a.x, dz = b.z - a.z, l2 = dx * dx + dz * dz;
    double t = std::clamp(((px - a.x) * dx + (pz - a.z) * dz) / l2, 0.0, 1.0);
    return std::hypot(px - (a.x + t * dx), pz - (a.z + t * dz));
}

tool_pace test_pace()
{
    tool_pace p;
    p.top_speed = 50.0f;
    p.side_accel = 16.0f;
    p.braking = 10.0f;
    p.corner_margin = 7.0f;
    p.rough_speed = 10.0f;
    p.whoops_speed = 30.0f;
    p.run_up_seconds = 2.4f;  // 60 ft at the test jump's 25 ft/s
    return p;
}

TEST(tool_path, reading_refuses_bad_centre_lines_and_jumps)
{
    std::string error;
    EXPECT_EQ(read_centre_line(square, &error).size(), 4u);
    struct {
        const char* text;
        const char* says;
    } bad[] = {
        {"0 0\n1 1\n", "fewer than 3"},
        {"0 0\n1 1\n2 x\n", "point 3"},
        {"0 0\n1 1\n2 2 junk\n", "point 3"},
        {"0 0\nnan 1\n2 2\n", "point 2"},
        {"0 0\n1e39 1\n2 2\n", "point 2"},
        {"", "fewer than 3"},
    };
    for (const auto& b : bad) {
        error.clear();
        EXPECT_TRUE(read_centre_line(b.text, &error).empty()) << b.text;
        EXPECT_NE(error.find(b.says), std::string::npos) << b.text << ": " << error;
    }
    error.clear();
    std::vector<tool_jump> j =
        read_jumps("# name ...\nt 1 2 1 0 17.39 35.39 41.14 51.14 6.00 30.0 27.2\n", &error);
    ASSERT_EQ(j.size(), 1u);
    EXPECT_TRUE(error.empty());
    EXPECT_FLOAT_EQ(j[0].design_speed, 27.2f);
    EXPECT_FLOAT_EQ(j[0].end, 51.14f);
    for (const char* text : {"t 1 2 1 0 17 35 41 51 6 30\n", "t 1 2 1 0 17 35 41 51 6 30 -3\n",
                             "t 1 2 1 0 17 35 41 inf 6 30 27\n"}) {
        error.clear();
        EXPECT_TRUE(read_jumps(text, &error).empty()) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
}

TEST(tool_path, rounded_corners_stay_within_the_margin_of_the_sides)
{
    std::vector<tool_point> c = read_centre_line(square, nullptr);
    std::vector<dense_point> d = round_corners(c, 7.0f);
    ASSERT_GT(d.size(), 300u);
    // A right angle: the arc's middle lies r (1 - cos 45) from both sides,
    // so the margin gives r = 7 / (1 - cos 45) = 23.9 ft, less than half a
    // side (50 ft / tan 45).
    double r = 7.0 / (1.0 - std::cos(M_PI / 4));
    double perimeter = 0.0, worst = 0.0;
    int on_arcs = 0;
    for (size_t i = 0; i < d.size(); i++) {
        const dense_point &p = d[i], &q = d[(i + 1) % d.size()];
        double step = std::hypot(q.x - p.x, q.z - p.z);
        EXPECT_LE(step, 1.01) << i;
        perimeter += step;
        double best = 1e9;
        for (size_t k = 0; k < c.size(); k++) best = std::min(best, distance_to_segment(p.x, p.z, c[k], c[(k + 1) % 4]));
        worst = std::max(worst, best);
        if (p.radius > 0.0f) {
            on_arcs++;
            EXPECT_NEAR(p.radius, r, 1e-3);
        }
    }
    EXPECT_LE(worst, 7.0 + 1e-3);
    EXPECT_GT(worst, 6.5);
    // Four quarter circles replace four corners: 400 - 8 r + 2 pi r.
    EXPECT_NEAR(perimeter, 400.0 - 8.0 * r + 2.0 * M_PI * r, 1.0);
    EXPECT_NEAR(on_arcs, 2.0 * M_PI * r, 8.0);

    // A margin for each corner: each arc takes its own corner's, and every
    // point says which corner's arc it lies on. Margins of 7 and 12 ft give
    // radii of 23.9 and 41.0 ft, both under half a side (50 ft); a margin of
    // 20 ft would ask 68.3 ft, so half the sides bound it at 50 ft.
    const float margins[4] = {7.0f, 12.0f, 20.0f, 7.0f};
    std::vector<int> corner_of;
    d = round_corners(c, std::vector<float>(margins, margins + 4), &corner_of);
    ASSERT_EQ(corner_of.size(), d.size());
    int points[4] = {};
    for (size_t i = 0; i < d.size(); i++) {
        int k = corner_of[i];
        EXPECT_EQ(k >= 0, d[i].radius > 0.0f) << i;
        if (k < 0) continue;
        ASSERT_LT(k, 4);
        points[k]++;
        double want = std::min(margins[k] / (1.0 - std::cos(M_PI / 4)), 50.0);
        EXPECT_NEAR(d[i].radius, want, 1e-3) << "corner " << k;
        // On its own corner's arc: as far from the corner as the circle of
        // that radius tangent to both sides lies, r / cos 45 from its centre
        // to the corner less r at the arc's middle, more toward its ends.
        double from = std::hypot(d[i].x - c[size_t(k)].x, d[i].z - c[size_t(k)].z);
        EXPECT_GE(from, want / std::cos(M_PI / 4) - want - 1e-2) << "corner " << k;
        EXPECT_LE(from, want + 1e-2) << "corner " << k;
    }
    // Each quarter circle about a point a foot.
    for (int k = 0; k < 4; k++)
        EXPECT_NEAR(points[k], 0.5 * M_PI * std::min(margins[k] / (1.0 - std::cos(M_PI / 4)), 50.0), 2.0) << k;
}

// The generated practice track's corners rounded as wide as its dirt
// allows. The generator lays the ground in tiles 3 ft square, dirt where the
// tile's middle lies within 13 ft of the centre line and grass beyond. Every
// point of the wider way, 4 ft either side (the learner's riders ride up to
// 2.75 ft off it, and the auto pilot wanders a foot or so), lies on a dirt
// tile by that rule, worked out here from the centre line's own segments;
// and the dirt, 26 ft across, leaves room to round most of the corners
// wider than 7 ft.
TEST(tool_path, the_practice_tracks_corners_are_rounded_as_wide_as_its_dirt_allows)
{
    std::ifstream in("../data/tracks/practice/centre_line");
    ASSERT_TRUE(in);
    std::stringstream text;
    text << in.rdbuf();
    std::vector<tool_point> c = read_centre_line(text.str(), nullptr);
    ASSERT_GT(c.size(), 10u);
    terrain ground;
    terrain_reset(&ground);
    ASSERT_TRUE(terrain_load(&ground, "../data/tracks/practice"));
    std::vector<float> margins = corner_margins_on_dirt(&ground, c, 7.0f, 10.0f);
    terrain_free(&ground);
    ASSERT_EQ(margins.size(), c.size());
    int wider = 0;
    for (float m : margins) {
        EXPECT_GE(m, 7.0f);
        EXPECT_LE(m, 10.0f);
        wider += m > 7.0f;
    }
    EXPECT_GT(wider, int(c.size()) / 2);
    std::vector<dense_point> d = round_corners(c, margins);
    const double tile = 3.0;
    int off_dirt = 0;
    for (size_t i = 0; i < d.size(); i++) {
        const dense_point &p = d[i], &q = d[(i + 1) % d.size()];
        double dx = q.x - p.x, dz = q.z - p.z, len = std::hypot(dx, dz);
        if (len <= 0.0) continue;
        for (double side : {-4.0, 4.0}) {
            double x = p.x + dz / len * side, z = p.z - dx / len * side;
            double mx = (std::floor(x / tile) + 0.5) * tile, mz = (std::floor(z / tile) + 0.5) * tile, best = 1e9;
            for (size_t k = 0; k < c.size(); k++)
                best = std::min(best, distance_to_segment(mx, mz, c[k], c[(k + 1) % c.size()]));
            off_dirt += best >= 13.0;
        }
    }
    EXPECT_EQ(off_dirt, 0);
}

TEST(tool_path, speeds_follow_the_bends_the_braking_and_the_jumps)
{
    std::vector<dense_point> d = round_corners(read_centre_line(square, nullptr), 7.0f);
    tool_pace pace = test_pace();
    std::vector<float> v = loop_speeds(d, {}, pace);
    ASSERT_EQ(v.size(), d.size());
    double r = 7.0 / (1.0 - std::cos(M_PI / 4));
    double bend = std::sqrt(16.0 * r);  // 19.6 ft/s
    float fastest = 0.0f;
    for (size_t i = 0; i < d.size(); i++) {
        if (d[i].radius > 0.0f) {
            EXPECT_NEAR(v[i], bend, 1e-3);
        }
        fastest = std::max(fastest, v[i]);
        // Never faster than braking at 10 ft/s^2 allows into the next point.
        const dense_point &p = d[i], &q = d[(i + 1) % d.size()];
        double ds = std::hypot(q.x - p.x, q.z - p.z);
        EXPECT_LE(double(v[i]) * v[i], double(v[(i + 1) % v.size()]) * v[(i + 1) % v.size()] + 20.0 * ds + 1e-2);
    }
    // The straights between the arcs are 100 - 2 r = 52 ft; the speeds ask
    // no acceleration (the bike has its own), only braking: at the start of
    // a straight the rider may go as fast as it can still brake from to
    // 19.6 ft/s over 52 ft at 10 ft/s^2, below the top speed.
    EXPECT_NEAR(fastest, std::sqrt(bend * bend + 2 * 10.0 * (100.0 - 2 * r)), 1.0);

    // A jump on the first side, 30 ft past the corner: its run-up, 2.4 s at
    // its 25 ft/s, from 60 ft before the face, reaches back over the corner, which keeps its own
    // speed; on the straight the rider is held at the design speed, and the
    // flight from the lip to the landing's middle is airborne.
    tool_jump j = {float(r) + 30.0f, 0.0f, 1.0f, 0.0f, 5.0f, 10.0f, 12.0f, 16.0f, 25.0f, 0.0f};
    v = loop_speeds(d, {j}, pace);
    int flying = 0;
    for (size_t i = 0; i < d.size(); i++) {
        if (d[i].radius > 0.0f && d[i].x < 30.0f) {
            EXPECT_NEAR(v[i], bend, 1e-3);
        }
        if (std::fabs(d[i].z) > 0.5f) continue;
        double s = d[i].x - j.x;
        if (s >= -30.0 && s < 0.0) {
            EXPECT_FLOAT_EQ(v[i], 25.0f) << s;
        }
        if (s >= j.lip && s < 0.5 * (j.crest + j.end)) {
            EXPECT_FLOAT_EQ(v[i], -25.0f) << s;
            flying++;
        }
    }
    EXPECT_EQ(flying, 8);  // 5 .. 12 ft past the face, a point a foot
}

// Whoops on a straight of 400 ft are ridden slowly; what lies apart on it
// is ridden fast. Sharp whoops (2-ft bumps every 8 ft) stray far from a
// 6-ft chord: rough ground. Rounded ones stray only 0.6-0.7 ft, but their
// row is whoops, taken at the whoops speed when a bike follows their crests
// at it: a mound h sin^2(pi x / s) curves by 2 pi^2 h / s^2 at its crest,
// and the stadium's (1.2 ft, 24 ft), which both bike models ride at 35 ft/s,
// ask 50 ft/s^2 there. At 30 ft/s mounds 1.2 ft high 24 ft apart ask
// 37 ft/s^2, so they are ridden at it; 1.1 ft every 10 ft ask 195 and
// 0.7 ft every 8 ft 194, 1.2 ft every 16 ft 83: rough ground. At 18 ft/s
// the 16-ft row asks 30 and is ridden at it.
// A lone roller 5 ft high and 20 ft long bends about a foot over 6 ft, and
// a row of them 30 ft apart is no row of whoops.
static float sharp_whoops_and_a_roller(float x, float z)
{
    if (z != 0.0f) return 0.0f;
    if (x >= 300 && x <= 320) {
        float s = std::sin(float(M_PI) * (x - 300) / 20.0f);
        return 5.0f * s * s;
    }
    if (x < 150 || x > 250) return 0.0f;
    float s = std::sin(float(M_PI) * (x - 150) / 8.0f);
    return 2.0f * s * s;
}

static float rounded_whoops_and_rollers(float x, float z)
{
    if (z != 0.0f) return 0.0f;
    if (x >= 150 && x <= 240) {
        float s = std::sin(float(M_PI) * (x - 150) / 10.0f);
        return 1.1f * s * s;
    }
    if (x >= 270 && x <= 350 && std::fmod(x - 270, 30.0f) <= 20.0f) {
        float s = std::sin(float(M_PI) * std::fmod(x - 270, 30.0f) / 20.0f);
        return 5.0f * s * s;
    }
    return 0.0f;
}

// Whoops 1.2 ft high every 24 ft, as the stadium's third lane has them: a
// row all the same, though twice as far apart as rounded whoops are.
static float wide_whoops(float x, float z)
{
    if (z != 0.0f || x < 140 || x > 260) return 0.0f;
    float s = std::sin(float(M_PI) * (x - 140) / 24.0f);
    return 1.2f * s * s;
}

static float close_whoops(float x, float z)
{
    if (z != 0.0f || x < 152 || x > 248) return 0.0f;
    float s = std::sin(float(M_PI) * (x - 152) / 16.0f);
    return 1.2f * s * s;
}

static float low_whoops(float x, float z)
{
    if (z != 0.0f || x < 150 || x > 238) return 0.0f;
    float s = std::sin(float(M_PI) * (x - 150) / 8.0f);
    return 0.7f * s * s;
}

TEST(tool_path, whoops_are_ridden_at_their_speed_or_the_rough_speed)
{
    // The same square, its seam at a corner or, in one row, half way along
    // the whoops.
    const char* const corner_seam = "0 0\n400 0\n400 200\n0 200\n";
    const struct {
        float (*ground)(float, float);
        float whoops_speed;          // the pace's
        float slow_from, slow_to;    // ridden at...
        float slow;                  // ...this speed
        float fast_from, fast_to;    // ridden faster than that and 20 ft/s (also 60-80)
        const char* centre;
    } cases[] = {
        // Past the rollers (which are rolled at their crests' speed, below).
        {sharp_whoops_and_a_roller, 30, 160, 240, 10, 325, 370, corner_seam},
        {rounded_whoops_and_rollers, 30, 156, 234, 10, 355, 370, corner_seam},
        {low_whoops, 30, 155, 233, 10, 260, 360, corner_seam},
        {low_whoops, 30, 155, 233, 10, 260, 360, "194 0\n400 0\n400 200\n0 200\n0 0\n"},
        {close_whoops, 30, 158, 242, 10, 270, 360, corner_seam},
        {close_whoops, 18, 158, 242, 18, 270, 360, corner_seam},
        {wide_whoops, 30, 154, 246, 30, 270, 340, corner_seam},
        {wide_whoops, 30, 154, 246, 30, 270, 340, "200 0\n400 0\n400 200\n0 200\n0 0\n"},
        // Whoops no faster than the rough ground.
        {wide_whoops, 5, 154, 246, 10, 270, 360, corner_seam},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.centre);
        SCOPED_TRACE(k.slow_from);
        SCOPED_TRACE(k.whoops_speed);
        tool_pace pace = test_pace();
        pace.whoops_speed = k.whoops_speed;
        std::vector<dense_point> d = round_corners(read_centre_line(k.centre, nullptr), 7.0f);
        std::vector<float> v = loop_speeds(d, {}, pace, k.ground);
        int slow = 0, fast = 0;
        for (size_t i = 0; i < d.size(); i++) {
            if (std::fabs(d[i].z) >= 0.5f) continue;
            if (d[i].x > k.slow_from && d[i].x < k.slow_to) {
                EXPECT_FLOAT_EQ(v[i], k.slow) << d[i].x;
                slow++;
            }
            if ((d[i].x > 60 && d[i].x < 80) || (d[i].x > k.fast_from && d[i].x < k.fast_to)) {
                EXPECT_GT(v[i], std::max(20.0f, k.slow)) << d[i].x;
                fast++;
            }
        }
        EXPECT_GT(slow, 70);
        EXPECT_GT(fast, 30);
    }
}

// A crest that curves down faster than the speed lets the wheels follow
// (v^2 times its curvature past g) throws the bike off; a 5-ft roller 20 ft
// long, 5 sin^2(pi x / 20), curves by 2 pi^2 5 / 20^2 = 0.247 per foot over
// its top, which a bike follows up to sqrt(32 / 0.247) = 11.4 ft/s. Its top
// is rolled at about that, never below the rough-ground speed (10 here):
// the curvature read over the 6 ft across the crest is some 8 % less than
// the crest's own, so the speed stands within 5 % over 11.4 ft/s.
TEST(tool_path, a_crest_too_sharp_to_follow_is_rolled_at_the_speed_its_curve_holds)
{
    const double follow = std::sqrt(32.0 / (2.0 * M_PI * M_PI * 5.0 / 400.0));
    const struct {
        float (*ground)(float, float);
        std::vector<float> crests;
    } cases[] = {{sharp_whoops_and_a_roller, {310}}, {rounded_whoops_and_rollers, {280, 310, 340}}};
    for (const auto& k : cases) {
        std::vector<dense_point> d = round_corners(read_centre_line("0 0\n400 0\n400 200\n0 200\n", nullptr), 7.0f);
        std::vector<float> v = loop_speeds(d, {}, test_pace(), k.ground);
        int tops = 0;
        for (size_t i = 0; i < d.size(); i++) {
            if (std::fabs(d[i].z) >= 0.5f) continue;
            for (float c : k.crests) {
                if (std::fabs(d[i].x - c) > 1.5f) continue;
                EXPECT_LE(v[i], 1.05 * follow) << d[i].x;
                EXPECT_GE(v[i], 10.0f) << d[i].x;
                tops++;
            }
        }
        EXPECT_GT(tops, 2 * int(k.crests.size()));
    }
}

// A dome of curvature c (1/ft) in every direction, 5 ft high (its top
// reaches 45 ft from its centre), centred on the square's corner at
// (100, 0), flat ground elsewhere; and the same bowl the other way up.
constexpr float dome_curvature = 1.0f / 200.0f;
float dome(float x, float z)
{
    float d2 = (x - 100.0f) * (x - 100.0f) + z * z;
    return std::max(0.0f, 5.0f - 0.5f * dome_curvature * d2);
}
float bowl(float x, float z) { return -dome(x, z); }

TEST(tool_path, a_bend_over_a_crest_is_slower_by_the_load_the_crest_takes)
{
    // Over a crest curving down by c along the way the ground pushes up
    // with m (g - v^2 c), and a bend's grip goes with that push: the
    // pace's share of the grip, side_accel / g, holds the bend's v^2 / r
    // to (side_accel / g) (g - v^2 c), so v^2 = side_accel / (1 / r +
    // side_accel c / g). Along a way of unit speed bending by 1 / r toward
    // n, the dome h = H - c |p|^2 / 2 (p from its centre) curves down by
    // c (1 + p.n / r): from c where the arc meets the straights to 1.41 c
    // at its middle (p.n = 9.9 ft, the corner to the arc's middle; r = 24
    // ft), and the curvature read from the ground over a few feet blurs
    // that a little. So the arc is ridden between 18.76 ft/s (1.45 c) and
    // 18.99 (c), under the flat bend's
    // sqrt(side_accel r) = 19.6. In a bowl the ground pushes harder, which
    // the pace does not count on: the bend keeps its flat-ground speed.
    std::vector<dense_point> d = round_corners(read_centre_line(square, nullptr), 7.0f);
    tool_pace pace = test_pace();
    const double g = 32.0, a = pace.side_accel;
    auto bound = [&](double r, double c) { return std::sqrt(a / (1.0 / r + a * c / g)); };
    const struct {
        float (*ground)(float, float);
        double least, most;  // the ground's curvature down along the way, on the arc
    } cases[] = {{dome, dome_curvature, 1.45 * dome_curvature}, {bowl, 0.0, 0.0}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.least);
        std::vector<float> v = loop_speeds(d, {}, pace, k.ground);
        int checked = 0;
        for (size_t i = 0; i < d.size(); i++) {
            // The corner's arc.
            if (!(d[i].radius > 0.0f) || d[i].x < 70.0f || d[i].z > 30.0f) continue;
            double r = d[i].radius;
            EXPECT_LE(v[i], bound(r, k.least) + 1e-3) << d[i].x << " " << d[i].z;
            EXPECT_GE(v[i], bound(r, k.most) - 1e-3) << d[i].x << " " << d[i].z;
            checked++;
        }
        EXPECT_GT(checked, 20);
    }
}

TEST(tool_path, samples_lie_a_quarter_second_apart_moved_to_the_left)
{
    std::vector<dense_point> d = round_corners(read_centre_line(square, nullptr), 7.0f);
    std::vector<float> v(d.size(), 20.0f);
    std::vector<tool_point> t = timed_loop(d, v, 2.0f);
    ASSERT_GT(t.size(), 10u);
    // 20 ft/s for a quarter second: 5 ft apart along the way.
    size_t straight = 0;
    for (size_t i = 0; i + 1 < t.size(); i++) {
        EXPECT_FLOAT_EQ(t[i].speed, 20.0f);
        if (std::fabs(t[i].z + 2.0f) < 1e-3 && std::fabs(t[i + 1].z + 2.0f) < 1e-3) {
            // On the first side, ridden toward +x: left is -z.
            EXPECT_NEAR(t[i + 1].x - t[i].x, 5.0, 1e-3);
            straight++;
        }
    }
    EXPECT_GE(straight, 8u);
    // The samples are spaced along the centre line, then moved aside.
    double r = 7.0 / (1.0 - std::cos(M_PI / 4));
    double perimeter = 400.0 - 8.0 * r + 2.0 * M_PI * r;
    EXPECT_NEAR(double(t.size()), perimeter / 5.0, 1.0);
    // Slow stretches still move on a foot at a time.
    std::vector<float> crawl(d.size(), 0.5f);
    EXPECT_NEAR(double(timed_loop(d, crawl, 0.0f).size()), perimeter, 4.0);
}

}  // namespace
