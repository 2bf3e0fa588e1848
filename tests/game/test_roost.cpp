// The roost emitter on a flat test surface: which contacts throw clods, how
// many, and which way. The throw's angle and speed are worked out here from
// the surface's numbers: raised from slow_angle at slow_speed to fast_angle
// at fast_speed, along the way the tyre slides over the ground.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "game/roost.h"
#include "game/track_objects.h"
#include "physics/wheel_contact.h"
#include "terrain/terrain.h"
#include "track_fixture.h"

namespace {

struct roost : track_fixture {
    static terrain ground;  // one tile, no tile map: every contact is on tile 0
    wheel_contact contact = {};

    void SetUp() override
    {
        track_fixture::SetUp();
        make_terrain(4, 1.0f, [](float, float) { return 0.0f; });
        flying_pool_create();
        ground.tile_map = nullptr;
        ground.tile_count = 1;
        for (roost_type& k : ground.roost_types[0]) k = {};
        roost_type& d = ground.roost_types[0][0];
        d.kind = 1;
        d.texture = 5;
        d.count = 10, d.dig = 1, d.slip_threshold = 4;
        d.slow_angle = 1.5707964f, d.fast_angle = 0.19634955f, d.slow_speed = 0, d.fast_speed = 64;
        d.size = 0.25f, d.vscale = 1, d.randomize = 0;
        d.r = d.g = d.b = d.a = 255;
        contact.depth = 0.1f;
        contact.contact_point[0] = 8, contact.contact_point[2] = 8;
        contact.normal[1] = 1;
    }

    std::vector<const flying_billboard*> flying() const
    {
        std::vector<const flying_billboard*> out;
        for (const flying_billboard* f = track_objects.active; f; f = f->next) out.push_back(f);
        return out;
    }
};
terrain roost::ground;

TEST_F(roost, a_wheel_spinning_backwards_over_the_ground_throws_its_clods_back_and_up)
{
    // The tyre's surface slides back (-x) at 20 ft/s: the throw is raised by
    // pi/2 + (20 / 64)(pi/16 - pi/2) = 1.2272 rad, at 10 to 20 ft/s.
    contact.slip_velocity[0] = -20;
    ASSERT_EQ(roost_emit(&ground, &contact, 3, 0.3926991f), 3);
    const double raise = 1.5707964 + 20.0 / 64 * (0.19634955 - 1.5707964);
    for (const flying_billboard* f : flying()) {
        EXPECT_LT(f->vx, 0);
        EXPECT_NEAR(f->vz, 0, 1e-5);
        EXPECT_NEAR(std::atan2(f->vy, -f->vx), raise, 1e-4);
        double speed = std::hypot(f->vx, f->vy);
        EXPECT_GE(speed, 10 - 1e-3);
        EXPECT_LE(speed, 20 + 1e-3);
        EXPECT_GT(f->y, contact.contact_point[1]) << "starts above the ground";
    }
}

TEST_F(roost, contacts_that_throw_nothing)
{
    struct row {
        const char* what;
        float slip, depth;
        int32_t kind;
        int count;
    };
    const row rows[] = {
        {"slides slower than the threshold", 3.9f, 0.1f, 1, 3},
        {"no contact", 20, 0, 1, 3},
        {"a surface without roost", 20, 0.1f, 0, 3},
        {"no clods asked for this tic", 20, 0.1f, 1, 0},
    };
    for (const row& r : rows) {
        contact.slip_velocity[2] = r.slip;
        contact.depth = r.depth;
        ground.roost_types[0][0].kind = r.kind;
        EXPECT_EQ(roost_emit(&ground, &contact, r.count, 6.2831855f), 0) << r.what;
        EXPECT_TRUE(flying().empty()) << r.what;
    }
}

TEST_F(roost, the_surfaces_count_scales_the_clods_and_every_kind_throws)
{
    // count=20 doubles the 3 asked; a second kind with count=5 throws 1.5,
    // dithered to 1 or 2.
    ground.roost_types[0][0].count = 20;
    ground.roost_types[0][1] = ground.roost_types[0][0];
    ground.roost_types[0][1].count = 5;
    contact.slip_velocity[0] = 30;
    int32_t n = roost_emit(&ground, &contact, 3, 0.3926991f);
    EXPECT_GE(n, 7);
    EXPECT_LE(n, 8);
    EXPECT_EQ(int32_t(flying().size()), n);
}

TEST_F(roost, vscale_flattens_the_throw_and_the_scatter_stays_in_its_cone)
{
    roost_type& d = ground.roost_types[0][0];
    d.vscale = 0;
    contact.slip_velocity[0] = 64;  // fast: the throw is raised pi/16
    d.randomize = 15;
    ASSERT_EQ(roost_emit(&ground, &contact, 10, 0.3926991f), 10);
    for (const flying_billboard* f : flying()) {
        EXPECT_EQ(f->vy, 0);
        // Throw at least 32 ft/s along the ground forward, scatter at most
        // 15 ft/s within pi/16 of it: always forward.
        EXPECT_GT(f->vx, 32 * std::cos(0.19634955) - 15);
    }
}

} // namespace
