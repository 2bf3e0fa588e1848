// The generated tracks' furniture loads whole, without a message, with the
// counts the generator lays out, every asset it names present, and the start
// grid and checkpoints on the ridden ground.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/game_state.h"
#include "core/vfs.h"
#include "game/flaggers.h"
#include "game/timing_gates.h"
#include "game/track_cameras.h"
#include "game/track_objects.h"
#include "physics/collision_shape.h"
#include "terrain/heightfield.h"
#include "terrain/terrain.h"
#include "terrain/terrain_load.h"
#include "terrain/terrain_services.h"
#include "track_fixture.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> lines;
std::set<std::string> missing;
alignas(16) unsigned char fake_model[64];

void capture(const char* text) { lines.push_back(text); }
int present_texture(const char* name)
{
    if (vfs_exists(name + (name[0] == '@'))) return 1;
    missing.insert(name);
    return 0;
}
int present_suffix(const char*, const char*, const char*) { return 0; }
mesh* present_model(const char* name)
{
    if (vfs_exists(name + (name[0] == '@'))) return reinterpret_cast<mesh*>(fake_model);
    missing.insert(name);
    return nullptr;
}

struct expected_track {
    const char* folder;
    int start_gates, checkpoints, first_lap, normal_lap;
    int track_flaggers, banners, statues, cameras;
    float ridden_half_width;  // how far the ridden ground reaches either side of the centre line
};

// The generator's course of a track folder, as it writes it for the tools:
// the centre line's points and each jump's face and its landing's run-out
// foot ("centre_line" and "jumps").
struct course_point {
    float x, z;
};
struct jump_ends {
    std::string name;
    course_point face, foot;
};

std::vector<course_point> read_centre_line(const std::string& folder)
{
    std::vector<course_point> out;
    std::ifstream in(std::string(getenv("ZT_HOME")) + "/" + folder + "/centre_line");
    for (std::string line; std::getline(in, line);) {
        course_point p{};
        if (line.empty() || line[0] == '#') continue;
        std::istringstream(line) >> p.x >> p.z;
        out.push_back(p);
    }
    return out;
}

std::vector<jump_ends> read_jump_ends(const std::string& folder)
{
    std::vector<jump_ends> out;
    std::ifstream in(std::string(getenv("ZT_HOME")) + "/" + folder + "/jumps");
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        jump_ends j;
        float dx = 0, dz = 0, lip, crest, slope_end, end = 0;
        std::istringstream(line) >> j.name >> j.face.x >> j.face.z >> dx >> dz >> lip >> crest >> slope_end >> end;
        j.foot = {j.face.x + dx * end, j.face.z + dz * end};
        out.push_back(j);
    }
    return out;
}

struct generated_track : ::testing::TestWithParam<expected_track> {
    std::string tmp;
    void SetUp() override
    {
        char pattern[] = "/tmp/zt_gentrack_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        tmp = pattern;
        // Tests run in build/tests; the generator writes build/data.
        fs::path data = fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "data";
        setenv("ZT_HOME", data.c_str(), 1);
        setenv("XDG_DATA_HOME", tmp.c_str(), 1);
        vfs_shutdown();
        vfs_build_index();
        lines.clear();
        missing.clear();
        track_object_services_reset();
        track_object_hooks.console_print = capture;
        track_object_hooks.texture_load = present_texture;
        track_object_hooks.replace_suffix_lookup = present_suffix;
        track_object_hooks.model_load = present_model;
        terrain_services_reset();
        terrain_hooks.console_print = capture;
        track_objects_free();
    }
    void TearDown() override
    {
        free_loaded_track();
        vfs_shutdown();
        unsetenv("ZT_HOME");
        unsetenv("XDG_DATA_HOME");
        fs::remove_all(tmp);
    }

    static bool on_dirt(float x, float z)
    {
        return x > 0 && z > 0 && x < track_terrain.extent && z < track_terrain.extent &&
               terrain_tile_at(&track_terrain, x, z) != 3;  // tile 3 is the grass off the track
    }
};

