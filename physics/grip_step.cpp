#include "physics/grip_step.h"

#include <algorithm>
#include <cmath>

#include "physics/body_helpers.h"
#include "physics/physics_constants.h"
#include "physics/physics_tic.h"
#include "physics/rider_build.h"

namespace {

// A body as the step found it: place, turn, motion, the forces gathered for
// the step (the step clears them) and whether the step takes it.
struct body_record {
    dReal pos[3], q[4], v[3], w[3], f[3], t[3];
    bool enabled;
};

body_record saved[rider_slot_count][7];
bool chosen[rider_slot_count];

bool in_slot_range(const rider* r)
{
    return r && r->frame_body && r->slot >= 0 && r->slot < rider_slot_count;
}

void copy3(dReal* out, const dReal* in)
{
    out[0] = in[0], out[1] = in[1], out[2] = in[2];
}

double dot3(const double a[3], const double b[3])
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

void save_rider(const rider* r)
{
    dBodyID bodies[7];
    rider_bodies(r, bodies);
    for (int i = 0; i < 7; i++) {
        body_record& b = saved[r->slot][i];
        copy3(b.pos, dBodyGetPosition(bodies[i]));
        const dReal* q = dBodyGetQuaternion(bodies[i]);
        b.q[0] = q[0], b.q[1] = q[1], b.q[2] = q[2], b.q[3] = q[3];
        copy3(b.v, dBodyGetLinearVel(bodies[i]));
        copy3(b.w, dBodyGetAngularVel(bodies[i]));
        copy3(b.f, dBodyGetForce(bodies[i]));
        copy3(b.t, dBodyGetTorque(bodies[i]));
    }
}

void restore_rider(const rider* r)
{
    dBodyID bodies[7];
    rider_bodies(r, bodies);
    for (int i = 0; i < 7; i++) {
        const body_record& b = saved[r->slot][i];
        dBodySetPosition(bodies[i], b.pos[0], b.pos[1], b.pos[2]);
        dBodySetQuaternion(bodies[i], b.q);
        dBodySetLinearVel(bodies[i], b.v[0], b.v[1], b.v[2]);
        dBodySetAngularVel(bodies[i], b.w[0], b.w[1], b.w[2]);
        dBodySetForce(bodies[i], b.f[0], b.f[1], b.f[2]);
        dBodySetTorque(bodies[i], b.t[0], b.t[1], b.t[2]);
    }
}

// Takes the rider's bodies out of the step, or gives each back the state
// it had before.
void set_enabled(const rider* r, bool on)
{
    dBodyID bodies[7];
    rider_bodies(r, bodies);
    for (int i = 0; i < 7; i++) {
        bool& enabled = saved[r->slot][i].enabled;
        if (!on)
            enabled = dBodyIsEnabled(bodies[i]) != 0;
        on && enabled ? dBodyEnable(bodies[i]) : dBodyDisable(bodies[i]);
    }
}

// Whether the wheel's record names a contact joint of this step: one of the
// joints its wheel body holds now, made for this record (a joint of a group
// emptied since is no longer the body's, so the record's pointer to it is
// only compared, never followed).
bool tyre_contact_live(const wheel_contact& c)
{
    if (!c.joint || !c.body)
        return false;
    for (int j = 0, n = dBodyGetNumJoints(c.body); j < n; j++)
        if (dBodyGetJoint(c.body, j) == c.joint)
            return dJointGetFeedback(c.joint) == &c.feedback;
    return false;
}

// What a step did at a tyre: the ground's push along the contact's normal
// (its load), the rest of the contact's force (its pull along the ground)
// and the part of that along the wheel's rolling way (the brake's pull, the
// one the share holds), and whether the contact point still slid after the
// step (at its friction bound; within it the friction rows leave the point
// still).
struct tyre_outcome {
    double load, pull, along;
    bool sliding;
};

bool tyre_outcome_read(const wheel_contact& c, tyre_outcome* out)
{
    if (!tyre_contact_live(c))
        return false;
    const dReal* f = c.feedback.f1;
    const double n[3] = {c.built.geom.normal[0], c.built.geom.normal[1], c.built.geom.normal[2]};
    const double force[3] = {f[0], f[1], f[2]};
    out->load = dot3(force, n);
    double t[3] = {f[0] - out->load * n[0], f[1] - out->load * n[1], f[2] - out->load * n[2]};
    out->pull = std::sqrt(dot3(t, t));
    const dReal* d = c.built.fdir1;
    out->along = c.built.surface.mode & dContactFDir1 ? std::fabs(t[0] * d[0] + t[1] * d[1] + t[2] * d[2]) : out->pull;
    const dReal* v = dBodyGetLinearVel(c.body);
    const dReal* w = dBodyGetAngularVel(c.body);
    const float* a = c.arm;
    double u[3] = {v[0] + w[1] * a[2] - w[2] * a[1], v[1] + w[2] * a[0] - w[0] * a[2],
                   v[2] + w[0] * a[1] - w[1] * a[0]};
    double un = dot3(u, n);
    double slip[3] = {u[0] - un * n[0], u[1] - un * n[1], u[2] - un * n[2]};
    out->sliding = dot3(slip, slip) > phys::tyre_hold_slide * phys::tyre_hold_slide;
    return true;
}

// The share of the ground's coefficient a braked tyre's next contact is
// given, from the step's outcome with the share this contact was given.
void tyre_hold_learn(const tyre_outcome& o, double mu, double given, float* hold)
{
    if (o.load < phys::tyre_hold_least_load || !(o.along > 0.0))
        return;  // too light to read: the share holds
    double share = given * (1.0 - phys::tyre_hold_margin) * mu * o.load / o.along;
    if (o.along > mu * o.load)
        *hold = (float)std::min((double)*hold, share);
    else if (o.sliding)
        *hold = (float)std::min({share, 1.0, *hold * (1.0 + phys::tyre_hold_rise)});
    *hold = std::max(*hold, phys::tyre_hold_least);
}

// Whether a braked tyre's step is taken again: it ended sliding, pulling
// past mu times its load by more than the allowance (and at all under none).
bool tyre_past_grip(const tyre_outcome& o, double mu)
{
    return o.sliding && o.along > (1.0 + phys::grip_step_tolerance) * mu * std::max(o.load, 0.0) &&
           o.along > phys::grip_step_least_pull;
}

// Whether a joint joins the rider to another's body: a contact between two
// riders joins their steps into one.
bool joined_to_another(const rider* r)
{
    dBodyID bodies[7];
    rider_bodies(r, bodies);
    for (dBodyID b : bodies)
        for (int j = 0, n = dBodyGetNumJoints(b); j < n; j++) {
            dJointID joint = dBodyGetJoint(b, j);
            for (int k = 0; k < 2; k++) {
                dBodyID other = dJointGetBody(joint, k);
                if (other && std::find(bodies, bodies + 7, other) == bodies + 7)
                    return true;
            }
        }
    return false;
}

// The contact built again for the next try of the step, its pull along the
// wheel's rolling way bounded by a force rather than by the coefficient: mu
// times the load it ended the first try with, or the pull it gave that way
// if less (a tyre let pull more than it did would take load off itself).
// Across the wheel it keeps the coefficient, as every tyre does.
void hold_to_grip(wheel_contact* c, const tyre_outcome& o, dWorldID world, dJointGroupID group)
{
    dContact held = c->built;
    if (!(held.surface.mode & dContactFDir1))
        return;  // no rolling way on the ground (the wheel flat to it): held by its share alone
    held.surface.mode = (held.surface.mode & ~dContactApprox1_1) | dContactMu2;
    held.surface.mu = std::min(c->mu * std::max(o.load, 0.0), o.along);
    dJointAttach(c->joint, nullptr, nullptr);  // a joint of the group can't be destroyed alone
    c->joint = soft_contact_attach(world, group, held, c->body, nullptr);
    dJointSetFeedback(c->joint, &c->feedback);
}

// Reads a rider's tyres after the first try: each braked tyre's share
// learned (the whole coefficient off the brake), their outcomes kept in
// `seen`. Gives back which braked tyres ended sliding (bits 0 and 1, the
// front and the rear) and which of those are past their grip (bits 2, 3).
int tyres_read(const rider* r, tyre_outcome seen[2])
{
    ride_state* s = ride_state_of(r);
    const float brakes[2] = {s->front_brake, s->rear_brake};
    const wheel_contact* wheels[2] = {&r->front_contact, &r->rear_contact};
    int past = 0;
    for (int k = 0; k < 2; k++) {
        float& hold = s->tyre_hold[k];
        if (!(brakes[k] > 0.0f)) {
            // Off the brake the share comes back at the pace it may rise:
            // a rider working the brake keeps what the last squeeze learned.
            hold = (float)std::min(1.0, hold * (1.0 + phys::tyre_hold_rise));
            continue;
        }
        tyre_outcome& o = seen[k];
        if (!tyre_outcome_read(*wheels[k], &o))
            continue;  // in the air: the share holds
        if (o.sliding && o.pull > 0.0)
            past |= 1 << k;
        if (tyre_past_grip(o, wheels[k]->mu))
            past |= 4 << k;
        const wheel_contact& c = *wheels[k];
        tyre_hold_learn(o, c.mu, c.mu > 0.0f ? c.built.surface.mu / c.mu : 1.0, &hold);
    }
    return past;
}

}  // namespace

