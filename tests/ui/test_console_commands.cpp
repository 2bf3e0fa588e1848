// The console's command table: every word's match kind, and every command's
// effect or message.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "core/game_state.h"
#include "app/main_loop.h"
#include "app/program_hooks.h"
#include "app/startup.h"
#include "net/client.h"
#include "net/reliable.h"
#include "game/demo.h"
#include "game/sim_tic.h"
#include "physics/engine_pipe.h"
#include "physics/paint_lists.h"
#include "physics/physics_ground.h"
#include "physics/rider.h"
#include "physics/setup.h"
#include "terrain/terrain.h"
#include "terrain/terrain_render.h"
#include "ui/console.h"
#include "ui/console_commands.h"
#include "game/race_reset.h"
#include "ui/engine_sound.h"
#include "ui/keycam.h"
#include "ui/menu.h"
#include "ui/screenshot.h"
#include "ui/settings.h"
#include "ui/world_view.h"
#include "ui_test_roots.h"

namespace {

// The fixture resets the globals that console commands change, so each test's commands start from
// the same settings, an empty key frame list and the riding view.
class console_commands_test : public ui_roots_test {
protected:
    void SetUp() override
    {
        ui_roots_test::SetUp();
        // The frame statistics and the scene export answer as in the program.
        program_hooks_install();
        settings_defaults();
        keyframe_list_init();
        // The count is set to zero after init, so addkey and readkeys below count frames from an
        // empty list.
        keyframe_list.count = 0;
        watched_slot = 0;
        view_state = view_riding;
    }
    void TearDown() override
    {
        // Destroys any rider a test created and nulls its slot, so the next test's rider commands
        // see no rider at all.
        for (rider*& r : rider_table)
            if (r) rider_destroy(r), r = nullptr;
        quit_requested = 0;
        track_dir[0] = 0;
        ui_roots_test::TearDown();
    }
    // Runs a line; the number of messages it printed is left in printed.
    int run(const std::string& line)
    {
        // printed is the write index of the message log after the command minus its value before,
        // passed through console_ring_index. The tests rely on it being 0 when a command says
        // nothing.
        int before = message_log.write_index;
        int known = console_command(line.c_str());
        printed = console_ring_index(message_log.write_index - before);
        // console_command returns 1 for a line taken as a command and 0 for chat or an unknown
        // word, as the tests below show.
        return known;
    }
    int printed = 0;
};

// ---- Matching -------------------------------------------------------------------

TEST(console_match, each_kind_meets_the_text_as_its_row_says)
{
    // One matching case: the typed text, the table word it must hit, and the argument text left
    // after it.
    struct row {
        const char* text;
        const char* word;  // null: no row
        const char* arguments;
    };
    const row cases[] = {
        {"savetrackinfo", "savetrackinfo", ""},
        {"savetrackinfo now", nullptr, nullptr},  // exact: nothing may follow
        {" togglefps", nullptr, nullptr},         // exact: no blanks before
        {"fov 90", "fov", " 90"},                 // prefix: arguments right after the word
        {"fov90", "fov", "90"},                   // a number with no blank is read too
        {"fovx", "fov", "x"},
        {"pipe3 1", "pipe", "3 1"},
        {"fpshistory", "fpshist", "ory"},
        {"echo  hello there", "echo", "hello there"},  // word: arguments after the blanks
        {"   echo hi", "echo", "hi"},
        {"echo", "echo", ""},
        {"echoes", nullptr, nullptr},
        {"rmkey", "rmkey", ""},
        {"clearlog", "clearlog", ""},
        {"log e 5", "log", "e 5"},
        {"logx", nullptr, nullptr},
        {"mode\tthird", "mode", "third"},
        {"frobnicate", nullptr, nullptr},
        {"", nullptr, nullptr},
    };
    // console_command_match returns a table index, or -1 when no row fits, and points arguments
    // into the text. Example: "fov90" hits the prefix row "fov" with arguments "90", and
    // "fpshistory" hits "fpshist" leaving "ory".
    for (const row& c : cases) {
        const char* arguments = nullptr;
        int i = console_command_match(c.text, &arguments);
        if (!c.word) {
            EXPECT_EQ(i, -1) << c.text;
            continue;
        }
        ASSERT_GE(i, 0) << c.text;
        EXPECT_STREQ(console_command_table[i].word, c.word) << c.text;
        EXPECT_STREQ(arguments, c.arguments) << c.text;
    }
}

TEST(console_match, the_table_has_its_forty_four_rows_in_order)
{
    // The first and last words pin the table's ends, so a row added or moved at either end shows
    // here.
    ASSERT_EQ(console_command_count, 45) << "44 rows, deletekey and rmkey sharing one";
    EXPECT_STREQ(console_command_table[0].word, "savetrackinfo");
    EXPECT_STREQ(console_command_table[console_command_count - 1].word, "mode");
    // "clearlog" must come before "log", and every exact row must not be
    // shadowed by an earlier prefix row.
    for (int i = 0; i < console_command_count; i++)
        for (int j = 0; j < i; j++) {
            const console_command_row& a = console_command_table[j];
            const console_command_row& b = console_command_table[i];
            if (a.kind == match_prefix) {
                EXPECT_NE(strncmp(b.word, a.word, strlen(a.word)), 0) << a.word << " hides " << b.word;
            }
        }
}

TEST_F(console_commands_test, unknown_words_and_chat_are_not_commands)
{
    // A command needs a leading slash or backslash: "echo hi" returns 0 and prints nothing, while
    // the backslash form echoes.
    EXPECT_EQ(run("/frobnicate"), 0);
    EXPECT_EQ(run("echo hi"), 0) << "no slash";
    EXPECT_EQ(printed, 0);
    EXPECT_EQ(run("\\echo back slash"), 1);
    EXPECT_EQ(last_message(), "back slash");
}

// ---- Settings and their messages --------------------------------------------------

TEST_F(console_commands_test, numbers_are_clamped_and_a_bad_number_keeps_the_value)
{
    struct row {
        const char* line;
        const char* message;
    };
    // Each line must print exactly the message in its row. Traced values: fov 500 is held to 170
    // and fov 5 to 10. mapscale 100 becomes 8 and 0.01 becomes 0.125, and "lots" keeps 0.125.
    // messagelines 5000 becomes 1000 and -3 becomes 0. "/log" with nothing after it reports flags
    // 0 and spacing 10. "ee" sets the same one flag bit as "e". echo drops the blanks before its
    // text but keeps the one after it.
    const row cases[] = {
        {"/fov", "Usage: fov <degrees>"},
        {"/fov 500", "fov set"},
        {"/mapscale 100", "Map scale set to 8.000000"},
        {"/mapscale 0.01", "Map scale set to 0.125000"},
        {"/mapscale lots", "Map scale set to 0.125000"},
        {"/messagelines 5000", "Maximum showing messages is now 1000"},
        {"/messagelines -3", "Maximum showing messages is now 0"},
        {"/messagelines", "Maximum showing messages is now 0"},
        {"/bbopt12", "Billboard optimization window is now 12"},
        {"/bbopt x", "Billboard optimization window is now 12"},
        {"/demobackups 3", "Now keeping 3 demo backups"},
        {"/reportstutter 0.25", "Stutter threshold set to 0.250000"},
        {"/log e 5", "Logging 0x1, spacing 5.000000"},
        {"/log", "Logging 0x0, spacing 10.000000"},
        {"/log ee 2.5", "Logging 0x1, spacing 2.500000"},
        {"/forcereload", "Track will be reloaded on next restart"},
        {"/echo  a b ", "a b "},
    };
    for (const row& c : cases) {
        EXPECT_EQ(run(c.line), 1) << c.line;
        EXPECT_EQ(last_message(), c.message) << c.line;
    }
    // The final values come from the last line of each kind in the table, for example fov's 500
    // held to 170.
    EXPECT_EQ(settings.fov.value, 170);
    EXPECT_EQ(settings.map_scale, 0.125);
    EXPECT_EQ(message_lines, 0);
    EXPECT_EQ(settings.billboard_optimize_lookahead, 12);
    EXPECT_EQ(demo_backup_count, 3);
    EXPECT_EQ(stutter_threshold, 0.25);
    EXPECT_EQ(debug_marker_flags, 1);
    EXPECT_EQ(debug_marker_spacing, 2.5f);
    EXPECT_EQ(track_reload_forced, 1);
    run("/fov 5");
    EXPECT_EQ(settings.fov.value, 10);
    // These two are set back by hand, because TearDown does not touch them.
    stutter_threshold = 0;
    message_lines = 5;
}

TEST_F(console_commands_test, toggles_flip_their_setting_and_say_so)
{
    struct row {
        const char* line;
        const char* label;
        // A pointer lets one loop check settings fields and plain globals alike.
        int32_t* setting;
    };
    const row cases[] = {
        {"/togglespy", "Spy mode", &settings.spy},
        {"/togglegraph", "Suspension graph", &suspension_graph_shown},
        {"/togglekeycam", "Keycam mode", &keycam_mode},
        {"/togglefps", "FPS display", &settings.draw_fps},
        {"/toggletime", "Time display", &settings.draw_time},
        {"/toggleping", "Ping display", &settings.draw_ping},
        {"/togglespam", "Hide spam", &hide_spam},
        {"/togglespeed", "Speed display", &settings.draw_speed},
        {"/toggledecals", "Hide decals", &track_terrain.hide_decals},
        {"/toggleterrainwireframe", "Terrain wireframe", &terrain_wireframe},
    };
    // Each toggle starts at 0. Two runs must give 1 and then 0, with ON and then OFF after the
    // label.
    for (const row& c : cases) {
        *c.setting = 0;
        EXPECT_EQ(run(c.line), 1);
        EXPECT_EQ(*c.setting, 1) << c.line;
        EXPECT_EQ(last_message(), std::string(c.label) + " ON");
        run(c.line);
        EXPECT_EQ(*c.setting, 0) << c.line;
        EXPECT_EQ(last_message(), std::string(c.label) + " OFF");
    }
    // The loop leaves hide_spam at 0, and TearDown does not restore it.
    hide_spam = 1;
}

TEST_F(console_commands_test, quiet_commands_print_nothing)
{
    // The save is expected to fail. rfind at position 0 is a starts-with test, so only the start
    // of the quoted name in the error is compared.
    run("/screenshot " + std::string(1024, 'n'));
    EXPECT_EQ(last_message().rfind("Error saving \"nnn", 0), 0u) << "a name over 1023 characters is not cut";
    // Markers and nonzero statistics maxima give clearlog and renderstats something to clear.
    add_marker(1, 2, 3, "FR");
    add_marker(4, 5, 6, "R");
    view_stats_max = {10, 20, 30, 40, 50, 60, 70};
    // Each line must be known as a command and still add no message to the log.
    for (const char* line : {"/randdump", "/clearlog", "/pov", "/renderstats", "/savetrackinfo"}) {
        EXPECT_EQ(run(line), 1) << line;
        EXPECT_EQ(printed, 0) << line;
    }
    EXPECT_EQ(marker_list.count, 0) << "clearlog removes the path labels";
    EXPECT_EQ(render_stats_shown, 1);
    // Reads the seven values set above as seven int32_t in a row, starting at ground_polygons.
    const int32_t* maxima = &view_stats_max.ground_polygons;
    for (int i = 0; i < 7; i++) EXPECT_EQ(maxima[i], 0) << "renderstats clears maximum " << i;
    run("/quit");
    EXPECT_EQ(quit_requested, 1);
}

TEST_F(console_commands_test, mode_switches_views_but_not_without_a_track)
{
    struct row {
        int32_t from;
        int32_t editor;
        const char* line;
        int32_t to;
    };
    // Traced cases: with no track, mode stays view_no_track. "editor" without the editor startup
    // option falls back to orbit. An unknown word such as "sideways" leaves the view as it was.
    const row cases[] = {
        {view_no_track, 0, "/mode third", view_no_track},
        {view_riding, 0, "/mode third", view_orbit},
        {view_riding, 0, "/mode float", view_track_cameras},
        {view_orbit, 0, "/mode first", view_riding},
        {view_riding, 0, "/mode editor", view_orbit},
        {view_riding, 1, "/mode editor", view_editor},
        {view_orbit, 0, "/mode sideways", view_orbit},
    };
    for (const row& c : cases) {
        view_state = c.from;
        startup_options.editor = c.editor;
        EXPECT_EQ(run(c.line), 1);
        EXPECT_EQ(view_state, c.to) << c.line << " from " << c.from;
    }
    // The editor option is a startup global that TearDown does not reset.
    startup_options.editor = 0;
}

TEST_F(console_commands_test, fpshist_prints_the_counters_longest_label_first_and_clears_them)
{
    // Bucket i holds i + 1 and is printed under the label 128 >> i, in index order. So bucket 0
    // prints as "128=1" and bucket 7 as "1=8", with a blank after each pair.
    for (int i = 0; i < 8; i++) pacing.frame_histogram[i] = uint32_t(i + 1);
    run("/fpshist");
    EXPECT_EQ(last_message(), "128=1 64=2 32=3 16=4 8=5 4=6 2=7 1=8 ");
    for (uint32_t c : pacing.frame_histogram) EXPECT_EQ(c, 0u);
}

TEST_F(console_commands_test, saveframetimes_writes_one_line_per_frame_and_clears)
{
    // 0.0078125 is a tie at the sixth decimal and is printed as 0.007812, one value per line.
    float times[3] = {0.5f, 0.25f, 0.0078125f};
    frame_time_ring = times;
    frame_time_count = 3;
    run("/saveframetimes");
    EXPECT_EQ(last_message(), "Frame times saved to \"frametimes.txt\"");
    EXPECT_EQ(read_home("frametimes.txt"), "0.500000\n0.250000\n0.007812\n");
    EXPECT_EQ(frame_time_count, 0);
    // The ring pointed at a local array, so it is cleared before the array goes out of scope.
    frame_time_ring = nullptr;
}

TEST_F(console_commands_test, hfvol_sums_every_height)
{
    // size 3 means a 3 by 3 grid of 9 heights: 1 + ... + 8 = 36, and 36 - 9.5 = 26.5.
    float heights[9] = {1, 2, 3, 4, 5, 6, 7, 8, -9.5f};
    track_terrain.heights = heights;
    track_terrain.size = 3;
    run("/hfvol");
    // Only the first 9 characters, the printed sum, are compared.
    EXPECT_EQ(last_message().substr(0, 9), "26.500000");
    track_terrain.heights = nullptr;
    track_terrain.size = 0;
}

// ---- Files ------------------------------------------------------------------------

TEST_F(console_commands_test, savetrackinfo_writes_the_track_keys_and_its_digest)
{
    snprintf(track_dir, sizeof track_dir, "tracks/practice");
    timing_gates.counted_first_lap = 7;
    timing_gates.counted_normal_lap = 5;
    timing_gates.checkpoint_count = 9;
    for (int i = 0; i < 20; i++) track_digest[i] = uint8_t(i * 13 + 10);
    run("/savetrackinfo");
    EXPECT_EQ(last_message(), "Track info saved to tracks/practice.trackinfo");
    std::string text = read_home("tracks/practice.trackinfo");
    // longname may be any non-empty line. The hash must be exactly 40 hex digits, one pair for
    // each of the 20 digest bytes.
    EXPECT_TRUE(std::regex_match(text, std::regex("dir=tracks/practice\nlongname=[^\n]+\nfirstlap=7\nnormallap=5\n"
                                                  "gatecount=9\nhash=[0-9a-f]{40}\n")))
        << text;
    EXPECT_NE(text.find("hash=0a172431"), std::string::npos) << "bytes 10, 23, 36, 49 in lower-case hex";
    // A name the file system refuses makes the write fail.
    snprintf(track_dir, sizeof track_dir, "../outside");
    run("/savetrackinfo");
    EXPECT_EQ(last_message(), "Error writing track info");
    // Clears the gate counts, which TearDown does not reset.
    memset(&timing_gates, 0, sizeof timing_gates);
}

TEST_F(console_commands_test, setups_written_read_back_and_refused)
{
    setup_defaults(&player_setup);
    setup_parse_pair(&player_setup, "name", "Written Name");
    run("/writesetup mine");
    EXPECT_EQ(last_message(), "Setup written");
    EXPECT_NE(read_home("setups/mine").find("name=Written Name\n"), std::string::npos);
    setup_parse_pair(&player_setup, "name", "Other");
    net_client.rider_info_changed = 0;
    // A missing setup file must leave rider_info_changed at 0, so the race is not told of a
    // change.
    run("/readsetup nothere");
    EXPECT_EQ(last_message(), "Error reading setup");
    EXPECT_EQ(net_client.rider_info_changed, 0) << "nothing read, nothing new";
    run("/readsetup mine");
    EXPECT_EQ(last_message(), "Setup updated");
    EXPECT_STREQ(player_setup.name, "Written Name");
    EXPECT_EQ(net_client.rider_info_changed, 1) << "the race hears of the new look";
    net_client.rider_info_changed = 0;
    menu_settings_changed = 0;
    run("/readsetup nothere");
    EXPECT_EQ(last_message(), "Error reading setup");
    EXPECT_EQ(menu_settings_changed, 1) << "a failed read sets the changed flag too";
    // A setup of another bike brings that bike's paint lists with it.
    graphics_lists_build("yz250f(2017)");
    // The file holds only a bike line; the other setup values are not given in it.
    write_home("setups/kx", "bike=kx250f(2017)\n");
    menu_settings_changed = 0;
    run("/readsetup kx");
    EXPECT_EQ(last_message(), "Setup updated");
    EXPECT_EQ(menu_settings_changed, 1);
    ASSERT_GT(bike_paints.count, 0);
    EXPECT_STREQ(array_items<const char*>(&bike_paints)[0], "@kx250f.png");
    // With no name, writesetup cannot pick a file and reports the error.
    run("/writesetup");
    EXPECT_EQ(last_message(), "Error writing setup");
    setup_defaults(&player_setup);
}

TEST_F(console_commands_test, listfiles_filters_ignoring_case)
{
    write_home("MyPicture.PNG", "x");
    write_home("notes.txt", "x");
    // The file index is rebuilt after the writes, so listfiles sees the two new files.
    vfs_shutdown();
    vfs_build_index();
    run("/listfiles png");
    ASSERT_GT(printed, 0);
    bool mine = false;
    // last_message(k) reads k messages back. Every printed line must contain "png" in any case and
    // an arrow, and notes.txt must never appear.
    for (int k = 0; k < printed; k++) {
        std::string line = last_message(k);
        std::string lower = line;
        for (char& c : lower) c = char(tolower(c));
        EXPECT_NE(lower.find("png"), std::string::npos) << line;
        EXPECT_NE(line.find(" -> "), std::string::npos) << line;
        mine = mine || line.find("MyPicture.PNG") != std::string::npos;
        EXPECT_EQ(line.find("notes.txt"), std::string::npos);
    }
    EXPECT_TRUE(mine);
}

TEST_F(console_commands_test, sendfile_names_and_offers)
{
    struct row {
        std::string name;
        const char* message;  // null: accepted
    };
    const std::string bad = "Filename may only contain alphanumeric characters, '_' or '.'";
    // Traced rules: 457 characters pass and 458 fail. Dots inside a name pass. "..", made only of
    // allowed characters, fails the leading-dot rule. "../config" fails the character rule first,
    // so characters are checked before the leading dot. An empty name gets "Can't open file".
    const row cases[] = {
        {"lap_1.txt", nullptr},
        {std::string(457, 'a'), nullptr},
        {std::string(458, 'a'), "Filename too long"},
        {"a..b", nullptr},
        {"../config", bad.c_str()},
        {"..", "Filename may not begin with '.'"},
        {".hidden", "Filename may not begin with '.'"},
        {"dir/file", bad.c_str()},
        {"sp ace", bad.c_str()},
        {"", "Can't open file"},
    };
    for (const row& c : cases) {
        const char* message = nullptr;
        int ok = net_upload_name_check(c.name.c_str(), &message);
        EXPECT_EQ(ok, c.message == nullptr) << c.name;
        if (c.message) {
            EXPECT_STREQ(message, c.message) << c.name;
        }
    }
    // The name check comes before the connection check: a bad name gets the name message even
    // offline.
    run("/sendfile ../config");
    EXPECT_EQ(last_message(), bad);
    // Offline: one line, and the file is never opened.
    write_home("outgoing/lap.txt", "laps");
    // The same name twice, and a missing file, each give one offline line, and no upload is left
    // open.
    for (const char* line : {"/sendfile lap.txt", "/sendfile lap.txt", "/sendfile missing.txt"}) {
        EXPECT_EQ(run(line), 1);
        EXPECT_EQ(printed, 1) << line;
        EXPECT_EQ(last_message(), "Not connected to server") << line;
        EXPECT_EQ(net_upload_open(), 0) << line;
    }
}

TEST_F(console_commands_test, namedemo_needs_a_recording_and_adds_the_extension)
{
    run("/namedemo best");
    EXPECT_EQ(last_message(), "Not currently recording a demo");
    struct row {
        std::string word;
        const char* name;  // null: too long
    };
    // ".ztdemo" is added unless the name already ends with it, so "best.ztdem" gets it appended.
    // With a 1024-byte buffer, 1016 characters + 7 for ".ztdemo" + 1 terminator fits exactly,
    // while 1017 needs 1025 and is refused. An empty expected name means the name is accepted but
    // not compared.
    const row cases[] = {
        {"best", "best.ztdemo"},
        {"best.ztdemo", "best.ztdemo"},
        {"best.ztdem", "best.ztdem.ztdemo"},
        {std::string(1016, 'n'), ""},
        {std::string(1017, 'n'), nullptr},
    };
    for (const row& c : cases) {
        char out[1024];
        int ok = demo_name_with_extension(c.word.c_str(), out, sizeof out);
        EXPECT_EQ(ok, c.name != nullptr) << c.word.size();
        if (c.name && c.name[0]) {
            EXPECT_STREQ(out, c.name);
        }
    }
}

TEST(screenshot_numbering, counts_on_from_the_largest_listed_number)
{
    const char* none[] = {"config", nullptr};
    // The numbers are 7 (from 007) and 12, so the next is 13. "screenshotx" has no digits,
    // "shot999" has another prefix, and the name under tracks/ is not counted.
    const char* some[] = {"screenshot007.png", "screenshot12.png", "screenshotx.png", "shot999.png",
                          "tracks/screenshot500.png", nullptr};
    EXPECT_EQ(screenshot_next_number(none), 1);
    EXPECT_EQ(screenshot_next_number(nullptr), 1);
    EXPECT_EQ(screenshot_next_number(some), 13);
}

// ---- Key frames -------------------------------------------------------------------

camera_keyframe key_at(int i)
{
    // Returns a copy of the i-th frame, so later list changes do not alter it.
    return array_items<camera_keyframe>(&keyframe_list)[i];
}

TEST_F(console_commands_test, addkey_keeps_tic_order_and_equal_tics_in_insertion_order)
{
    free_camera = {1, 2, 3, 0, 0, 0, 0, 90, 0};
    settings.fov.value = 75;
    // Frames go in at tics 100, 100 and 50 with x = 1, 2 and 3. Sorted by tic, with equal tics in
    // insertion order, the list reads x = 3, 1, 2.
    tic_counter = 100;
    run("/addkey");
    EXPECT_EQ(last_message(), "Keyframe added");
    free_camera.x = 2;
    run("/addkey");
    tic_counter = 50;
    free_camera.x = 3;
    run("/addkey");
    ASSERT_EQ(keyframe_list.count, 3);
    EXPECT_EQ(key_at(0).position[0], 3);
    EXPECT_EQ(key_at(1).position[0], 1) << "the first of the two at tic 100";
    EXPECT_EQ(key_at(2).position[0], 2);
    EXPECT_EQ(key_at(1).fov, 75);
    EXPECT_EQ(key_at(1).tic, 100);
    run("/listkeys");
    // The last line listed belongs to the last frame in the list, the one with x = 2.
    EXPECT_EQ(last_message(), "pos = { 2.00, 2.00, 3.00 }, rot = { 0.00, 0.00, 0.00, 1.00 }, time = 0.78");
    // deletekey takes the first frame later than the tic (none later: the last).
    tic_counter = 60;
    // At tic 60 the first frame later than 60 is index 1 (x = 1), so the list becomes x = 3, 2.
    run("/deletekey");
    EXPECT_EQ(last_message(), "Keyframe deleted");
    ASSERT_EQ(keyframe_list.count, 2);
    EXPECT_EQ(key_at(1).position[0], 2) << "the earlier of the equal pair went";
    // At tic 1000 no frame is later, so the last one (x = 2) goes and x = 3 is left.
    tic_counter = 1000;
    run("/rmkey");
    ASSERT_EQ(keyframe_list.count, 1);
    EXPECT_EQ(key_at(0).position[0], 3);
    run("/deletekey");
    EXPECT_EQ(keyframe_list.count, 0) << "one frame: the list is emptied";
    run("/addkey");
    run("/clearkeys");
    EXPECT_EQ(last_message(), "Keyframes cleared");
    EXPECT_EQ(keyframe_list.count, 0);
    tic_counter = 0;
}

// For each yaw and pitch pair, the rows are rebuilt in double from the quaternion. The look
// direction and orthonormality are then checked to within 1e-6.
TEST(camera_quaternion, the_key_frame_looks_where_the_free_camera_looks)
{
    // The renderer turns a key frame's quaternion (q0..q3 = x, y, z, w) into
    // these rows and looks along minus their third column; for yaw y and
    // up-positive pitch p that must be (sin y cos p, sin p, cos y cos p),
    // the free camera's own direction, with an orthonormal rotation.
    const float angles[][2] = {{0, 0}, {0.5f, 0}, {0, 0.4f}, {1.2f, -0.3f}, {-2.5f, 0.7f}};
    for (const auto& a : angles) {
        float q[4];
        camera_quaternion(a[0], a[1], q);
        double q0 = q[0], q1 = q[1], q2 = q[2], q3 = q[3];
        double m[3][3] = {{2 * (q1 * q1 + q2 * q2) - 1, -2 * (q1 * q0 - q2 * q3), -2 * (q2 * q0 + q1 * q3)},
                          {2 * (q1 * q0 + q2 * q3), 1 - 2 * (q2 * q2 + q0 * q0), 2 * (q1 * q2 - q0 * q3)},
                          {-2 * (q2 * q0 - q1 * q3), -2 * (q1 * q2 + q0 * q3), 2 * (q1 * q1 + q0 * q0) - 1}};
        EXPECT_NEAR(-m[0][2], std::sin(a[0]) * std::cos(a[1]), 1e-6);
        EXPECT_NEAR(-m[1][2], std::sin(a[1]), 1e-6);
        EXPECT_NEAR(-m[2][2], std::cos(a[0]) * std::cos(a[1]), 1e-6);
        // The dot product of rows i and j must be 1 when i equals j and 0 otherwise.
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++) {
                double dot = m[i][0] * m[j][0] + m[i][1] * m[j][1] + m[i][2] * m[j][2];
                EXPECT_NEAR(dot, i == j ? 1 : 0, 1e-6) << i << " " << j;
            }
    }
}

