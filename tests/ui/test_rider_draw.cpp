// Which models draw_rider draws for each drawing mode and crash counter,
// recorded at the model layer through a stand-in GL (no pixels): the lit pass
// in order, then the glow pass over the same models.
#include <gtest/gtest.h>

#include <vector>

#include "gfx/mesh.h"
#include "gfx/test_ztgl_fake_gl.h"
#include "physics/physics_tic.h"
#include "ride_fixture.h"
#include "ui/rider_draw.h"
#include "ui/rider_pose.h"

namespace {

// Every part model present; the first-person rider only when asked.
mesh stand_in;
bool with_first_person = true;
mesh* load_stand_in(const char* name)
{
    if (!with_first_person && strstr(name, "_fp")) return nullptr;
    return &stand_in;
}

struct drawn {
    int part, glow;
    bool operator==(const drawn& o) const { return part == o.part && glow == o.glow; }
};
std::vector<drawn> record;
GLuint bound_normal[rider_model_part_count];  // unit 1 at each part's draw
void record_draw(mesh*, int part, int glow, const float*, const float*, const model_material*, const model_bones*)
{
    record.push_back({part, glow});
}

// The stand-in models and the draw recorder in place of the model layer for
// one test, the real ones back after it.
struct stand_in_layer {
    decltype(rider_model_load) saved_load = rider_model_load;
    decltype(rider_model_draw) saved_draw = rider_model_draw;
    explicit stand_in_layer(decltype(rider_model_draw) draw)
    {
        fake_gl_layer_setup();
        stand_in = mesh{};
        stand_in.lod_count = 1;
        stand_in.has_glow = 1;
        rider_model_load = load_stand_in;
        rider_model_draw = draw;
    }
    ~stand_in_layer()
    {
        rider_model_load = saved_load;
        rider_model_draw = saved_draw;
        ztgl_state.program[ZTGL_UNLIT] = 0;
        ztgl_state.slot = 0;
    }
};

TEST(draw_rider, mode_and_crash_counter_table_of_drawn_models)
{
    stand_in_layer layer(record_draw);

    ride_test_world world;
    rider* r = world.add_rider("crf250(2013)", 3, 64, 64);
    ASSERT_NE(r, nullptr);
    world.run(32);

    using P = std::vector<int>;
    struct row {
        int mode, crashed, first_person;
        P want;
    } rows[] = {
        {0, 0, 1, {part_frame, part_fork_upper, part_fork_lower, part_swingarm, part_front_wheel, part_rear_wheel,
                   part_rider_body, part_head, part_front_plate, part_side_plates, part_rider_plate}},
        {1, 0, 1, {part_frame, part_fork_upper, part_fork_lower, part_front_wheel, part_front_plate, part_side_plates}},
        {2, 0, 1, {part_frame, part_fork_upper, part_fork_lower, part_front_wheel, part_rider_body_fp,
                   part_front_plate, part_side_plates}},
        {2, 0, 0, {part_frame, part_fork_upper, part_fork_lower, part_front_wheel, part_rider_body, part_front_plate,
                   part_side_plates}},
        {1, 1, 1, {part_frame, part_fork_upper, part_fork_lower, part_swingarm, part_front_wheel, part_rear_wheel,
                   part_front_plate, part_side_plates}},
        {2, 1, 1, {part_frame, part_fork_upper, part_fork_lower, part_swingarm, part_front_wheel, part_rear_wheel,
                   part_rider_body_fp, part_front_plate, part_side_plates}},
        {0, 1, 1, {part_frame, part_fork_upper, part_fork_lower, part_swingarm, part_front_wheel, part_rear_wheel,
                   part_rider_body, part_head, part_front_plate, part_side_plates, part_rider_plate}},
    };
    const float camera[3] = {0, 10, 0};
    for (const row& t : rows) {
        SCOPED_TRACE(testing::Message() << "mode " << t.mode << " crashed " << t.crashed << " fp " << t.first_person);
        with_first_person = t.first_person;
        r->crash_tics = t.crashed ? 300 : 0;
        // A slot of its own each time, so its models load afresh.
        r->slot = 100 + int(&t - rows);
        record.clear();
        int lit = draw_rider(r, t.mode, camera);
        std::vector<drawn> want;
        // The watched rider's opaque lit pass goes back to front through the
        // list (plates and arms first, hiding what lies behind them from its
        // own saddle); the glow pass keeps the list's order.
        if (t.mode != 0)
            for (auto p = t.want.rbegin(); p != t.want.rend(); ++p) want.push_back({*p, 0});
        else
            for (int p : t.want) want.push_back({p, 0});
        for (int p : t.want) want.push_back({p, 1});
        EXPECT_EQ(lit, int(t.want.size()));
        EXPECT_EQ(record, want);
    }
    r->crash_tics = 0;
    r->slot = 3;
}

// The glow pass bends the environment map's shine with each part's own
// normal map. Drawn alone (the watched rider's lit pass comes before the
// ground, its shine after), it must not take whatever another drawing left
// bound to unit 1, which for the ground is its light texture.
void record_unit1(mesh*, int part, int glow, const float*, const float*, const model_material*, const model_bones*)
{
    ztgl_flush();
    unsigned unit = GL_TEXTURE0;
    GLuint bound = 0;
    for (const fake_gl_call& c : fake_gl.calls) {
        if (!strcmp(c.name, "ActiveTexture")) unit = c.a;
        if (!strcmp(c.name, "BindTexture") && unit == GL_TEXTURE1) bound = c.b;
    }
    record.push_back({part, glow});
    bound_normal[part] = bound;
}

TEST(draw_rider, the_shine_pass_binds_each_parts_own_normal_map)
{
    with_first_person = true;
    stand_in_layer layer(record_unit1);

    ride_test_world world;
    rider* r = world.add_rider("crf250(2013)", 3, 64, 64);
    ASSERT_NE(r, nullptr);
    world.run(32);
    r->slot = 150;
    const GLuint bike = 71, wheels = 72, body = 73, head = 74, flat = 75, ground_light = 99;
    r->bike_texture.normal = bike;
    r->wheel_texture.normal = wheels;
    r->rider_texture.normal = body;
    r->head_texture.normal = head;
    GLuint saved_flat = ztgl_state.flat_normal_texture;
    ztgl_state.flat_normal_texture = flat;

    // What the ground left bound before the shine.
    ztglActiveTexture(GL_TEXTURE1);
    ztglBindTexture(GL_TEXTURE_2D, ground_light);
    ztglActiveTexture(GL_TEXTURE0);
    for (GLuint& b : bound_normal) b = 0;
    record.clear();
    const float camera[3] = {0, 10, 0};
    draw_rider_passes(r, 0, camera, 2);

    const struct {
        int part;
        GLuint normal;
    } want[] = {{part_frame, bike},        {part_fork_upper, bike},      {part_fork_lower, bike},
                {part_swingarm, bike},     {part_front_wheel, wheels},   {part_rear_wheel, wheels},
                {part_rider_body, body},   {part_head, head},            {part_front_plate, flat},
                {part_side_plates, flat},  {part_rider_plate, flat}};
    ASSERT_EQ(record.size(), std::size(want));
    for (const auto& w : want) EXPECT_EQ(bound_normal[w.part], w.normal) << "part " << w.part;

    ztgl_state.flat_normal_texture = saved_flat;
    r->slot = 3;
}

}  // namespace
