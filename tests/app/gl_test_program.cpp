// The program as a player starts it, run headless: the start-up failures and
// their exit statuses, a scripted run with its log, and the capture outputs.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support_zentrik.h"

namespace {

struct failure_case {
    std::vector<std::string> args;
    const char* message;  // on standard error
};

class start_up_failure : public ::testing::TestWithParam<failure_case> {};

// The player's settings, as a failed start must leave them.
const char players_config[] = "video_mode=Windowed\nxres=320\nyres=240\nfov=91\n";

TEST_P(start_up_failure, prints_why_and_exits_1)
{
    zentrik_setup setup;
    setup.config = players_config;
    zentrik_result r = run_zentrik(setup, GetParam().args);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(read_whole_file(setup.player_folder() + "/config"), players_config) << "settings left alone";
}

INSTANTIATE_TEST_SUITE_P(
    command_line, start_up_failure,
    ::testing::Values(
        failure_case{{"--bogus"}, "bad option '--bogus'\n"},
        failure_case{{"a.ztdemo", "b.ztdemo"}, "Too many files!\n"},
        failure_case{{"--glversion", "3"}, "bad arg for --glversion\n"},
        failure_case{{"--glversion", "3.3xyz"},
                     "unknown OpenGL dialect for --glversion (must be 'compatibility', 'core' or 'es')\n"},
        failure_case{{"--nosound", "--width"}, "Bad arg for --width\n"},
        failure_case{{"--track"}, "Bad arg for --track\n"},
        failure_case{{"--lock-fps", "nan"}, "Bad arg for --lock-fps\n"}));

TEST(start_up, without_game_data_says_so_and_exits_1)
{
    zentrik_setup setup;
    setup.config = players_config;
    temp_dir empty;
    setup.data_root = empty.path;
    zentrik_result r = run_zentrik(setup, {"--nosound"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read_whole_file(setup.player_folder() + "/config"), players_config) << "never read, never written";
    EXPECT_NE(r.err.find("Can't find game data"), std::string::npos) << r.err;
    EXPECT_NE(r.log.find("Can't find game data"), std::string::npos) << r.log;
}

// With no display to reach, SDL falls back on drivers that draw nowhere: the
// game must not run unseen. Asked for by name, such a driver is the
// player's choice.
TEST(start_up, without_a_display_says_why_and_exits_1_unless_an_unseen_driver_is_asked_for)
{
    zentrik_setup setup;
    setup.env["DISPLAY"] = "";
    setup.env["WAYLAND_DISPLAY"] = "";
    setup.env["SDL_VIDEODRIVER"] = "";
    zentrik_result r = run_zentrik(setup, {"--nosound", "--track", "practice", "--console-commands", "/quit"});
    EXPECT_EQ(r.status, 1) << r.log;
    EXPECT_NE(r.err.find("Can't open window: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("SDL_VIDEODRIVER="), std::string::npos) << "the reason names the way out: " << r.err;
    EXPECT_EQ(r.log.find("Resetting"), std::string::npos) << "no race ran unseen";

    zentrik_setup asked;
    asked.env["DISPLAY"] = "";
    asked.env["WAYLAND_DISPLAY"] = "";
    asked.env["SDL_VIDEODRIVER"] = "offscreen";
    zentrik_result a = run_zentrik(asked, {"--nosound", "--console-commands", "/quit"});
    EXPECT_EQ(a.status, 0) << a.err << a.log;
    EXPECT_NE(a.log.find("Video driver: offscreen"), std::string::npos) << a.log;
}

TEST(start_up, an_old_gl_version_says_so_and_exits_1)
{
    zentrik_setup setup;
    // Mesa reports what it is told; 3.0 compatibility is below the 3.1 the
    // built-in programs need.
    setup.env["MESA_GL_VERSION_OVERRIDE"] = "3.0";
    zentrik_result r = run_zentrik(setup, {"--nosound", "--glversion", "3.0", "--track", "practice"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("OpenGL version too old\n"), std::string::npos) << r.err;
    std::vector<std::string> lines = log_lines(r.log);
    int too_old = find_line(lines, "OpenGL version too old");
    EXPECT_GE(too_old, 0) << r.log;
    // Shut down from where start-up stood: no race had begun.
    EXPECT_EQ(find_line(lines, "Resetting"), -1);
    EXPECT_GT(find_line(lines, "Closing audio", too_old), too_old);
}

TEST(start_up, a_data_root_without_tracks_exits_1)
{
    zentrik_setup setup;
    temp_dir root;
    // The stock archive alone marks a data root; it holds no track.
    ASSERT_EQ(symlink((zentrik_data_root() + "/zentrik.saf").c_str(), (root.path + "/zentrik.saf").c_str()), 0);
    setup.data_root = root.path;
    zentrik_result r = run_zentrik(setup, {"--nosound"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("No tracks found\n"), std::string::npos) << r.err;
}

TEST(start_up, open_home_creates_the_folder_and_calls_the_file_browser)
{
    zentrik_setup setup;
    setup.config.clear();
    temp_dir bin;
    std::string called = bin.file("called.txt");
    write_whole_file(bin.file("xdg-open"), "#!/bin/sh\necho \"$1\" > '" + called + "'\n");
    chmod(bin.file("xdg-open").c_str(), 0755);
    setup.env["PATH"] = bin.path + ":" + std::string(getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin");
    zentrik_result r = run_zentrik(setup, {"--open-home"});
    EXPECT_EQ(r.status, 0) << r.err;
    struct stat st {};
    EXPECT_EQ(stat(setup.player_folder().c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The spawned browser may still be finishing when the game has exited.
    std::string seen;
    for (int i = 0; i < 100 && seen.empty(); i++) {
        seen = read_whole_file(called);
        if (seen.empty()) usleep(50000);
    }
    EXPECT_NE(seen.find("Zentrik"), std::string::npos) << seen;
}

// Three queued commands run on three frames, and the third ends the run.
const char three_frames[] = "/echo a;/echo b;/quit";

TEST(scripted_run, warp_run_quits_cleanly_and_logs_in_order)
{
    zentrik_setup setup;
    zentrik_result r = run_zentrik(setup, {"--track", "practice", "--nosound", "--warp", "--console-commands", three_frames});
    ASSERT_EQ(r.status, 0) << r.err << r.log;
    std::vector<std::string> lines = log_lines(r.log);
    const char* order[] = {"Zentrik version", "GL_VENDOR: ", "GL_RENDERER: ", "GL_VERSION: ", "GL_EXTENSIONS: ",
                           "Resetting", "Loading terrain...done", "Deallocating bikes", "Finished deallocating bikes",
                           "Deallocating track", "Freeing memory (1)", "Closing input devices", "Closing audio",
                           "Writing config files", "Freeing memory (2)", "Freeing memory (3)", "Freeing file list",
                           "Freeing memory (4)", "Deleting textures", "Deleting models"};
    int at = 0;
    for (const char* text : order) {
        int found = find_line(lines, text, at);
        EXPECT_GE(found, 0) << "\"" << text << "\" after line " << at << "\n" << r.log;
        if (found >= 0) at = found + 1;
    }
    // The two echoes ran before the quit, one a frame.
    auto exact = [&](const char* text) {
        for (size_t i = 0; i < lines.size(); i++)
            if (lines[i] == text) return int(i);
        return -1;
    };
    EXPECT_GE(exact("a"), 0) << r.log;
    EXPECT_GT(exact("b"), exact("a"));
    // The settings were written back.
    EXPECT_NE(read_whole_file(setup.player_folder() + "/config").find("video_mode=Windowed"), std::string::npos);
}

// Start-up's record ends at the first race frame on screen: one line, after
// the track's loading and before the first queued command runs, whose
// stages cover the whole span (each figure printed to the millisecond, so
// the sum may miss the total by half a millisecond a figure), in wall-clock and in
// processor time.
TEST(scripted_run, the_first_race_frame_line_sums_its_stages)
{
    zentrik_setup setup;
    zentrik_result r = run_zentrik(setup, {"--track", "practice", "--nosound", "--console-commands", three_frames});
    ASSERT_EQ(r.status, 0) << r.err << r.log;
    std::vector<std::string> lines = log_lines(r.log);
    int loaded = find_line(lines, "Loading terrain...done", 0);
    int line = find_line(lines, "First race frame ", 0);
    ASSERT_GE(line, 0) << r.log;
    EXPECT_GT(line, loaded);
    int echo = -1;
    for (size_t i = 0; i < lines.size() && echo < 0; i++)
        if (lines[i] == "a") echo = int(i);
    EXPECT_LT(line, echo) << r.log;
    EXPECT_LT(find_line(lines, "First race frame ", line + 1), 0) << "once";
    const std::string& text = lines[size_t(line)];
    double total = 0, processor = 0;
    ASSERT_EQ(sscanf(text.c_str(), "First race frame %lf s after start (processor %lf s):", &total, &processor), 2)
        << text;
    double wall_sum = 0, processor_sum = 0;
    int stages = 0;
    for (size_t at = text.find("):") + 2; at < text.size();) {
        size_t end = text.find(", ", at);
        if (end == std::string::npos) end = text.size();
        std::string stage = text.substr(at, end - at);
        // A stage's name may hold a comma: its figures close the piece.
        double wall = 0, cpu = 0;
        size_t open = stage.rfind(" (");
        if (open != std::string::npos && sscanf(stage.c_str() + stage.rfind(' ', open - 1) + 1, "%lf (%lf)", &wall, &cpu) == 2) {
            wall_sum += wall, processor_sum += cpu;
            stages++;
        }
        at = end + 2;
    }
    EXPECT_GE(stages, 10) << text;
    EXPECT_NEAR(wall_sum, total, 0.0005 * (stages + 1) + 1e-9) << text;
    EXPECT_NEAR(processor_sum, processor, 0.0005 * (stages + 1) + 1e-9) << text;
    EXPECT_GT(total, 0.0);
    EXPECT_GT(processor, 0.0);
}

// "--debug" logs every points series the start-up reads, with its events;
// without it the series are read silently. The generated data root holds
// the "Two Track Cup": after its title line, one quoted line per event.
TEST(scripted_run, debug_logs_the_series_read_at_start_up)
{
    for (bool debug : {false, true}) {
        zentrik_setup setup;
        std::vector<std::string> args = {"--nosound", "--console-commands", "/quit"};
        if (debug) args.insert(args.begin(), "--debug");
        zentrik_result r = run_zentrik(setup, args);
        ASSERT_EQ(r.status, 0) << r.err << r.log;
        std::vector<std::string> lines = log_lines(r.log);
        int series = find_line(lines, "series Two Track Cup (series/two_track_cup.series)");
        int events = 0;
        for (int at = series; at >= 0 && (at = find_line(lines, "  event ", at + 1)) >= 0;) events++;
        int file_events = -1;
        std::istringstream file(read_whole_file(setup.data_root + "/series/two_track_cup.series"));
        for (std::string line; std::getline(file, line);) file_events += !line.empty() && line[0] == '"';
        if (debug) {
            EXPECT_GE(series, 0) << r.log;
            EXPECT_GT(file_events, 0);
            EXPECT_EQ(events, file_events) << r.log;
        } else {
            EXPECT_EQ(series, -1) << r.log;
        }
    }
}

TEST(scripted_run, spy_mode_comes_back_from_the_settings)
{
    // Switched on in one run, kept in the settings file: the next run starts
    // with it on, so the toggle turns it off.
    for (const char* spy : {"0", "1"}) {
        zentrik_setup setup;
        setup.config += std::string("spy=") + spy + "\n";
        zentrik_result r = run_zentrik(setup, {"--track", "practice", "--nosound", "--warp", "--console-commands",
                                               "/togglespy;/quit"});
        ASSERT_EQ(r.status, 0) << r.err << r.log;
        const char* want = spy[0] == '1' ? "Spy mode OFF" : "Spy mode ON";
        EXPECT_NE(r.log.find(want), std::string::npos) << spy << "\n" << r.log;
        std::string config = read_whole_file(setup.player_folder() + "/config");
        EXPECT_NE(config.find(spy[0] == '1' ? "spy=0" : "spy=1"), std::string::npos) << config;
    }
}

// A full-screen mode of the display, picked on the Graphics/Sound page, is a
// setting like any other: the next run starts in it and writes it back. The
// display's first usable mode is the first the log lists without "(ignored)".
TEST(scripted_run, a_display_mode_from_the_settings_is_kept)
{
    zentrik_setup first;
    zentrik_result a = run_zentrik(first, {"--nosound", "--console-commands", "/quit"});
    ASSERT_EQ(a.status, 0) << a.err << a.log;
    int width = 0, height = 0;
    for (const std::string& line : log_lines(a.log)) {
        if (line.find("(ignored)") != std::string::npos) continue;
        for (const char* head : {"Registry mode is ", "Found mode "}) {
            size_t at = line.find(head);
            if (at != std::string::npos && !width) sscanf(line.c_str() + at + strlen(head), "%dx%d", &width, &height);
        }
    }
    if (width <= 0 || height <= 0) GTEST_SKIP() << "the display lists no mode: " << a.log;
    std::string mode = std::to_string(width) + "x" + std::to_string(height);
    zentrik_setup second;
    second.config = "video_mode=" + mode + "\n";
    zentrik_result b = run_zentrik(second, {"--nosound", "--console-commands", "/quit"});
    ASSERT_EQ(b.status, 0) << b.err << b.log;
    std::string config = "\n" + read_whole_file(second.player_folder() + "/config");
    EXPECT_NE(config.find("\nvideo_mode=" + mode + "\n"), std::string::npos) << config;
}

TEST(scripted_run, video_capture_gives_a_frame_of_the_window_per_drawn_frame)
{
    zentrik_setup setup;
    zentrik_result r = run_zentrik(setup, {"--track", "practice", "--nosound", "--warp", "--record-video",
                                           "--console-commands", three_frames});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<p6_frame> frames;
    ASSERT_TRUE(parse_p6_frames(r.out, &frames)) << "standard output holds only whole P6 images";
    ASSERT_EQ(frames.size(), 3u);
    for (const p6_frame& f : frames) {
        // The windowed size the player's config asks for.
        EXPECT_EQ(f.width, 320);
        EXPECT_EQ(f.height, 240);
        std::set<std::string> colours;
        for (size_t i = 0; i + 3 <= f.pixels.size(); i += 3 * 97) colours.insert(f.pixels.substr(i, 3));
        EXPECT_GT(colours.size(), 20u) << "sky, ground and bike, not one colour";
    }
}

// A new player (no config at all) gets a 640 x 480 window, not the
// display's full screen (the test display is 1280 x 1024), and graphics
// preset 0: the settings the software renderer draws the race with at 30
// frames a second or more (bench/bench_presets.cpp). Both are what the
// config written at shut-down holds.
TEST(scripted_run, a_new_player_starts_windowed_at_640_by_480_with_preset_0)
{
    zentrik_setup setup;
    setup.config.clear();
    zentrik_result r = run_zentrik(setup, {"--track", "practice", "--nosound", "--warp", "--record-video",
                                           "--console-commands", three_frames});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<p6_frame> frames;
    ASSERT_TRUE(parse_p6_frames(r.out, &frames));
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames[0].width, 640);
    EXPECT_EQ(frames[0].height, 480);
    std::string config = "\n" + read_whole_file(setup.player_folder() + "/config");
    for (const char* line : {"\nvideo_mode=Windowed\n", "\nxres=640\n", "\nyres=480\n", "\nrender_texture=Software\n",
                             "\nground_detail=70\n", "\nground_texture_levels=Low+High\n", "\nfirst_person_gimbal=75\n"})
        EXPECT_NE(config.find(line), std::string::npos) << line << " in\n" << config;
}

TEST(scripted_run, a_closed_video_pipe_stops_the_capture_not_the_game)
{
    zentrik_setup setup;
    setup.stdout_reader_gone = true;
    zentrik_result r = run_zentrik(setup, {"--track", "practice", "--nosound", "--warp", "--record-video",
                                           "--console-commands", three_frames});
    // Killed by the broken pipe it would have no exit status at all.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.log.find("Video capture stopped"), std::string::npos) << r.log;
    EXPECT_NE(r.log.find("Deleting models"), std::string::npos) << "shut down normally";
}

TEST(scripted_run, print_orientation_gives_one_line_a_riding_frame)
{
    zentrik_setup setup;
    zentrik_result r = run_zentrik(setup, {"--track", "practice", "--nosound", "--warp", "--print-orientation",
                                           "--console-commands", three_frames});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<double> times;
    size_t at = 0;
    while ((at = r.out.find("t=", at)) != std::string::npos) {
        double t, p[3], x[3], z[3];
        ASSERT_EQ(sscanf(r.out.c_str() + at, "t=%lf p0=%lf p1=%lf p2=%lf x0=%lf x1=%lf x2=%lf z0=%lf z1=%lf z2=%lf\n", &t,
                         &p[0], &p[1], &p[2], &x[0], &x[1], &x[2], &z[0], &z[1], &z[2]),
                  10);
        // The two axes are unit length and at right angles.
        EXPECT_NEAR(x[0] * x[0] + x[1] * x[1] + x[2] * x[2], 1.0, 1e-4);
        EXPECT_NEAR(z[0] * z[0] + z[1] * z[1] + z[2] * z[2], 1.0, 1e-4);
        EXPECT_NEAR(x[0] * z[0] + x[1] * z[1] + x[2] * z[2], 0.0, 1e-4);
        times.push_back(t);
        at++;
    }
    // Drawn before each frame's tics: 0, then 100 tics (100/128 s) a frame.
    ASSERT_EQ(times.size(), 3u) << r.out;
    for (int i = 0; i < 3; i++) EXPECT_NEAR(times[size_t(i)], i * 100.0 / 128.0, 1e-5);
}

// A replayed rider whose first record is lost (the demo's first chunk is of
// no whole number of entries, so it is skipped) has no state to take: it
// keeps the pose the race placed it in rather than falling through the
// ground. The camera of the riding view rides on it.
TEST(scripted_run, a_replayed_rider_before_its_first_record_keeps_its_pose)
{
    zentrik_setup setup;
    std::string demo = setup.scratch.path + "/first_chunk_lost.ztdemo";
    std::string bytes = "ZT06 1 0 1 1792\ntracks/practice\n"
                        "yz250f|@rider_body.png|@yz250f.png|@wheels.png|@rider_head.png\n77\nLost First\n\n";
    const uint8_t frame[9] = {45, 0, 0, 0, 16, 0, 0, 0, 1};  // 45 bytes: no whole 44-byte entry
    bytes.append(reinterpret_cast<const char*>(frame), sizeof frame);
    bytes.append(45, '\0');
    FILE* f = fopen(demo.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    // 24 frames of 100 tics: almost 19 s, in which a free fall from rest
    // would cover 0.5 x 32 x 19^2 = 5,800 ft.
    std::string commands;
    for (int i = 0; i < 24; i++) commands += "/echo waiting;";
    commands += "/quit";
    zentrik_result r = run_zentrik(setup, {demo, "--nosound", "--warp", "--print-orientation", "--console-commands", commands});
    ASSERT_EQ(r.status, 0) << r.err << r.log;
    std::vector<double> heights;
    size_t at = 0;
    while ((at = r.out.find("t=", at)) != std::string::npos) {
        double t, p[3];
        if (sscanf(r.out.c_str() + at, "t=%lf p0=%lf p1=%lf p2=%lf", &t, &p[0], &p[1], &p[2]) == 4) heights.push_back(p[1]);
        at++;
    }
    ASSERT_GE(heights.size(), size_t(20)) << r.out;
    // Settling on its tyres moves a bike by inches; 2 ft is a fall begun.
    for (double y : heights) EXPECT_NEAR(y, heights.front(), 2.0);
    printf("camera height %.2f ft at the start, %.2f ft %zu frames later\n", heights.front(), heights.back(), heights.size());
}

struct audio_case {
    std::vector<std::string> pacing;
    int tics_per_frame;
};

class audio_capture : public ::testing::TestWithParam<audio_case> {};

TEST_P(audio_capture, writes_690_samples_for_every_tic)
{
    zentrik_setup setup;
    std::string raw = setup.scratch.file("out.raw");
    std::vector<std::string> args = {"--track", "practice", "--record-audio", raw, "--console-commands", three_frames};
    for (const std::string& p : GetParam().pacing) args.push_back(p);
    zentrik_result r = run_zentrik(setup, args);
    ASSERT_EQ(r.status, 0) << r.err;
    // Three frames, 690 samples of 2 bytes a tic.
    EXPECT_EQ(read_whole_file(raw).size(), size_t(3 * GetParam().tics_per_frame * 690 * 2));
}

INSTANTIATE_TEST_SUITE_P(pacing, audio_capture,
                         ::testing::Values(audio_case{{"--warp"}, 100}, audio_case{{"--lock-fps", "32"}, 4}));

}  // namespace