TEST_P(generated_track, loads_whole_with_the_expected_counts)
{
    const expected_track& e = GetParam();
    std::string folder = std::string("tracks/") + e.folder;
    ASSERT_EQ(load_track_folder(folder), 1);
    EXPECT_TRUE(lines.empty()) << lines.front();
    EXPECT_TRUE(missing.empty()) << *missing.begin();
    EXPECT_EQ(timing_gates.start_gate_count, e.start_gates);
    EXPECT_EQ(timing_gates.checkpoint_count, e.checkpoints);
    EXPECT_EQ(timing_gates.counted_first_lap, e.first_lap);
    EXPECT_EQ(timing_gates.counted_normal_lap, e.normal_lap);
    EXPECT_GE(timing_gates.counted_first_lap, 3);
    EXPECT_GE(start_flagger.billboard, 0);
    EXPECT_GE(lap_board.billboard, 0);
    for (int k = 0; k < 5; k++) EXPECT_NE(start_flagger.textures[k], 0) << k;
    for (int k = 0; k < 4; k++) EXPECT_NE(lap_board.textures[k], 0) << k;
    EXPECT_EQ(flaggers.count, e.track_flaggers);
    EXPECT_EQ(track_objects.billboards.count - track_objects.first_file_billboard, e.banners);
    EXPECT_EQ(track_objects.statues.count - track_objects.first_file_statue, e.statues);
    EXPECT_EQ(track_cameras.count, e.cameras);
    // Every statue, start gates included, has its model and its shape.
    for (int i = 0; i < track_objects.statues.count; i++) {
        EXPECT_NE(statue_at(i)->model, nullptr) << i;
        EXPECT_NE(statue_at(i)->shape, nullptr) << i;
    }
    // Every checkpoint has a camera watching it.
    for (int c = 0; c < timing_gates.checkpoint_count; c++) EXPECT_GE(gate_camera[c], 0) << c;
    EXPECT_TRUE(vfs_exists((folder + "/map.png").c_str()));
}

TEST_P(generated_track, a_full_grid_and_the_checkpoints_are_on_the_ridden_ground)
{
    const expected_track& e = GetParam();
    std::string folder = std::string("tracks/") + e.folder;
    ASSERT_EQ(load_track_folder(folder), 1);
    int gates = timing_gates.start_gate_count;
    ASSERT_GT(gates, 0);
    // A 40-rider grid: rider p stands on gate p mod G, row p div G, a tenth
    // of a row plus whole rows of 10 ft behind it.
    for (int p = 0; p < 40; p++) {
        const start_gate& g = timing_gates.start_gates[p % gates];
        float d = (p / gates + 0.0625f) * 10;
        float x = g.x + d * sinf(g.angle), z = g.z + d * cosf(g.angle);
        EXPECT_TRUE(on_dirt(x, z)) << "rider " << p << " at " << x << "," << z;
        // No statue other than the start gates within a bike's length.
        for (int i = gates; i < track_objects.statues.count; i++)
            EXPECT_GT(hypotf(statue_at(i)->x - x, statue_at(i)->z - z), 6) << "rider " << p << ", statue " << i;
    }
    for (int c = 0; c < timing_gates.checkpoint_count; c++) {
        const checkpoint& cp = timing_gates.checkpoints[c];
        EXPECT_TRUE(on_dirt(cp.x, cp.z)) << "checkpoint " << c;
        EXPECT_NEAR(hypotf(cp.dx, cp.dz), 1, 1e-3f) << c;
    }
}

