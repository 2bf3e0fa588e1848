// What a new player meets, played through the program in this process from
// a fresh player folder with keys sent as SDL events: a fair start from the
// New Race defaults, a time trial lap restarted by backing up, readable text
// in captured frames at two window sizes, the menus' paging lines, paint
// names and console answers, each recorded race kept and listed at once,
// and a warp run of several computer riders over one lap.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <ode/ode.h>

#include "core/alloc.h"
#include "core/game_state.h"
#include "core/message_log.h"
#include "game/demo.h"
#include "game/demo_list.h"
#include "app/main_loop.h"
#include "game/race_reset.h"
#include "app/startup.h"
#include "gfx/image_png.h"
#include "physics/rider.h"
#include "physics/lap_timing.h"
#include "support_player_script.h"
#include "support_zentrik.h"
#include "ui/menu.h"
#include "ui/menu_pages.h"
#include "ui/screenshot.h"
#include "ui/settings.h"

namespace {

// ---- A scripted player ------------------------------------------------------

std::function<void()> every_frame;

void quit()
{
    then([] {
        SDL_Event e{};
        e.type = SDL_QUIT;
        SDL_PushEvent(&e);
    }, 600);
}

void hook(int frame)
{
    if (every_frame) every_frame();
    player_script_step(frame);
}

// A fresh player folder with a window of the size given; SDL's video is
// held across the runs of this process.
void fresh_player(zentrik_setup& setup, int width = 640, int height = 480)
{
    setup.config = "video_mode=Windowed\nxres=" + std::to_string(width) + "\nyres=" + std::to_string(height) + "\n";
    zentrik_environment_here(setup);
    static bool held = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0 && SDL_GL_LoadLibrary(nullptr) == 0;
    ASSERT_TRUE(held) << SDL_GetError();
}

// Runs the program on the script; --lock-fps 32 makes every frame 4 tics
// whatever the machine's load.
int run(zentrik_setup& setup, std::vector<std::string> words = {"zentrik", "--nosound", "--lock-fps", "32"})
{
    script_rewind();
    frame_hook = hook;
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    int status = game_main(int(argv.size()), argv.data());
    frame_hook = nullptr;
    every_frame = nullptr;
    EXPECT_EQ(status, 0) << read_whole_file(setup.log_path());
    EXPECT_EQ(script.next_step, script.steps.size()) << "the script ran to its end";
    return status;
}

rider* player()
{
    return watched_slot >= 0 && watched_slot < rider_slot_count && slot_status[watched_slot] == 0
               ? rider_table[watched_slot]
               : nullptr;
}

struct point {
    double x = 0, y = 0, z = 0;
};

point position(const rider* r)
{
    if (!r) return {};
    const dReal* p = dBodyGetPosition(r->frame_body);
    return {p[0], p[1], p[2]};
}

double ground_distance(const point& a, const point& b) { return std::hypot(a.x - b.x, a.z - b.z); }

bool message_log_has(const char* text)
{
    for (const char* line : message_log.lines)
        if (strstr(line, text)) return true;
    return false;
}

// ---- A fair start -----------------------------------------------------------

struct start_case {
    const char* what;
    int player_gate;  // the Human gate on New Race; 3 is the default
    bool front_row;
};

class new_player_start : public ::testing::TestWithParam<start_case> {};

TEST_P(new_player_start, the_player_is_held_until_the_gate_drops)
{
    zentrik_setup setup;
    ASSERT_NO_FATAL_FAILURE(fresh_player(setup));
    const start_case c = GetParam();
    script_clear();
    static point start;
    static double nearest_gate, before_drop, after_drop;
    static int32_t drop;
    static bool throttle;
    nearest_gate = -1, before_drop = 0, after_drop = 0, drop = -1, throttle = false;
    wait(8);
    key(SDL_SCANCODE_RETURN);  // New Race
    if (c.player_gate != 3) {
        // Gate k is line 6 + k: the default gate 3 emptied, another made Human.
        key(SDL_SCANCODE_DOWN, 9);
        key(SDL_SCANCODE_LEFT);
        key(SDL_SCANCODE_DOWN, c.player_gate - 3);
        key(SDL_SCANCODE_RIGHT);
        key(SDL_SCANCODE_UP, 6 + c.player_gate);
    }
    key(SDL_SCANCODE_DOWN);
    key(SDL_SCANCODE_RETURN);  // Start
    then([] {
        start = position(player());
        drop = gate_drop_tic;
        nearest_gate = 1e30;
        for (int32_t g = 0; g < timing_gates.start_gate_count; g++) {
            const start_gate& gate = timing_gates.start_gates[g];
            nearest_gate = std::min(nearest_gate, std::hypot(start.x - gate.x, start.z - gate.z));
        }
        // Full throttle from the first moment, as an eager player holds it.
        push_key(SDL_SCANCODE_X, true);
        throttle = true;
    });
    every_frame = [] {
        if (!throttle || !player()) return;
        double d = ground_distance(position(player()), start);
        if (tic_counter <= drop) before_drop = std::max(before_drop, d);
        else after_drop = std::max(after_drop, d);
    };
    // 13 to 15 s to the drop, then three seconds of throttle.
    wait_until([] { return tic_counter > drop + 3 * 128; }, 600, [] {
        push_key(SDL_SCANCODE_X, false);
        throttle = false;
    });
    quit();
    run(setup);

    // Row r stands (r + 1/16) x 10 ft behind its gate: the front row's bikes
    // reach over their gates, the second row's stand 10 ft further back.
    if (c.front_row) EXPECT_LT(nearest_gate, 5.0) << "the player stands on the front row";
    else EXPECT_GT(nearest_gate, 5.0) << "the player stands behind the front row";
    // Held, the bike rocks by inches; 3 ft is the distance at which the
    // game calls a start false online.
    EXPECT_LT(before_drop, 3.0) << "the player waits for the drop";
    // Three seconds of full throttle take any bike much further than 10 ft.
    EXPECT_GT(after_drop, 10.0) << "the player rides off once it drops";
    printf("%s: %.2f ft from the nearest gate; moved %.2f ft before the drop, %.1f ft after\n", c.what, nearest_gate,
           before_drop, after_drop);
}

// Every track has at least 6 start gates and at most 8: gate 10 stands in
// the second row or further back.
INSTANTIATE_TEST_SUITE_P(
    new_race, new_player_start,
    ::testing::Values(start_case{"the default gate", 3, true}, start_case{"gate 10", 10, false}));

// ---- A time trial restarted by backing up --------------------------------------

TEST(new_player, backing_up_restarts_the_time_trial_lap)
{
    zentrik_setup setup;
    ASSERT_NO_FATAL_FAILURE(fresh_player(setup));
    script_clear();
    static point lap_start, ridden, restarted, further_back;

    static int mode = -1;
    wait(8);
    key(SDL_SCANCODE_DOWN, 3);
    key(SDL_SCANCODE_RETURN);  // Time Trial
    key(SDL_SCANCODE_DOWN);
    key(SDL_SCANCODE_RETURN);  // Start
    wait(16);
    then([] {
        mode = lap_mode;
        lap_start = position(player());
        push_key(SDL_SCANCODE_X, true);
    }, 128);
    then([] { push_key(SDL_SCANCODE_X, false); }, 2);
    then([] { ridden = position(player()); });
    // Held over a few tics, as a finger holds a key.
    then([] { push_key(SDL_SCANCODE_B, true); }, 2);
    then([] { push_key(SDL_SCANCODE_B, false); }, 2);
    then([] {
        restarted = position(player());
    });
    // Backing up again, without riding on, goes a gate further back.
    then([] { push_key(SDL_SCANCODE_B, true); }, 2);
    then([] { push_key(SDL_SCANCODE_B, false); }, 2);
    then([] { further_back = position(player()); });
    quit();
    run(setup);

    EXPECT_EQ(mode, 1) << "a time trial";
    ASSERT_GT(ground_distance(ridden, lap_start), 10.0) << "four seconds of throttle";
    // The lap begins again where the time trial stood the player: the same
    // spot to within the settling of a bike dropped onto the ground.
    EXPECT_LT(ground_distance(restarted, lap_start), 1.0);
    // Checkpoints stand tens of feet apart.
    EXPECT_GT(ground_distance(further_back, lap_start), 5.0);
}

// ---- Text in captured frames ---------------------------------------------------

struct frame {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;  // top row first
    const uint8_t* at(int x, int y) const { return &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3]; }
};

