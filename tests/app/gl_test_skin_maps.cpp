// The skins' normal and specular maps, seen in the frames the program
// writes with "--record-video": the same race drawn from the generated data
// root and from a copy of it without any "_norm" or "_spec" image differs
// on the bike and its rider (their bevels and shine) and nowhere else.
// Under "--warp" with the harness's fixed seed both runs draw the same race;
// the console's "/mode third" puts the camera behind the watched bike.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "physics/rider_skins.h"
#include "support_zentrik.h"

namespace {

p6_frame last_frame(const std::string& data_root)
{
    zentrik_setup setup;
    setup.data_root = data_root;
    setup.config = "video_mode=Windowed\nxres=640\nyres=480\nmessage_lines=0\n";
    zentrik_result r = run_zentrik(setup, {"--track", "practice", "--nosound", "--warp", "--record-video",
                                           "--console-commands", "/mode third;/echo b;/quit"});
    EXPECT_EQ(r.status, 0) << r.err << r.log;
    std::vector<p6_frame> frames;
    EXPECT_TRUE(parse_p6_frames(r.out, &frames));
    return frames.empty() ? p6_frame{} : frames.back();
}

bool is_map(const std::string& name)
{
    return name.find("_norm.") != std::string::npos || name.find("_spec.") != std::string::npos;
}

TEST(skin_maps, names_of_a_skin_and_of_its_base)
{
    struct {
        const char* skin;
        const char* kind;
        int base;
        const char* want;  // null: no name
    } cases[] = {
        {"@yz250f.png", "_norm", 0, "@yz250f_norm.png"},
        {"@yz250f-alt1.png", "_spec", 0, "@yz250f-alt1_spec.png"},
        {"@yz250f-alt1.png", "_spec", 1, "@yz250f_spec.png"},
        {"@yz250f.png", "_spec", 1, nullptr},
        {"@skins/rider_body-alt2.png", "_norm", 1, "@skins/rider_body_norm.png"},
        {"@my-skins/plain.png", "_norm", 1, nullptr},
        {"@noextension", "_norm", 0, nullptr},
    };
    for (const auto& c : cases) {
        char out[128];
        int made = skin_map_name(c.skin, c.kind, c.base, out, sizeof out);
        EXPECT_EQ(made != 0, c.want != nullptr) << c.skin;
        if (made && c.want) {
            EXPECT_STREQ(out, c.want) << c.skin;
        }
    }
    char tiny[8];
    EXPECT_EQ(skin_map_name("@yz250f.png", "_norm", 0, tiny, sizeof tiny), 0) << "a name that does not fit";
}

TEST(skin_maps, the_maps_change_the_bike_and_nothing_else)
{
    std::string root = zentrik_data_root();
    temp_dir bare;
    int maps = 0;
    // The copy: the folders made anew, every file but the maps linked.
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
        std::string relative = std::filesystem::relative(e.path(), root).string();
        if (e.is_directory()) {
            std::filesystem::create_directories(bare.path + "/" + relative);
        } else if (is_map(e.path().filename().string())) {
            maps++;
        } else {
            std::filesystem::create_symlink(e.path(), bare.path + "/" + relative);
        }
    }
    ASSERT_GT(maps, 0) << "the generated data root holds the skins' maps";
    p6_frame with = last_frame(root), without = last_frame(bare.path);
    ASSERT_EQ(with.width, 640);
    ASSERT_EQ(without.width, 640);
    int changed = 0, x0 = with.width, x1 = -1, y0 = with.height, y1 = -1;
    for (int y = 0; y < with.height; y++)
        for (int x = 0; x < with.width; x++) {
            size_t i = (size_t(y) * size_t(with.width) + size_t(x)) * 3;
            int gap = 0;
            for (int c = 0; c < 3; c++)
                gap = std::max(gap, std::abs(int(uint8_t(with.pixels[i + c])) - int(uint8_t(without.pixels[i + c]))));
            if (gap <= 16) continue;
            changed++;
            x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
        }
    // The bike and rider stand some 130 x 100 pixels in the third-person
    // view: the bevels along the skins' cell edges and the shine of paint
    // and chrome change a good part of them.
    EXPECT_GT(changed, 100);
    // All within the bike's box: nothing else in the view has a skin.
    EXPECT_LT(x1 - x0, with.width / 3) << x0 << ".." << x1;
    EXPECT_LT(y1 - y0, with.height / 3) << y0 << ".." << y1;
}

}  // namespace
