#pragma once
// The main loop: one frame drawn per pass, then as many fixed 1/128-s tics
// as the clock asks for, each taking the input events stamped up to its own
// time, mixing the control bindings into the control channels and stepping
// the race.
#include <cstdint>

#include "app/pacing.h"
#include "core/game_state.h"
#include "game/race_reset.h"

// The view state, own_rider and paused live in core/game_state.h.

// Wall-clock seconds between the frames "--warp" draws (1). A frame runs the
// track script's frame handler, so a test that watches what the script does
// each frame sets 0 and gets every one.
extern double warp_frame_interval;
// Whether warp draws a frame now (clock seconds), the last one drawn at
// drawn_at and taking cost seconds of wall time: interval 0 draws every
// frame; otherwise at least the interval apart, and apart by
// warp_cost_spacing times the frame's cost when that is longer, so frames
// take no more than 1 / warp_cost_spacing of the run whatever they cost.
constexpr double warp_cost_spacing = 20.0;
bool warp_frame_due(double now, double drawn_at, double interval, double cost);

extern pacing_state pacing;
// Wall-clock frame durations, up to frame_time_ring_max of them.
constexpr int32_t frame_time_ring_max = 1048576;
extern float* frame_time_ring;
extern int32_t frame_time_count;

// The "--console-commands" text still to run (null when empty).
extern const char* console_queue;

// Longest Tab lift of a rider out of the ground: lift_step_limit (the race
// reset's bound on lifting a rider onto the ground, game/race_reset.h).

// Runs the loop until the quit flag is set or a frame can't be presented.
void main_loop();
// One pass: 0 when the loop ends.
int main_loop_frame();
// One tic pass taking the events stamped up to event_limit (clock seconds);
// now is the clock when the frame's tics began.
void tic_pass(double event_limit, double now);
// One input event through the dispatch rules.
void dispatch_event(uint32_t code, int pressed);
// Lifts a rider up until its bike no longer touches the ground: up 1/8 ft,
// then 1/4 ft at a time while in contact (at most lift_step_limit steps),
// then down 1/8 ft. Returns the steps taken.
int rider_lift_clear(struct rider* r);
// Laps the leader of the race order has completed, from its gate count.
int32_t leader_laps_done();
// With "--warp": the leader has completed the race's laps (at least one).
int warp_restart_due();
// The slot of the rider the erosion centres on: the first present rider
// the local player drives (slot_status 0); -1 when there is none.
int32_t erosion_centre_slot();
// The platform clock in seconds (64-bit milliseconds underneath).
double loop_clock_now();