bool read_frame(const std::string& path, frame* out)
{
    std::string bytes = read_whole_file(path);
    uint8_t* pixels = nullptr;
    int bpp = 0;
    char* text = nullptr;
    if (bytes.empty() || !png_decode(path.c_str(), bytes.data(), bytes.size(), &pixels, &out->width, &out->height, &bpp,
                                     &text))
        return false;
    out->rgb.resize(size_t(out->width) * size_t(out->height) * 3);
    for (size_t i = 0; i < size_t(out->width) * size_t(out->height); i++)
        for (int c = 0; c < 3; c++) out->rgb[i * 3 + size_t(c)] = pixels[i * size_t(bpp) + size_t(c)];
    alloc_check_free(pixels);
    alloc_check_free(text);
    return true;
}

// Within the box around every pixel that passes `ink` in the rows y0..y1 and
// columns x0..x1: the share of the box's pixels that are ink, and the box.
struct ink_box {
    int count = 0, x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
    double fill() const { return count ? double(count) / (double(x1 - x0 + 1) * double(y1 - y0 + 1)) : 0; }
};

ink_box find_ink(const frame& f, int x0, int y0, int x1, int y1, const std::function<bool(const uint8_t*)>& ink)
{
    ink_box b;
    for (int y = std::max(y0, 0); y <= std::min(y1, f.height - 1); y++)
        for (int x = std::max(x0, 0); x <= std::min(x1, f.width - 1); x++)
            if (ink(f.at(x, y))) {
                b.count++;
                b.x0 = std::min(b.x0, x), b.x1 = std::max(b.x1, x);
                b.y0 = std::min(b.y0, y), b.y1 = std::max(b.y1, y);
            }
    return b;
}

