// Races of 20 computer riders on the shipped lines of each generated track,
// through the real race reset and simulation tic: every rider finishes its
// 3 laps in a sane time, none stands stuck beyond the auto pilot's
// recovery, crashes stay rare, the riders fly the jumps, the winner laps
// near the best its lines recorded and the experts beat the novices. Each
// race also reports every tic a rider strays off the course.
// Then ten learning races, after which the lines are no slower and read.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ai/racing_lines.h"
#include "support/course_keeping.h"
#include "core/game_state.h"
#include "core/vfs.h"
#include "game/generated_race.h"
#include "game/lighting.h"
#include "game/race_reset.h"
#include "game/sim_tic.h"
#include "app/startup.h"
#include "game/track_list.h"
#include "physics/lap_timing.h"
#include "physics/physics_world.h"
#include "physics/rider.h"
#include "physics/tyre.h"
#include "terrain/terrain.h"
#include "tools/datagen/datagen.h"
#include "ui/settings.h"

namespace fs = std::filesystem;

namespace {

// The length of a closed "x z" loop file, worked out here from its points.
double loop_length(const std::string& path)
{
    double length = 0.0;
    for (const course_keeping::segment& s : course_keeping::read_centre_line(path)) length += s.length;
    return length;
}

using shipped_race = generated_race;

// The best lap a lines file recorded, read here from its text: per
// normal-lap set the fastest section any of its lines took (a line's
// recorded times run from the gate before its section's start, so its own
// section is recorded_time less recorded_time_mid; a tested line's best
// likewise), summed over the normal lap. Seconds; 0 when the file does not
// read whole. *sets counts the sets read.
double best_recorded_lap(const std::string& path, int first_lap_sets, int* sets = nullptr)
{
    std::ifstream in(path);
    std::string magic;
    int total = 0;
    if (!(in >> magic >> total) || magic != "ct03" || total <= first_lap_sets) return 0.0;
    double lap = 0.0;
    int read = 0;
    for (int s = 0; s < total; s++) {
        int count = 0;
        if (!(in >> count) || count < 0) return 0.0;
        long best = -1;
        for (int k = 0; k < count; k++) {
            long v[9];
            for (long& x : v)
                if (!(in >> x)) return 0.0;
            std::string rest;
            std::getline(in, rest);
            for (long i = 0; i < v[0]; i++)
                if (!std::getline(in, rest) || rest.empty() || rest[0] != '[') return 0.0;
            long own = v[2] - v[1];
            if (v[3] > 0 && v[5] < 1000000) own = std::min(own, v[5] - v[4]);
            if (best < 0 || own < best) best = own;
        }
        if (best < 0) return 0.0;  // a set without a line: no lap
        if (s >= first_lap_sets) lap += best / 128.0;
        read++;
    }
    if (sets) *sets = read;
    return lap;
}

// The reference lap beside a track's lines (docs/lap_reference.md): the
// slowest class's flying lap, read here from its text ("class bike seconds
// length" a line); 0 when there is none.
double reference_lap(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    double slowest = 0.0;
    while (std::getline(in, line)) {
        char cls[64], bike[64];
        double seconds = 0.0, length = 0.0;
        if (line.empty() || line[0] == '#' ||
            sscanf(line.c_str(), "%63s %63s %lf %lf", cls, bike, &seconds, &length) != 4)
            continue;
        slowest = std::max(slowest, seconds);
    }
    return slowest;
}

// One jump of a track's "jumps" file: where its face starts, the way it is
// ridden and where its run-out ends.
struct track_jump {
    std::string name;
    double x, z, dx, dz, end;
};

std::vector<track_jump> read_track_jumps(const std::string& path)
{
    std::vector<track_jump> out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        char name[64];
        track_jump j;
        double lip, crest, slope_end;
        if (line.empty() || line[0] == '#' ||
            sscanf(line.c_str(), "%63s %lf %lf %lf %lf %lf %lf %lf %lf", name, &j.x, &j.z, &j.dx, &j.dz, &lip,
                   &crest, &slope_end, &j.end) != 9)
            continue;
        j.name = name;
        out.push_back(j);
    }
    return out;
}

