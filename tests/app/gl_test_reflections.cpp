// "Enable Reflections" from the settings file, seen in the frames the
// program writes with "--record-video": the environment map's shine is a
// second, additive pass (one, one) over the bike's chrome and paint, so with
// it the frame can only be brighter, and it is, where the bike stands in
// the view; without it nothing is added. Under "--warp" with the harness's
// fixed seed two runs draw the same race, so only the setting differs. The
// console's "/mode third" puts the camera behind the watched bike.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "support_zentrik.h"

namespace {

p6_frame last_frame(const std::string& reflections)
{
    zentrik_setup setup;
    setup.config = "video_mode=Windowed\nxres=640\nyres=480\nmessage_lines=0\nreflections=" + reflections + "\n";
    zentrik_result r = run_zentrik(setup, {"--track", "practice", "--nosound", "--warp", "--record-video",
                                           "--console-commands", "/mode third;/echo b;/quit"});
    EXPECT_EQ(r.status, 0) << r.err << r.log;
    std::vector<p6_frame> frames;
    EXPECT_TRUE(parse_p6_frames(r.out, &frames));
    return frames.empty() ? p6_frame{} : frames.back();
}

TEST(reflections, the_setting_adds_the_shine_and_nothing_else)
{
    p6_frame with = last_frame("Yes"), without = last_frame("No");
    ASSERT_EQ(with.width, 640);
    ASSERT_EQ(without.width, 640);
    ASSERT_EQ(with.pixels.size(), without.pixels.size());
    int brighter = 0, darker = 0;
    for (size_t i = 0; i < with.pixels.size(); i += 3) {
        int up = 0, down = 0;
        for (int c = 0; c < 3; c++) {
            int d = int(uint8_t(with.pixels[i + c])) - int(uint8_t(without.pixels[i + c]));
            up = std::max(up, d), down = std::max(down, -d);
        }
        brighter += up > 16;
        darker += down > 16;
    }
    // The third-person view shows the bike some 130 pixels long at 640 x
    // 480: its two rims alone, some 35 pixels across, run round more than
    // 100 pixels each, besides the exhaust, the fork and the goggles.
    EXPECT_GT(brighter, 60) << "the shine is drawn with reflections on";
    // Adding light never darkens; the text and the race are the same.
    EXPECT_EQ(darker, 0);
}

}  // namespace