// Riders collide with every statue that has a shape, so none may stand where
// they ride: each keeps its whole shape beyond the ridden ground (the stadium's
// lanes and berms reach 9 ft either side of the centre line, the outdoor
// loop's dirt 13 ft) by half a bike's length, 3 ft, so a rider whose middle
// stays on the ground cannot reach it with a wheel.
TEST_P(generated_track, every_solid_statue_stands_clear_of_where_riders_ride)
{
    const expected_track& e = GetParam();
    std::string folder = std::string("tracks/") + e.folder;
    ASSERT_EQ(load_track_folder(folder), 1);
    std::ifstream in(std::string(getenv("ZT_HOME")) + "/" + folder + "/centre_line");
    ASSERT_TRUE(in) << folder << "/centre_line";
    std::vector<float> xs, zs;
    for (std::string line; std::getline(in, line);) {
        float x, z;
        if (line.empty() || line[0] == '#') continue;
        std::istringstream(line) >> x >> z;
        xs.push_back(x), zs.push_back(z);
    }
    ASSERT_GE(xs.size(), 3u);
    // The closed loop's nearest piece, worked out segment by segment.
    auto distance_to_line = [&](float px, float pz) {
        float best = 1e30f;
        for (size_t k = 0; k < xs.size(); k++) {
            size_t n = (k + 1) % xs.size();
            float dx = xs[n] - xs[k], dz = zs[n] - zs[k], len2 = dx * dx + dz * dz;
            float f = len2 > 0 ? std::clamp(((px - xs[k]) * dx + (pz - zs[k]) * dz) / len2, 0.0f, 1.0f) : 0;
            best = std::min(best, hypotf(px - xs[k] - f * dx, pz - zs[k] - f * dz));
        }
        return best;
    };
    int solid = 0;
    for (int i = timing_gates.start_gate_count; i < track_objects.statues.count; i++) {
        const statue* s = statue_at(i);
        if (!s->shape) continue;
        solid++;
        float clearance = distance_to_line(s->x, s->z) - collision_shape_radius(s->shape);
        EXPECT_GE(clearance, e.ridden_half_width + 3)
            << s->model_name << " " << i << " at " << s->x << "," << s->z;
    }
    EXPECT_EQ(solid, e.statues);
}

TEST_P(generated_track, reloading_after_a_free_does_not_grow)
{
    std::string folder = std::string("tracks/") + GetParam().folder;
    ASSERT_EQ(load_track_folder(folder), 1);
    int billboards = track_objects.billboards.count, statues = track_objects.statues.count;
    int capacity = track_objects.billboards.capacity;
    for (int round = 0; round < 5; round++) {
        track_objects_free();
        load_track_folder(folder);
        EXPECT_EQ(track_objects.billboards.count, billboards);
        EXPECT_EQ(track_objects.statues.count, statues);
        EXPECT_EQ(track_objects.billboards.capacity, capacity);
    }
}

// The practice ground keeps its course well inside the terrain: every
// centre-line point lies at least 13 + 12 + 40 = 65 ft from the edge: the
// dirt's 13 ft, then 12 ft more that the learned lines use round a corner
// (they reach 25 ft from the centre), then the 40-ft rim. The rim's bank
// rises 24 ft over 28 ft; less what the hills under it fall over that
// distance (under 1 in 4: 7 ft), it stands 16 ft or more above its foot,
// and a fence steps up 6 ft (5 ft or more measured 3 ft apart across its
// face) just inside the edge; trees stand along the bank's top all round. Jumps' landings
// lie on the centre line, so they are inside with it.
TEST_F(generated_track, the_practice_course_and_its_run_offs_stay_well_inside_a_banked_and_fenced_rim)
{
    ASSERT_EQ(load_track_folder("tracks/practice"), 1);
    const float extent = track_terrain.extent;
    ASSERT_GT(extent, 700.0f);
    const std::vector<course_point> centre = read_centre_line("tracks/practice");
    for (const course_point& p : centre) {
        float edge = std::min(std::min(p.x, p.z), std::min(extent - p.x, extent - p.z));
        EXPECT_GE(edge, 13 + 12 + 40) << p.x << "," << p.z;
    }
    EXPECT_GT(centre.size(), 10u);
    const std::vector<jump_ends> jumps = read_jump_ends("tracks/practice");
    for (const jump_ends& j : jumps)
        for (float px : {j.face.x, j.foot.x})
            for (float pz : {j.face.z, j.foot.z})
                EXPECT_GE(std::min(std::min(px, pz), std::min(extent - px, extent - pz)), 13 + 12 + 40) << j.name;
    EXPECT_EQ(jumps.size(), 5u);
    // Round the four sides, every 6 ft: the bank's rise from its foot (40 ft
    // in) to its top (12 ft in), and the fence's step just inside the edge.
    for (float along = 45; along <= extent - 45; along += 6) {
        const float sides[4][2][2] = {{{along, 40}, {along, 12}},
                                      {{along, extent - 40}, {along, extent - 12}},
                                      {{40, along}, {12, along}},
                                      {{extent - 40, along}, {extent - 12, along}}};
        for (const auto& side : sides) {
            float foot = terrain_height_at(&track_terrain, side[0][0], side[0][1]);
            float top = terrain_height_at(&track_terrain, side[1][0], side[1][1]);
            EXPECT_GE(top - foot, 16.0f) << "bank at " << side[1][0] << "," << side[1][1];
            // 7.5 and 4.5 ft from the edge: either side of the fence's face.
            float ox = (side[1][0] - side[0][0]) / 28, oz = (side[1][1] - side[0][1]) / 28;
            float inside = terrain_height_at(&track_terrain, side[1][0] + 4.5f * ox, side[1][1] + 4.5f * oz);
            float fence = terrain_height_at(&track_terrain, side[1][0] + 7.5f * ox, side[1][1] + 7.5f * oz);
            EXPECT_GE(fence - inside, 5.0f) << "fence at " << side[1][0] + 7.5f * ox << "," << side[1][1] + 7.5f * oz;
        }
    }
    // Trees between the bank's top and the fence, no more than 16 ft apart.
    int trees = 0;
    for (int i = 0; i < track_objects.billboards.count; i++) {
        const billboard* b = billboard_at(i);
        if (!b->name || std::string(b->name) != "@tree.png") continue;
        float edge = std::min(std::min(b->x, b->z), std::min(extent - b->x, extent - b->z));
        EXPECT_GE(edge, 6.0f);
        EXPECT_LE(edge, 12.0f);
        trees++;
    }
    EXPECT_GE(trees, int(4 * extent / 16));
}

