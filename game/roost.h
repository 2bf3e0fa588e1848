#pragma once
// Thrown dirt: the emitter the wheels call every tic (through roost_emitter,
// installed at start-up). Each roost kind of the surface under a contact
// throws clods from the flying billboard pool the way the tyre slides over
// the ground: a spinning rear wheel throws its rooster tail backwards, a
// locked wheel ploughs dirt ahead of it. Nothing allocates; when the pool is
// empty clods are simply not thrown.
#include <cstdint>

struct terrain;
struct wheel_contact;

// Throws clods from one wheel contact on terrain t: for each roost kind of
// the surface under the contact whose slide speed reaches its
// slip_threshold, count x kind.count / 10 clods (the fraction dithered).
// Kind 1 (roost) slides at the contact's slip velocity, kind 2 (splash) at
// the wheel's own velocity. A clod leaves the contact at slide x dig (0.5 to
// 1 of it), raised from the ground at the angle that goes from slow_angle at
// slow_speed to fast_angle at fast_speed, plus up to randomize ft/s in a
// random direction within a cone of full angle spread round that throw (2 pi
// scatters every way); its vertical speed is then scaled by vscale. Returns
// the number of clods launched.
int32_t roost_emit(const terrain* t, const wheel_contact* c, int count, float spread);

// The same on the track's terrain, in the form the wheels call.
void roost_emit_on_track(const wheel_contact* c, int count, float spread);

// Clods launched since start-up, over every track.
extern int64_t roost_clods_thrown;
