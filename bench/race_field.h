#pragma once
// A race as the program runs one, without a window: the generated data root
// beside the bench folder, a scratch player folder, a fixed seed, and a
// field of computer riders reset onto the practice track's grid with its
// learned lines, driven by run_tic. The field is timed where it races:
// bunched a second after the gate drops, and spread out later.
//
// dWorldStep is wrapped at link time (the bench's CMake rule): the wrapper
// adds the time of each step to world_step_seconds, so the step inside a
// timed tic is measured from the very states that tic steps, with two clock
// reads and no pause in the timed loop. The clock is the thread's processor
// time: on a shared machine it moves far less with other work than the
// wall clock, and the tic runs on this one thread.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <ctime>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <ode/ode.h>

#include "app/program_hooks.h"
#include "core/game_state.h"
#include "core/ripemd160.h"
#include "core/vfs.h"
#include "game/lighting.h"
#include "game/race_reset.h"
#include "game/sim_tic.h"
#include "app/startup.h"
#include "game/track_list.h"
#include "physics/physics_world.h"
#include "physics/rider.h"
#include "physics/rider_state.h"
#include "ui/settings.h"

extern "C" int __real_dWorldStep(dWorldID w, dReal stepsize);

namespace race_field {

// The calling thread's processor time in seconds.
inline double thread_seconds()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

inline double world_step_seconds;
inline long world_steps;

// Where the timing starts, in tics after the gate drop.
constexpr int32_t bunched_from = 128;        // 1 s: the field still in a pack
constexpr int32_t spread_from = 60 * 128;    // 60 s: strung out round the lap
constexpr int32_t timed_tics = 8 * 128;      // 8 s of racing timed

struct field {
    std::filesystem::path home;
    bool ok = false;
    rider* list[rider_slot_count] = {};  // the riders in slot order
    int count = 0;

    explicit field(int riders, int32_t skill = 0)
    {
        std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe");
        std::filesystem::path data = std::filesystem::canonical(exe.parent_path().parent_path() / "data");
        home = std::filesystem::temp_directory_path() / ("zt_race_field_" + std::to_string(getpid()));
        std::filesystem::create_directories(home);
        setenv("XDG_DATA_HOME", home.c_str(), 1);
        setenv("ZT_SEED", "7", 1);
        setenv("ZT_HOME", data.c_str(), 1);
        vfs_shutdown();
        vfs_build_index();
        track_list_free();
        if (!track_list_build()) return;
        race_hooks_install();  // the track's script runs as in the program
        physics_world_create();
        lighting_texture_loader = [](const char*) { return 0; };  // no GL: no sky textures
        startup_options.learn_lines = 0;
        snprintf(selected_track, sizeof selected_track, "%s", "tracks/practice");
        int32_t kinds[slot_total] = {};
        for (int k = 0; k < riders; k++) kinds[k] = 2;
        reset_session(kinds, 0, 0, 0, 3, skill);
        for (rider* r : rider_table)
            if (r) list[count++] = r;
        ok = count > 0;
    }
    ~field()
    {
        riders_destroy_all();
        track_free();
        physics_world_destroy();
        track_list_free();
        vfs_shutdown();
        std::filesystem::remove_all(home);
    }
    // Every rider's packed state: two runs of one build that give the same
    // digest raced the same race.
    std::string digest() const
    {
        rider_state_ground ground = rider_state_track_ground();
        ripemd160_ctx c;
        ripemd160_init(&c);
        for (rider* r : rider_table) {
            if (!r) continue;
            rider_state_record record;
            rider_state_pack(r, ground, &record);
            ripemd160_update(&c, record.bytes, rider_state_size);
        }
        ripemd160_final(&c);
        char hex[41];
        for (int i = 0; i < 20; i++) snprintf(hex + 2 * i, 3, "%02x", c.digest[i]);
        return hex;
    }
    double mean_speed() const
    {
        double sum = 0;
        int n = 0;
        for (rider* r : rider_table) {
            if (!r) continue;
            const dReal* v = dBodyGetLinearVel(r->frame_body);
            sum += std::sqrt(double(v[0]) * v[0] + double(v[1]) * v[1] + double(v[2]) * v[2]);
            n++;
        }
        return n ? sum / n : 0.0;
    }
};

// The bunched and the spread field of 40 riders, each timed over its tics.
inline void timed_fields(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"riders", "from_drop"})
        ->Args({40, bunched_from})
        ->Args({40, spread_from})
        ->Iterations(timed_tics)
        ->Unit(benchmark::kMicrosecond);
}

// The benchmark's field raced on to where its timing starts (its second
// argument, tics after the drop); false, with the benchmark skipped, when
// the race could not be set up.
inline bool ready(benchmark::State& state, const field& f)
{
    if (!f.ok) {
        state.SkipWithError("no race on the generated practice track");
        return false;
    }
    while (int64_t(tic_counter) < int64_t(gate_drop_tic) + state.range(1)) run_tic();
    return true;
}

// Counters every race figure reports: the step's own share, per tic and
// per rider, and the field's mean speed (a field that races moves).
inline void report(benchmark::State& state, const field& f, int riders, double step_seconds, long steps)
{
    double tics = double(state.iterations());
    state.counters["world_step_us"] = steps ? 1e6 * step_seconds / double(steps) : 0.0;
    state.counters["us_per_rider"] = benchmark::Counter(tics * riders, benchmark::Counter::kIsRate |
                                                                           benchmark::Counter::kInvert);
    state.counters["mean_speed_ft_s"] = f.mean_speed();
    state.SetLabel(f.digest().substr(0, 12));
}

}  // namespace race_field

// One program includes this header once: the wrapper is its one definition.
extern "C" int __wrap_dWorldStep(dWorldID w, dReal stepsize)
{
    double t0 = race_field::thread_seconds();
    int done = __real_dWorldStep(w, stepsize);
    race_field::world_step_seconds += race_field::thread_seconds() - t0;
    race_field::world_steps++;
    return done;
}
