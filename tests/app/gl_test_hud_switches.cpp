// The FPS, time and speed lines of the HUD as a player reaches them: each
// switch has one home, so the command line, the settings file and the
// console all show the line, and a switch flipped on the console is saved
// and shown again after a restart. Seen in the frames the program writes
// with "--record-video": with the message lines off (message_lines=0) only
// the status lines draw in the top-left band, so the first status line is
// the only thing that can change the pixels there.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support_zentrik.h"

namespace {

constexpr int width = 640, height = 480;
const std::string base_config = "video_mode=Windowed\nxres=640\nyres=480\nmessage_lines=0\n";

// The last captured frame of a short run on the practice track: three
// frames, one queued command each (the first command runs after frame 0).
p6_frame last_frame(zentrik_setup& setup, const std::vector<std::string>& more, const std::string& commands)
{
    std::vector<std::string> args = {"--track", "practice", "--nosound", "--warp", "--record-video",
                                     "--console-commands", commands};
    args.insert(args.end(), more.begin(), more.end());
    zentrik_result r = run_zentrik(setup, args);
    EXPECT_EQ(r.status, 0) << r.err << r.log;
    std::vector<p6_frame> frames;
    EXPECT_TRUE(parse_p6_frames(r.out, &frames));
    EXPECT_EQ(frames.size(), 3u);
    return frames.empty() ? p6_frame{} : frames.back();
}

// Pixels of the first status line's band that differ from the run without
// any line by more than 16 of 255 in a channel. Under "--warp" with the
// harness's fixed seed two runs draw the same frames, so only the line can
// change them. The lines draw in a 50-unit-high view, one unit a row from
// the top: at 480 rows a row is 9.6 pixels; the band takes two rows' height
// from the top and the left half, where no other overlay draws before the
// race's first results. The leftmost changed column goes to *leftmost
// (width when none changed).
int changed_in_first_line(const p6_frame& a, const p6_frame& b, int* leftmost = nullptr)
{
    if (a.width != width || b.width != width || a.height != height || b.height != height) return -1;
    int changed = 0, left = width;
    for (int y = 0; y < 2 * height / 50; y++)
        for (int x = 0; x < width / 2; x++) {
            size_t at = (size_t(y) * width + x) * 3;
            for (int c = 0; c < 3; c++)
                if (std::abs(int(uint8_t(a.pixels[at + c])) - int(uint8_t(b.pixels[at + c]))) > 16) {
                    changed++;
                    left = std::min(left, x);
                    break;
                }
        }
    if (leftmost) *leftmost = left;
    return changed;
}

// Light grey text (0.75) with its dark shadow over the sky: "FPS - ",
// "Time - " and "Speed - " put at least five glyphs of about 6 x 8 pixels
// there, each changing more than 8 of them. A line that is not drawn
// changes none.
constexpr int line_pixels = 40;

struct hud_switch {
    const char* name;
    const char* option;   // on the command line, with the value 1
    const char* key;      // in the settings file
    const char* command;  // on the console
};
const hud_switch switches[] = {
    {"fps", "--draw-fps", "draw_fps", "/togglefps"},
    {"time", "--draw-time", "draw_time", "/toggletime"},
    {"speed", "--draw-speed", "draw_speed", "/togglespeed"},
};

class hud_switches : public ::testing::TestWithParam<hud_switch> {
  protected:
    static p6_frame* plain;
    static void SetUpTestSuite()
    {
        zentrik_setup setup;
        setup.config = base_config;
        plain = new p6_frame(last_frame(setup, {}, "/randdump;/randdump;/quit"));
    }
    static void TearDownTestSuite()
    {
        delete plain;
        plain = nullptr;
    }
};
p6_frame* hud_switches::plain;

TEST_P(hud_switches, the_command_line_shows_the_line)
{
    zentrik_setup setup;
    setup.config = base_config;
    p6_frame f = last_frame(setup, {GetParam().option, "1"}, "/randdump;/randdump;/quit");
    EXPECT_GE(changed_in_first_line(*plain, f), line_pixels);
}

TEST_P(hud_switches, the_settings_file_shows_the_line)
{
    zentrik_setup setup;
    setup.config = base_config + GetParam().key + "=1\n";
    p6_frame f = last_frame(setup, {}, "/randdump;/randdump;/quit");
    EXPECT_GE(changed_in_first_line(*plain, f), line_pixels);
}

TEST_P(hud_switches, the_command_line_wins_over_the_settings_file)
{
    zentrik_setup setup;
    setup.config = base_config + GetParam().key + "=1\n";
    p6_frame f = last_frame(setup, {GetParam().option, "0"}, "/randdump;/randdump;/quit");
    EXPECT_EQ(changed_in_first_line(*plain, f), 0);
}

TEST_P(hud_switches, the_console_shows_the_line_and_a_restart_keeps_it)
{
    zentrik_setup setup;
    setup.config = base_config;
    p6_frame toggled = last_frame(setup, {}, std::string(GetParam().command) + ";/randdump;/quit");
    EXPECT_GE(changed_in_first_line(*plain, toggled), line_pixels);
    // Shut-down wrote the switch; the next run starts with it.
    std::string saved = read_whole_file(setup.player_folder() + "/config");
    EXPECT_NE(saved.find(std::string(GetParam().key) + "=1\n"), std::string::npos) << saved;
    setup.config = saved;
    p6_frame restarted = last_frame(setup, {}, "/randdump;/randdump;/quit");
    EXPECT_GE(changed_in_first_line(*plain, restarted), line_pixels);
}

// Over the track editor the panel takes the window's left side from the top:
// its box is 21.25 rows of a 48-row grid wide, 212.5 pixels at 480 rows, and
// its first item sits in the band of the first status line. The FPS line
// must start clear of that box, or the panel's items hide it.
TEST(hud_over_the_editor, the_fps_line_is_not_under_the_panel)
{
    const std::vector<std::string> editor = {"--editor"};
    const char* commands = "/mode editor;/randdump;/quit";
    zentrik_setup plain_setup, fps_setup;
    plain_setup.config = fps_setup.config = base_config;
    p6_frame plain = last_frame(plain_setup, editor, commands);
    std::vector<std::string> with_fps = editor;
    with_fps.insert(with_fps.end(), {"--draw-fps", "1"});
    p6_frame fps = last_frame(fps_setup, with_fps, commands);
    int leftmost = -1;
    EXPECT_GE(changed_in_first_line(plain, fps, &leftmost), line_pixels) << "the line is drawn";
    const double panel_right = 21.25 / 48 * height;
    EXPECT_GT(leftmost, panel_right);
}

INSTANTIATE_TEST_SUITE_P(lines, hud_switches, ::testing::ValuesIn(switches),
                         [](const ::testing::TestParamInfo<hud_switch>& i) { return std::string(i.param.name); });

}  // namespace
