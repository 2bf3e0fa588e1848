// One tic of the Smudge tool on a 1025-sample grid (1-ft cells) at every
// brush size, from Radius 8 px at Zoom 1 to the widest brush (Radius 128 at
// Zoom -3, which covers the whole grid), at Strength 5 (64 samples a point).
// A stroke wider than a tic's budget is painted over several tics; each
// iteration is one tic of the stroke driver with the button held (CPU time
// is the figure: wall time includes whatever else the machine runs). No
// window is needed.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "editor/editor_state.h"
#include "editor/terrain_tools.h"
#include "terrain/terrain.h"

namespace {

constexpr int side = 1025;

struct ground {
    terrain t{};
    std::vector<float> heights;
    ground()
    {
        t.size = side;
        t.exponent = 9;
        t.extent = float(side - 1);
        t.spacing = 1;
        t.inv_spacing = 1;
        heights.resize(size_t(side) * side);
        for (int z = 0; z < side; z++)
            for (int x = 0; x < side; x++)
                heights[size_t(z) * side + x] = float(20 + 10 * std::sin(x * 0.02) * std::cos(z * 0.015));
        t.heights = heights.data();
        editor_state_begin(&t);
    }
    ~ground() { editor_state_end(); }
};

void BM_smudge_tic(benchmark::State& state)
{
    ground g;
    editor.window_w = editor.window_h = 768;
    editor.settings.zoom = double(state.range(1));
    editor.settings.radius = double(state.range(0));
    editor.settings.focus = 0.5;
    editor.settings.strength = 5;
    editor.tool = tool_smudge;
    editor.cursor[0] = editor.cursor[1] = 384;
    editor.drag = 1;
    int flip = 0;
    for (auto _ : state) {
        if (!smudge_stroke_pending()) {
            // A new stroke: the trailing point 8 ft away, alternating sides.
            float cx, cz;
            editor_cursor_world(&cx, &cz);
            flip = !flip;
            editor.smudge_origin[0] = cx + (flip ? 8.0f : -8.0f);
            editor.smudge_origin[1] = cz;
            editor.line_anchor[0] = editor.line_anchor[1] = -1;
        }
        stroke_driver_tic();
    }
    smudge_finish();
    char label[64];
    snprintf(label, sizeof label, "R %.0f ft", double(editor_brush_radius()));
    state.SetLabel(label);
}
// (Radius px, Zoom): small to the widest.
BENCHMARK(BM_smudge_tic)
    ->Args({8, 1})
    ->Args({64, 1})
    ->Args({128, 1})
    ->Args({128, 0})
    ->Args({128, -3})
    ->Unit(benchmark::kMicrosecond);

// For comparison: the whole stroke of the widest brush in one call, what
// one tic cost when a stroke was painted in the tic it began.
void BM_smudge_whole_stroke(benchmark::State& state)
{
    ground g;
    editor.window_w = editor.window_h = 768;
    editor.settings.zoom = -3;
    editor.settings.radius = 128;
    editor.settings.focus = 0.5;
    editor.settings.strength = double(state.range(0));
    editor.tool = tool_smudge;
    float cx = 512, cz = 512;
    editor.smudge_origin[0] = cx + 1, editor.smudge_origin[1] = cz;
    for (auto _ : state)
        brush_stroke(cx, cz, cx, cz, editor_brush_radius(), editor_brush_inner_radius(), editor_brush_strength());
}
BENCHMARK(BM_smudge_whole_stroke)->Arg(3)->Arg(5)->Iterations(2)->Unit(benchmark::kMillisecond);

} // namespace
