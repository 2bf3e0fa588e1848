// The ground's settings and options in the running program: each run starts
// the game in this process on the practice track with a settings file and
// a command line, and measures what the terrain renderer does with them
// from one fixed camera: the triangles it draws, the colour layers the GL
// holds (asked of the GL level by level), the blocks the upkeep re-sends a
// frame, the repaints of a camera that moves, and the frame it draws.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/main_loop.h"
#include "app/startup.h"
#include "core/game_state.h"
#include "game/control_input.h"
#include "gfx/ztgl.h"
#include "support_zentrik.h"
#include "terrain/heightfield.h"
#include "terrain/terrain.h"
#include "terrain/terrain_render.h"
#include "ui/console.h"
#include "ui/menu.h"
#include "ui/menu_pages.h"
#include "ui/view.h"

namespace {

struct layer_record {
    int width = -1, level1_width = -1;
    int64_t bytes = 0;  // every level the GL holds, 4 bytes a texel
};

struct ground_record {
    int32_t polygons = -1;
    std::vector<layer_record> layers;
    int64_t renderer_bytes = -1;
    int32_t blocks = 0, uploaded = -1;  // of all blocks marked dirty, sent in one frame
    int32_t budget = -1;                // the upkeep's budget the main loop set
    int32_t repaints_moving = -1;       // while the camera moves 48 ft
    rgb_frame frame, toggled_frame, toggled_back_frame;
    int32_t polygons_after_menu = -1;
    int done = 0;
} record;

bool menu_case = false;

// The fixed view: from 20 ft above a corner of the track, looking along
// its diagonal 15 degrees down, so near and far ground are in view.
rgb_frame draw_fixed_view()
{
    const terrain* t = &track_terrain;
    float x = t->extent * 0.05f, z = t->extent * 0.05f;
    const float eye[3] = {x, terrain_height_at(t, x, z) + 20.0f, z};
    float m[9];
    camera_rotation(float(M_PI) * 0.25f, -0.26f, m);
    return draw_world_and_read(eye, m);
}

layer_record measure_layer(uint32_t texture)
{
    layer_record l;
    ztgl_flush();
    ztglBindTexture(GL_TEXTURE_2D, texture);
    for (int level = 0; level < 16; level++) {
        GLint w = 0, h = 0;
        ztglGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &w);
        ztglGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &h);
        if (level == 0) l.width = w;
        if (level == 1) l.level1_width = w;
        if (w <= 0) break;
        l.bytes += int64_t(w) * h * 4;
    }
    ztglBindTexture(GL_TEXTURE_2D, 0);
    return l;
}

int32_t dirty_count()
{
    const terrain* t = &track_terrain;
    int32_t blocks = (t->size - 1 + terrain_block_cells - 1) / terrain_block_cells, n = 0;
    for (int32_t r = 0; r < blocks; r++)
        for (int32_t c = 0; c < blocks; c++) n += t->dirty_blocks[r * 32 + c] ? 1 : 0;
    return n;
}

void quit()
{
    SDL_Event e{};
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);
}

void ground_hook(int frame)
{
    ground_record& g = record;
    terrain* t = &track_terrain;
    if (frame < 3 || !t->renderer) return;
    if (frame == 3) {
        g.frame = draw_fixed_view();
        g.polygons = t->ground_polygons;
        for (int32_t k = 0; k < terrain_ground_layer_count(t); k++)
            g.layers.push_back(measure_layer(terrain_ground_layer_texture(t, k)));
        g.renderer_bytes = terrain_ground_texture_bytes(t);
        // The upkeep of this frame's end sends what its budget allows.
        terrain_mark_dirty(t, 0, 0, t->size - 1, t->size - 1);
        g.blocks = dirty_count();
        return;
    }
    if (frame == 4) {
        g.uploaded = g.blocks - dirty_count();
        g.budget = t->upkeep_budget;
        // The camera slides 48 ft along x, a foot at a time, away from the
        // track's edges, where the windows stop.
        int32_t before = terrain_ground_repaints(t);
        float x0 = t->extent * 0.5f, z = t->extent * 0.5f;
        for (int step = 0; step <= 48; step++) {
            t->camera[0] = x0 + float(step), t->camera[1] = 10.0f, t->camera[2] = z;
            terrain_update_pyramid(t);
        }
        g.repaints_moving = terrain_ground_repaints(t) - before;
        return;
    }
    if (frame == 5) {
        // The console's switch, on and off again.
        console_command("/toggleterrainwireframe");
        g.toggled_frame = draw_fixed_view();
        console_command("/toggleterrainwireframe");
        g.toggled_back_frame = draw_fixed_view();
        if (menu_case) {
            // "Ground Sub-Mesh Resolution" one step on from "16x16" in the
            // Advanced Graphics page: "1x1".
            menu_open(page_advanced_graphics);
            menu_line = 2;
            advanced_graphics_page.key(menu_keys.right);
            draw_fixed_view();
            g.polygons_after_menu = t->ground_polygons;
            menu_page = -1;
        }
        g.done = 1;
        quit();
    }
}

