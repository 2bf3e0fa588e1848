/*
 * Wraps ODE body queries and joint creation for the physics step: it reads lean, pose and speed,
 * adds servo forces and paired torques, and builds wheel masses. body_tether chains
 * tether_erp_cfm, soft_contact and soft_contact_attach, so a tether is an ordinary contact joint
 * in the caller's group that lasts until that group is emptied.
 */
#include "physics/body_helpers.h"

#include <algorithm>
#include <cmath>

#include "physics/physics_constants.h"

double body_lean_angle(dBodyID body)
{
    // ODE stores the rotation as three rows of four, so R[4] is row 1, column 0; the clamp keeps a
    // rounding error just past 1 from making asin return NaN.
    const dReal* R = dBodyGetRotation(body);
    // The body's x axis in world space is the first column; its y part is R[4].
    return std::asin(std::clamp((double)R[4], -1.0, 1.0));
}

void body_pose_matrix(dBodyID body, float m[16])
{
    const dReal* R = dBodyGetRotation(body);
    const dReal* p = dBodyGetPosition(body);
    // Transposes ODE's row-major rotation (row stride 4) into column-major order, and zeroes the
    // fourth entry of each rotation column.
    for (int col = 0; col < 3; col++) {
        for (int row = 0; row < 3; row++)
            m[col * 4 + row] = (float)R[row * 4 + col];
        m[col * 4 + 3] = 0.0f;
    }
    m[12] = (float)p[0], m[13] = (float)p[1], m[14] = (float)p[2], m[15] = 1.0f;
}

void body_pull_toward(dBodyID body, double strength, const float desired[3])
{
    const dReal* v = dBodyGetLinearVel(body);
    double dv[3] = {v[0] - desired[0], v[1] - desired[1], v[2] - desired[2]};
    double len2 = dv[0] * dv[0] + dv[1] * dv[1] + dv[2] * dv[2];
    // 0.0625 is 0.25 squared, so a speed error below 0.25 gives no force; this also keeps len at
    // 0.25 or more for the division below.
    if (len2 < 0.0625)
        return;
    double len = std::sqrt(len2);
    // The ramp reaches full strength at |dv| = 1.5; for example |dv| = 0.5 gives (0.25 * 0.8) =
    // 0.2 of strength, applied along the unit direction dv / len.
    double scale = strength * std::clamp((len - 0.25) * 0.8, 0.0, 1.0) / len;
    dBodyAddForce(body, -dv[0] * scale, 0.0, -dv[2] * scale);
}

void tether_erp_cfm(double h, double* erp, double* cfm)
{
    *cfm = 1.0 / (phys::tether_damping + phys::tether_spring * h);
    *erp = phys::tether_spring * h * *cfm;
}

dContact soft_contact(int mode, double mu, double erp, double cfm, const double pos[3], const double normal[3],
                      double depth)
{
    dContact c{};
    c.surface.mode = mode;
    c.surface.mu = mu;
    c.surface.soft_erp = erp;
    c.surface.soft_cfm = cfm;
    for (int k = 0; k < 3; k++) {
        c.geom.pos[k] = pos[k];
        c.geom.normal[k] = normal[k];
    }
    c.geom.depth = depth;
    return c;
}

dJointID soft_contact_attach(dWorldID world, dJointGroupID group, const dContact& c, dBodyID a, dBodyID b)
{
    dJointID j = dJointCreateContact(world, group, &c);
    dJointAttach(j, a, b);
    return j;
}

int body_tether(dWorldID world, dJointGroupID group, dBodyID a, const double pa[3], dBodyID b,
                const double pb[3], double slack)
{
    double d[3] = {pb[0] - pa[0], pb[1] - pa[1], pb[2] - pa[2]};
    double dist = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // Written as negated comparisons, the test also refuses NaN, and dist > 0 guards the division
    // that builds the normal.
    if (!(dist > slack) || !(dist > 0.0))
        return 0;
    double erp, cfm;
    tether_erp_cfm(tic_length, &erp, &cfm);
    // A contact pushes body a along its normal: with the normal from a's
    // point toward b's, the depth (dist - slack) pulls the two together.
    double normal[3] = {d[0] / dist, d[1] / dist, d[2] / dist};
    soft_contact_attach(world, group,
                        soft_contact(dContactSoftERP | dContactSoftCFM, 0.0, erp, cfm, pa, normal, dist - slack), a, b);
    return 1;
}

void body_pair_torque(dBodyID a, dBodyID b, const double axis[3], double torque)
{
    dBodyAddTorque(a, axis[0] * torque, axis[1] * torque, axis[2] * torque);
    if (b)
        dBodyAddTorque(b, -axis[0] * torque, -axis[1] * torque, -axis[2] * torque);
}

void wheel_mass(dMass* m, double total_mass, double ring_fraction, double ring_radius, double hub_radius)
{
    double ring = total_mass * ring_fraction;
    double hub = total_mass - ring;
    // Hoop: I_axle = m r^2, I_diameter = m r^2 / 2. Disc: m r^2 / 2 and m r^2 / 4.
    double i_axle = ring * ring_radius * ring_radius + hub * hub_radius * hub_radius * 0.5;
    double i_diam = ring * ring_radius * ring_radius * 0.5 + hub * hub_radius * hub_radius * 0.25;
    // With total 10, ring_fraction 0.6, ring_radius 0.3 and hub_radius 0.1: ring 6, hub 4, i_axle
    // 0.56 and i_diam 0.28. i_axle is passed as I11, so the axle is x.
    dMassSetParameters(m, total_mass, 0.0, 0.0, 0.0, i_axle, i_diam, i_diam, 0.0, 0.0, 0.0);
}

double body_speed(dBodyID body)
{
    const dReal* v = dBodyGetLinearVel(body);
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}
