// A player opens the throttle on the practice track's loam in the running
// program and the rear wheel throws dirt: seen from behind the bike, the
// picture with the flying clods differs from the same picture with them
// hidden. On ground whose surface throws no roost nothing flies, and the
// roost density of the settings and "--roostfrequency" set how much flies.
// The pictures go to ZT_SHOT_DIR when set.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>


#include "core/game_state.h"
#include "game/race_reset.h"
#include "game/roost.h"
#include "app/startup.h"
#include "game/track_objects.h"
#include "gfx/image_file.h"
#include "physics/rider.h"
#include "support_zentrik.h"
#include "terrain/terrain.h"

namespace {

// With "--lock-fps 32" a frame is 4 tics: the throttle opens a second after
// the drop, the look comes half a second later, while the first clods the
// spinning rear wheel threw are still in the air.
constexpr int throttle_frame = 32, look_frame = 48, quit_frame = 50;

struct run_record {
    bool bare_ground = false;  // every surface's roost switched off after the load
    std::string label;         // names the pictures
    int64_t thrown_at_look = -1;
    int flying = 0;
    int changed_pixels = -1;  // by more than 16 levels in some channel
};
run_record record;

void keep(const rgb_frame& f, const std::string& name)
{
    const char* dir = getenv("ZT_SHOT_DIR");
    if (dir && !f.rgb.empty()) image_write_png_rgb((std::string(dir) + "/" + name).c_str(), f.rgb.data(), f.width, f.height);
}

// From 16 ft to the side of the bike, 6 ft back and 5 ft up, looking at the
// ground 5 ft behind it, where the rear wheel's clods fly.
void look()
{
    float eye[3], m[9];
    ASSERT_TRUE(camera_by_rider(watched_slot, 6, -16, 5, 5, 0, eye, m));

    record.thrown_at_look = roost_clods_thrown;
    std::vector<int32_t> hidden;
    for (flying_billboard* f = track_objects.active; f; f = f->next) {
        record.flying++;
        hidden.push_back(billboard_at(f->billboard)->texture);
    }
    rgb_frame with = draw_world_and_read(eye, m);
    int k = 0;
    for (flying_billboard* f = track_objects.active; f; f = f->next) billboard_at(f->billboard)->texture = 0;
    rgb_frame without = draw_world_and_read(eye, m);
    for (flying_billboard* f = track_objects.active; f; f = f->next) billboard_at(f->billboard)->texture = hidden[size_t(k++)];
    const std::string name = record.label;
    keep(with, name + ".png");
    keep(without, name + "_hidden.png");
    ASSERT_EQ(with.rgb.size(), without.rgb.size());
    // A clod is drawn in its own colour (about 120, 90, 60 on loam); a change
    // of more than 16 levels is a clod, not the blending's rounding.
    record.changed_pixels = 0;
    for (size_t i = 0; i + 2 < with.rgb.size(); i += 3) {
        int d = 0;
        for (size_t c = i; c < i + 3; c++) d = std::max(d, std::abs(int(with.rgb[c]) - int(without.rgb[c])));
        record.changed_pixels += d > 16;
    }
}

void roost_hook(int frame)
{
    if (frame == 0) {
        reset_session(nullptr, 0, 0, 0, 1000, 0);
        if (record.bare_ground)
            for (auto& tile : track_terrain.roost_types)
                for (roost_type& kind : tile) kind.kind = 0;
        // On the loam of the tabletop's approach.
        start_place at = practice_tabletop_approach(55);
        ASSERT_NE(at.x, 0.0f) << "the generator writes the practice track's jumps";
        if (rider_table[0]) drop_onto_ground(rider_table[0], at);
        roost_clods_thrown = 0;
    } else if (frame == throttle_frame) {
        push_key_event(SDL_SCANCODE_X, true);
    } else if (frame == look_frame) {
        push_key_event(SDL_SCANCODE_X, false);
        look();
    } else if (frame == quit_frame) {
        SDL_Event e{};
        e.type = SDL_QUIT;
        SDL_PushEvent(&e);
    }
}

run_record ride(const char* label, const std::string& config_extra, const std::vector<std::string>& extra_args, bool bare_ground)
{
    zentrik_setup setup;
    setup.config = "video_mode=Windowed\nxres=480\nyres=360\n" + config_extra;
    zentrik_environment_here(setup);
    static bool held = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0 && SDL_GL_LoadLibrary(nullptr) == 0;
    EXPECT_TRUE(held) << SDL_GetError();
    record = run_record{};
    record.bare_ground = bare_ground;
    record.label = label;
    frame_hook = roost_hook;
    std::vector<std::string> words = {"zentrik", "--track", "practice", "--nosound", "--lock-fps", "32",
                                      "--console-commands", "/echo riding"};
    words.insert(words.end(), extra_args.begin(), extra_args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    int status = game_main(int(argv.size()), argv.data());
    frame_hook = nullptr;
    EXPECT_EQ(status, 0) << read_whole_file(setup.log_path());
    printf("%s: %lld clods thrown, %d flying at the look, %d pixels changed by them\n", label, (long long)record.thrown_at_look, record.flying, record.changed_pixels);
    return record;
}

TEST(roost, a_spinning_rear_wheel_on_loam_throws_dirt_that_shows_behind_the_bike)
{
    run_record loam = ride("roost_loam", "roost_density=250\n", {}, false);
    // A quarter second of spin at 2.5 clods a tic from the rear wheel alone
    // is 80 clods; fewer than half of that would mean the wheel barely threw.
    EXPECT_GT(loam.thrown_at_look, 40);
    EXPECT_GT(loam.flying, 0);
    // The clods fly some 17 ft from the eye, where a 60-degree view 360
    // pixels high shows 360 / (2 x 17 x tan 30) = 18 pixels a foot: a new
    // clod of 0.25 ft is 4.6 pixels across, some 20 pixels. Ten clods' worth
    // at the least, though most have grown by then.
    EXPECT_GT(loam.changed_pixels, 200);

    run_record bare = ride("roost_bare_ground", "roost_density=250\n", {}, true);
    EXPECT_EQ(bare.thrown_at_look, 0);
    EXPECT_EQ(bare.flying, 0);
    EXPECT_EQ(bare.changed_pixels, 0);
}

TEST(roost, the_density_setting_and_the_option_set_how_much_flies)
{
    // The same ride (the clods' scatter does not touch the game's random
    // sequence, so the bike spins the same): clods per tic and wheel are
    // density / 100 times the loam's count=12 / 10, so 1.2 at 100 and 4.8 at
    // 400, each fraction dithered. Over the some 55 tics of spin the
    // dithering moves the base count of about 66 by some 3 (5 %): the
    // ratios hold within 20 %.
    struct row {
        const char* label;
        const char* config;
        std::vector<std::string> args;
        double expected_ratio_to_base;  // negative: none at all
    };
    const row rows[] = {
        {"roost_density_100", "roost_density=100\n", {}, 1.0},
        {"roost_density_400", "roost_density=400\n", {}, 4.0},
        {"roost_option_100", "roost_density=400\n", {"--roostfrequency", "100"}, 1.0},
        {"roost_option_0", "roost_density=100\n", {"--roostfrequency", "0"}, -1},
        {"roost_density_0", "roost_density=0\n", {}, -1},
    };
    double base = 0;
    for (const row& r : rows) {
        run_record got = ride(r.label, r.config, r.args, false);
        if (r.expected_ratio_to_base < 0) {
            EXPECT_EQ(got.thrown_at_look, 0) << r.label;
            continue;
        }
        if (base == 0) base = double(got.thrown_at_look);
        ASSERT_GT(base, 0);
        double ratio = double(got.thrown_at_look) / base;
        EXPECT_GT(ratio, r.expected_ratio_to_base * 0.8) << r.label;
        EXPECT_LT(ratio, r.expected_ratio_to_base * 1.2) << r.label;
    }
}

} // namespace