// A race of every computer rider from the gate drop through the real race
// reset and simulation tic, watched once a second.
struct race_figures {
    int riders = 0, laps = 0, finished = 0, crashes = 0;
    int cut_laps = 0;                // later laps that missed a checkpoint
    double length = 0.0;             // the track's centre line, ft
    int32_t longest_still = 0;       // tics
    std::vector<double> best_laps;   // each rider's best, s
    std::vector<double> flying_laps; // every whole lap after the first, s
    double winner_best = 0.0;        // the winner's best lap after the first, s
    std::vector<track_jump> jumps;
    std::vector<double> airborne;    // per jump, the longest flight any rider took off it, s
    course_keeping::watch course;    // every rider kept to the course, every tic
    // The stadium's whoops, from the first crest to the last along the
    // third lane: each whole crossing's average speed, the slowest moment
    // of any, crossings left unfinished (a rider off the lane or stopped
    // between them at the end) and crashes between the whoops' ends.
    std::vector<double> whoops_speeds;  // ft/s
    std::vector<int> whoops_by_rider;   // whole crossings per rider
    double whoops_slowest = 1e30;       // ft/s
    int whoops_unfinished = 0, whoops_crashes = 0;
    // Each bend a rider rode after its first lap, on the ground and not
    // recovering: its slowest speed against the grip's sqrt(mu g r), r the
    // radius of the way it took there and mu the friction under it then.
    std::vector<double> bend_fractions;
};

// One rider's way, a sample every quarter second: where it was, how fast,
// and whether it rode the sample freely (no crash, no recovery, a wheel down,
// its first lap done).
struct way_sample {
    double x, z, speed;
    bool free;
};

// The friction under (x, z): the best of its tile's surface.
double friction_under(double x, double z)
{
    const terrain* t = &track_terrain;
    if (!t->heights || t->tile_count <= 0) return 1.0;
    int32_t tile = std::clamp(terrain_tile_at(t, float(x), float(z)), 0, t->tile_count - 1);
    return friction_best(t->friction_keys[tile], t->friction_values[tile]);
}

// The bends of a rider's way: runs of samples whose circle through the
// samples either side is tighter than 150 ft (the tracks' straights and
// sweepers bend less) and that turn through 45 degrees or more, every sample
// of them ridden freely. The way's radius there is its length over the angle
// it turned through; its slowest speed is set against sqrt(mu g r) with
// g = 32 ft/s^2 and mu under the slowest sample.
void bend_fractions(const std::vector<way_sample>& w, std::vector<double>* out)
{
    auto step = [&](size_t i) { return std::hypot(w[i + 1].x - w[i].x, w[i + 1].z - w[i].z); };
    auto turn = [&](size_t i) {
        double before = std::atan2(w[i].z - w[i - 1].z, w[i].x - w[i - 1].x);
        double after = std::atan2(w[i + 1].z - w[i].z, w[i + 1].x - w[i].x);
        return std::remainder(after - before, 2.0 * M_PI);
    };
    // The circle through a sample and those either side has about the mean
    // step over the angle turned between the steps for its radius.
    auto tight = [&](size_t i) {
        double a = step(i - 1), b = step(i), t = std::fabs(turn(i));
        return a > 0.5 && b > 0.5 && t > 1e-3 && 0.5 * (a + b) / t < 150.0;
    };
    for (size_t i = 1; i + 1 < w.size();) {
        if (!tight(i) || !w[i].free) {
            i++;
            continue;
        }
        bool left = turn(i) > 0.0, free = true;
        double angle = 0.0, length = 0.0, slowest = 1e30, mu = 1.0;
        size_t j = i;
        for (; j + 1 < w.size() && tight(j) && (turn(j) > 0.0) == left; j++) {
            free = free && w[j].free;
            angle += turn(j), length += step(j);
            if (w[j].speed < slowest) slowest = w[j].speed, mu = friction_under(w[j].x, w[j].z);
        }
        if (free && std::fabs(angle) >= M_PI / 4.0)
            out->push_back(slowest / std::sqrt(mu * 32.0 * length / std::fabs(angle)));
        i = j + 1;
    }
}

// The stadium's whoops in the terrain's frame, from the generator's own
// layout: crests half a mound into each mound, ridden toward +x, and the
// mounds reaching as far either side of the lane's centre as its profile.
struct whoops_box {
    double first_crest, last_crest, from, to, lane_z, reach;
};

