// What each graphics preset costs: the whole riding frame (riding view of
// slot 0, billboards, statues, HUD) of ten computer riders 5 s after the
// gate drops on the practice track, with the preset's settings written
// into the player's config as the page's button leaves them, at a window
// size. Run under xvfb-run (llvmpipe):
//   ZT_BENCH_PRESET=0..3 (default: none, the new player's settings)
//   ZT_BENCH_SIZE=640x480 (default: the new player's window)
// The Graphics page's cost figures come from these runs.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/in_game.h"
#include "core/game_state.h"
#include "game/flaggers.h"
#include "game/race_reset.h"
#include "game/sim_tic.h"
#include "game/track_cameras.h"
#include "game/track_objects.h"
#include "gfx/ztgl.h"
#include "physics/rider_access.h"
#include "platform/vesk_window.h"
#include "ui/hud.h"
#include "ui/settings.h"
#include "ui/view.h"
#include "ui/world_view.h"

namespace {

void frame()
{
    const vesk_rect* rect = vesk_gl_frame_begin(game_window);
    if (!rect) return;
    set_perspective(rect->width, rect->height, float(settings.fov.value));
    const rider* watched = rider_table[watched_slot];
    if (watched) render_rider_view(rider_get_rider_body(watched), watched_slot, true);
    draw_hud(watched_slot), results_overlay_draw(watched_slot);
    ztgl_flush();
    ztglFinish();
    vesk_gl_frame_end(game_window);
}

void BM_riding_frame(benchmark::State& state)
{
    for (auto _ : state) frame();
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["preset_matches"] = -1;
    for (int i = 0; i < graphics_preset_count; i++)
        if (graphics_preset_matches(i)) {
            state.counters["preset_matches"] = i;
            break;
        }
}
BENCHMARK(BM_riding_frame)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(4.0);

void measure(int frame_number)
{
    if (frame_number == 0) {
        int32_t kinds[slot_total] = {};
        for (int i = 0; i < 10; i++) kinds[i] = 2;
        reset_session(kinds, 0, 0, 0, 3, 0);
        watched_slot = 0;
        std::string folder = std::string("@") + track_dir + "/";
        track_cameras_load((folder + "cameras").c_str());
        billboards_load((folder + "billboards").c_str());
        statues_load((folder + "statues").c_str());
        flaggers_load((folder + "flaggers").c_str());
        return;
    }
    if (frame_number == 1) {
        while (int64_t(tic_counter) < int64_t(gate_drop_tic) + 5 * 128) run_tic();
        paused = 1;
        return;
    }
    if (frame_number != 32) return;
    in_game::run_benchmarks_and_quit();
}

}  // namespace

int main(int argc, char** argv)
{
    settings_defaults();
    int width = settings.xres, height = settings.yres;
    if (const char* size = getenv("ZT_BENCH_SIZE")) sscanf(size, "%dx%d", &width, &height);
    std::string config;
    if (const char* preset = getenv("ZT_BENCH_PRESET")) {
        graphics_preset_apply(atoi(preset));
        char text[16384];
        config_format(text, sizeof text);
        config = text;
        config += "video_mode=Windowed\nxres=" + std::to_string(width) + "\nyres=" + std::to_string(height) + "\n";
    }
    return in_game::run(argc, argv, "zt_bench_presets", config.c_str(), measure, width, height);
}
