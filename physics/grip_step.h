#pragma once
// The world step with a braked tyre held to its grip.
//
// ODE's step bounds a contact's friction by its coefficient times the
// contact's normal force, and it reads that force once: solved with every
// joint and contact but no friction yet, before the friction rows are added.
// The friction then moves the loads within the same step: a braking tyre's
// pull pitches the bike onto its front and off its rear, and the front's
// pull, raked along the fork, pushes its wheel up the slider. A sliding
// braked tyre so ends the step pulling up to 1.4 mu (the front) or 3 mu (a
// locked rear under both brakes) of the load it ends with.
//
// Both holds are on the brake's pull alone: a braked tyre's friction is
// laid along the wheel's rolling way and across the wheel, and across it the
// tyre keeps the ground's whole coefficient (held there too, a braked
// tyre lost the side grip that holds the bike's line: the computer riders
// ran off the straights as they braked). Two holds, the cheap one first:
// - A braked tyre's contact is given a share of the ground's coefficient
//   along its rolling way (sliding or not: a gripping tyre's bound is read
//   from the load before the friction all the same), learned from its last
//   steps: the share that would have held the last step's pull that way to
//   mu times the load it ended with, less a small margin (the bound is the
//   share times mu times the load before the friction, and in a stop that
//   load's ratio to the final one changes little from one tic to the next).
//   Cut at once when the pull passed mu times the load; raised only from a
//   step that left the tyre sliding (whose pull was the bound itself), and
//   slowly, so a share that swings with the brake's own cycle (the
//   anti-lock letting go) is held at its least; off the brake it comes back
//   to the whole coefficient at that pace. Kept per rider slot in its ride
//   state.
// - A step the share did not foresee (the wheel locking, the brake let go
//   under a lifting rear, a bump) is taken again for that rider from where
//   it began, each braked tyre past its grip bounded along its rolling way
//   by a fixed force: mu times the load it ended the first try with. A
//   fixed bound is a row the solver bounds as it solves the normals, so the
//   pull holds to it.
#include <ode/ode.h>

#include "physics/rider.h"

// One world step of h over every rider of the list (null entries are
// skipped): the step, each braked tyre's share learned, then the riders
// with a braked tyre past its grip stepped again, every other rider left as
// the first step left it. A rider in touch with another is not stepped
// again (their steps are one; it keeps the share alone). Every body of the
// world must belong to a rider of the list. Gives back how many riders were
// stepped again.
int world_step_within_grip(dWorldID world, dJointGroupID group, rider* const* riders, int count, double h);