whoops_box stadium_whoops()
{
    const double o = datagen_stadium_origin, s = datagen_stadium_whoops_spacing;
    const double from = o + datagen_stadium_whoops_from;
    return {from + 0.5 * s, from + (datagen_stadium_whoops_count - 0.5) * s, from,
            from + datagen_stadium_whoops_count * s, o + datagen_stadium_whoops_lane_z,
            datagen_stadium_lane_reach};
}

// One rider's crossing of the whoops, watched every tic.
struct whoops_watch {
    int open = 0;
    int32_t from_tic = 0;
    double last_x = 0.0, slowest = 1e30;
    int crashes = 0;
};

void watch_whoops(const whoops_box& w, rider* r, int k, whoops_watch* c, race_figures* out)
{
    const dReal* p = dBodyGetPosition(r->frame_body);
    const dReal* v = dBodyGetLinearVel(r->frame_body);
    bool in_lane = std::fabs(p[2] - w.lane_z) < w.reach;
    if (in_lane && p[0] > w.from && p[0] < w.to && r->crash_count > c->crashes) out->whoops_crashes++;
    c->crashes = r->crash_count;
    if (!c->open && in_lane && !r->finished && c->last_x < w.first_crest && p[0] >= w.first_crest) {
        c->open = 1, c->from_tic = tic_counter, c->slowest = 1e30;
    } else if (c->open && in_lane && p[0] >= w.last_crest) {
        c->open = 0;
        out->whoops_speeds.push_back((w.last_crest - w.first_crest) / ((tic_counter - c->from_tic) / 128.0));
        out->whoops_by_rider[size_t(k)]++;
        out->whoops_slowest = std::min(out->whoops_slowest, c->slowest);
    } else if (c->open && (!in_lane || p[0] < w.first_crest)) {
        c->open = 0;
        out->whoops_unfinished++;
    }
    if (c->open) c->slowest = std::min(c->slowest, std::hypot(double(v[0]), double(v[2])));
    c->last_x = p[0];
}

double mean(const std::vector<double>& v)
{
    double sum = 0.0;
    for (double x : v) sum += x;
    return v.empty() ? 0.0 : sum / double(v.size());
}

