// The game draws with face culling on for the whole run: every flat fill of
// the interface must face the viewer whichever corner its caller names
// first, or the page background, the console backdrop and the row shading
// vanish. Drawn on a real context with culling on, read back at the middle.
#include <gtest/gtest.h>

#include <vector>

#include "gfx/imm.h"
#include "gfx/imm_shapes.h"
#include "gfx/ztgl.h"
#include "gfx/ztgl_queue.h"
#include "platform/vesk.h"
#include "ui/loading.h"
#include "ui/menu.h"
#include "ui/view.h"
#include "ui/widgets.h"
#include "support_gl.h"

namespace {

constexpr int width = 64, height = 48;

struct culled_fills : ::testing::Test {
    static vesk_window* window;
    gl_test_target target;

    static void SetUpTestSuite()
    {
        window = gl_test_window_open("culled fills");
        ASSERT_NE(window, nullptr);
    }
    static void TearDownTestSuite()
    {
        gl_test_window_close(window);
        window = nullptr;
    }
    void SetUp() override
    {
        ASSERT_EQ(gl_test_target_create(&target, width, height), 1);
        ztglBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
        ztgl_use_program(ZTGL_UNLIT);
        set_perspective(width, height, 110);
        ztglClearColor(0, 0, 0, 0);
        ztglClear(GL_COLOR_BUFFER_BIT);
        // As start-up leaves it for the whole run.
        ztglEnable(GL_CULL_FACE);
        ztglDisable(GL_DEPTH_TEST);
    }
    void TearDown() override
    {
        ztglDisable(GL_CULL_FACE);
        gl_test_target_delete(&target);
    }
    // The red, green and blue bytes at the middle of the target.
    std::vector<int> middle()
    {
        ztgl_flush();
        uint8_t px[4] = {};
        ztglReadPixels(width / 2, height / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
        return {px[0], px[1], px[2]};
    }
};
vesk_window* culled_fills::window;

TEST_F(culled_fills, a_fill_shows_whichever_corner_comes_first)
{
    // Up, down, mirrored and both: the four ways callers name a rectangle.
    const float corners[4][4] = {{-1, -1, 1, 1}, {-1, 1, 1, -1}, {1, -1, -1, 1}, {1, 1, -1, -1}};
    for (const auto& c : corners) {
        ztglClear(GL_COLOR_BUFFER_BIT);
        ztglMatrixMode(ZTGL_MODELVIEW);
        ztglLoadIdentity();
        ztglTranslatef(0, 0, -1);
        menu_fill_rect(1, 1, 1, 1, c[0], c[1], c[2], c[3]);
        EXPECT_EQ(middle(), (std::vector<int>{255, 255, 255})) << c[0] << "," << c[1] << " to " << c[2] << "," << c[3];
        ztglClear(GL_COLOR_BUFFER_BIT);
        ztglBindTexture(GL_TEXTURE_2D, ztgl_state.white_texture);
        imm_color(0, 1, 0, 1);
        imm_rect(c[0], c[1], c[2], c[3]);
        EXPECT_EQ(middle(), (std::vector<int>{0, 255, 0})) << "imm_rect " << c[0] << "," << c[1];
    }
    ztglLoadIdentity();
}

TEST_F(culled_fills, the_page_background_is_drawn_over_the_world)
{
    // Grey 0.2 at half alpha over black: 0.1 of full scale in each channel.
    ztglMatrixMode(ZTGL_MODELVIEW);
    ztglLoadIdentity();
    menu_page_background();
    std::vector<int> px = middle();
    for (int c = 0; c < 3; c++) EXPECT_NEAR(px[size_t(c)], 26, 2) << "channel " << c;
}

}  // namespace
