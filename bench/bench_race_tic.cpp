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
#include "app/main_loop.h"
#include "game/sim_tic.h"

namespace {

void BM_race_tic(benchmark::State& state)
{
    int riders = int(state.range(0));
    race_field::field f(riders);
    if (!race_field::ready(state, f)) return;
    race_field::world_step_seconds = 0;
    race_field::world_steps = 0;
    double t0 = race_field::thread_seconds();
    for (auto _ : state) run_tic();
    double seconds = race_field::thread_seconds() - t0;
    race_field::report(state, f, riders, race_field::world_step_seconds, race_field::world_steps);
    state.counters["tic_over_step"] = race_field::world_step_seconds > 0 ? seconds / race_field::world_step_seconds : 0;
}
BENCHMARK(BM_race_tic)->Apply(race_field::timed_fields);

// A whole race as warp runs it, from the reset to the leader's last lap
// (the moment warp restarts): the start, the bunch and the spread field in
// their true shares (the reset is in the iteration's time, not in the
// counters). The figure is race time over the thread's processor
// time: how many times faster than real time the race runs, drawing aside;
// beside it the tic of the wait behind the gate (the field braked, every
// rider alone), the tic of the first 10 s after the drop (the field in a
// pack, riders touching riders) and of the rest, and the whole race over
// the dWorldStep inside it.
void BM_whole_race(benchmark::State& state)
{
    int riders = int(state.range(0));
    for (auto _ : state) {
        race_field::field f(riders);
        if (!f.ok) {
            state.SkipWithError("no race on the generated practice track");
            return;
        }
        race_field::world_step_seconds = 0;
        race_field::world_steps = 0;
        double t0 = race_field::thread_seconds();
        // Up to the drop the field stands behind the gate.
        while (int64_t(tic_counter) < int64_t(gate_drop_tic)) run_tic();
        double gate_seconds = race_field::thread_seconds() - t0;
        int64_t gate_tics = tic_counter;
        constexpr int64_t start_tics = 10 * 128;
        while (int64_t(tic_counter) < gate_tics + start_tics && leader_laps_done() < lap_limit) run_tic();
        double start_seconds = race_field::thread_seconds() - t0 - gate_seconds;
        // 30 minutes of race at most: a field that never finishes still ends.
        while (leader_laps_done() < lap_limit && tic_counter < 30 * 60 * 128) run_tic();
        double seconds = race_field::thread_seconds() - t0;
        state.counters["race_seconds"] = tic_counter / 128.0;
        state.counters["times_real_time"] = tic_counter / 128.0 / seconds;
        state.counters["mean_tic_us"] = 1e6 * seconds / tic_counter;
        state.counters["gate_tic_us"] = gate_tics > 0 ? 1e6 * gate_seconds / double(gate_tics) : 0.0;
        state.counters["gate_seconds"] = double(gate_tics) / 128.0;
        state.counters["start_tic_us"] = 1e6 * start_seconds / double(start_tics);
        state.counters["after_start_tic_us"] =
            1e6 * (seconds - gate_seconds - start_seconds) / double(tic_counter - gate_tics - start_tics);
        state.counters["tic_over_step"] = race_field::world_step_seconds > 0 ? seconds / race_field::world_step_seconds : 0;
        state.SetLabel(f.digest().substr(0, 12));
    }
}
BENCHMARK(BM_whole_race)->Arg(40)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
