// The physics tic of a field that races, against the dWorldStep of its own
// bodies and joints. 40 computer riders are reset on the practice track's
// grid and raced by the program's own tic until the timing starts, a second
// after the gate drop (bunched) or a minute in (spread). From there each
// tic is the physics tic (ride_step: tyre and rider contacts, the world
// step, the bike forces) followed, untimed, by the auto pilot and the gate
// passage that steer the riders on their lines. The time is taken by the
// clock round ride_step only (manual time: no pause in the loop), and the
// dWorldStep inside it by its link-time wrapper, so the step is timed in
// the same tics, from the same states. Both clocks are the thread's
// processor time (bench/race_field.h).
#include <benchmark/benchmark.h>

#include <chrono>

#include "ai/autopilot.h"
#include "ai/line_recorder.h"
#include "bench/race_field.h"
#include "core/game_state.h"
#include "game/race_reset.h"
#include "physics/physics_tic.h"
#include "physics/physics_world.h"

namespace {

// what: 0 times the whole physics tic, 1 the dWorldStep inside it.
void physics_of_the_race(benchmark::State& state, int what)
{
    int riders = int(state.range(0));
    race_field::field f(riders);
    if (!race_field::ready(state, f)) return;
    rider** list = f.list;
    int n = f.count;
    ride_world w = physics_current();
    double tic_seconds = 0;
    race_field::world_step_seconds = 0;
    race_field::world_steps = 0;
    for (auto _ : state) {
        double step_before = race_field::world_step_seconds;
        double t0 = race_field::thread_seconds();
        ride_step(w, list, n);
        double t = race_field::thread_seconds() - t0;
        tic_seconds += t;
        state.SetIterationTime(what == 0 ? t : race_field::world_step_seconds - step_before);
        for (int i = 0; i < n; i++) {
            if (slot_status[list[i]->slot] == slot_driven_by_autopilot) autopilot_tic(list[i]);
            line_recorder_tic(list[i]);
        }
        tic_counter++;
    }
    race_field::report(state, f, riders, race_field::world_step_seconds, race_field::world_steps);
    state.counters["tic_over_step"] =
        race_field::world_step_seconds > 0 ? tic_seconds / race_field::world_step_seconds : 0;
}

void BM_physics_tic(benchmark::State& state) { physics_of_the_race(state, 0); }
void BM_world_step_of_the_tic(benchmark::State& state) { physics_of_the_race(state, 1); }

BENCHMARK(BM_physics_tic)->Apply(race_field::timed_fields)->UseManualTime();
BENCHMARK(BM_world_step_of_the_tic)->Apply(race_field::timed_fields)->UseManualTime();

}  // namespace