// The stadium's floor, 256 ft square in the middle of its terrain, is
// walled: every centre-line point lies inside the wall's outer face (7 ft
// in from the floor's edge) by at least the lanes' half-width, and the wall
// stands 6 ft over the floor all round. Behind it the banks rise 18 ft and
// the stands 36 ft more, so that from an eye 5 ft over the floor anywhere
// on the course the stands' top stands above the horizon; crowd fills the
// banks and the stands, with light towers on top, and a back wall runs
// along the terrain's edge.
TEST_F(generated_track, the_stadium_floor_is_walled_with_stands_and_lights_behind)
{
    ASSERT_EQ(load_track_folder("tracks/stadium"), 1);
    const float extent = track_terrain.extent;
    // The floor: the square the lanes' centre line and its wall lie in,
    // found from the heights (flat floor inside, the wall 6 ft up).
    float lo = extent, hi = 0;
    std::ifstream in(std::string(getenv("ZT_HOME")) + "/tracks/stadium/centre_line");
    ASSERT_TRUE(in);
    std::vector<std::pair<float, float>> centre;
    for (std::string line; std::getline(in, line);) {
        float x, z;
        if (line.empty() || line[0] == '#') continue;
        std::istringstream(line) >> x >> z;
        centre.push_back({x, z});
        lo = std::min({lo, x, z}), hi = std::max({hi, x, z});
    }
    ASSERT_GT(centre.size(), 10u);
    // The floor's edge: 256 ft apart, round the centre line's middle.
    const float middle = 0.5f * (lo + hi), floor0 = middle - 128, floor1 = middle + 128;
    ASSERT_GE(floor0, 0.0f);
    ASSERT_LE(floor1, extent);
    for (auto [x, z] : centre)
        EXPECT_GE(std::min(std::min(x - floor0, z - floor0), std::min(floor1 - x, floor1 - z)), 7 + 9) << x << "," << z;
    for (float along = floor0 + 20; along <= floor1 - 20; along += 4) {
        const float sides[4][2] = {{along, floor0 + 8.5f}, {along, floor1 - 8.5f}, {floor0 + 8.5f, along}, {floor1 - 8.5f, along}};
        // 6 ft to within the height file's 16-bit steps.
        for (const auto& p : sides) EXPECT_GE(terrain_height_at(&track_terrain, p[0], p[1]), 5.99f) << p[0] << "," << p[1];
    }
    // From each centre-line point, an eye 5 ft up looking straight out at
    // the nearest side sees the stands rise above its horizon: somewhere
    // between the wall and the terrain's edge the ground stands higher than
    // the eye by at least 8 degrees' worth of its distance.
    for (auto [x, z] : centre) {
        const float eye = terrain_height_at(&track_terrain, x, z) + 5;
        const float out[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
        for (const auto& d : out) {
            bool hidden = false;
            for (float s = 1; !hidden; s += 1) {
                float px = x + d[0] * s, pz = z + d[1] * s;
                if (px < 0 || pz < 0 || px > extent || pz > extent) break;
                hidden = terrain_height_at(&track_terrain, px, pz) - eye > s * std::tan(8 * float(M_PI) / 180);
            }
            EXPECT_TRUE(hidden) << "looking " << d[0] << "," << d[1] << " from " << x << "," << z;
        }
    }
    // The back wall: 8 ft up over the outermost 4 ft, all round.
    for (float along = 8; along <= extent - 8; along += 8) {
        const float sides[4][2][2] = {{{along, 2}, {along, 8}},
                                      {{along, extent - 2}, {along, extent - 8}},
                                      {{2, along}, {8, along}},
                                      {{extent - 2, along}, {extent - 8, along}}};
        for (const auto& side : sides)
            EXPECT_GE(terrain_height_at(&track_terrain, side[0][0], side[0][1]) -
                          terrain_height_at(&track_terrain, side[1][0], side[1][1]),
                      7.9f)
                << "back wall at " << side[0][0] << "," << side[0][1];
    }
    int crowd = 0, crowd_beyond = 0, lights = 0;
    for (int i = 0; i < track_objects.billboards.count; i++) {
        const billboard* b = billboard_at(i);
        if (!b->name) continue;
        bool beyond = std::min(std::min(b->x - floor0, b->z - floor0), std::min(floor1 - b->x, floor1 - b->z)) < 0;
        crowd += std::string(b->name) == "@crowd.png";
        crowd_beyond += std::string(b->name) == "@crowd.png" && beyond;
        lights += std::string(b->name) == "@light_tower.png" && beyond;
    }
    // Two rows on the banks and four up the stands, each a side of them.
    EXPECT_GE(crowd, 6 * 4 * 20);
    EXPECT_GE(crowd_beyond, 4 * 4 * 20);
    EXPECT_EQ(lights, 8);
}

// Each generated course keeps every part of it, its run-offs and its jumps'
// landings well inside the terrain: every centre-line point, the jumps'
// faces and their run-outs' feet lie, with the ridden half-width and 12 ft
// of run-off beyond it (the learned lines reach 25 ft from the centre round
// a corner on the practice ground), at least 26 ft from every edge of the
// terrain. 26 ft: 14 ft for the farthest a riding camera stands from its
// rider (the crash view stands 14 ft back along the way he rode, so a
// rider who ran straight off the run-off still has his camera over the
// ground), and 12 ft for the outermost band that holds the barrier and the
// scenery between it and the edge (the practice ground's fence and trees,
// the stadium's back wall).
TEST_P(generated_track, the_course_its_run_offs_and_landings_stay_well_inside_the_terrain)
{
    const expected_track& e = GetParam();
    const std::string folder = std::string("tracks/") + e.folder;
    ASSERT_EQ(load_track_folder(folder), 1);
    const float extent = track_terrain.extent, reach = e.ridden_half_width + 12, margin = 14 + 12;
    auto edge = [&](float x, float z) { return std::min(std::min(x, z), std::min(extent - x, extent - z)); };
    const std::vector<course_point> centre = read_centre_line(folder);
    for (const course_point& p : centre) EXPECT_GE(edge(p.x, p.z) - reach, margin) << p.x << "," << p.z;
    EXPECT_GT(centre.size(), 10u);
    const std::vector<jump_ends> jumps = read_jump_ends(folder);
    for (const jump_ends& j : jumps) {
        EXPECT_GE(edge(j.face.x, j.face.z) - reach, margin) << j.name << "'s face";
        EXPECT_GE(edge(j.foot.x, j.foot.z) - reach, margin) << j.name << "'s run-out";
    }
    EXPECT_GE(jumps.size(), 4u);
}

INSTANTIATE_TEST_SUITE_P(tracks, generated_track,
                         // Billboards: the banners and the scenery round the course (the
                         // stadium's 652 stretches of crowd and 8 light towers, the
                         // practice ground's 192 trees).
                         ::testing::Values(expected_track{"stadium", 6, 5, 5, 5, 3, 10 + 660, 21, 4, 9},
                                           expected_track{"practice", 8, 11, 11, 11, 3, 12 + 192, 39, 5, 13}),
                         [](const auto& info) { return std::string(info.param.folder); });

} // namespace