ground_record run(const std::string& config, const std::vector<std::string>& more, bool with_menu = false)
{
    zentrik_setup setup;
    setup.config = "video_mode=Windowed\nxres=320\nyres=240\n" + config;
    zentrik_environment_here(setup);
    static bool held = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0 && SDL_GL_LoadLibrary(nullptr) == 0;
    EXPECT_TRUE(held) << SDL_GetError();
    record = ground_record{};
    menu_case = with_menu;
    frame_hook = ground_hook;
    // A queued console line keeps the main menu closed at the start.
    std::vector<std::string> words = {"zentrik", "--track", "practice", "--nosound", "--console-commands", "/echo ground"};
    words.insert(words.end(), more.begin(), more.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    int status = game_main(int(argv.size()), argv.data());
    frame_hook = nullptr;
    EXPECT_EQ(status, 0) << read_whole_file(setup.log_path());
    EXPECT_EQ(record.done, 1);
    std::string shown = config;
    for (char& ch : shown)
        if (ch == '\n') ch = ' ';
    printf("%s%s: %d ground triangles, %zu layers, %d of %d blocks sent, %d repaints\n", shown.c_str(),
           more.empty() ? "" : more[0].c_str(), record.polygons, record.layers.size(), record.uploaded, record.blocks,
           record.repaints_moving);
    return record;
}

// Pixels of the lower half (the ground, looking down) that differ by more
// than 24 of 255 in a channel.
double changed_ground_share(const rgb_frame& a, const rgb_frame& b)
{
    if (a.width != b.width || a.height != b.height || a.width == 0) return -1;
    int changed = 0, total = 0;
    for (int y = a.height / 2; y < a.height; y++)
        for (int x = 0; x < a.width; x++, total++)
            for (int c = 0; c < 3; c++)
                if (std::abs(a.at(x, y, c) - b.at(x, y, c)) > 24) {
                    changed++;
                    break;
                }
    return double(changed) / total;
}

struct ground_settings : ::testing::Test {
    static ground_record* plain;
    static void SetUpTestSuite() { plain = new ground_record(run("", {}, true)); }
    static void TearDownTestSuite()
    {
        delete plain;
        plain = nullptr;
    }
};
ground_record* ground_settings::plain;

// The settings' defaults: the layers "Low+High" (a window round the camera,
// then the whole track) of 1024 x 1024 with their mip chains, 16 blocks a
// frame at a sync rate of 0, one repaint for each quarter window crossed.
TEST_F(ground_settings, defaults_draw_two_mipmapped_layers_and_send_sixteen_blocks_a_frame)
{
    const ground_record& g = *plain;
    ASSERT_GT(g.polygons, 0);
    ASSERT_EQ(g.layers.size(), 2u);
    int64_t bytes = 0;
    for (const layer_record& l : g.layers) {
        EXPECT_EQ(l.width, 1024);
        EXPECT_EQ(l.level1_width, 512) << "mipmapped";
        bytes += l.bytes;
    }
    EXPECT_EQ(g.renderer_bytes, bytes) << "the renderer counts what the GL holds";
    EXPECT_EQ(g.budget, 16);
    EXPECT_EQ(g.uploaded, std::min(16, g.blocks));
    // The High window (192 ft) moves in 48-ft steps, the whole track never:
    // a 48-ft slide crosses at most one step line, plus the first placing.
    EXPECT_LE(g.repaints_moving, 2);
}

// "--terrain-wireframe" draws the ground's edges only, and the console's
// switch does the same in a running game and puts the ground back.
TEST_F(ground_settings, wireframe_from_the_command_line_and_the_console)
{
    const ground_record& g = *plain;
    ground_record wire = run("", {"--terrain-wireframe"});
    // Lines over what lies behind the ground: most of the ground's pixels
    // change, where a solid ground and a solid ground would match.
    EXPECT_GT(changed_ground_share(g.frame, wire.frame), 0.3);
    EXPECT_LT(changed_ground_share(wire.frame, wire.toggled_back_frame), 0.01) << "the option's switch, on";
    EXPECT_LT(changed_ground_share(g.toggled_frame, wire.frame), 0.01) << "the console's switch draws as the option";
    EXPECT_LT(changed_ground_share(g.frame, g.toggled_back_frame), 0.01) << "and switches back";
}

// Triangles: a patch of q x q quads is 2 q^2 triangles, and which patches
// are drawn depends on the LOD step only, so "1x1" (2 x 2 quads) draws
// 256 times fewer than "16x16" (32 x 32) from the same camera, and
// "--disable-tmesh" draws as "1x1" whatever the setting says. The menu's
// line reaches the running renderer at once.
TEST_F(ground_settings, sub_mesh_resolution_and_switch_set_the_triangles_a_patch)
{
    const ground_record& g = *plain;
    ground_record coarse = run("ground_mesh_dim=1x1\n", {});
    ground_record off = run("ground_mesh_dim=16x16\n", {"--disable-tmesh"});
    EXPECT_EQ(coarse.polygons * 256, g.polygons);
    EXPECT_EQ(off.polygons, coarse.polygons);
    EXPECT_EQ(g.polygons_after_menu, coarse.polygons) << "the Advanced Graphics page's choice";
}

// "Ground Geometric Detail" splits the ground nearer or farther: more
// detail, more triangles; "--detail" (the LOD step itself) overrides it.
TEST_F(ground_settings, geometric_detail_and_the_detail_option_set_how_far_the_ground_splits)
{
    const ground_record& g = *plain;  // detail 70
    ground_record low = run("ground_detail=20\n", {});
    ground_record high = run("ground_detail=100\n", {});
    ground_record least = run("ground_detail=1\n", {});
    ground_record option = run("ground_detail=100\n", {"--detail", "0.125"});  // the step of detail 1
    EXPECT_LT(low.polygons, g.polygons);
    EXPECT_GT(high.polygons, g.polygons);
    EXPECT_EQ(option.polygons, least.polygons);
    EXPECT_LT(option.polygons, high.polygons);
}

struct layer_case {
    const char* name;
    const char* config;
    std::vector<int> widths;  // each layer's level-0 width, finest first
    bool mipmapped;
};
void PrintTo(const layer_case& c, std::ostream* os) { *os << c.name; }

struct ground_layers : ::testing::TestWithParam<layer_case> {};

// The layers, their size and their mip chains as the GL holds them; the
// renderer's count of texture memory agrees with the GL's.
TEST_P(ground_layers, are_what_the_settings_ask_for)
{
    const layer_case& c = GetParam();
    ground_record g = run(c.config, {});
    ASSERT_EQ(g.layers.size(), c.widths.size());
    int64_t bytes = 0;
    for (size_t k = 0; k < g.layers.size(); k++) {
        EXPECT_EQ(g.layers[k].width, c.widths[k]) << "layer " << k;
        EXPECT_EQ(g.layers[k].level1_width, c.mipmapped ? c.widths[k] / 2 : 0) << "layer " << k;
        bytes += g.layers[k].bytes;
    }
    EXPECT_EQ(g.renderer_bytes, bytes);
    if (!c.mipmapped) {
        int64_t base = 0;
        for (int w : c.widths) base += int64_t(w) * w * 4;
        EXPECT_EQ(bytes, base) << "level 0 only";
    }
    EXPECT_GT(g.polygons, 0) << "the ground is drawn";
}

INSTANTIATE_TEST_SUITE_P(
    settings, ground_layers,
    ::testing::Values(layer_case{"resolution_256", "ground_texture_dim_new=256x256\n", {256, 256}, true},
                      layer_case{"no_mipmaps", "ground_mipmaps=No\n", {1024, 1024}, false},
                      layer_case{"no_layers", "ground_texture_levels=None\n", {}, true},
                      layer_case{"all_four", "ground_texture_levels=ExtraLow+Low+Mid+High\n", {1024, 1024, 1024, 256},
                                 true}),
    [](const ::testing::TestParamInfo<layer_case>& i) { return std::string(i.param.name); });

// "Terrain Sync Rate" r lets 16 x 2^r blocks catch up a frame (the
// practice track has 16 in all); "Ground Texture Update Rate" 16 moves the
// windows in steps of a 64th of their side: the 48-ft slide crosses 16 step
// lines of the High window (3 ft), each a repaint. (The Mid window, 768 ft,
// covers the whole 384-ft track and never moves.)
TEST_F(ground_settings, sync_and_update_rates_set_the_blocks_and_the_repaints_a_frame)
{
    ground_record g = run("terrain_resync_rate=1\nground_texture_update_rate=16\nground_texture_levels=Low+Mid+High\n", {});
    ground_record most = run("terrain_resync_rate=10\n", {});
    EXPECT_EQ(g.budget, 32);
    EXPECT_EQ(most.budget, 16 << 10);
    EXPECT_EQ(g.uploaded, std::min(32, g.blocks));
    EXPECT_GE(g.repaints_moving, 16);
    EXPECT_GT(g.repaints_moving, plain->repaints_moving);
}

}  // namespace