// Brighter than any sky: white text and its blended edges.
bool white(const uint8_t* p) { return p[0] > 200 && p[1] > 200 && p[2] > 200; }
bool black(const uint8_t* p) { return p[0] < 8 && p[1] < 8 && p[2] < 8; }
// The build stamp's grey 0.75 (191), blended over anything darker.
bool stamp_grey(const uint8_t* p) { return p[0] > 150 && p[0] < 215 && p[0] == p[1] && p[1] == p[2]; }

struct size_case {
    int width, height;
};

class new_player_text : public ::testing::TestWithParam<size_case> {};

TEST_P(new_player_text, every_text_is_blended_inside_the_window_and_over_a_picture)
{
    zentrik_setup setup;
    const size_case c = GetParam();
    ASSERT_NO_FATAL_FAILURE(fresh_player(setup, c.width, c.height));
    static std::string menu_png, behind_png, paused_png;
    menu_png = setup.scratch.path + "/menu.png";
    behind_png = setup.scratch.path + "/behind.png";
    paused_png = setup.scratch.path + "/paused.png";
    script_clear();
    wait(8);
    then([] { screenshot_save_as(menu_png.c_str()); }, 2);
    // Esc closes the menu: with no track the title stands behind it.
    key(SDL_SCANCODE_ESCAPE);
    then([] { screenshot_save_as(behind_png.c_str()); }, 2);
    key(SDL_SCANCODE_ESCAPE);
    key(SDL_SCANCODE_RETURN);
    key(SDL_SCANCODE_DOWN);
    key(SDL_SCANCODE_RETURN);  // a race from New Race's defaults
    wait_until([] { return track_dir[0] && menu_page == page_none; }, 200);
    wait(16);
    key(SDL_SCANCODE_PAUSE);
    wait_until([] { return paused != 0; }, 32);
    then([] { screenshot_save_as(paused_png.c_str()); }, 2);
    key(SDL_SCANCODE_PAUSE);
    static bool debug_note_shown = true;
    then([] { debug_note_shown = message_log_has("reduced to"); });
    quit();
    run(setup);

    frame menu, behind, paused;
    ASSERT_TRUE(read_frame(menu_png, &menu)) << menu_png;
    ASSERT_TRUE(read_frame(behind_png, &behind)) << behind_png;
    ASSERT_TRUE(read_frame(paused_png, &paused)) << paused_png;
    EXPECT_EQ(menu.width, c.width);
    EXPECT_EQ(menu.height, c.height);

    // The build stamp, h/16 high in the bottom-right corner: whole glyphs
    // (a glyph's strokes fill well under half of its box; an unblended glyph
    // is its whole box) and clear of the window's right edge.
    int line = c.height / 16;
    ink_box stamp = find_ink(menu, c.width / 2, c.height - 2 * line, c.width - 1, c.height - 1, stamp_grey);
    ASSERT_GT(stamp.count, 20) << "the build stamp is drawn";
    EXPECT_LT(stamp.fill(), 0.5) << "glyphs, not boxes";
    EXPECT_LT(stamp.x1, c.width - 2) << "the stamp ends inside the window, clear of its edge";

    // Behind the menu without a track: the title picture, not a black screen.
    ink_box dark = find_ink(behind, 0, 0, c.width - 1, c.height - 1, black);
    EXPECT_LT(dark.count, c.width * c.height / 2) << "the screen behind the menu is not black";

    // "Paused" on line 1 of a 30-line grid at the top: white strokes.
    int row = c.height / 30;
    // The middle half of the width: the message lines stand at the left.
    ink_box word = find_ink(paused, c.width / 4, row / 2, 3 * c.width / 4, 4 * row, white);
    ASSERT_GT(word.count, 10) << "\"Paused\" is drawn";
    EXPECT_LT(word.fill(), 0.5) << "glyphs, not boxes";

    EXPECT_FALSE(debug_note_shown) << "texture size notes stay out of the message lines without --debug";
    printf("%dx%d: stamp fill %.2f ending at x %d; paused fill %.2f; %d black pixels behind the menu\n", c.width,
           c.height, stamp.fill(), stamp.x1, word.fill(), dark.count);
}

