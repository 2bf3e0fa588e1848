#include "tools/linegen/tool_path.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "physics/physics_constants.h"

namespace {

constexpr double quarter_second = 0.25;

// The lines of text that are not comments or blank.
std::vector<std::string> data_lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#') continue;
        out.push_back(line);
    }
    return out;
}

bool finite_all(std::initializer_list<float> values)
{
    for (float v : values)
        if (!std::isfinite(v)) return false;
    return true;
}

}  // namespace

std::vector<tool_point> read_centre_line(const std::string& text, std::string* error)
{
    std::vector<tool_point> out;
    int number = 0;
    for (const std::string& line : data_lines(text)) {
        number++;
        float x, z;
        char extra;
        if (sscanf(line.c_str(), "%f %f %c", &x, &z, &extra) != 2 || !finite_all({x, z})) {
            if (error) *error = "centre line point " + std::to_string(number) + " does not scan";
            return {};
        }
        out.push_back({x, z, 0.0f});
    }
    if (out.size() < 3) {
        if (error) *error = "centre line has fewer than 3 points";
        return {};
    }
    return out;
}

std::vector<tool_jump> read_jumps(const std::string& text, std::string* error)
{
    std::vector<tool_jump> out;
    for (const std::string& line : data_lines(text)) {
        char name[64];
        tool_jump j;
        float lip_height, lip_degrees;
        if (sscanf(line.c_str(), "%63s %f %f %f %f %f %f %f %f %f %f %f", name, &j.x, &j.z, &j.dx, &j.dz, &j.lip,
                   &j.crest, &j.slope_end, &j.end, &lip_height, &lip_degrees, &j.design_speed) != 12 ||
            !finite_all({j.x, j.z, j.dx, j.dz, j.lip, j.crest, j.slope_end, j.end, j.design_speed, lip_degrees}) ||
            j.design_speed <= 0.0f) {
            if (error) *error = "jump line does not scan: " + line;
            return {};
        }
        j.lip_degrees = lip_degrees;
        out.push_back(j);
    }
    return out;
}

std::vector<dense_point> round_corners(const std::vector<tool_point>& c, float margin)
{
    return round_corners(c, std::vector<float>(c.size(), margin));
}

std::vector<dense_point> round_corners(const std::vector<tool_point>& c, const std::vector<float>& margins,
                                       std::vector<int>* corner_of)
{
    size_t n = c.size();
    std::vector<dense_point> out;
    if (corner_of) corner_of->clear();
    if (n < 3 || margins.size() != n) return out;
    // Per corner: where its arc meets the incoming and outgoing sides.
    struct corner_arc {
        double in_x, in_z, out_x, out_z, cx, cz, radius, turn;
        int round;
    };
    std::vector<corner_arc> arcs(n);
    for (size_t i = 0; i < n; i++) {
        const tool_point &a = c[(i + n - 1) % n], &p = c[i], &b = c[(i + 1) % n];
        double ux = p.x - a.x, uz = p.z - a.z, vx = b.x - p.x, vz = b.z - p.z;
        double lu = std::hypot(ux, uz), lv = std::hypot(vx, vz);
        corner_arc& k = arcs[i];
        k = {p.x, p.z, p.x, p.z, p.x, p.z, 0.0, 0.0, 0};
        if (lu <= 1e-6 || lv <= 1e-6) continue;
        ux /= lu, uz /= lu, vx /= lv, vz /= lv;
        double turn = std::acos(std::clamp(ux * vx + uz * vz, -1.0, 1.0));
        if (turn < 1e-3) continue;
        // The arc's middle stays within margin of both sides, and each side
        // gives at most half of itself to the arc.
        double half = turn * 0.5;
        double r = std::min(margins[i] / (1.0 - std::cos(half)), 0.5 * std::min(lu, lv) / std::tan(half));
        double t = r * std::tan(half);
        k.in_x = p.x - ux * t, k.in_z = p.z - uz * t;
        k.out_x = p.x + vx * t, k.out_z = p.z + vz * t;
        // The centre lies to the side the way turns.
        double side = ux * vz - uz * vx > 0 ? 1.0 : -1.0;
        k.cx = k.in_x - uz * r * side, k.cz = k.in_z + ux * r * side;
        k.radius = r, k.turn = turn * side, k.round = 1;
    }
    for (size_t i = 0; i < n; i++) {
        const corner_arc& k = arcs[i];
        if (k.round) {
            double a0 = std::atan2(k.in_z - k.cz, k.in_x - k.cx);
            int steps = std::max(1, int(std::ceil(k.radius * std::fabs(k.turn))));
            for (int s = 0; s < steps; s++) {
                double a = a0 + k.turn * s / steps;
                out.push_back({float(k.cx + k.radius * std::cos(a)), float(k.cz + k.radius * std::sin(a)),
                               float(k.radius)});
                if (corner_of) corner_of->push_back(int(i));
            }
        } else {
            out.push_back({float(k.out_x), float(k.out_z), 0.0f});
            if (corner_of) corner_of->push_back(-1);
        }
        // The straight on to the next corner's arc.
        const corner_arc& next = arcs[(i + 1) % n];
        double sx = next.in_x - k.out_x, sz = next.in_z - k.out_z, len = std::hypot(sx, sz);
        int steps = int(std::ceil(len));
        for (int s = k.round ? 0 : 1; s < steps; s++) {
            out.push_back({float(k.out_x + sx * s / steps), float(k.out_z + sz * s / steps), 0.0f});
            if (corner_of) corner_of->push_back(-1);
        }
    }
    return out;
}

