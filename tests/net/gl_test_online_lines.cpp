// The lines only an online race shows, seen in the program's own frames
// (its "/screenshot" file) while it rides a race of the test server:
// "Ping - %dms (%dms offset)" heads the status lines when "--draw-ping" asks
// for it and goes when the console toggles it off, and "Warmup mode -
// collisions disabled" stands on line 28 while the server has given the
// player no place in the race (riding slot 160), and only then.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/main_loop.h"
#include "app/startup.h"
#include "core/alloc.h"
#include "core/game_state.h"
#include "core/util.h"
#include "game/race_reset.h"
#include "game/support_zentrik.h"
#include "gfx/image_file.h"
#include "net/client.h"
#include "race_relay.h"
#include "ui/menu.h"
#include "ui/screenshot.h"
#include "ui/settings.h"

namespace {

constexpr int width = 640, height = 480;
// The status and message lines off: only what the test turns on draws.
const std::string config = "video_mode=Windowed\nxres=640\nyres=480\nmessage_lines=0\ndraw_fps=0\ndraw_time=0\n"
                           "draw_speed=0\ndraw_ping=0\n";

struct image {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;  // top row first
    const uint8_t* at(int x, int y) const { return &rgb[size_t(3 * (y * width + x))]; }
};

image read_png(const std::string& path)
{
    image out;
    uint8_t* pixels = nullptr;
    int bpp = 0;
    char* text = nullptr;
    if (!png_read(path.c_str(), &pixels, &out.width, &out.height, &bpp, &text)) return image{};
    out.rgb.resize(size_t(out.width) * size_t(out.height) * 3);
    for (int i = 0; i < out.width * out.height; i++)
        for (int c = 0; c < 3; c++) out.rgb[size_t(3 * i + c)] = pixels[size_t(bpp * i + c)];
    alloc_check_free(pixels);
    alloc_check_free(text);
    return out;
}

// One online run: the frames it saved, in order.
race_relay relay;
std::vector<std::string> shots;
std::string shot_folder;
int phase;
int multiplayer_page_open = -2;
int racing_frames;
std::chrono::steady_clock::time_point started;

double wall_seconds() { return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(); }

void quit()
{
    SDL_Event e{};
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);
}

// Two shots some frames into the race, before the gate drops (the riders
// stand at the gate): the first as started, the second after "/toggleping".
void online_hook(int frame)
{
    if (frame == 0) {
        // The server announces the digest the stadium's load gives.
        copy_bounded(selected_track, relay.track.c_str(), int(sizeof selected_track));
        reset_session(nullptr, 0, 0, 0, 1000, 0);
        memcpy(relay.digest, track_digest, 20);
    }
    relay_step(&relay, wall_seconds());
    if (wall_seconds() > 150) return quit();
    // Once disconnected (phase 13 on) the steps go on without the race.
    if (phase < 13 && net_client.state != client_racing) return;
    // Half a second of racing frames lets the bike settle at the gate.
    if (++racing_frames < 30) return;
    auto shoot = [](const char* name) {
        shots.push_back(shot_folder + "/" + name);
        screenshot_save_as(shots.back().c_str());
    };
    switch (phase++) {
    case 0: shoot("first.png"); break;
    case 1: console_queue = "/toggleping"; break;
    case 3: shoot("second.png"); break;
    // The Multiplayer page from the main menu (the fifth line), over the
    // race, which goes on online.
    case 4: push_key_event(SDL_SCANCODE_ESCAPE, true), push_key_event(SDL_SCANCODE_ESCAPE, false); break;
    case 6:
        for (int i = 0; i < 4; i++) push_key_event(SDL_SCANCODE_DOWN, true), push_key_event(SDL_SCANCODE_DOWN, false);
        break;
    case 8: push_key_event(SDL_SCANCODE_RETURN, true), push_key_event(SDL_SCANCODE_RETURN, false); break;
    case 10: multiplayer_page_open = menu_page; shoot("multiplayer.png"); break;
    // Disconnected, the same page without the race's table.
    case 12: net_send_disconnect(), net_reset(); break;
    case 14: shoot("offline.png"); break;
    case 16: quit(); break;
    default: break;
    }
}

struct online_run {
    int status = -1;
    std::string log;
    std::vector<image> frames;
};

online_run run_online(bool watch_only, const std::vector<std::string>& more)
{
    online_run out;
    zentrik_setup setup;
    setup.config = config;
    zentrik_environment_here(setup);
    relay = race_relay{};
    relay.expected_clients = 1;
    relay.laps = 1;
    relay.watch_only = watch_only;
    shots.clear();
    shot_folder = setup.scratch.path;
    phase = 0;
    racing_frames = 0;
    multiplayer_page_open = -2;
    started = std::chrono::steady_clock::now();
    if (!relay_open(&relay)) return out;
    static bool held = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0 && SDL_GL_LoadLibrary(nullptr) == 0;
    if (!held) return out;
    std::vector<std::string> words = {"zentrik", "--connect", fake_server_name(relay.server), "--nosound"};
    words.insert(words.end(), more.begin(), more.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    frame_hook = online_hook;
    out.status = game_main(int(argv.size()), argv.data());
    frame_hook = nullptr;
    relay_close(&relay);
    out.log = read_whole_file(setup.log_path());
    for (const std::string& s : shots) out.frames.push_back(read_png(s));
    return out;
}

int channel_gap(const uint8_t* a, const uint8_t* b)
{
    int gap = 0;
    for (int c = 0; c < 3; c++) gap = std::max(gap, std::abs(int(a[c]) - int(b[c])));
    return gap;
}

// Pixels of rows y0..y1 and columns x0..x1 that differ by more than 16 of
// 255 in a channel.
int changed(const image& a, const image& b, int x0, int x1, int y0, int y1)
{
    int n = 0;
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++) n += channel_gap(a.at(x, y), b.at(x, y)) > 16;
    return n;
}

