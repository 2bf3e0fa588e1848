#pragma once
// Whether riders keep to a generated track's course, judged every tic from
// the track's "centre_line" and the generator's layout of its ground: how
// far a rider strays from the centre line, whether it stands on or jumps a
// stadium divider, and whether it rides its way backward.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tools/datagen/datagen.h"

namespace course_keeping {

// The course's half-width, ft, as the generator lays the ground. The
// practice track's dirt is every point within 13 ft of its centre line (the
// tile rule; the ground keeps the track's height out to 14 ft before it
// blends into the hills). The stadium's lanes are 9 ft either side of their
// middles (the floor's lane half-width, the checkpoints reaching 18 ft
// across them); its berms are ridden to 9 ft beyond their middle radius, and
// the way back round the floor runs 8 to 10 ft from the wall's inner face.
constexpr double practice_half_width = 13.0, stadium_half_width = 9.0;
// A bike's length: the longest wheelbase (the 450f's 4.95 ft) and the
// two tyres' outer radii (1.14 and 1.12 ft) beyond its axles. A rider whose
// main body lies farther out than this beyond the course's edge has no wheel
// on the course.
constexpr double bike_length = 4.95 + 1.14 + 1.12;
// Walking pace, ft/s: the physics' own line under which a rider after the
// start counts as down (5 ft/s, 3.4 mph). A bike pushed round slower than
// that is being turned, not ridden.
constexpr double walking_pace = 5.0;
// Ridden backward: the way it moves more than 135 degrees from the centre
// line's direction at its nearest point. Riders take the tracks' turns on
// lines round the same centres as the centre line's arcs, inside or
// outside them, so on a turn the two ways differ by far less than a right
// angle; a rider that cuts a hairpin's corner crosses it square, at 90.
const double backward_cos = std::cos(135.0 * M_PI / 180.0);

// The stadium's dividers (the generator's floor frame, shifted by its
// origin): dirt mounds 1.5 ft high half way between neighbouring lanes,
// 5 ft either side of their middles, standing full height from x = 60 to
// 170 and ramping to nothing by 52 and 178. A rider is on one where the
// mound stands at least half its height: within 2.5 ft of its middle, from
// x = 56 to 174. It has jumped one when it was on one side of a divider's
// middle and is now on the other, both within the mound's length.
struct divider {
    double z, x0, x1;
};
inline std::vector<divider> stadium_dividers()
{
    const double o = datagen_stadium_origin, lanes[5] = {40, 80, 120, 160, 205};
    std::vector<divider> d;
    for (int k = 0; k < 4; k++) d.push_back({o + (lanes[k] + lanes[k + 1]) * 0.5, o + 52, o + 178});
    return d;
}
constexpr double divider_top_half = 2.5, divider_top_inset = 4.0;

struct segment {
    double ax, az, dx, dz, length;  // start, unit direction, length
};

// A closed "x z" loop file as its segments, in riding order.
inline std::vector<segment> read_centre_line(const std::string& path)
{
    std::ifstream in(path);
    std::vector<std::pair<double, double>> p;
    std::string line;
    while (std::getline(in, line)) {
        double x, z;
        if (line.empty() || line[0] == '#' || sscanf(line.c_str(), "%lf %lf", &x, &z) != 2) continue;
        p.push_back({x, z});
    }
    std::vector<segment> s;
    for (size_t i = 0; i < p.size(); i++) {
        const auto &a = p[i], &b = p[(i + 1) % p.size()];
        double dx = b.first - a.first, dz = b.second - a.second, len = std::hypot(dx, dz);
        if (len > 0.0) s.push_back({a.first, a.second, dx / len, dz / len, len});
    }
    return s;
}

// The nearest point of the line to (x, z): its distance and the line's
// direction there.
struct nearest {
    double distance, dx, dz;
};
inline nearest nearest_on(const std::vector<segment>& line, double x, double z)
{
    nearest best = {1e30, 0, 0};
    for (const segment& s : line) {
        double t = (x - s.ax) * s.dx + (z - s.az) * s.dz;
        t = t < 0 ? 0 : (t > s.length ? s.length : t);
        double d = std::hypot(x - (s.ax + t * s.dx), z - (s.az + t * s.dz));
        if (d < best.distance) best = {d, s.dx, s.dz};
    }
    return best;
}

enum fault { off_course, on_divider, over_divider, backward, fault_kinds };
inline const char* fault_name(int f)
{
    static const char* const names[fault_kinds] = {"off the course", "on a divider", "over a divider",
                                                   "riding backward"};
    return names[f];
}

// One rider's faults as runs of tics: the first tic of each, where it was,
// what the auto pilot was doing.
struct episode {
    int rider, kind;
    int32_t from, tics;
    double x, z, worst;  // worst: farthest off (ft), or the angle (degrees)
    int crashed, recovery;
};

struct watch {
    std::vector<segment> line;
    std::vector<divider> dividers;
    double limit = 0.0, half_width = 0.0;
    std::vector<double> last_x, last_z;
    std::vector<int> open[fault_kinds];  // the open episode's index per rider, -1 none
    std::vector<episode> episodes;
    long tics[fault_kinds] = {};
};

inline void watch_start(watch* w, const std::string& folder_path, bool stadium, int riders)
{
    w->line = read_centre_line(folder_path + "/centre_line");
    w->half_width = stadium ? stadium_half_width : practice_half_width;
    w->limit = w->half_width + bike_length;
    w->dividers = stadium ? stadium_dividers() : std::vector<divider>{};
    w->last_x.assign(size_t(riders), NAN), w->last_z.assign(size_t(riders), NAN);
    for (auto& o : w->open) o.assign(size_t(riders), -1);
    w->episodes.clear();
    for (long& t : w->tics) t = 0;
}

// One tic of one rider: its main body at (x, z) moving at (vx, vz).
inline void watch_tic(watch* w, int k, int32_t tic, double x, double z, double vx, double vz, int crashed,
                      int recovery)
{
    double worst[fault_kinds] = {};
    bool hit[fault_kinds] = {};
    nearest n = nearest_on(w->line, x, z);
    if (n.distance > w->limit) hit[off_course] = true, worst[off_course] = n.distance;
    double speed = std::hypot(vx, vz);
    // Backward only while riding within the course (beyond it the nearest
    // stretch of the line may be another part of the lap) and not while
    // down: a falling bike's slide says nothing of the way it was ridden.
    if (!crashed && speed > walking_pace && n.distance <= w->half_width &&
        vx * n.dx + vz * n.dz < backward_cos * speed) {
        hit[backward] = true;
        worst[backward] = std::acos(std::max(-1.0, (vx * n.dx + vz * n.dz) / speed)) * 180.0 / M_PI;
    }
    for (const divider& d : w->dividers) {
        if (std::fabs(z - d.z) < divider_top_half && x > d.x0 + divider_top_inset && x < d.x1 - divider_top_inset)
            hit[on_divider] = true, worst[on_divider] = std::fabs(z - d.z);
        double lx = w->last_x[size_t(k)], lz = w->last_z[size_t(k)];
        if (!std::isnan(lx) && (lz - d.z) * (z - d.z) < 0.0 && x > d.x0 && x < d.x1 && lx > d.x0 && lx < d.x1)
            hit[over_divider] = true, worst[over_divider] = std::fabs(z - lz);
    }
    w->last_x[size_t(k)] = x, w->last_z[size_t(k)] = z;
    for (int f = 0; f < fault_kinds; f++) {
        int& o = w->open[f][size_t(k)];
        if (!hit[f]) {
            o = -1;
            continue;
        }
        w->tics[f]++;
        if (o < 0) {
            o = int(w->episodes.size());
            w->episodes.push_back({k, f, tic, 0, x, z, worst[f], crashed, recovery});
        }
        episode& e = w->episodes[size_t(o)];
        e.tics++;
        e.worst = std::max(e.worst, worst[f]);
    }
}

// The faults, one line a run, at most `most` lines; the number of runs.
inline size_t watch_report(const watch& w, const char* title, size_t most)
{
    printf("%s: %zu runs of faults (tics: %ld off the course, %ld on a divider, %ld over a divider, %ld backward)\n",
           title, w.episodes.size(), w.tics[off_course], w.tics[on_divider], w.tics[over_divider], w.tics[backward]);
    for (size_t i = 0; i < w.episodes.size() && i < most; i++) {
        const episode& e = w.episodes[i];
        printf("  rider %d, tic %d (%.1f s) for %.2f s at (%.1f, %.1f): %s, %s %.1f%s%s\n", e.rider, e.from,
               e.from / 128.0, e.tics / 128.0, e.x, e.z, fault_name(e.kind),
               e.kind == backward ? "at" : e.kind == off_course ? "out to" : "by", e.worst,
               e.kind == backward ? " degrees" : " ft", e.crashed ? ", down" : e.recovery ? ", recovering" : "");
    }
    return w.episodes.size();
}

}  // namespace course_keeping
