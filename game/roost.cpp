#include "game/roost.h"

#include <algorithm>
#include <cmath>

#include "game/track_objects.h"
#include "physics/wheel_contact.h"
#include "terrain/terrain.h"

int64_t roost_clods_thrown = 0;

namespace {

// The clods' scatter is looks only: its own small generator keeps the
// game's random sequence (and so races and replays) the same with roost on
// or off.
uint32_t scatter_state = 0x9e3779b9u;

float unit_random()
{
    scatter_state ^= scatter_state << 13;
    scatter_state ^= scatter_state >> 17;
    scatter_state ^= scatter_state << 5;
    return float(scatter_state >> 8) * (1.0f / 16777216.0f);
}

// A random unit vector within a cone of half angle h round the unit vector
// d, even over the cone's solid angle.
void cone_random(const float d[3], float h, float out[3])
{
    float cos_h = std::cos(std::min(h, 3.14159265f));
    float c = 1.0f - unit_random() * (1.0f - cos_h);
    float s = std::sqrt(std::max(0.0f, 1.0f - c * c));
    float phi = 6.2831853f * unit_random();
    // Two unit vectors across d.
    float a[3] = {0, 0, 0};
    a[std::fabs(d[1]) < 0.9f ? 1 : 0] = 1;
    float u[3] = {a[1] * d[2] - a[2] * d[1], a[2] * d[0] - a[0] * d[2], a[0] * d[1] - a[1] * d[0]};
    float n = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
    for (float& x : u) x /= n;
    float w[3] = {d[1] * u[2] - d[2] * u[1], d[2] * u[0] - d[0] * u[2], d[0] * u[1] - d[1] * u[0]};
    for (int k = 0; k < 3; k++) out[k] = c * d[k] + s * (std::cos(phi) * u[k] + std::sin(phi) * w[k]);
}

} // namespace

int32_t roost_emit(const terrain* t, const wheel_contact* c, int count, float spread)
{
    if (!t || !c || count <= 0 || !(c->depth > 0.0f) || t->tile_count <= 0) return 0;
    int32_t tile = std::min(terrain_tile_at(t, c->contact_point[0], c->contact_point[2]), t->tile_count - 1);
    float wheel_velocity[3] = {0, 0, 0};
    if (c->body) {
        const dReal* v = dBodyGetLinearVel(c->body);
        wheel_velocity[0] = float(v[0]), wheel_velocity[1] = float(v[1]), wheel_velocity[2] = float(v[2]);
    }
    // Raised a little off the ground so the clod starts above it.
    const float from[3] = {c->contact_point[0] + 0.05f * c->normal[0], c->contact_point[1] + 0.05f * c->normal[1],
                           c->contact_point[2] + 0.05f * c->normal[2]};
    int32_t launched = 0;
    for (int32_t k = 0; k < terrain_roost_types; k++) {
        const roost_type& d = t->roost_types[tile][k];
        if (d.kind == 0) continue;
        const float* slide = d.kind == 2 ? wheel_velocity : c->slip_velocity;
        float speed = std::sqrt(slide[0] * slide[0] + slide[1] * slide[1] + slide[2] * slide[2]);
        if (!(speed >= d.slip_threshold)) continue;
        float across = std::sqrt(slide[0] * slide[0] + slide[2] * slide[2]);
        float wanted = float(count) * d.count * 0.1f;
        if (!(wanted > 0.0f)) continue;
        int32_t n = int32_t(wanted);
        if (unit_random() < wanted - float(n)) n++;
        // The throw: low and fast when the tyre slides fast, steep when slow.
        float range = d.fast_speed - d.slow_speed;
        float f = range != 0.0f ? std::clamp((speed - d.slow_speed) / range, 0.0f, 1.0f) : 1.0f;
        float raise = d.slow_angle + f * (d.fast_angle - d.slow_angle);
        float dir[3] = {0, 1, 0};
        if (across > 1e-3f) {
            dir[0] = slide[0] / across * std::cos(raise);
            dir[1] = std::sin(raise);
            dir[2] = slide[2] / across * std::cos(raise);
        }
        for (int32_t i = 0; i < n; i++) {
            float scatter[3];
            cone_random(dir, 0.5f * spread, scatter);
            float throw_speed = speed * d.dig * (0.5f + 0.5f * unit_random());
            float extra = d.randomize * unit_random();
            float v[3];
            for (int j = 0; j < 3; j++) v[j] = dir[j] * throw_speed + scatter[j] * extra;
            v[1] *= d.vscale;
            if (!std::isfinite(v[0] + v[1] + v[2])) continue;
            if (!launch_billboard(from, v, &d)) return launched;
            launched++;
            roost_clods_thrown++;
        }
    }
    return launched;
}

void roost_emit_on_track(const wheel_contact* c, int count, float spread)
{
    roost_emit(&track_terrain, c, count, spread);
}