// White text (1, 1, 1), its edges blended with the view: grey pixels (the
// channels within 12 of each other) of 200 or more on line 28 of the
// 30-line grid, across the middle half of the width.
int white_on_line_28(const image& a)
{
    int n = 0;
    for (int y = 28 * height / 30; y < 29 * height / 30; y++)
        for (int x = width / 4; x < 3 * width / 4; x++) {
            const uint8_t* p = a.at(x, y);
            int low = std::min({p[0], p[1], p[2]}), high = std::max({p[0], p[1], p[2]});
            n += low >= 200 && high - low <= 12;
        }
    return n;
}

// A glyph of the 30-line grid's font is some 10 x 16 pixels at 480 rows,
// and a stroke one pixel wide down it covers ten pixels whole: the 28
// non-blank glyphs of the warmup line give 280 such pixels, of which the
// blending of the edges may take most. The world under the line (dirt, the
// bike, the start gate) has no light grey, so without the line only stray
// pixels count.
constexpr int warmup_pixels = 60;
// A status row is a 50th of the height (9.6 pixels). "Ping - 0ms (0ms
// offset)" is some twenty glyphs of light grey with their dark shadow over
// the stadium's sky, each changing more than 8 pixels. The bands are
// compared in the right half only, where the status lines stand right of
// the results table: there the view under them is sky, which a bike
// settling at the gate does not change, where the crowd in the stands on
// the left shimmers at a pixel's move of the camera.
constexpr int ping_pixels = 80;

TEST(online_lines, ping_line_from_the_command_line_and_warmup_without_a_place_in_the_race)
{
    online_run run = run_online(true, {"--draw-ping", "1"});
    ASSERT_EQ(run.status, 0) << run.log;
    ASSERT_EQ(run.frames.size(), 4u) << run.log;
    const image& on = run.frames[0];
    const image& off = run.frames[1];
    ASSERT_EQ(on.width, width);
    ASSERT_EQ(off.width, width);
    int row = height / 50;
    // Without a place in the race the results are final at once and their
    // table stands in the top left: the status lines move right of it.
    int ping_band = changed(on, off, width / 2, width, 0, 2 * row);
    int control_band = changed(on, off, width / 2, width, 4 * row, 6 * row);
    EXPECT_GT(ping_band, ping_pixels) << "the ping line shows, and goes when toggled off";
    EXPECT_LT(control_band, ping_band / 4) << "the view under the lines stood still";
    EXPECT_GT(white_on_line_28(on), warmup_pixels);
    EXPECT_GT(white_on_line_28(off), warmup_pixels);
}

TEST(online_lines, a_rider_with_a_place_in_the_race_has_no_warmup_line)
{
    online_run run = run_online(false, {});
    ASSERT_EQ(run.status, 0) << run.log;
    ASSERT_EQ(run.frames.size(), 4u) << run.log;
    // The world under line 28 alone: far fewer white pixels than text.
    EXPECT_LT(white_on_line_28(run.frames[0]), warmup_pixels / 5);
    // The ping line is off in the settings and "/toggleping" turns it on.
    int row = height / 50;
    EXPECT_GT(changed(run.frames[0], run.frames[1], 0, width / 2, 0, 2 * row), ping_pixels);
}

// The Multiplayer page during the server's race shows the table of its
// riders below the server field: its headings and a row for the player.
// Disconnected, the page is the same but for the table.
TEST(online_lines, the_multiplayer_page_lists_the_race_riders)
{
    online_run run = run_online(false, {});
    ASSERT_EQ(run.status, 0) << run.log;
    ASSERT_EQ(run.frames.size(), 4u) << run.log;
    EXPECT_EQ(multiplayer_page_open, page_multiplayer);
    const image& table = run.frames[2];
    const image& plain = run.frames[3];
    ASSERT_EQ(table.width, width);
    ASSERT_EQ(plain.width, width);
    // The table's band: the page's layout puts the server field at line 3 of
    // its 50-unit-high view (0.26 of the height down) and the table's two
    // rows under it, down to 0.40; above the field, from 0.17 to 0.23 of the
    // height, only the page's backdrop and the track map lie.
    int band = changed(table, plain, width / 20, 19 * width / 20, height * 3 / 10, height * 4 / 10);
    int above = changed(table, plain, width / 20, 19 * width / 20, height * 17 / 100, height * 23 / 100);
    // Five headings and a row of four texts, some 40 glyphs of a few dozen
    // pixels, over a panel that darkens what is behind it.
    EXPECT_GT(band, 400) << "the race's table";
    EXPECT_LT(above, band / 4) << "the page above it is the same";
}

}  // namespace
