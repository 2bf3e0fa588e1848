// The status screen drawn on a real context: the title image fills the view
// and the status text is written in white across its lower middle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/game_state.h"
#include "core/vfs.h"
#include "gfx/text.h"
#include "gfx/texture.h"
#include "gfx/ztgl.h"
#include "platform/vesk.h"
#include "ui/loading.h"
#include "ui/view.h"
#include "support_gl.h"

namespace {

constexpr int width = 320, height = 240;

struct loading_gl : ::testing::Test {
    static vesk_window* window;
    gl_test_target target;

    static void SetUpTestSuite()
    {
        window = gl_test_window_open("loading");
        ASSERT_NE(window, nullptr);
    }
    static void TearDownTestSuite()
    {
        loading.title_texture = 0;
        gl_test_window_close(window);
        window = nullptr;
    }
    void SetUp() override { ASSERT_EQ(gl_test_target_create(&target, width, height), 1); }
    void TearDown() override { gl_test_target_delete(&target); }
    // The status screen with text, or the spinner at time t when text is
    // null; rows top-down, RGBA.
    std::vector<uint8_t> draw(const char* text, double t = 0)
    {
        ztglBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
        ztgl_use_program(ZTGL_UNLIT);
        set_perspective(width, height, 110);
        if (text)
            loading_screen(text);
        else
            loading_spinner_draw(t);
        ztgl_flush();
        std::vector<uint8_t> px(size_t(width) * height * 4), out(px.size());
        ztglReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        for (int y = 0; y < height; y++)
            memcpy(&out[size_t(y) * width * 4], &px[size_t(height - 1 - y) * width * 4], size_t(width) * 4);
        return out;
    }
};
vesk_window* loading_gl::window;

TEST_F(loading_gl, the_text_is_white_below_the_middle_of_the_title)
{
    ASSERT_NE(texture_load("!@title.png"), 0);
    loading.title_texture = 0;
    std::vector<uint8_t> bare = draw("");
    std::vector<uint8_t> with_text = draw("Loading track");
    // The title covers the view: its top rows are the warm evening sky.
    const uint8_t* top = &bare[(size_t(2) * width + width / 2) * 4];
    EXPECT_GT(top[0], top[2] + 60) << "red well above blue at the top";
    // Every pixel the text changed is near white and lies in its band: the
    // text sits 4 of 25 lines below the centre, one line high.
    int changed = 0;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            const uint8_t* a = &bare[(size_t(y) * width + x) * 4];
            const uint8_t* b = &with_text[(size_t(y) * width + x) * 4];
            if (a[0] == b[0] && a[1] == b[1] && a[2] == b[2]) continue;
            changed++;
            float band_top = height * (0.5f + 4 / 25.0f) - height / 25.0f * 1.5f;
            float band_bottom = height * (0.5f + 4 / 25.0f) + height / 25.0f * 0.5f;
            EXPECT_GT(y, band_top) << x << "," << y;
            EXPECT_LT(y, band_bottom) << x << "," << y;
        }
    EXPECT_GT(changed, 50) << "the text was drawn";
}

