// A class's drive and braking, measured from the physics itself: one bike
// alone on level ground of friction 1, ridden straight with the aids the
// computer riders ride with (automatic shifting, both anti-locks, no
// wheelies). Full throttle from rest until the speed stops growing, then
// both brakes with the clutch in (as the auto pilot's pedals brake) down to
// walking pace; each speed band's mean acceleration goes into the table.
#include "tools/lapref/class_measure.h"

#include <cmath>
#include <vector>

#include <ode/ode.h>

#include "core/game_state.h"
#include "physics/body_helpers.h"
#include "physics/physics_ground.h"
#include "physics/physics_tic.h"
#include "physics/physics_world.h"
#include "physics/rider.h"
#include "physics/rider_access.h"
#include "physics/rider_build.h"
#include "physics/tyre.h"

namespace {

constexpr int ground_size = 65;
constexpr double band = 10.0;  // ft/s, the table's step: wide enough to hold many tics of a run

struct flat_world {
    std::vector<float> heights;
    int32_t slip_function[1] = {1};
    float friction_keys[1][8], friction_values[1][8], roll_keys[1][8], roll_pairs[1][8][2];
    ride_world w{};

    flat_world()
    {
        // A spacing that makes the level ground far longer than any run.
        heights.assign(ground_size * ground_size, 0.0f);
        for (int k = 0; k < 8; k++) {
            friction_keys[0][k] = friction_curve_end;
            friction_values[0][k] = 1.0f;
            roll_keys[0][k] = 0.0f;
            roll_pairs[0][k][0] = 5.0f;
            roll_pairs[0][k][1] = 15.0f;
        }
        w.world = dWorldCreate();
        physics_world_setup(w.world);
        w.group = dJointGroupCreate(0);
        ground_view& g = w.ground;
        g.heights = heights.data();
        g.size = ground_size;
        g.spacing = 200.0f;
        g.inv_spacing = 1.0f / g.spacing;
        g.slip_function = slip_function;
        g.friction_keys = friction_keys;
        g.friction_values = friction_values;
        g.roll_keys = roll_keys;
        g.roll_pairs = roll_pairs;
    }
    ~flat_world()
    {
        dJointGroupDestroy(w.group);
        dWorldDestroy(w.world);
    }
};

// The forward speed of the seven bodies' common centre of mass: what the
// ground's forces change. The frame's own speed would count the rider's
// lurch on the seat springs as the brakes come on.
double forward_speed(const rider* r)
{
    dBodyID bodies[7];
    rider_bodies(r, bodies);
    double p[3] = {0, 0, 0}, mass = 0;
    for (dBodyID b : bodies) {
        dMass m;
        dBodyGetMass(b, &m);
        const dReal* v = dBodyGetLinearVel(b);
        for (int k = 0; k < 3; k++) p[k] += m.mass * v[k];
        mass += m.mass;
    }
    const dReal* m = dBodyGetRotation(r->frame_body);
    return -(p[0] * m[2] + p[1] * m[6] + p[2] * m[10]) / mass;
}

// The time at which a run first passed each band edge: the table's
// acceleration of a band is its width over the time spent in it.
void band_table(const std::vector<double>& speed, double dt, int rising, std::vector<double>* edges,
                std::vector<double>* accel)
{
    // The run starts inside a band: timing begins at the first edge crossed.
    double last_edge = -1.0, last_time = -1.0;
    for (size_t i = 0; i < speed.size(); i++) {
        double v = speed[i];
        double edge = rising ? std::floor(v / band) * band : std::ceil(v / band) * band;
        if (last_edge < 0.0) {
            last_edge = edge;
            continue;
        }
        if (edge != last_edge) {
            double t = double(i) * dt;
            if (last_time >= 0.0) {
                edges->push_back(0.5 * (edge + last_edge));
                accel->push_back(std::fabs(edge - last_edge) / std::max(t - last_time, dt));
            }
            last_edge = edge, last_time = t;
        }
    }
}

}  // namespace

bool measure_class(const char* bike, sim_class* out, std::string* error)
{
    dInitODE2(0);
    bool ok = false;
    {
        flat_world world;
        rider* r = rider_create(bike, 0, 0, "1", nullptr, nullptr, nullptr, nullptr);
        if (!r || !rider_build(r, world.w.world)) {
            if (error) *error = std::string("no bike '") + bike + "' to measure";
            if (r) rider_destroy(r);
        } else {
            rider_fall(r);
            double h = 0.0;
            for (;;) {
                rider_reset_pose(r);
                rider_set_orientation(r, 0, 1, 0, 0.0);
                rider_translate(r, 100.0, h, 6000.0);
                int touching = bike_tyre_forces(world.w, r);
                dJointGroupEmpty(world.w.group);
                if (!touching) break;
                h += 0.25;
            }
            r->front_contact.depth = r->rear_contact.depth = 0.0f;
            rider* list[1] = {r};
            rider_reset_controls(r);
            r->arcade = 0;
            r->option_flags |= 0x3E;
            r->throttle = 0.0f;
            for (int i = 0; i < 128; i++) ride_step(world.w, list, 1);  // settle on the wheels
            const double dt = tic_length;
            std::vector<double> up, down;
            r->dab = 0.0f;
            r->clutch = 1.0f;
            r->front_brake = r->rear_brake = 0.0f;
            r->throttle = 1.0f;
            // Full throttle until a second adds under 0.25 ft/s (or 40 s).
            for (int i = 0; i < 128 * 40; i++) {
                ride_step(world.w, list, 1);
                up.push_back(forward_speed(r));
                if (i >= 128 && up.back() - up[up.size() - 129] < 0.25) break;
            }
            r->throttle = 0.0f;
            r->front_brake = r->rear_brake = 1.0f;
            for (int i = 0; i < 128 * 20 && forward_speed(r) > 5.0; i++) {
                ride_step(world.w, list, 1);
                down.push_back(forward_speed(r));
            }
            std::vector<double> up_v, up_a, down_v, down_a;
            band_table(up, dt, 1, &up_v, &up_a);
            band_table(down, dt, 0, &down_v, &down_a);
            double top = 0.0;
            for (double v : up) top = std::max(top, v);
            if (up_v.empty() || down_v.empty() || !(top > band)) {
                if (error) *error = std::string("'") + bike + "' did not get going on level ground";
            } else {
                // One table over the speeds of both runs: braking was
                // measured falling, drive rising.
                out->speeds.clear(), out->drive.clear(), out->braking.clear();
                for (double v = 0.0; v <= top + band; v += band) {
                    auto at = [](const std::vector<double>& keys, const std::vector<double>& a, double s) {
                        size_t best = 0;
                        for (size_t k = 1; k < keys.size(); k++)
                            if (std::fabs(keys[k] - s) < std::fabs(keys[best] - s)) best = k;
                        return a[best];
                    };
                    out->speeds.push_back(v);
                    out->drive.push_back(at(up_v, up_a, v));
                    out->braking.push_back(at(down_v, down_a, v));
                }
                out->top_speed = top;
                ok = true;
            }
            rider_destroy(r);
        }
    }
    dCloseODE();
    return ok;
}
