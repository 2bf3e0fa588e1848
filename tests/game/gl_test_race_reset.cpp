// Both generated tracks load from the program: with --debug the reset logs
// what each track's files made, in the order the reset reads them; and a
// 40-rider grid, reset inside the running program, stands on the practice
// track's gates while the view draws it (the last frame is kept as
// "race_grid.ppm" beside the test).
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <fstream>

#include <ode/ode.h>

#include "core/game_state.h"
#include "game/race_reset.h"
#include "game/track_objects.h"
#include "gfx/texture.h"
#include "app/startup.h"
#include "physics/rider.h"
#include "support_zentrik.h"
#include "terrain/heightfield.h"
#include "terrain/terrain.h"

namespace {

struct track_counts {
    const char* track;
    // As the generator lays the tracks out: a row of start gates across the
    // start straight, one checkpoint per counted gate of the lap.
    int start_gates, checkpoints;
};

void PrintTo(const track_counts& t, std::ostream* os) { *os << t.track; }

class program_track : public ::testing::TestWithParam<track_counts> {};

TEST_P(program_track, loads_with_its_counts_logged)
{
    const track_counts& t = GetParam();
    zentrik_setup setup;
    zentrik_result r = run_zentrik(setup, {"--track", t.track, "--nosound", "--debug", "--console-commands", "/quit"});
    ASSERT_EQ(r.status, 0) << r.err << r.log;
    std::vector<std::string> lines = log_lines(r.log);
    const char* order[] = {"Resetting",        "Scanning...done", "Loading '@tracks/", "Loading terrain...done",
                           "Found ",           "Loading flaggers...done", "Loading billboards...done",
                           "Loading statues...done", "Loading map...done", "cameras found", "start gates, ",
                           "Loading bikes...done", "Loading track script...done", "Max loading delay was",
                           "Deallocating track", "Finished deallocating track"};
    int at = 0;
    for (const char* text : order) {
        int found = find_line(lines, text, at);
        EXPECT_GE(found, 0) << "\"" << text << "\" after line " << at << "\n" << r.log;
        if (found >= 0) at = found + 1;
    }
    int line = find_line(lines, "start gates, ");
    ASSERT_GE(line, 0);
    int gates = 0, checkpoints = 0, cameras = 0, billboards = 0, statues = 0, flaggers = 0;
    ASSERT_EQ(sscanf(lines[size_t(line)].c_str(), "%d start gates, %d checkpoints, %d cameras, %d billboards, %d statues, %d flaggers",
                     &gates, &checkpoints, &cameras, &billboards, &statues, &flaggers),
              6)
        << lines[size_t(line)];
    EXPECT_EQ(gates, t.start_gates);
    EXPECT_EQ(checkpoints, t.checkpoints);
    EXPECT_GE(cameras, 3) << "more than one view of the track";
    EXPECT_GT(billboards, 0) << "banners";
    EXPECT_GT(statues, 0) << "hay bales";
    EXPECT_GE(flaggers, 1);
    // Nothing the reset read was refused.
    for (const std::string& l : lines) {
        EXPECT_EQ(l.find("Error"), std::string::npos) << l;
        EXPECT_EQ(l.find("Can't open '@tracks/"), std::string::npos) << l;
    }
}

INSTANTIATE_TEST_SUITE_P(generated, program_track,
                         ::testing::Values(track_counts{"practice", 8, 11}, track_counts{"stadium", 6, 5}),
                         [](const ::testing::TestParamInfo<track_counts>& p) { return std::string(p.param.track); });

// ---- a full grid in the running program ------------------------------------

// With "--lock-fps 32" a frame is 4 tics: 48 frames are 1.5 s, well before
// the gate drops (13 s at the earliest).
constexpr int grid_frames = 48;

struct grid_record {
    int riders = 0;
    double start[40][3] = {};
    double drift = 0;        // largest horizontal move of a rider while waiting
    double lowest = 1e9;     // lowest frame body above the ground at the end
    int frames = 0;
} grid;

void grid_hook(int frame)
{
    grid.frames = frame;
    if (frame == 0) {
        int32_t kinds[slot_total] = {};
        for (int k = 0; k < 40; k++) kinds[k] = 2;
        reset_session(kinds, 0, 0, 0, 3, 0);
        // The view follows the last row's rider: the grid stands ahead of it.
        watched_slot = 39;
        for (int k = 0; k < 40; k++) {
            if (!rider_table[k]) continue;
            grid.riders++;
            const dReal* p = dBodyGetPosition(rider_table[k]->frame_body);
            for (int i = 0; i < 3; i++) grid.start[k][i] = p[i];
        }
    } else if (frame == grid_frames) {
        for (int k = 0; k < 40; k++) {
            if (!rider_table[k]) continue;
            const dReal* p = dBodyGetPosition(rider_table[k]->frame_body);
            grid.drift = std::max(grid.drift, std::hypot(p[0] - grid.start[k][0], p[2] - grid.start[k][2]));
            grid.lowest = std::min(grid.lowest, p[1] - terrain_height_at(&track_terrain, float(p[0]), float(p[2])));
        }
        SDL_Event e{};
        e.type = SDL_QUIT;
        SDL_PushEvent(&e);
    }
}

TEST(program_grid, forty_riders_wait_on_the_gates_in_view)
{
    zentrik_setup setup;
    setup.config = "video_mode=Windowed\nxres=640\nyres=480\n";
    zentrik_environment_here(setup);
    static bool held = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0 && SDL_GL_LoadLibrary(nullptr) == 0;
    ASSERT_TRUE(held) << SDL_GetError();
    // The frames go to standard output: into a file for this run.
    std::string frames_path = setup.scratch.path + "/frames.ppm";
    fflush(stdout);
    int saved_stdout = dup(1);
    int file = open(frames_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(file, 0);
    dup2(file, 1);
    close(file);
    grid = grid_record{};
    frame_hook = grid_hook;
    std::vector<std::string> words = {"zentrik", "--track", "practice", "--nosound", "--lock-fps", "32",
                                      "--record-video"};
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    int status = game_main(int(argv.size()), argv.data());
    fflush(stdout);
    dup2(saved_stdout, 1);
    close(saved_stdout);
    frame_hook = nullptr;
    ASSERT_EQ(status, 0) << read_whole_file(setup.log_path());

    EXPECT_EQ(grid.riders, 40);
    // Standing with the brakes on: a rider that rolled, slid off a slope or
    // was pushed by a neighbour moves by feet; settling on the suspension
    // moves the frame by inches.
    EXPECT_LT(grid.drift, 0.5) << "ft";
    // Up on its wheels: the frame's centre stays above the ground by about
    // a wheel's radius; a bike lying down has it near the ground.
    EXPECT_GT(grid.lowest, 1.0) << "ft";

    std::string bytes = read_whole_file(frames_path);
    std::vector<p6_frame> frames;
    ASSERT_TRUE(parse_p6_frames(bytes, &frames));
    ASSERT_FALSE(frames.empty());
    const p6_frame& last = frames.back();
    std::ofstream("race_grid.ppm", std::ios::binary)
        << "P6\n" << last.width << " " << last.height << "\n255\n" << last.pixels;
}

// ---- restarts in the running program ----------------------------------------

long resident_kib()
{
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

constexpr int restart_count = 50;

struct restart_record {
    int live_textures[2] = {};
    long resident[2] = {};
    int32_t statues[2] = {}, billboards[2] = {};
    int riders = 0;
} restarts;

// Texture names the driver holds: every name a texture was made under and
// not deleted since. The game's names are small integers handed out in order.
int live_texture_names()
{
    using is_texture_fn = unsigned char (*)(unsigned int);
    static is_texture_fn is_texture = reinterpret_cast<is_texture_fn>(SDL_GL_GetProcAddress("glIsTexture"));
    int live = 0;
    for (unsigned int name = 1; name < 65536; name++) live += is_texture(name) ? 1 : 0;
    return live;
}

// One restart a frame, frames 1..50. The GL layer queues its commands until
// the frame is drawn, so each restart's figures are taken at the top of the
// frame after it: the first's at frame 2, the 50th's at frame 51.
void restart_hook(int frame)
{
    int at = frame == 2 ? 0 : frame == restart_count + 1 ? 1 : -1;
    if (at >= 0) {
        restarts.live_textures[at] = live_texture_names();
        restarts.resident[at] = resident_kib();
        restarts.statues[at] = track_objects.statues.count;
        restarts.billboards[at] = track_objects.billboards.count;
        restarts.riders = 0;
        for (rider* r : rider_table) restarts.riders += r != nullptr;
    }
    if (frame >= 1 && frame <= restart_count) {
        int32_t kinds[slot_total] = {};
        for (int k = 0; k < 40; k++) kinds[k] = 2;
        reset_session(kinds, 0, 0, 0, 3, 0);
    } else if (frame == restart_count + 2) {
        SDL_Event e{};
        e.type = SDL_QUIT;
        SDL_PushEvent(&e);
    }
}

TEST(program_restarts, fifty_same_track_restarts_keep_textures_and_memory)
{
    zentrik_setup setup;
    zentrik_environment_here(setup);
    static bool held = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0 && SDL_GL_LoadLibrary(nullptr) == 0;
    ASSERT_TRUE(held) << SDL_GetError();
    restarts = restart_record{};
    frame_hook = restart_hook;
    std::vector<std::string> words = {"zentrik", "--track", "practice", "--nosound", "--lock-fps", "32"};
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    int status = game_main(int(argv.size()), argv.data());
    frame_hook = nullptr;
    ASSERT_EQ(status, 0) << read_whole_file(setup.log_path());
    EXPECT_EQ(restarts.riders, 40);
    // A restart makes every rider's number plate again and deletes the old
    // ones: the count of live textures stays.
    EXPECT_GT(restarts.live_textures[0], 40);
    EXPECT_EQ(restarts.live_textures[1], restarts.live_textures[0]);
    EXPECT_EQ(restarts.statues[1], restarts.statues[0]);
    EXPECT_EQ(restarts.billboards[1], restarts.billboards[0]);
    // 40 riders leaked a restart (seven bodies and joints, spheres, lists: well
    // over 10 KiB each) would be 20 MB and more over 49 restarts; the
    // allocator, the driver and the script engine's heap made and freed each
    // restart may keep a few megabytes of what came back (3 to 4.5 MB seen on
    // a busy machine). Half the leak, 10 MB, lies between the two.
#ifndef __SANITIZE_ADDRESS__
    // The address sanitizer holds freed blocks in quarantine: resident memory
    // says nothing there, and its leak checker stands in.
    EXPECT_LT(restarts.resident[1] - restarts.resident[0], 10240) << "KiB grown";
#endif
    printf("live textures %d -> %d, resident %ld -> %ld KiB\n", restarts.live_textures[0], restarts.live_textures[1],
           restarts.resident[0], restarts.resident[1]);
}

}  // namespace