TEST_F(console_commands_test, keys_written_and_read_back_give_the_same_path)
{
    tic_counter = 0;
    const float path[][6] = {{0, 5, 0, 0, 0, 90}, {10.5f, 6, -3.25f, 0.7f, 0.2f, 80}, {20, 4.5f, 8, -1.1f, -0.1f, 60}};
    for (int i = 0; i < 3; i++) {
        free_camera = {path[i][0], path[i][1], path[i][2], path[i][3], path[i][4], 0, 0, 90, 0};
        settings.fov.value = path[i][5];
        // The three frames get tics 0, 128 and 256, so reading them back must keep their order.
        tic_counter = 128 * i;
        run("/addkey");
    }
    std::vector<camera_keyframe> before(array_items<camera_keyframe>(&keyframe_list),
                                        array_items<camera_keyframe>(&keyframe_list) + keyframe_list.count);
    run("/writekeys flyby");
    EXPECT_EQ(last_message(), "Camera keys saved");
    run("/clearkeys");
    run("/readkeys flyby");
    EXPECT_EQ(last_message(), "Camera keys updated");
    ASSERT_EQ(keyframe_list.count, 3);
    for (int i = 0; i < 3; i++) {
        camera_keyframe k = key_at(i);
        // The key file is text, so positions and rotations are compared within 5e-5 and fov within
        // 5e-3. Tics must match exactly.
        for (int c = 0; c < 3; c++) EXPECT_NEAR(k.position[c], before[size_t(i)].position[c], 5e-5);
        for (int c = 0; c < 4; c++) EXPECT_NEAR(k.q[c], before[size_t(i)].q[c], 5e-5);
        EXPECT_NEAR(k.fov, before[size_t(i)].fov, 5e-3);
        EXPECT_EQ(k.tic, before[size_t(i)].tic);
    }
    // With no file name, both the write and the read report an error. A missing file fails the
    // read too.
    run("/writekeys");
    EXPECT_EQ(last_message(), "Error saving camera keys");
    run("/readkeys");
    EXPECT_EQ(last_message(), "Error reading camera keys");
    run("/readkeys nothere");
    EXPECT_EQ(last_message(), "Error reading camera keys");
    tic_counter = 0;
}

