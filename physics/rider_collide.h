#pragma once
// Rider against rider: each rider is a set of spheres on its bodies (wheels,
// frame, rider); touching spheres make one-tic soft contact joints between the
// two bodies.
#include "physics/collision_shape.h"
#include "physics/physics_tic.h"
#include "physics/rider.h"

// A rider's contact spheres in world space (at most rider_sphere_max).
constexpr int rider_sphere_max = rider_contact_sphere_max + 2;
struct world_sphere {
    dBodyID body;
    double centre[3];
    double radius;
    int part;  // 1 body (frame, rider), 2 front wheel, 4 rear wheel
    // A body sphere's own values (the wheels' are 0): its body in record
    // order, its scales of the ground's friction and contact spring, and
    // whether touching anything crashes the rider.
    int body_index;
    float friction, stiffness;
    int crash;
};
int rider_world_spheres(const rider* r, world_sphere out[rider_sphere_max]);

// A rider's world spheres and the radius of the ball round its frame body
// that holds them all, made at most once in a contact phase: the bodies do
// not move between the first test a rider takes part in and the world step,
// so every statue and every other rider it meets shares one set. A phase
// clears `made` for each rider before its first test.
struct rider_spheres {
    world_sphere spheres[rider_sphere_max];
    int count;
    double reach;
    bool made;
};
// The set, made now when it is not made yet.
const rider_spheres& rider_spheres_of(const rider* r, rider_spheres* set);

// The contact phase of a rider (bike_tyre_forces) with its sphere set of
// this phase: the frame's and the rider's spheres against the ground are the
// set's body spheres.
int bike_tyre_forces_set(const ride_world& w, rider* r, rider_spheres* set);

// Collides two riders. Mode 0: both are simulated; mode 1: b is only shown
// (from its history), so the contacts act on a alone. Sets both riders' down
// flags on contact. Nonzero when they touched.
int riders_collide(const ride_world& w, rider* a, rider* b, int mode);
// The same with the two riders' sphere sets of this contact phase.
int riders_collide_sets(const ride_world& w, rider* a, rider_spheres* sa, rider* b, rider_spheres* sb, int mode);

// Whether any of a's spheres reaches into one of b's: the test the contacts
// of riders_collide_sets are made on, with the two riders' sphere sets.
bool riders_overlap(const rider* a, rider_spheres* set_a, const rider* b, rider_spheres* set_b);

// Every pair of the list's riders, in list order (a before b as they
// stand), collided as both simulated, each rider with its sphere set of
// this phase at sets[r->slot].
void riders_collide_all(const ride_world& w, rider* const* list, int n, rider_spheres* sets);

// Collides the rider's spheres with a static object's sphere set placed at
// position, turned by rotation (3 x 3, row-major) and scaled. Contacts act on
// the rider alone. Bits of what touched: 1 body, 2 front wheel, 4 rear wheel;
// 0 for none. A touch sets the down flag.
int rider_collide_object(const ride_world& w, rider* r, const collision_shape* object, const double position[3],
                         const double rotation[9], double scale);
// The same for some of the rider's spheres only: parts is a mask of the bits
// above (2 | 4: the two wheels).
int rider_collide_object_parts(const ride_world& w, rider* r, const collision_shape* object, const double position[3],
                               const double rotation[9], double scale, int parts);
// rider_collide_object with the rider's sphere set of this contact phase.
int rider_collide_object_set(const ride_world& w, rider* r, rider_spheres* set, const collision_shape* object,
                             const double position[3], const double rotation[9], double scale);

// The points the rider's hands and feet reach for (world space: left hand,
// right hand, left foot, right foot) and the bend blend of the limbs, 0..1:
// on the grips and pegs while riding; where they were at the crash while
// crashed, blending back while the rider is put back.
float rider_target_points(const rider* r, float out[4][3]);
// Stores the present targets as the crash targets (called when a crash starts).
void rider_freeze_target_points(rider* r);
