/*
 * Builds and runs the riding test world the fixture header declares. The constructor makes an ODE
 * world, a contact group and a 65 x 65 height grid with one set of surface tables, and the world's
 * ground view points into these members, so the object has to stay where it is while the world is
 * used. Riders are built into that world, dropped until no tyre touches, and then stepped together
 * by ride_step on each tic. Loading a track replaces the world's ground with the program's terrain
 * ground. The other helpers read the frame body's velocity and rotation to set rider controls,
 * watch a jump's flight and measure a held circle.
 */
#include <fstream>
#include <sstream>
#include "ride_fixture.h"

#include <algorithm>
#include <cmath>

#include "physics/physics_constants.h"
#include "physics/physics_ground.h"
#include "physics/rider_access.h"
#include "physics/physics_world.h"
#include "physics/rider_build.h"
#include "physics/rider_collide.h"
#include "physics/tyre.h"
#include "terrain/terrain_load.h"

ride_test_world::ride_test_world(float spacing)
{
    // ODE is set up before any world is created; the destructor's dCloseODE is the matching call.
    dInitODE2(0);
    w.world = dWorldCreate();
    physics_world_setup(w.world);
    w.group = dJointGroupCreate(0);
    heights.assign(65 * 65, 0.0f);
    // All eight entries of the single surface row get the same values, so every lookup sees
    // friction 1.0 and the same rolling values.
    for (int k = 0; k < 8; k++) {
        friction_keys[0][k] = friction_curve_end;
        friction_values[0][k] = 1.0f;
        roll_keys[0][k] = 0.0f;
        roll_pairs[0][k][0] = 5.0f;
        roll_pairs[0][k][1] = 15.0f;
    }
    ground_view& g = w.ground;
    // The view keeps pointers to this object's arrays, so set_height changes the ground in place
    // without rebuilding the view.
    g.heights = heights.data();
    g.size = 65;
    g.spacing = spacing;
    g.inv_spacing = 1.0f / spacing;
    g.slip_function = slip_function;
    g.friction_keys = friction_keys;
    g.friction_values = friction_values;
    g.roll_keys = roll_keys;
    g.roll_pairs = roll_pairs;
    w.tic = 0;
    w.start_tic = 0;
}

ride_test_world::~ride_test_world()
{
    for (rider* r : riders)
        rider_destroy(r);
    dJointGroupDestroy(w.group);
    dWorldDestroy(w.world);
    dCloseODE();
}

void ride_test_world::set_height(float (*height)(float x, float z))
{
    // Sample (i, j) lies at x = i * spacing, z = j * spacing; at the default 2 ft the grid covers
    // 0 to 128 ft on both axes.
    for (int j = 0; j < 65; j++)
        for (int i = 0; i < 65; i++)
            heights[i + 65 * j] = height(i * w.ground.spacing, j * w.ground.spacing);
}

void ride_test_world::drop(rider* r, double x, double z, double heading)
{
    // Height comes from the single sample at the floored grid index, with no interpolation: x = 64
    // at 2-ft spacing reads column 32.
    double h = ground_sample(w.ground, (int32_t)std::floor(x * w.ground.inv_spacing),
                             (int32_t)std::floor(z * w.ground.inv_spacing));
    // The bike is raised 0.25 ft per try until no tyre reports contact; emptying the group on each
    // try stops the trial contact joints from piling up.
    for (;;) {
        rider_reset_pose(r);
        rider_set_orientation(r, 0, 1, 0, heading);
        rider_translate(r, x, h, z);
        int touching = bike_tyre_forces(w, r);
        dJointGroupEmpty(w.group);
        if (!touching)
            break;
        h += 0.25;
    }
    // Depths are cleared so the first tic does not begin from a contact found during a trial
    // placement.
    r->front_contact.depth = r->rear_contact.depth = 0.0f;
}

rider* ride_test_world::add_rider(const char* bike, int slot, double x, double z, double heading)
{
    rider* r = rider_create(bike, slot, 0, "1", nullptr, nullptr, nullptr, nullptr);
    // rider_create builds in the program's world when one exists; joints of
    // this world could not attach to those bodies.
    if (!rider_build(r, w.world)) {
        ADD_FAILURE() << "rider in slot " << slot << " was built before the test's world (program's world left alive?)";
        rider_destroy(r);
        return nullptr;
    }
    rider_fall(r);
    drop(r, x, z, heading);
    riders.push_back(r);
    return r;
}

void ride_test_world::tic()
{
    ride_step(w, riders.data(), int(riders.size()));
}

void ride_test_world::run(int tics)
{
    for (int i = 0; i < tics; i++)
        tic();
}

std::vector<track_jump> track_jumps(const char* track)
{
    std::vector<track_jump> out;
    // The path is relative to the working directory, which is why the tests have to run from
    // build/tests.
    std::ifstream in(std::string("../data/tracks/") + track + "/jumps");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream f(line);
        track_jump j;
        // A line with fewer than twelve fields, or with a field that does not parse, is dropped
        // without a message.
        if (f >> j.name >> j.x >> j.z >> j.dx >> j.dz >> j.lip >> j.crest >> j.slope_end >> j.end >> j.lip_height >>
            j.lip_degrees >> j.design_speed)
            out.push_back(j);
    }
    return out;
}

bool track_jump_find(const char* track, const char* name, track_jump* out)
{
    // The file is read again on every call, and the first row whose name matches wins.
    for (const track_jump& j : track_jumps(track))
        if (j.name == name) {
            *out = j;
            return true;
        }
    return false;
}