double median(std::vector<double> v)
{
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void run_race(const char* folder, int riders, int laps, int skill, race_figures* out)
{
    out->riders = riders, out->laps = laps;
    out->length = loop_length(generated_data_root() + "/" + folder + "/centre_line");
    ASSERT_GT(out->length, 1000.0);
    snprintf(selected_track, sizeof selected_track, "%s", folder);
    int32_t kinds[slot_total] = {};
    for (int k = 0; k < riders; k++) kinds[k] = slot_kind_ai;
    reset_session(kinds, 0, 0, 0, laps, skill);
    ASSERT_STREQ(track_dir, folder);
    ASSERT_NE(racing_line_sets.sets, nullptr);
    for (int32_t i = 0; i < timing_gates.line_set_count; i++) {
        int lines = 0;
        for (const racing_line& l : racing_line_sets.sets[i].lines) lines += l.point_count > 0;
        // A section without a line is a wall to every computer rider.
        ASSERT_GT(lines, 0) << folder << " skill " << skill << ": no shipped line in section " << i;
    }

    // A bound no working race comes near: every class cruises at well over
    // 25 ft/s and takes the tracks' tightest bends at about 15 ft/s, so a
    // lap at an average of 10 ft/s is a rider that is not racing. The gate
    // drops at 13..15 s; the last rider gets a further lap's time.
    int32_t bound = int32_t((15.0 + (laps + 1) * out->length / 10.0) * 128);
    std::vector<double> last_x(riders), last_z(riders);
    std::vector<int32_t> still_since(riders, -1), worst_still(riders, 0);
    // Flights: both wheels off the ground, started over a jump's footprint
    // (from its face to its run-out's foot, 12 ft either side of its way).
    out->jumps = read_track_jumps(generated_data_root() + "/" + folder + "/jumps");
    out->airborne.assign(out->jumps.size(), 0.0);
    std::vector<int> flight_jump(riders, -1), in_flight(riders, 0);
    std::vector<int32_t> flight_from(riders, 0);
    course_keeping::watch_start(&out->course, generated_data_root() + "/" + folder,
                                std::string(folder).find("stadium") != std::string::npos, riders);
    const bool stadium = std::string(folder) == "tracks/stadium";
    const whoops_box whoops = stadium_whoops();
    std::vector<whoops_watch> whoops_watches(riders);
    out->whoops_by_rider.assign(riders, 0);
    std::vector<std::vector<way_sample>> ways(riders);
    while (tic_counter < bound) {
        run_tic();
        for (int k = 0; k < riders; k++) {
            const rider* r = rider_table[k];
            if (!r || !r->frame_body) continue;
            const dReal *p = dBodyGetPosition(r->frame_body), *v = dBodyGetLinearVel(r->frame_body);
            course_keeping::watch_tic(&out->course, k, tic_counter, p[0], p[2], v[0], v[2], r->crash_tics > 0,
                                      r->recovery_counter);
        }
        for (int k = 0; k < riders && tic_counter % 32 == 0; k++) {
            const rider* r = rider_table[k];
            if (!r || !r->frame_body || r->finished) continue;
            const dReal *p = dBodyGetPosition(r->frame_body), *v = dBodyGetLinearVel(r->frame_body);
            bool down = r->front_contact.depth > 0.0f || r->rear_contact.depth > 0.0f;
            ways[size_t(k)].push_back({p[0], p[2], std::hypot(double(v[0]), double(v[2])),
                                       down && r->crash_tics == 0 && r->recovery_counter == 0 &&
                                           rider_laps_done(r) >= 1});
        }
        bool all = true;
        for (int k = 0; k < riders; k++) all = all && rider_table[k] && rider_table[k]->finished;
        if (all) break;
        for (int k = 0; stadium && k < riders; k++)
            if (rider_table[k] && rider_table[k]->frame_body)
                watch_whoops(whoops, rider_table[k], k, &whoops_watches[size_t(k)], out);
        for (int k = 0; k < riders; k++) {
            rider* r = rider_table[k];
            if (!r || !r->frame_body) continue;
            bool flying = r->front_contact.depth <= 0.0f && r->rear_contact.depth <= 0.0f;
            if (!flying) {
                // No jump here keeps a bike up for 3 s (the step-down's 9-ft
                // lip at 20 ft/s lands within a second): a longer stint is a
                // bike resting on its frame with both wheels clear.
                double t = (tic_counter - flight_from[k]) / 128.0;
                if (in_flight[k] && flight_jump[k] >= 0 && t <= 3.0)
                    out->airborne[size_t(flight_jump[k])] = std::max(out->airborne[size_t(flight_jump[k])], t);
                in_flight[k] = 0;
                continue;
            }
            if (in_flight[k]) continue;
            in_flight[k] = 1;
            flight_jump[k] = -1;
            const dReal* p = dBodyGetPosition(r->frame_body);
            flight_from[k] = tic_counter;
            for (size_t j = 0; j < out->jumps.size(); j++) {
                const track_jump& J = out->jumps[j];
                double along = (p[0] - J.x) * J.dx + (p[2] - J.z) * J.dz;
                double across = (p[2] - J.z) * J.dx - (p[0] - J.x) * J.dz;
                if (along >= 0.0 && along <= J.end && std::fabs(across) <= 12.0) flight_jump[k] = int(j);
            }
        }
        // Stuck: the main body within 5 ft of where it was, checked every
        // second from the gate drop until the rider finishes.
        if (tic_counter % 128 != 0 || tic_counter < gate_drop_tic + 3 * 128) continue;
        for (int k = 0; k < riders; k++) {
            rider* r = rider_table[k];
            if (!r || r->finished) continue;
            const dReal* p = dBodyGetPosition(r->frame_body);
            if (still_since[k] < 0 || std::hypot(p[0] - last_x[k], p[2] - last_z[k]) > 5.0) {
                still_since[k] = tic_counter;
                last_x[k] = p[0], last_z[k] = p[2];
            }
            worst_still[k] = std::max(worst_still[k], tic_counter - still_since[k]);
        }
    }
    for (int k = 0; k < riders; k++) {
        rider* r = rider_table[k];
        ASSERT_NE(r, nullptr) << k;
        EXPECT_TRUE(r->finished) << folder << ": rider " << k << " (" << r->number << ") passed " << r->gate_count
                                 << " gates";
        out->finished += r->finished != 0;
        // The auto pilot's recovery starts 3 s after progress stops and
        // drags the bike toward its way from 19 s, at 5 ft/s: this check
        // samples once a second and needs 5 ft of movement, so a bike the
        // pull can move is seen moving by about 19 + 1 + 1 s. Past 30 s the
        // pull has failed to free it: a rider stuck.
        EXPECT_LE(worst_still[k], 30 * 128) << folder << ": rider " << k << " stood still for "
                                            << worst_still[k] / 128.0 << " s";
        out->longest_still = std::max(out->longest_still, worst_still[k]);
        out->crashes += r->crash_count;
        double best = 0.0, best_flying = 0.0;
        const int32_t f = timing_gates.first_lap_entries, g = timing_gates.normal_lap_entries;
        for (int n = 1; n <= rider_laps_done(r); n++) {
            double t = rider_lap_time(r, n);
            if (t > 0.0 && (best == 0.0 || t < best)) best = t;
            // A whole lap: a later one (the first runs from the gate drop to
            // the first lap's last checkpoint, on the stadium a part of the
            // loop), every checkpoint of it passed (a recovery may aim
            // anywhere on the path and cut part of a lap).
            bool whole = n >= 2;
            for (int32_t i = f + g * (n - 2); whole && i < f + g * (n - 1); i++) whole = rider_gate_tic(r, i) >= 0;
            if (n >= 2 && !whole) out->cut_laps++;
            if (!whole || !(t > 0.0)) continue;
            out->flying_laps.push_back(t);
            if (best_flying == 0.0 || t < best_flying) best_flying = t;
        }
        if (best > 0.0) out->best_laps.push_back(best);
        if (race_order_count > 0 && race_order[0].slot == k) out->winner_best = best_flying;
    }
    std::sort(out->best_laps.begin(), out->best_laps.end());
    printf("%s skill %d: %d riders, %d finished, %.0f s of race, %d crashes, longest standstill %.0f s, best lap "
           "%.1f s, the winner's best whole lap %.1f s, median best lap %.1f s, median whole lap %.1f s "
           "(%d later laps cut), lap %.0f ft\n",
           folder, skill, riders, out->finished, tic_counter / 128.0, out->crashes, out->longest_still / 128.0,
           out->best_laps.empty() ? 0.0 : out->best_laps.front(), out->winner_best, median(out->best_laps),
           median(out->flying_laps), out->cut_laps, out->length);
    for (size_t j = 0; j < out->jumps.size(); j++)
        printf("  %s: longest flight %.2f s\n", out->jumps[j].name.c_str(), out->airborne[j]);
    for (const whoops_watch& c : whoops_watches) out->whoops_unfinished += c.open;
    for (const std::vector<way_sample>& w : ways) bend_fractions(w, &out->bend_fractions);
    {
        std::vector<double> f = out->bend_fractions;
        std::sort(f.begin(), f.end());
        printf("  bends: %zu passes, slowest speed against sqrt(mu g r): median %.2f, tenth %.2f\n", f.size(),
               median(f), f.empty() ? 0.0 : f[f.size() / 10]);
    }
    if (stadium) {
        const std::vector<double>& v = out->whoops_speeds;
        printf("  whoops: %zu whole crossings, average %.1f ft/s, slowest crossing %.1f ft/s, slowest moment "
               "%.1f ft/s, %d unfinished, %d crashes there\n",
               v.size(), mean(v), v.empty() ? 0.0 : *std::min_element(v.begin(), v.end()),
               v.empty() ? 0.0 : out->whoops_slowest, out->whoops_unfinished, out->whoops_crashes);
    }
}

// The stadium's whoops at racing pace. The expert lines take them at the
// learner's 30 ft/s, and the ride tests take both bike models over them at
// 35 ft/s and from rest in second gear wide open without a crash: an
// expert field that follows its lines crosses them at 25 ft/s and more on
// average (a sixth under the lines' speed, for the speed lost to the first
// face, the pitch and traffic), and no crossing averages under 15 ft/s,
// half the lines' speed: a rider that slow there is held up or in trouble,
// not riding them (the rough-ground speed they had before, 11.5, is under
// it). At either skill every rider crosses them whole at least once (each
// lap runs down the third lane), none leaves a crossing unfinished and
// nobody crashes between their ends.
void check_whoops(const race_figures& f, bool expert)
{
    for (size_t k = 0; k < f.whoops_by_rider.size(); k++)
        EXPECT_GE(f.whoops_by_rider[k], 1) << "rider " << k << " never crossed the whoops whole";
    ASSERT_FALSE(f.whoops_speeds.empty());
    if (expert) {
        EXPECT_GE(mean(f.whoops_speeds), 25.0);
        EXPECT_GE(*std::min_element(f.whoops_speeds.begin(), f.whoops_speeds.end()), 15.0) << "the slowest crossing";
    }
    EXPECT_EQ(f.whoops_unfinished, 0);
    EXPECT_EQ(f.whoops_crashes, 0);
}

// The riders' faults against the course (first `most` runs), printed.
size_t report_course(const char* folder, int skill, const race_figures& f, size_t most)
{
    char title[96];
    snprintf(title, sizeof title, "%s skill %d, the course kept", folder, skill);
    return course_keeping::watch_report(f.course, title, most);
}

struct shipped_track_race : shipped_race, ::testing::WithParamInterface<const char*> {};

TEST_P(shipped_track_race, twenty_riders_finish_three_laps)
{
    std::string folder = std::string("tracks/") + GetParam();
#ifdef __SANITIZE_ADDRESS__
    // The sanitizer build runs the same race smaller: the memory checks see
    // every path of the race in a lap of six riders.
    const int riders = 6, laps = 1;
#else
    const int riders = 20, laps = 3;
#endif
    race_figures expert;
    ASSERT_NO_FATAL_FAILURE(run_race(folder.c_str(), riders, laps, 2, &expert));
    report_course(folder.c_str(), 2, expert, 10);
    // Fewer than one crash per rider per lap.
    EXPECT_LT(expert.crashes, riders * laps);
    if (folder == "tracks/stadium") check_whoops(expert, true);
    ASSERT_FALSE(expert.best_laps.empty());
    // Every jump flown: a take-off at a jump's design speed (20 to 32 ft/s
    // off lips of 25 to 32 degrees) stays up at least 2 v sin(a) / g = 0.55 s
    // on the smallest; a bike only rolling over a lip leaves the ground for a
    // tic or two. 0.3 s is a jump taken, if slowly.
    for (size_t j = 0; j < expert.jumps.size(); j++)
        EXPECT_GE(expert.airborne[j], 0.3) << folder << ": nobody flew " << expert.jumps[j].name;
    // How near the winner came to the best lap the shipped expert lines
    // recorded (the best of each section, as the learner rode them).
    double recorded = best_recorded_lap(generated_data_root() + "/" + folder + "/lines_expert",
                                        racing_line_sets.first_lap_sections);
    ASSERT_GT(recorded, 0.0) << "the shipped expert lines read whole";
    RecordProperty("winner_best_lap", std::to_string(expert.winner_best));
    RecordProperty("recorded_best_lap", std::to_string(recorded));
    double reference = reference_lap(generated_data_root() + "/" + folder + "/lap_reference");
    printf("%s: the winner's best whole lap %.1f s, the lines' best recorded lap %.1f s, the reference lap "
           "%.1f s (winner %.2f x, median %.2f x)\n",
           folder.c_str(), expert.winner_best, recorded, reference, expert.winner_best / reference,
           median(expert.flying_laps) / reference);
#ifndef __SANITIZE_ADDRESS__
    // The winner rides its lines: a whole lap within a tenth of the best they
    // recorded. (The sanitizer's race of one lap has no whole lap.)
    EXPECT_GT(expert.winner_best, 0.0) << folder << ": the winner rode no whole lap";
    EXPECT_LE(expert.winner_best, 1.10 * recorded) << folder;
    // The same race on the novices' lines, which the learner rode a sixth
    // slower: every rider finishes and none stands stuck there either, and
    // the experts' median whole lap is at least a twentieth faster.
    race_figures novice;
    ASSERT_NO_FATAL_FAILURE(run_race(folder.c_str(), riders, laps, 0, &novice));
    report_course(folder.c_str(), 0, novice, 10);
    EXPECT_LT(novice.crashes, riders * laps);
    if (folder == "tracks/stadium") check_whoops(novice, false);
    RecordProperty("expert_median_lap", std::to_string(median(expert.flying_laps)));
    RecordProperty("novice_median_lap", std::to_string(median(novice.flying_laps)));
    printf("%s: median whole lap, expert %.1f s, novice %.1f s (%.2f x)\n", folder.c_str(),
           median(expert.flying_laps), median(novice.flying_laps),
           median(novice.flying_laps) / median(expert.flying_laps));
    EXPECT_LE(median(expert.flying_laps), 0.95 * median(novice.flying_laps)) << folder;
#endif
}

// The same expert race, every rider kept to the course at every tic: within
// the course's half-width and a bike's length of the centre line, never on
// or over a stadium divider, never riding its way backward
// (support/course_keeping.h). Off until the auto pilot keeps to it: on the
// practice track riders from the outer start gates, drawn in the pack onto
// the one line the first lap's first section holds, still swing 20-95 ft
// wide of the start straight (20 runs in the first minute); on the stadium
// the start's crush pushes riders past the first berm onto the floor's east
// side, which they ride back up against its way, and recovering riders
// ride straight at a target held across a berm and cross the divider's end
// (206 runs). docs/computer_riders.md, "Keeping to the course".
TEST_P(shipped_track_race, DISABLED_every_rider_keeps_to_the_course_every_tic)
{
    std::string folder = std::string("tracks/") + GetParam();
    race_figures expert;
    ASSERT_NO_FATAL_FAILURE(run_race(folder.c_str(), 20, 3, 2, &expert));
    EXPECT_EQ(report_course(folder.c_str(), 2, expert, 200), 0u) << folder;
}

INSTANTIATE_TEST_SUITE_P(tracks, shipped_track_race, ::testing::Values("practice", "stadium"));

// The course check itself, on the generated stadium's own centre line: a
// rider riding the line's way at 30 ft/s keeps to the course; the same rider
// 17 ft to one side of a lane (past its 9 ft and a bike's 7.2) is off it, on
// a divider's middle it stands on the divider, stepped from one lane across
// to the next it has jumped it, and ridden the other way along the lane it
// rides backward; at a walk, or down, backward is not counted.
TEST_F(shipped_race, the_course_check_tells_each_fault_on_the_stadium)
{
    const double o = datagen_stadium_origin;
    struct step {
        double x, z, vx, vz;
        int crashed;
        int fault;  // the one fault it must give, or -1 for none
    };
    // The first lane runs east along z = 40 of the floor, the second west
    // along z = 80, the divider between them at z = 60 from x = 52 to 178.
    const step steps[] = {
        {o + 100, o + 40, 30, 0, 0, -1},
        {o + 100, o + 45, 30, 0, 0, -1},
        {o + 100, o + 57, 30, 0, 0, course_keeping::off_course},
        {o + 100, o + 40, -30, 0, 0, course_keeping::backward},
        {o + 100, o + 40, -4, 0, 0, -1},
        {o + 100, o + 40, -30, 0, 1, -1},
        {o + 100, o + 80, -30, 0, 0, -1},
        {o + 100, o + 80, 30, 0, 0, course_keeping::backward},
    };
    std::string root = generated_data_root() + "/tracks/stadium";
    int k = 0;
    for (const step& s : steps) {
        course_keeping::watch w;
        course_keeping::watch_start(&w, root, true, 1);
        ASSERT_GT(w.line.size(), 20u);
        course_keeping::watch_tic(&w, 0, 1, s.x, s.z, s.vx, s.vz, s.crashed, 0);
        SCOPED_TRACE(testing::Message() << "step " << k++);
        if (s.fault < 0) {
            EXPECT_TRUE(w.episodes.empty()) << course_keeping::fault_name(w.episodes[0].kind);
        } else {
            ASSERT_EQ(w.episodes.size(), 1u);
            EXPECT_EQ(w.episodes[0].kind, s.fault);
        }
    }
    // On the divider's top, then stepped across it in one tic.
    course_keeping::watch w;
    course_keeping::watch_start(&w, root, true, 1);
    course_keeping::watch_tic(&w, 0, 1, o + 100, o + 61, 0, 30, 0, 0);
    int on = 0, over = 0;
    for (const auto& e : w.episodes) on += e.kind == course_keeping::on_divider;
    EXPECT_EQ(on, 1);
    course_keeping::watch_start(&w, root, true, 1);
    course_keeping::watch_tic(&w, 0, 1, o + 100, o + 50, 0, 30, 0, 0);
    course_keeping::watch_tic(&w, 0, 2, o + 100, o + 70, 0, 30, 0, 0);
    for (const auto& e : w.episodes) over += e.kind == course_keeping::over_divider;
    EXPECT_EQ(over, 1);
    // A step beside the divider's end, round the berm's side, jumps nothing.
    course_keeping::watch_start(&w, root, true, 1);
    course_keeping::watch_tic(&w, 0, 1, o + 200, o + 50, 0, 30, 0, 0);
    course_keeping::watch_tic(&w, 0, 2, o + 200, o + 70, 0, 30, 0, 0);
    EXPECT_TRUE(w.episodes.empty());
}

// Ten more races with line learning on, from the shipped expert lines of
// the stadium (the shorter lap): the computer riders leave their times and
// failures on the lines, and each reset writes the file and reads it back,
// as the program does. After them the file still reads whole, through the
// game's reader and this test's own, and its best recorded lap is no
// slower: learning adds statistics and a line's best only ever falls.
// Races of six riders over one lap keep this to about a minute: every
// section is still ridden by every rider in each race.
TEST_F(shipped_race, ten_learning_races_leave_the_expert_lines_no_slower_and_readable)
{
    const char* folder = "tracks/stadium";
#ifdef __SANITIZE_ADDRESS__
    const int races = 2;
#else
    const int races = 10;
#endif
    const int riders = 6;
    snprintf(selected_track, sizeof selected_track, "%s", folder);
    double length = loop_length(generated_data_root() + "/" + folder + "/centre_line");
    int32_t kinds[slot_total] = {};
    for (int k = 0; k < riders; k++) kinds[k] = slot_kind_ai;
    startup_options.learn_lines = 1;
    double shipped = 0.0;
    int32_t sets = 0;
    for (int race = 0; race < races; race++) {
        reset_session(kinds, 0, 0, 0, 1, 2);
        ASSERT_STREQ(track_dir, folder);
        if (race == 0) {
            sets = racing_line_sets.first_lap_sections + racing_line_sets.normal_lap_sections;
            shipped = best_recorded_lap(generated_data_root() + "/" + folder + "/lines_expert",
                                        racing_line_sets.first_lap_sections);
            ASSERT_GT(shipped, 0.0);
        }
        // As in the race above: a lap at 10 ft/s and the wait for the drop.
        int32_t bound = int32_t((15.0 + 2 * length / 10.0) * 128);
        while (tic_counter < bound) {
            run_tic();
            bool all = true;
            for (int k = 0; k < riders; k++) all = all && rider_table[k] && rider_table[k]->finished;
            if (all) break;
        }
    }
    int32_t first_lap_sets = racing_line_sets.first_lap_sections;
    // What the last race learned, written as the program's shut-down does.
    lines_write(2);
    lines_skill = -1;
    startup_options.learn_lines = 0;
    std::string written = (home / "Zentrik" / folder / "lines_expert").string();
    ASSERT_TRUE(fs::exists(written)) << "learning writes the player's copy";
    int read = 0;
    double learned = best_recorded_lap(written, first_lap_sets, &read);
    EXPECT_EQ(read, sets);
    EXPECT_GT(learned, 0.0);
    EXPECT_LE(learned, shipped + 1e-9) << "the best recorded lap got slower";
    // The game's own reader takes it whole: every set with its lines.
    reset_session(kinds, 0, 0, 0, 1, 2);
    for (int32_t i = 0; i < sets; i++) {
        int lines = 0;
        for (const racing_line& l : racing_line_sets.sets[i].lines) lines += l.point_count > 0;
        EXPECT_GT(lines, 0) << "set " << i;
    }
    printf("%s: best recorded lap %.2f s shipped, %.2f s after %d learning races\n", folder, shipped, learned, races);
}

}  // namespace