TEST_F(console_commands_test, readkeys_keeps_the_frames_before_a_short_line)
{
    // Each line needs 9 numbers. The third line has 6, so the read stops there: it keeps the first
    // two frames, prints the error, and never reaches the fourth line.
    write_home("keycam/short", "1 2 3 0 0 0 1 90 10\n4 5 6 0 0 0 1 90 20\n7 8 9 0 0 0\n1 1 1 0 0 0 1 90 40\n");
    run("/readkeys short");
    EXPECT_EQ(last_message(), "Error reading camera keys");
    ASSERT_EQ(keyframe_list.count, 2);
    EXPECT_EQ(key_at(1).tic, 20);
    // A value no camera can take ends the read like a short line does.
    const char* hostile[] = {"nan 2 3 0 0 0 1 90 30\n", "1 2 3 0 0 nan 1 90 30\n", "1 2 3 0 0 0 1 inf 30\n",
                             "1e38 2 3 0 0 0 1 90 30\n", "1 2 -2e6 0 0 0 1 90 30\n"};
    // Each file holds a good frame, one bad line and another good frame. Only the first frame may
    // remain, with a single error message.
    for (const char* bad : hostile) {
        write_home("keycam/hostile", std::string("1 2 3 0 0 0 1 90 10\n") + bad + "4 5 6 0 0 0 1 90 40\n");
        run("/readkeys hostile");
        EXPECT_EQ(last_message(), "Error reading camera keys") << bad;
        EXPECT_EQ(printed, 1) << bad;
        EXPECT_EQ(keyframe_list.count, 1) << bad;
    }
    // Out of order in the file: kept in file order. With no frame later
    // than the tic the last one is chosen, but the frame before it is not
    // earlier, so that one goes.
    write_home("keycam/unsorted", "0 0 0 0 0 0 1 90 10\n1 0 0 0 0 0 1 90 50\n2 0 0 0 0 0 1 90 30\n");
    // The file order gives tics 10, 50, 30. At tic 100 the deletion removes the 50, leaving 10 and
    // 30.
    run("/readkeys unsorted");
    ASSERT_EQ(keyframe_list.count, 3);
    EXPECT_EQ(key_at(2).tic, 30);
    tic_counter = 100;
    run("/deletekey");
    ASSERT_EQ(keyframe_list.count, 2);
    EXPECT_EQ(key_at(0).tic, 10);
    EXPECT_EQ(key_at(1).tic, 30);
    tic_counter = 0;
}

