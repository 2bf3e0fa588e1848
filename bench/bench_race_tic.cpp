// The race tic of a field that races: 40 computer riders on the practice
// track's learned lines, timed by run_tic from a second after the gate drop
// (the field bunched) and from a minute in (spread round the lap), against
// the dWorldStep inside those same tics. The label is the digest of every
// rider's state after the timed tics: a change to the tic that leaves the
// race as it was leaves the label as it was.
#include <benchmark/benchmark.h>

#include <chrono>

#include "bench/race_field.h"
#include "core/game_state.h"
#include "game/sim_tic.h"

namespace {

void BM_race_tic(benchmark::State& state)
{
    int riders = int(state.range(0));
    int32_t from = int32_t(state.range(1));
    race_field::field f(riders);
    if (!f.ok) {
        state.SkipWithError("no race on the generated practice track");
        return;
    }
    f.run_to(int64_t(gate_drop_tic) + from);
    race_field::world_step_seconds = 0;
    race_field::world_steps = 0;
    auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) run_tic();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    race_field::report(state, f, riders, race_field::world_step_seconds, race_field::world_steps);
    state.counters["tic_over_step"] = race_field::world_step_seconds > 0 ? seconds / race_field::world_step_seconds : 0;
}
BENCHMARK(BM_race_tic)
    ->ArgNames({"riders", "from_drop"})
    ->Args({40, race_field::bunched_from})
    ->Args({40, race_field::spread_from})
    ->Iterations(race_field::timed_tics)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