int world_step_within_grip(dWorldID world, dJointGroupID group, rider* const* riders, int count, double h)
{
    // Only a braked rider may be stepped again: only its bodies are kept.
    for (int i = 0; i < count; i++)
        if (in_slot_range(riders[i])) {
            const ride_state* s = ride_state_of(riders[i]);
            if (s->front_brake > 0.0f || s->rear_brake > 0.0f)
                save_rider(riders[i]);
        }
    dWorldStep(world, h);
    static int past[rider_slot_count];
    static tyre_outcome seen[rider_slot_count][2];
    int again = 0;
    for (int i = 0; i < count; i++) {
        const rider* r = riders[i];
        if (!in_slot_range(r))
            continue;
        past[r->slot] = tyres_read(r, seen[r->slot]);
        // A rider in touch with another is left as the first try left it:
        // stepping again the whole heap it lies in (a field's first corner
        // piles up to 30 riders) would cost far more than its own step.
        chosen[r->slot] = (past[r->slot] & 12) != 0 && !joined_to_another(r);
        again += chosen[r->slot];
    }
    if (again > 0) {
        // Only the chosen riders' bodies take the second step: the others
        // are disabled for it (no joint joins a chosen rider to them).
        again = 0;
        for (int i = 0; i < count; i++) {
            rider* r = riders[i];
            if (!in_slot_range(r))
                continue;
            if (!chosen[r->slot]) {
                set_enabled(r, false);
                continue;
            }
            again++;
            restore_rider(r);
            wheel_contact* wheels[2] = {&r->front_contact, &r->rear_contact};
            // Every braked tyre sliding is held, not only those past their
            // grip: a held tyre's smaller pull moves the other's load.
            for (int k = 0; k < 2; k++)
                if (past[r->slot] >> k & 1)
                    hold_to_grip(wheels[k], seen[r->slot][k], world, group);
        }
        dWorldStep(world, h);
        for (int i = 0; i < count; i++) {
            if (!in_slot_range(riders[i]))
                continue;
            if (!chosen[riders[i]->slot])
                set_enabled(riders[i], true);
            chosen[riders[i]->slot] = false;
        }
    }
    for (int i = 0; i < count; i++)
        if (in_slot_range(riders[i]))
            riders[i]->front_contact.joint = riders[i]->rear_contact.joint = nullptr;
    return again;
}