INSTANTIATE_TEST_SUITE_P(sizes, new_player_text, ::testing::Values(size_case{640, 480}, size_case{1920, 1080}));

// ---- Menus ------------------------------------------------------------------------

TEST(new_player, menus_page_only_when_needed_and_speak_the_players_words)
{
    zentrik_setup setup;
    ASSERT_NO_FATAL_FAILURE(fresh_player(setup));
    script_clear();
    static int line_after_up = -1, demos_page = -2;
    static bool prev_shown = true, next_shown = true;
    static std::vector<std::string> gear;
    static int sprocket_rows_teeth = 0;
    static bool unknown_said = false;
    wait(8);
    key(SDL_SCANCODE_UP);
    then([] { line_after_up = menu_line; });
    key(SDL_SCANCODE_DOWN);
    key(SDL_SCANCODE_RETURN);  // Playback Race
    then([] {
        demos_page = menu_page;
        const menu_page_entry* p = menu_page_for(page_demos);
        prev_shown = p->line_rect(2) != nullptr;
        next_shown = p->line_rect(p->last_line) != nullptr;
    });
    key(SDL_SCANCODE_ESCAPE);
    key(SDL_SCANCODE_ESCAPE);
    key(SDL_SCANCODE_DOWN, 5);
    key(SDL_SCANCODE_RETURN);  // Bike Setup
    key(SDL_SCANCODE_DOWN, 6);
    key(SDL_SCANCODE_RETURN);  // Riding Gear's chooser
    then([] {
        for (int i = 0; list_chooser_entry(i); i++) gear.push_back(list_chooser_entry(i));
    });
    key(SDL_SCANCODE_ESCAPE);
    // An unknown console command, typed.
    key(SDL_SCANCODE_T);
    type("/flyaway");
    key(SDL_SCANCODE_RETURN);
    then([] { unknown_said = message_log_has("Unknown command 'flyaway'"); });
    key(SDL_SCANCODE_ESCAPE);
    quit();
    run(setup);
    (void)sprocket_rows_teeth;

    // Up on the first line stays there: the menus never wrap.
    EXPECT_EQ(line_after_up, 0);
    EXPECT_EQ(demos_page, page_demos);
    EXPECT_LE(demo_count, 20) << "the generated data keeps the demo list to one page";
    EXPECT_FALSE(prev_shown) << "no page before the first";
    EXPECT_FALSE(next_shown) << "one page of demos has no next";
    ASSERT_GE(gear.size(), size_t(2));
    EXPECT_EQ(gear[0], "Standard");
    for (const std::string& g : gear) {
        EXPECT_EQ(g.find('@'), std::string::npos) << g;
        EXPECT_EQ(g.find(".png"), std::string::npos) << g;
    }
    EXPECT_TRUE(unknown_said) << "the console says it does not know the word";
}

// ---- Every recorded race kept and listed -------------------------------------------

