#include "tools/lapref/lap_sim.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace {

constexpr double no_bound = 1e9;

double table_at(const std::vector<double>& keys, const std::vector<double>& values, double v)
{
    if (keys.empty()) return 0.0;
    if (v <= keys.front()) return values.front();
    for (size_t k = 1; k < keys.size(); k++)
        if (v < keys[k]) {
            double t = (v - keys[k - 1]) / (keys[k] - keys[k - 1]);
            return values[k - 1] + t * (values[k] - values[k - 1]);
        }
    return values.back();
}

// What the tyres have left along the way at speed v in a bend of curvature
// k: the grip circle less the side acceleration.
double grip_left(const sim_point& p, double v)
{
    double circle = p.mu * sim_gravity, side = v * v * p.curvature;
    return side >= circle ? 0.0 : std::sqrt(circle * circle - side * side);
}

// The bend's own bound: side acceleration v^2 k at most mu g.
double bend_bound(const sim_point& p)
{
    double b = p.curvature > 1e-9 ? std::sqrt(p.mu * sim_gravity / p.curvature) : no_bound;
    return std::min(b, p.cap);
}

double drive_step(const sim_point& p, double v, const sim_class& c)
{
    if (p.airborne) return v;
    double a = v >= c.top_speed ? 0.0 : std::min(table_at(c.speeds, c.drive, v), grip_left(p, v));
    return std::min(std::sqrt(v * v + 2.0 * std::max(a, 0.0) * p.ds), std::max(c.top_speed, v));
}

// The speed at p from which braking still reaches v at the next point.
double brake_step(const sim_point& p, double v_next, const sim_class& c)
{
    if (p.airborne) return v_next;
    double a = std::min(table_at(c.speeds, c.braking, v_next), grip_left(p, v_next));
    return std::sqrt(v_next * v_next + 2.0 * std::max(a, 0.0) * p.ds);
}

}  // namespace

sim_result sim_lap(const std::vector<sim_point>& course, bool closed, double start_speed, const sim_class& c)
{
    sim_result out{{}, 0.0};
    size_t n = course.size();
    if (n < 2) return out;
    std::vector<double> bound(n);
    for (size_t i = 0; i < n; i++) bound[i] = std::min(bend_bound(course[i]), std::max(c.top_speed, 0.0));
    std::vector<double>& v = out.speed;
    v.assign(n, 0.0);
    if (closed) {
        // A loop has no start: begin at its slowest bound, which is ridden
        // at that bound whatever comes before it, and go round twice so the
        // second round carries the first's speeds.
        size_t s = size_t(std::min_element(bound.begin(), bound.end()) - bound.begin());
        double speed = bound[s];
        for (size_t k = 1; k <= 2 * n; k++) {
            size_t i = (s + k) % n, prev = (s + k - 1) % n;
            speed = std::min(bound[i], drive_step(course[prev], speed, c));
            if (k > n) v[i] = speed;
        }
        v[s] = bound[s];
        speed = v[s];
        for (size_t k = 1; k <= 2 * n; k++) {
            size_t i = (s + 2 * n - k) % n, next = (i + 1) % n;
            speed = std::min(v[i], brake_step(course[i], v[next], c));
            v[i] = speed;
        }
    } else {
        v[0] = std::min(start_speed, bound[0]);
        for (size_t i = 1; i < n; i++) v[i] = std::min(bound[i], drive_step(course[i - 1], v[i - 1], c));
        for (size_t i = n - 1; i-- > 1;) v[i] = std::min(v[i], brake_step(course[i], v[i + 1], c));
    }
    size_t segments = closed ? n : n - 1;
    for (size_t i = 0; i < segments; i++) {
        double a = v[i], b = v[(i + 1) % n];
        // Exact for a constant acceleration over the step, and for a steady speed.
        out.seconds += a + b > 1e-9 ? 2.0 * course[i].ds / (a + b) : 0.0;
    }
    return out;
}

std::vector<sim_point> course_from_centre_line(const std::vector<tool_point>& centre,
                                               const std::vector<tool_jump>& jumps, double margin,
                                               double (*mu)(float x, float z))
{
    std::vector<dense_point> loop = round_corners(centre, float(margin));
    size_t n = loop.size();
    std::vector<sim_point> out(n);
    for (size_t i = 0; i < n; i++) {
        const dense_point &p = loop[i], &q = loop[(i + 1) % n];
        out[i].ds = std::hypot(q.x - p.x, q.z - p.z);
        out[i].curvature = p.radius > 0.0f ? 1.0 / p.radius : 0.0;
        out[i].mu = mu ? mu(p.x, p.z) : 1.0;
        out[i].cap = no_bound;
        out[i].airborne = false;
    }
    auto nearest = [&](double x, double z) {
        size_t best = 0;
        double d = 1e30;
        for (size_t i = 0; i < n; i++) {
            double e = std::hypot(loop[i].x - x, loop[i].z - z);
            if (e < d) d = e, best = i;
        }
        return best;
    };
    for (const tool_jump& j : jumps) {
        size_t lip = nearest(j.x + j.dx * j.lip, j.z + j.dz * j.lip);
        double land_at = 0.5 * (j.crest + j.end);
        size_t land = nearest(j.x + j.dx * land_at, j.z + j.dz * land_at);
        // The plan speed at the lip: the design speed's level part; the
        // flight keeps it to the landing's middle, where the design speed's
        // arc comes down.
        double level = j.design_speed * std::cos(double(j.lip_degrees) * M_PI / 180.0);
        out[lip].cap = std::min(out[lip].cap, level);
        for (size_t i = lip; i != land; i = (i + 1) % n) out[i].airborne = true;
    }
    return out;
}

std::string lap_reference_text(const std::vector<lap_reference_row>& rows)
{
    std::string s = "# class bike seconds length_ft\n";
    char line[256];
    for (const lap_reference_row& r : rows) {
        snprintf(line, sizeof line, "%s %s %.2f %.1f\n", r.class_name.c_str(), r.bike.c_str(), r.seconds, r.length);
        s += line;
    }
    return s;
}

bool lap_reference_read(const std::string& text, std::vector<lap_reference_row>* rows, std::string* error)
{
    rows->clear();
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        number++;
        size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#') continue;
        char cls[64], bike[64], extra;
        double seconds, length;
        if (sscanf(line.c_str(), "%63s %63s %lf %lf %c", cls, bike, &seconds, &length, &extra) != 4 ||
            !std::isfinite(seconds) || !std::isfinite(length) || !(seconds > 0.0) || !(length > 0.0)) {
            if (error) *error = "lap reference line " + std::to_string(number) + " does not scan";
            return false;
        }
        rows->push_back({cls, bike, seconds, length});
    }
    if (rows->empty()) {
        if (error) *error = "lap reference holds no class";
        return false;
    }
    return true;
}