// ---- Commands on the watched rider ------------------------------------------------

TEST_F(console_commands_test, rider_commands_do_nothing_without_a_rider)
{
    // With no rider, even "/camangle" with no values prints nothing, so the rider check comes
    // before the usage check.
    for (const char* line : {"/pipe", "/camangle 10 20", "/campos 1 2 3", "/camangle"}) {
        EXPECT_EQ(run(line), 1);
        EXPECT_EQ(printed, 0) << line;
    }
}

// A tap's offset is the ring length minus its delay, so the delay in samples is the ring length
// minus the offset.
int delay_of(const engine_pipe& p, int tap)
{
    return engine_pipe_ring - p.tap_offset[tap];
}

TEST_F(console_commands_test, pipe_uses_the_class_defaults_for_missing_values)
{
    riders_init_all();
    // Delays of the built-in templates (samples), worked out from the pipe
    // formula with the defaults of each class.
    const int two_stroke[16] = {135, 133, 132, 130, 129, 127, 126, 124, 123, 121, 120, 118, 116, 115, 113, 112};
    const int four_stroke[16] = {386, 382, 377, 373, 368, 363, 359, 354, 349, 345, 340, 335, 330, 325, 320, 315};
    struct row {
        const char* bike;
        const char* line;
        const int* delays;
        float gain;
    };
    const row cases[] = {
        {"yz125", "/pipe", two_stroke, -0.75f / 16},
        {"yz250f(2017)", "/pipe", four_stroke, -0.85f / 16},
        {"yz450f(2018)", "/pipe 5", four_stroke, -0.85f / 16},
    };
    for (const row& c : cases) {
        rider_table[0] = rider_create(c.bike, 0, 1, "1", nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(rider_table[0], nullptr);
        // The pipe is zeroed first, so every delay and gain checked must come from the command.
        memset(&engine_sounds[0].pipe, 0, sizeof engine_sounds[0].pipe);
        run(c.line);
        EXPECT_EQ(last_message(), "Pipe updated");
        for (int t = 0; t < 16; t++) {
            EXPECT_EQ(delay_of(engine_sounds[0].pipe, t), c.delays[t]) << c.bike << " tap " << t;
            // Each of the 16 taps gets the class's gain divided by 16. "/pipe 5" on the 450 still
            // gives the four-stroke delays and gain.
            EXPECT_FLOAT_EQ(engine_sounds[0].pipe.tap_gain[t], c.gain);
        }
        rider_destroy(rider_table[0]);
        rider_table[0] = nullptr;
    }
    // Two numbers replace length and spread; reflection and taps stay the
    // 125's: L = 3, S = 1, n = 16, tap 0 = trunc(3 x 77.32568794) = 231.
    rider_table[0] = rider_create("yz125", 0, 1, "1", nullptr, nullptr, nullptr, nullptr);
    run("/pipe3 1");
    EXPECT_EQ(delay_of(engine_sounds[0].pipe, 0), 231);
    // tap 15: (3 - (1 + 15) x 1 / 16) x 77.32568794 = 154.65
    EXPECT_EQ(delay_of(engine_sounds[0].pipe, 15), 154);
    EXPECT_FLOAT_EQ(engine_sounds[0].pipe.tap_gain[15], -0.75f / 16);
    // A value that is not a number is refused whole; numbers past what the
    // ring can echo are held to it.
    const engine_pipe before = engine_sounds[0].pipe;
    // Any nan or inf in a line leaves the whole pipe byte for byte as before, even when other
    // values on that line are numbers.
    for (const char* line : {"/pipe 1e30 1e30 nan 99 -99", "/pipe 1.75 0.3 nan", "/pipe inf"}) {
        run(line);
        EXPECT_EQ(last_message(), "Pipe not updated: its values must be numbers") << line;
        EXPECT_EQ(memcmp(&engine_sounds[0].pipe, &before, sizeof before), 0) << line;
    }
    // Huge and negative values are accepted here, and every tap's delay must land in the range
    // from 0 up to the ring length.
    run("/pipe 1e30 1e30 -99 99 -99");
    EXPECT_EQ(last_message(), "Pipe updated");
    for (int t = 0; t < 16; t++) {
        int64_t delay = int64_t(engine_pipe_ring) - engine_sounds[0].pipe.tap_offset[t];
        EXPECT_GE(delay, 0) << t;
        EXPECT_LT(delay, engine_pipe_ring) << t;
    }
    EXPECT_EQ(engine_sounds[0].pipe.tap_gain[15], -1.0f) << "tap 15 alone, the whole wave back";
}

TEST_F(console_commands_test, camangle_and_campos_place_the_free_camera)
{
    riders_init_all();
    rider_table[0] = rider_create("yz125", 0, 1, "1", nullptr, nullptr, nullptr, nullptr);
    free_camera.yaw_rate = free_camera.pitch_rate = 3;
    // Angles are read in degrees: 90 gives pi/2 yaw and -45 gives -pi/4 pitch. Both turn rates are
    // zeroed, so the aim is not carried on.
    run("/camangle 90 -45");
    EXPECT_EQ(last_message(), "Camera aimed");
    EXPECT_NEAR(free_camera.yaw, M_PI / 2, 1e-6);
    EXPECT_NEAR(free_camera.pitch, -M_PI / 4, 1e-6);
    EXPECT_EQ(free_camera.yaw_rate, 0);
    EXPECT_EQ(free_camera.pitch_rate, 0);
    // One value prints the usage line and leaves the yaw at pi/2.
    run("/camangle 10");
    EXPECT_EQ(last_message(), "Usage: camangle <yaw> <pitch>");
    EXPECT_NEAR(free_camera.yaw, M_PI / 2, 1e-6);
    run("/campos 1 -2.5 300");
    EXPECT_EQ(last_message(), "Camera positioned");
    EXPECT_EQ(free_camera.y, -2.5f);
    EXPECT_EQ(free_camera.z, 300);
    run("/campos 1 2");
    EXPECT_EQ(last_message(), "Usage: campos <x> <y> <z>");
    // Values no view can draw from are refused with the usage line and
    // leave the camera where it was: a NaN would spread through every later
    // frame, and at 1e38 ft a float has no feet left to move by.
    for (const char* line : {"/camangle nan nan", "/camangle 10 inf", "/camangle -nan 5"}) {
        run(line);
        EXPECT_EQ(last_message(), "Usage: camangle <yaw> <pitch>") << line;
        EXPECT_EQ(printed, 1) << line;
        EXPECT_NEAR(free_camera.yaw, M_PI / 2, 1e-6) << line;
        EXPECT_NEAR(free_camera.pitch, -M_PI / 4, 1e-6) << line;
    }
    // Each refused position leaves x, y and z at the last accepted 1, -2.5 and 300, with one usage
    // message.
    for (const char* line : {"/campos 1e38 0 0", "/campos 0 nan 0", "/campos 0 0 -inf", "/campos 0 -2e6 0"}) {
        run(line);
        EXPECT_EQ(last_message(), "Usage: campos <x> <y> <z>") << line;
        EXPECT_EQ(printed, 1) << line;
        EXPECT_EQ(free_camera.x, 1) << line;
        EXPECT_EQ(free_camera.y, -2.5f) << line;
        EXPECT_EQ(free_camera.z, 300) << line;
    }
}

}  // namespace

namespace {

TEST_F(console_commands_test, stutter_check_reports_a_gap_over_the_threshold)
{
    // The threshold is 0.005 s. The 30 ms sleep puts the gap between the two checks over it, and
    // the report names the later check, "update".
    run("/reportstutter 0.005");
    stutter_check("draw");
    usleep(30000);  // 30 ms: six times the threshold
    stutter_check("update");
    EXPECT_EQ(last_message().rfind("Stutter in update - 0.0", 0), 0u) << last_message();
    // At 1000 s, two checks in a row report nothing, so the last message is still the threshold
    // reply.
    run("/reportstutter 1000");
    stutter_check("draw");
    stutter_check("flip");
    EXPECT_EQ(last_message(), "Stutter threshold set to 1000.000000") << "a short gap says nothing";
    // Set back to 0 by hand, since TearDown does not reset it.
    stutter_threshold = 0;
}

}  // namespace