double rider_forward_speed(const rider* r)
{
    const dReal* v = dBodyGetLinearVel(r->frame_body);
    const dReal* R = dBodyGetRotation(r->frame_body);
    // R[2], R[6] and R[10] form the frame's local z axis in world space, and forward is local -z,
    // so the negated dot product gives the forward speed.
    return -(v[0] * R[2] + v[1] * R[6] + v[2] * R[10]);
}

double rider_front_lift(const rider* r)
{
    // The frame's forward axis against the ground under the rear tyre: its
    // climb out of that plane, nose up positive.
    const dReal* R = dBodyGetRotation(r->frame_body);
    const float* n = r->rear_contact.normal;
    // The dot product is the sine of the climb out of the plane; clamping keeps asin from
    // returning NaN when rounding pushes it past 1.
    double along = -(R[2] * n[0] + R[6] * n[1] + R[10] * n[2]);
    return std::asin(std::clamp(along, -1.0, 1.0));
}

void cruise(rider* r, double speed)
{
    // Proportional control: 2 ft/s below the target gives 0.6, anything 3.34 ft/s or more below
    // gives 1, and any speed above the target gives 0.
    double throttle = std::clamp((speed - rider_forward_speed(r)) * 0.3, 0.0, 1.0);
    // What a rider does with the twist grip besides holding a speed: he
    // shuts it in the air, where it only spins the rear wheel up (it would
    // land driving and pitch the bike up again), and once the front leaves
    // the ground on the drive he rolls it off by the frame's pitch over the
    // ground, from 4 degrees to shut at 8 (a hard drive's squat alone
    // pitches the frame some 6, the front still down).
    if (r->rear_contact.depth <= 0.0f) {
        throttle = 0.0;
    } else if (r->front_contact.depth <= 0.0f) {
        constexpr double degrees = phys::pi / 180.0;
        double lift = rider_front_lift(r);
        // A lift of 6 degrees gives (8 - 6) / 4 = 0.5, which halves the throttle; 4 degrees or
        // less leaves it unchanged.
        throttle *= std::clamp((8.0 * degrees - lift) / (4.0 * degrees), 0.0, 1.0);
    }
    r->throttle = (float)throttle;
    r->clutch = 1.0f;
    r->front_brake = r->rear_brake = 0.0f;
    r->dab = 0.0f;
}

bool flight_watch_tic(flight_watch& f, const rider* r, bool past_face)
{
    const bool flying = r->front_contact.depth <= 0 && r->rear_contact.depth <= 0;
    // last_speed still holds the previous ground tic's value here, because it is updated only
    // below, so the take-off speed is read before any airborne tic.
    if (flying && past_face && f.air == 0)
        f.takeoff_speed = f.last_speed;
    // landed is computed before air is reset, so it sees the length of the flight that has just
    // ended.
    const bool landed = !flying && past_face && f.air > 25;
    if (!flying)
        f.last_speed = rider_forward_speed(r);
    f.air = flying ? f.air + 1 : 0;
    return landed;
}

circle_measure ride_steady_circle(ride_test_world& world, rider* r, float steer, int seconds, int turn_in, double cx,
                                  double cz)
{
    circle_measure m;
    double heading0 = 0, distance = 0;
    for (int i = 0; i < 128 * seconds; i++) {
        cruise(r, 30.0);
        r->steer = steer;
        // The direction of travel, not the frame's heading: the frame yaws a
        // little about its path as the steering works.
        const dReal* v = dBodyGetLinearVel(r->frame_body);
        double heading = std::atan2(v[0], v[2]);
        if (i % 128 == 0) {
            // Seconds before turn_in are not measured, but heading0 and distance are still reset
            // so the first measured second is complete.
            if (i >= 128 * turn_in) {
                // remainder wraps the heading change into [-pi, pi] across atan2's seam; for
                // example 30 ft travelled over a 0.5 rad turn gives a 60 ft radius.
                double radius = distance / std::fabs(std::remainder(heading - heading0, 2 * phys::pi));
                double speed = std::hypot(v[0], v[2]);
                m.radius_lo = std::min(m.radius_lo, radius);
                m.radius_hi = std::max(m.radius_hi, radius);
                m.speed_lo = std::min(m.speed_lo, speed);
                m.speed_hi = std::max(m.speed_hi, speed);
            }
            heading0 = heading;
            distance = 0;
        }
        world.tic();
        v = dBodyGetLinearVel(r->frame_body);
        // Distance is summed from the velocity after each step; tic_length converts ft/s into feet
        // per tic.
        distance += std::hypot(v[0], v[2]) * tic_length;
        const dReal* p = dBodyGetPosition(r->frame_body);
        m.farthest = std::max(m.farthest, std::hypot(p[0] - cx, p[2] - cz));
    }
    return m;
}

bool ride_load_track(ride_test_world& world, const char* name)
{
    if (!terrain_load(&track_terrain, (std::string("../data/tracks/") + name).c_str()))
        return false;
    physics_ground_from_terrain(&track_terrain);
    // The world takes a copy of the program's ground, so it no longer reads the fixture's own
    // heights.
    world.w.ground = physics_ground;
    return true;
}

void ride_unload_track()
{
    terrain_free(&track_terrain);
    physics_ground_flat();
}

std::string bike_test_name(const ::testing::TestParamInfo<const char*>& info)
{
    std::string s = info.param;
    for (char& c : s)
        if (!isalnum((unsigned char)c))
            c = '_';
    return s;
}

std::string bike_model_test_name(const ::testing::TestParamInfo<std::tuple<const char*, int>>& info)
{
    ::testing::TestParamInfo<const char*> bike(std::get<0>(info.param), info.index);
    return bike_test_name(bike) + (std::get<1>(info.param) ? "_arcade" : "_realistic");
}