namespace {

// The last of three frames a short run writes with "--record-video".
p6_frame last_recorded_frame(const std::string& config, const std::vector<std::string>& more, std::string* log)
{
    zentrik_setup setup;
    setup.config = "video_mode=Windowed\nxres=640\nyres=480\nmessage_lines=0\n" + config;
    std::vector<std::string> args = {"--track", "practice", "--nosound", "--warp", "--record-video",
                                     "--console-commands", "/randdump;/randdump;/quit"};
    args.insert(args.end(), more.begin(), more.end());
    zentrik_result r = run_zentrik(setup, args);
    EXPECT_EQ(r.status, 0) << r.err << r.log;
    if (log) *log = r.log;
    std::vector<p6_frame> frames;
    EXPECT_TRUE(parse_p6_frames(r.out, &frames));
    return frames.empty() ? p6_frame{} : frames.back();
}

// Pixels of the column along the right edge (the right eighth, the top
// half) that differ by more than 24 of 255 in a channel.
int changed_in_right_column(const p6_frame& a, const p6_frame& b)
{
    if (a.width != b.width || a.height != b.height || a.width == 0) return -1;
    int changed = 0;
    for (int y = 0; y < a.height / 2; y++)
        for (int x = a.width - a.width / 8; x < a.width; x++) {
            size_t at = (size_t(y) * size_t(a.width) + size_t(x)) * 3;
            for (int c = 0; c < 3; c++)
                if (std::abs(int(uint8_t(a.pixels[at + c])) - int(uint8_t(b.pixels[at + c]))) > 24) {
                    changed++;
                    break;
                }
        }
    return changed;
}

// "--debug-ground-textures" draws the colour layers as squares down the
// right edge: at 480 rows a line of the 30-line grid is 16 pixels, a square
// four lines, so each layer covers some 64 x 64 pixels there; without layers
// there is nothing to draw. "--debug" names the layers in the log.
TEST(ground_texture_overlay, shows_each_layer_down_the_right_edge_and_debug_logs_them)
{
    std::string log;
    p6_frame plain = last_recorded_frame("", {}, nullptr);
    p6_frame shown = last_recorded_frame("", {"--debug-ground-textures", "--debug"}, &log);
    EXPECT_GT(changed_in_right_column(plain, shown), 2 * 64 * 64 / 2) << "two squares, at least half their pixels";
    EXPECT_NE(log.find("Ground textures: 2 layers of 1024x1024 with mipmaps"), std::string::npos) << log;
    EXPECT_EQ(plain.width, 640);

    p6_frame none_plain = last_recorded_frame("ground_texture_levels=None\n", {}, nullptr);
    p6_frame none_shown = last_recorded_frame("ground_texture_levels=None\n", {"--debug-ground-textures"}, nullptr);
    EXPECT_EQ(changed_in_right_column(none_plain, none_shown), 0);
}

}  // namespace