TEST(new_player, each_recorded_race_keeps_its_demo_and_lists_it_at_once)
{
    zentrik_setup setup;
    ASSERT_NO_FATAL_FAILURE(fresh_player(setup));
    script_clear();
    static std::vector<std::string> listed;
    static int count_before = -1;
    wait(8);
    then([] { count_before = demo_count; });
    key(SDL_SCANCODE_RETURN);  // New Race
    key(SDL_SCANCODE_DOWN, 3);
    key(SDL_SCANCODE_RIGHT);   // Record Demo: Yes
    key(SDL_SCANCODE_UP, 2);
    key(SDL_SCANCODE_RETURN);  // Start: the first recorded race
    wait(64);
    key(SDL_SCANCODE_ESCAPE);
    key(SDL_SCANCODE_RETURN);
    key(SDL_SCANCODE_DOWN);
    key(SDL_SCANCODE_RETURN);  // Start again: the second ends the first
    wait(64);
    key(SDL_SCANCODE_ESCAPE);
    key(SDL_SCANCODE_RETURN);
    key(SDL_SCANCODE_DOWN);
    key(SDL_SCANCODE_RETURN);  // and a third ends the second
    wait(64);
    key(SDL_SCANCODE_ESCAPE);
    key(SDL_SCANCODE_DOWN);
    key(SDL_SCANCODE_RETURN);  // Playback Race, in the same run
    then([] {
        for (int i = 0; i < demo_count; i++) listed.push_back(demo_names[i]);
    });
    quit();
    run(setup);

    std::string folder = setup.player_folder() + "/demos/";
    for (const char* name : {"default.ztdemo", "default00.ztdemo", "default01.ztdemo"})
        EXPECT_FALSE(read_whole_file(folder + name).empty()) << name << ": each race keeps its own file";
    for (const char* name : {"demos/default.ztdemo", "demos/default00.ztdemo", "demos/default01.ztdemo"})
        EXPECT_NE(std::find(listed.begin(), listed.end(), name), listed.end()) << name << " is listed";
    EXPECT_EQ(int(listed.size()), count_before + 3);
}

// The list after recordings have moved files: a race kept under its own
// name leaves no "default" behind it, and the next recording's rotation then
// moves "default00" on without anything taking its place. Once no recording
// is under way (a race run unrecorded ends the last one), every name the page
// offers must be a file that is there to open, and every demo file there must
// be offered.
TEST(new_player, the_demo_list_names_only_demos_that_are_there)
{
    zentrik_setup setup;
    ASSERT_NO_FATAL_FAILURE(fresh_player(setup));
    script_clear();
    static std::vector<std::string> at_start, listed, on_disk;
    at_start.clear(), listed.clear(), on_disk.clear();
    static std::string folder;
    folder = setup.player_folder() + "/";
    wait(8);
    then([] {
        for (int i = 0; i < demo_count; i++) at_start.push_back(demo_names[i]);
    });
    key(SDL_SCANCODE_RETURN);  // New Race
    key(SDL_SCANCODE_DOWN, 3);
    key(SDL_SCANCODE_RIGHT);   // Record Demo: Yes
    key(SDL_SCANCODE_UP, 2);
    key(SDL_SCANCODE_RETURN);  // the first recorded race
    wait(64);
    key(SDL_SCANCODE_ESCAPE);
    key(SDL_SCANCODE_RETURN);
    key(SDL_SCANCODE_DOWN);
    key(SDL_SCANCODE_RETURN);  // the second: the first becomes default00
    wait(64);
    key(SDL_SCANCODE_T);
    type("/namedemo mine");
    key(SDL_SCANCODE_RETURN);  // the second is to be kept as "mine"
    key(SDL_SCANCODE_ESCAPE);
    key(SDL_SCANCODE_ESCAPE);
    key(SDL_SCANCODE_RETURN);
    key(SDL_SCANCODE_DOWN);
    key(SDL_SCANCODE_RETURN);  // the third: "mine" written, the first moves to default01
    wait(64);
    key(SDL_SCANCODE_ESCAPE);
    key(SDL_SCANCODE_RETURN);
    key(SDL_SCANCODE_DOWN, 3);
    key(SDL_SCANCODE_LEFT);    // Record Demo: No
    key(SDL_SCANCODE_UP, 2);
    key(SDL_SCANCODE_RETURN);  // a race unrecorded: the third ends as default, nothing moves
    wait(16);
    key(SDL_SCANCODE_ESCAPE);
    key(SDL_SCANCODE_DOWN);
    key(SDL_SCANCODE_RETURN);  // Playback Race
    then([] {
        for (int i = 0; i < demo_count; i++) listed.push_back(demo_names[i]);
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folder + "demos", error)) {
            std::string file = entry.path().filename().string();
            if (entry.is_regular_file() && file.size() > 7 && file.compare(file.size() - 7, 7, ".ztdemo") == 0)
                on_disk.push_back("demos/" + file);
        }
    });
    quit();
    run(setup);

    auto has = [](const std::vector<std::string>& names, const std::string& name) {
        return std::find(names.begin(), names.end(), name) != names.end();
    };
    // The fresh player's folder held no demos: what was listed at start-up
    // came from the data root, which no race writes to.
    for (const std::string& name : listed)
        EXPECT_TRUE(has(at_start, name) || has(on_disk, name)) << name << " is listed but not there to open";
    for (const std::string& name : on_disk) EXPECT_TRUE(has(listed, name)) << name << " is there but not listed";
    EXPECT_TRUE(has(on_disk, "demos/default.ztdemo")) << "the third race";
    EXPECT_TRUE(has(on_disk, "demos/mine.ztdemo")) << "the kept race";
    EXPECT_TRUE(has(on_disk, "demos/default01.ztdemo")) << "the first race, moved on twice";
    EXPECT_FALSE(has(on_disk, "demos/default00.ztdemo")) << "nothing took the first race's place";
}