std::vector<float> loop_speeds(const std::vector<dense_point>& loop, const std::vector<tool_jump>& jumps,
                               const tool_pace& pace, const std::function<float(float, float)>& height)
{
    size_t n = loop.size();
    std::vector<float> v(n);
    std::vector<double> along(n + 1, 0.0);
    for (size_t i = 0; i < n; i++) {
        const dense_point& p = loop[i];
        v[i] = p.radius > 0.0f ? std::min(pace.top_speed, std::sqrt(pace.side_accel * p.radius)) : pace.top_speed;
        const dense_point& q = loop[(i + 1) % n];
        along[i + 1] = along[i] + std::hypot(q.x - p.x, q.z - p.z);
    }
    double length = along[n];
    if (n == 0 || length <= 0.0) return v;
    // A bend over a crest: the ground curving away under the bike takes
    // v^2 c of its g (c the crest's curvature along the way), and the grip
    // left for the turn shrinks with the load. The pace's share of the grip,
    // side_accel / g, of what is left holds v^2 / r <= (side_accel / g)
    // (g - v^2 c), so v^2 <= side_accel / (1 / r + side_accel c / g). The
    // curvature is read over 8 ft either side (the bike's own length and
    // more, so a bump under one wheel does not count).
    if (height) {
        constexpr size_t reach = 8;
        for (size_t i = 0; i < n; i++) {
            if (!(loop[i].radius > 0.0f)) continue;
            const dense_point &a = loop[(i + n - reach) % n], &b = loop[(i + reach) % n];
            double ha = height(a.x, a.z), hb = height(b.x, b.z), h0 = height(loop[i].x, loop[i].z);
            double da = std::hypot(loop[i].x - a.x, loop[i].z - a.z), db = std::hypot(b.x - loop[i].x, b.z - loop[i].z);
            if (da <= 0.0 || db <= 0.0) continue;
            double crest = -2.0 * ((hb - h0) / db - (h0 - ha) / da) / (da + db);
            if (!(crest > 0.0)) continue;
            double a_s = pace.side_accel;
            v[i] = std::min(v[i], float(std::sqrt(a_s / (1.0 / loop[i].radius + a_s * crest / phys::gravity))));
        }
    }
    std::vector<char> held(n, 0);
    // The jumps themselves first, then their run-ups where no jump lies (a
    // run-up may reach back over the jump before it).
    for (int run_up = 0; run_up < 2; run_up++) {
        for (const tool_jump& j : jumps) {
            // The loop point nearest where the jump's face starts.
            size_t at = 0;
            double best = 1e30;
            for (size_t i = 0; i < n; i++) {
                double d = std::hypot(loop[i].x - j.x, loop[i].z - j.z);
                if (d < best) best = d, at = i;
            }
            for (size_t i = 0; i < n; i++) {
                double s = along[i] - along[at];
                if (s < -length * 0.5) s += length;
                if (s > length * 0.5) s -= length;
                // Held from the run-up's start to the landing's middle;
                // after it the rider may brake for what follows.
                double landed = 0.5 * (j.crest + j.end);
                double reach = double(pace.run_up_seconds) * j.design_speed;
                if (run_up ? (s < -reach || s >= 0.0 || held[i]) : (s < 0.0 || s > landed)) continue;
                bool flying = s >= j.lip && s < landed;
                // A run-up never takes a bend faster than the bend allows.
                v[i] = flying ? -j.design_speed : run_up ? std::min(v[i], j.design_speed) : j.design_speed;
                held[i] = 1;
            }
        }
    }
    // Bumpy ground is ridden slowly: where the ground within 3 ft either way
    // strays more than 1.2 ft from its straight line (sharp bumps a few feet
    // apart; a roller or a jump's face bends far less over 6 ft), the speed
    // is capped at the rough-ground speed.
    if (height) {
        std::vector<float> h(n);
        for (size_t i = 0; i < n; i++) h[i] = height(loop[i].x, loop[i].z);
        std::vector<float> cap(n, pace.top_speed);
        for (size_t i = 0; i < n; i++) {
            float ha = h[(i + n - 3) % n], hb = h[(i + 3) % n], worst = 0.0f;
            for (int k = 1; k < 6; k++) {
                float line = ha + (hb - ha) * float(k) / 6.0f;
                worst = std::max(worst, std::fabs(h[(i + n - 3 + size_t(k)) % n] - line));
            }
            if (worst > 1.2f) cap[i] = pace.rough_speed;
        }
        // A crest sharper than the speed lets the bike follow throws it
        // off: over a crest curving down by c (1/ft) the wheels stay on the
        // ground while v^2 c is under g. The practice track's rollers (5 ft
        // high over 20 ft, curving 2 pi^2 h / s^2 = 0.25 over their tops)
        // threw bikes at any pace but a walk, off one face into the next
        // roller's, where a bike that came down front first was thrown
        // over. Such a crest is rolled at the speed its curve holds, not
        // below the rough-ground speed. A row of whoops keeps its own rule
        // (below): a bike skims their crests.
        std::vector<float> crest_cap(n, pace.top_speed);
        for (size_t i = 0; i < n; i++) {
            float c = (2.0f * h[i] - h[(i + n - 3) % n] - h[(i + 3) % n]) / 9.0f;
            if (c > 0.0f) crest_cap[i] = std::max(std::sqrt(float(phys::gravity) / c), pace.rough_speed);
        }
        // Rounded whoops stray less over 6 ft than sharp ones, but come in
        // rows: two crests within 25 ft of each other, each standing half a
        // foot or more above the lowest ground within 6 ft of it, make a row
        // (a stadium's whoops lie 8 to 24 ft apart; rollers, 30 ft apart and
        // more, and jumps lie farther apart).
        std::vector<size_t> crests;
        for (size_t i = 0; i < n; i++) {
            float hi = h[i], low = hi;
            bool crest = hi > h[(i + n - 1) % n];
            for (size_t k = 1; k <= 6 && crest; k++) {
                float a = h[(i + n - k) % n], b = h[(i + k) % n];
                if (k <= 3 && (b > hi || a > hi)) crest = false;
                low = std::min(low, std::min(a, b));
            }
            if (crest && hi - low >= 0.5f) crests.push_back(i);
        }
        // A bike follows a crest while the pull down its curve asks no more
        // than the ground can give back; a mound h sin^2(pi x / s) curves by
        // 2 pi^2 h / s^2 over its crest, so at v it asks v^2 2 pi^2 h / s^2.
        // Both bike models ride the stadium's whoops (1.2 ft high, crests
        // 24 ft apart) at 35 ft/s without a crash, where its crests ask
        // 50 ft/s^2; at 12 to 16 ft apart (2.8 to 6.3 g at that speed) the
        // realistic bike leaves every crest nose-down and is thrown
        // (docs/ride_tuning.md, "Whoops"). A row whose crests ask no more
        // than that at the whoops speed is ridden at it, a closer or taller
        // one at the rough-ground speed.
        constexpr double crest_pull_limit = 50.0;  // ft/s^2
        // Round the loop: a row of whoops may straddle its seam.
        for (size_t c = 0; crests.size() > 1 && c < crests.size(); c++) {
            size_t a = crests[c], b = crests[(c + 1) % crests.size()];
            double gap = along[b] - along[a] + (b < a ? length : 0.0);
            if (gap > 25.0) continue;
            float trough = std::min(h[a], h[b]);
            for (size_t i = a; i != b; i = (i + 1) % n) trough = std::min(trough, h[i]);
            double rise = std::max(h[a], h[b]) - trough;
            double pull = double(pace.whoops_speed) * pace.whoops_speed * 2.0 * M_PI * M_PI * rise / (gap * gap);
            float speed = pull <= crest_pull_limit ? std::max(pace.whoops_speed, pace.rough_speed) : pace.rough_speed;
            for (size_t i = a; i != b; i = (i + 1) % n) cap[i] = std::min(cap[i], speed);
            cap[b] = std::min(cap[b], speed);
            // The row's crests, out to 6 ft past its first and last.
            for (size_t i = (a + n - 6) % n; i != (b + 7) % n; i = (i + 1) % n) crest_cap[i] = pace.top_speed;
        }
        for (size_t i = 0; i < n; i++) cap[i] = std::min(cap[i], crest_cap[i]);
        // The whole stretch that showed a bump, not just its middle.
        for (size_t i = 0; i < n; i++)
            for (size_t k = 0; k < 7; k++)
                if (!held[i]) v[i] = std::min(v[i], cap[(i + n + k - 3) % n]);
    }
    // Braking into slower stretches, twice round so the loop's seam is
    // covered; a jump's held speed is never lowered.
    for (int pass = 0; pass < 2; pass++) {
        for (size_t k = n; k-- > 0;) {
            size_t next = (k + 1) % n;
            double ds = along[k + 1] - along[k];
            double limit = std::sqrt(double(v[next]) * v[next] + 2.0 * pace.braking * ds);
            if (held[k]) continue;
            v[k] = float(std::min(double(v[k]), limit));
        }
    }
    return v;
}

std::vector<tool_point> timed_loop(const std::vector<dense_point>& loop, const std::vector<float>& speeds,
                                   float offset)
{
    std::vector<tool_point> out;
    size_t n = loop.size();
    if (n < 2 || speeds.size() != n) return out;
    double carry = 0.0;  // feet still to go to the next sample
    for (size_t i = 0; i < n; i++) {
        const dense_point &p = loop[i], &q = loop[(i + 1) % n];
        double sx = q.x - p.x, sz = q.z - p.z, len = std::hypot(sx, sz);
        if (len <= 0.0) continue;
        double left_x = sz / len, left_z = -sx / len;
        double at = carry;
        while (at < len) {
            float speed = speeds[i];
            out.push_back({float(p.x + sx * at / len + left_x * offset), float(p.z + sz * at / len + left_z * offset),
                           speed});
            at += std::max(1.0, std::fabs(double(speed)) * quarter_second);
        }
        carry = at - len;
    }
    return out;
}