// The title covers the view whatever its shape, cropping its sides on a
// screen narrower than 2:1; the name on it must still read whole on the
// narrowest screens players have, 4:3 and 5:4. Its white letters (the
// evening sky and the hill are never white) keep clear of both side edges
// by at least a letter's stroke, a hundredth of the view.
TEST_F(loading_gl, the_name_on_the_title_reads_whole_at_4_3_and_5_4)
{
    ASSERT_NE(texture_load("!@title.png"), 0);
    for (int w : {320, 300}) {  // 4:3 and 5:4 at 240 rows
        SCOPED_TRACE(::testing::Message() << w << "x" << height);
        gl_test_target narrow;
        ASSERT_EQ(gl_test_target_create(&narrow, w, height), 1);
        ztglBindFramebuffer(GL_FRAMEBUFFER, narrow.framebuffer);
        ztgl_use_program(ZTGL_UNLIT);
        set_perspective(w, height, 110);
        loading.title_texture = 0;
        loading_screen("");
        ztgl_flush();
        std::vector<uint8_t> px(size_t(w) * height * 4);
        ztglReadPixels(0, 0, w, height, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        gl_test_target_delete(&narrow);
        int left = w, right = -1, white = 0;
        for (int y = 0; y < height; y++)
            for (int x = 0; x < w; x++) {
                const uint8_t* p = &px[(size_t(y) * w + x) * 4];
                if (p[0] > 240 && p[1] > 240 && p[2] > 240) {
                    white++;
                    left = std::min(left, x), right = std::max(right, x);
                }
            }
        EXPECT_GT(white, w * height / 100) << "the name is drawn";
        EXPECT_GT(left, w / 100) << "the name's first letter is cut by the left edge";
        EXPECT_LT(right, w - 1 - w / 100) << "the name's last letter is cut by the right edge";
    }
}

// The GL's own count of the samples that pass: a status screen over the
// title shades each pixel of the view once, plus the text's glyph quads
// (two lines of text, far under a tenth of the view); a black fill under
// the title would shade the whole view a second time.
TEST_F(loading_gl, over_the_title_each_pixel_is_shaded_once_but_for_the_text)
{
    using gen_queries = void (*)(GLsizei, GLuint*);
    using query_op = void (*)(GLenum, GLuint);
    using end_query = void (*)(GLenum);
    using query_result = void (*)(GLuint, GLenum, GLuint*);
    auto gen = reinterpret_cast<gen_queries>(vesk_gl_proc_address(window, "glGenQueries"));
    auto begin = reinterpret_cast<query_op>(vesk_gl_proc_address(window, "glBeginQuery"));
    auto end = reinterpret_cast<end_query>(vesk_gl_proc_address(window, "glEndQuery"));
    auto result = reinterpret_cast<query_result>(vesk_gl_proc_address(window, "glGetQueryObjectuiv"));
    auto remove = reinterpret_cast<gen_queries>(vesk_gl_proc_address(window, "glDeleteQueries"));
    ASSERT_TRUE(gen && begin && end && result && remove);
    ASSERT_NE(texture_load("!@title.png"), 0);
    GLuint query = 0;
    gen(1, &query);
    ztgl_flush();
    begin(GL_SAMPLES_PASSED, query);
    std::vector<uint8_t> px = draw("Loading track");
    end(GL_SAMPLES_PASSED);
    GLuint samples = 0;
    result(query, GL_QUERY_RESULT, &samples);
    remove(1, &query);
    EXPECT_GE(samples, GLuint(width * height)) << "the title covers the view";
    EXPECT_LT(samples, GLuint(width * height * 11 / 10)) << "nothing under the title is drawn";
}

TEST_F(loading_gl, without_a_title_the_screen_is_black_but_for_the_texts)
{
    textures_purge(1);
    load_fonts();
    loading.title_texture = 0;
    std::vector<uint8_t> px = draw("");
    int black = 0, grey = 0;
    for (size_t i = 0; i < px.size(); i += 4) {
        if (px[i] == 0 && px[i + 1] == 0 && px[i + 2] == 0) black++;
        // The build text in grey 0.75 at the bottom right, its glyphs
        // blended over the black: grey of any strength up to 0.75.
        if (px[i] > 32 && px[i] < 215 && px[i] == px[i + 1] && px[i + 1] == px[i + 2]) grey++;
    }
    EXPECT_GT(black, width * height * 9 / 10);
    EXPECT_GT(grey, 10);
}

TEST_F(loading_gl, the_spinner_shows_the_call_count_in_its_squares)
{
    loading.spinner_fade_start = 0;
    loading.tick_count = 0;
    std::vector<uint8_t> first = draw(nullptr, 50.0);
    // The first drawing starts the fade: no squares yet, only the disc.
    auto at = [&](const std::vector<uint8_t>& px, float view_x) {
        int x = int((view_x / view_extent_w + 1) * 0.5f * width);
        return px[(size_t(height / 2) * width + size_t(x)) * 4];
    };
    float h = view_extent_h;
    EXPECT_LT(at(first, h), 200) << "no square before the fade";
    // Half a second later the squares are opaque: bit 0 set (square 0, at
    // x = H) is light grey 0.875, bit 1 clear (square 1) grey 0.75.
    loading.tick_count = 1;
    std::vector<uint8_t> later = draw(nullptr, 50.5);
    EXPECT_NEAR(at(later, h), 223, 3);
    EXPECT_NEAR(at(later, h - h / 16), 191, 3);
}

double fake_now;
double fake_clock() { return fake_now; }

// Status texts and spinner ticks on the window itself, at times a fake
// clock gives. A status screen that would replace the last one within a
// 30th of a second (a frame of a 30 Hz display, so never seen) is left out,
// and the next text after that time is drawn with its own text; a text left
// out with none after it is drawn by the next tick past that time, so a long
// step never shows the text before its own. The first tick only starts the
// spinner's clock, so a load shorter than a 16th of a second shows no
// spinner; after that it turns at most every 16th.
TEST_F(loading_gl, screens_keep_their_intervals)
{
    vesk_window* saved_window = game_window;
    double (*saved_clock)() = loading_clock;
    game_window = window;
    loading_clock = fake_clock;
    loading.last_screen_time = 0;
    loading.last_tick_time = 0;
    loading.pending[0] = 0;
    struct step {
        double at;
        const char* text;   // a status text, or null for a tick
        const char* shown;  // the status screen drawn at this step, null for none
        bool spinner;       // a spinner screen drawn at this step
    } const steps[] = {
        {10.0, "one", "one", false},       // the first status screen
        {10.01, "two", nullptr, false},    // 10 ms after it
        {10.03, "three", nullptr, false},  // 30 ms: still under 1/30 s
        {10.034, "four", "four", false},   // 34 ms after "one"
        {10.05, "five", nullptr, false},   // 16 ms after "four"
        {11.0, "six", "six", false},       // long after: "five" is never shown
        {20.0, nullptr, nullptr, false},   // the first tick
        {20.05, nullptr, nullptr, false},  // 50 ms into the load
        {20.07, nullptr, nullptr, true},   // past 1/16 s (62.5 ms)
        {20.1, nullptr, nullptr, false},   // 30 ms after that spinner
        {20.14, nullptr, nullptr, true},   // 70 ms after it
        {30.0, "seven", "seven", false},   // a new step
        {30.01, "eight", nullptr, false},  // too soon, then a long step
        {30.02, nullptr, nullptr, false},  // its tick still within 1/30 s
        {30.04, nullptr, "eight", false},  // the tick past it shows "eight"
        {30.2, nullptr, nullptr, true},    // and the ticks after turn the spinner
    };
    for (const step& s : steps) {
        SCOPED_TRACE(::testing::Message() << s.at);
        fake_now = s.at;
        uint32_t screens = loading.screens_drawn, spinners = loading.spinners_drawn;
        if (s.text) {
            show_status(s.text);
            EXPECT_STREQ(loading.status, s.text) << "the text is kept whether drawn or not";
        } else {
            loading_tick();
        }
        EXPECT_EQ(loading.screens_drawn - screens, s.shown ? 1u : 0u);
        EXPECT_EQ(loading.spinners_drawn - spinners, s.spinner ? 1u : 0u);
        if (s.shown) {
            EXPECT_STREQ(loading.drawn, s.shown);
        }
    }
    loading_clock = saved_clock;
    game_window = saved_window;
    loading.last_screen_time = 0;
}

} // namespace