// ---- A warp run of several riders over one lap -------------------------------------

// results.txt's rider rows: number, laps and best time in seconds.
struct result_row {
    std::string number;
    int laps = -1;
    double best = -1;
};

std::vector<result_row> result_rows(const std::string& text)
{
    std::vector<result_row> rows;
    size_t at = text.find("Best Time");
    if (at == std::string::npos) return rows;
    at = text.find('\n', at);
    while (at != std::string::npos && at + 1 < text.size()) {
        size_t end = text.find('\n', at + 1);
        std::string line = text.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
        at = end;
        char number[16], bike[64];
        int laps, tm, ts, tms, blap, bm, bs, bms;
        if (sscanf(line.c_str(), " %15s | %63s | %d | %d:%d.%d | %d | %d:%d.%d", number, bike, &laps, &tm, &ts, &tms, &blap,
                   &bm, &bs, &bms) != 10)
            break;
        rows.push_back({number, laps, bm * 60 + bs + bms / 1000.0});
    }
    return rows;
}

TEST(new_player, a_warp_run_of_several_riders_over_one_lap_finds_them_all_with_best_times)
{
    zentrik_setup setup;
    ASSERT_NO_FATAL_FAILURE(fresh_player(setup));
    script_clear();
    static std::vector<int> lineup;
    static int restarts = 0;
    static int32_t last_tic = 0;
    wait(8);
    key(SDL_SCANCODE_RETURN);  // New Race
    key(SDL_SCANCODE_DOWN, 6);
    key(SDL_SCANCODE_LEFT, 4);  // Laps 1
    key(SDL_SCANCODE_DOWN, 3);
    key(SDL_SCANCODE_RIGHT);    // gate 3: the player's default becomes a robot
    key(SDL_SCANCODE_UP, 8);
    key(SDL_SCANCODE_RETURN);   // Start
    then([] {
        for (int slot = 0; slot < rider_slot_count; slot++)
            if (rider_table[slot]) lineup.push_back(slot);
        last_tic = tic_counter;
    });
    every_frame = [] {
        if (tic_counter < last_tic) restarts++;
        last_tic = tic_counter;
    };
    // Six robots on the practice track's lap: every --warp frame is 100
    // tics; a rider averaging 10 ft/s is no rider racing, and a lap of the
    // practice track is well under 2000 ft: 15 s to the drop and 200 s of
    // riding bound the race.
    wait_until([] { return restarts > 0; }, int((15 + 200) * 128 / 100));
    then([] {
        lineup.push_back(-1);  // the restarted race's riders follow
        for (int slot = 0; slot < rider_slot_count; slot++)
            if (rider_table[slot]) lineup.push_back(slot);
    });
    quit();
    run(setup, {"zentrik", "--nosound", "--warp"});

    ASSERT_GE(restarts, 1) << "the race restarted by itself";
    auto split = std::find(lineup.begin(), lineup.end(), -1);
    std::vector<int> first(lineup.begin(), split), second(split + 1, lineup.end());
    ASSERT_EQ(first.size(), size_t(6)) << "six robots on gates 1 to 6";
    EXPECT_EQ(second.size(), first.size()) << "the restart keeps the race's line-up";
    std::string results = read_whole_file(setup.player_folder() + "/results.txt");
    std::vector<result_row> rows = result_rows(results);
    printf("%s", results.c_str());
    EXPECT_EQ(rows.size(), first.size()) << "every rider of the race is in the results";
    for (const result_row& r : rows) {
        EXPECT_EQ(r.laps, 1) << r.number;
        // A lap of any track takes seconds: a best time of 0 is none.
        EXPECT_GT(r.best, 1.0) << r.number << ": a one-lap race has a best lap";
    }
}

}  // namespace
