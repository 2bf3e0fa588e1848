// Warp in the running program: the race runs every pass, a frame is drawn
// only when a wall second has passed since the last one drawn, and video
// capture still gets every frame.
#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/game_state.h"
#include "app/main_loop.h"
#include "app/startup.h"
#include "gfx/ztgl.h"
#include "platform/vesk_window_record.h"
#include "support_zentrik.h"

namespace {

struct pass_record {
    double wall;         // seconds, the loop's clock at the pass's hook
    int32_t tic;         // the race's tic then
    int32_t switches;    // the GL layer's program switches so far: they grow only while a frame draws
    int64_t pumps;       // the window's native event pumps so far
};
std::vector<pass_record> passes;
constexpr int pass_count = 60;

void warp_hook(int frame)
{
    passes.push_back({loop_clock_now(), tic_counter, ztgl_state.program_switches,
                      vesk_current_window ? vesk_current_window->pumps : 0});
    if (frame + 1 < pass_count) return;
    SDL_Event e{};
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);
}

TEST(warp_in_the_program, races_every_pass_and_draws_at_most_a_frame_a_wall_second)
{
    zentrik_setup setup;
    zentrik_environment_here(setup);
    static bool held = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0 && SDL_GL_LoadLibrary(nullptr) == 0;
    ASSERT_TRUE(held) << SDL_GetError();
    passes.clear();
    frame_hook = warp_hook;
    std::vector<std::string> words = {"zentrik", "--track", "practice", "--nosound", "--warp"};
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    ASSERT_EQ(game_main(int(argv.size()), argv.data()), 0) << read_whole_file(setup.log_path());
    frame_hook = nullptr;
    ASSERT_GE(passes.size(), size_t(pass_count));
    // A pass is drawn when the switch count grew between its hook and the
    // next. Drawn passes lie a wall second apart or more (the clock counts
    // milliseconds); the first pass draws.
    std::vector<double> drawn;
    for (size_t i = 0; i + 1 < passes.size(); i++) {
        if (passes[i + 1].switches != passes[i].switches) drawn.push_back(passes[i].wall);
        // 100 tics a pass, drawn or not (a restart sets the clock back).
        if (passes[i + 1].tic > passes[i].tic) {
            EXPECT_EQ(passes[i + 1].tic - passes[i].tic, 100) << "pass " << i;
        }
        // The display's events are pumped once for the pass's 100 tics (and
        // once more by a frame drawn), not once a tic.
        EXPECT_LE(passes[i + 1].pumps - passes[i].pumps, 2) << "pass " << i;
    }
    ASSERT_FALSE(drawn.empty());
    EXPECT_EQ(drawn.front(), passes.front().wall) << "the first pass draws";
    for (size_t k = 1; k < drawn.size(); k++) EXPECT_GE(drawn[k] - drawn[k - 1], 0.999) << "drawn frame " << k;
    double run = passes.back().wall - passes.front().wall;
    EXPECT_LE(double(drawn.size()), run + 1.0) << drawn.size() << " frames drawn in " << run << " s";
}

}  // namespace
