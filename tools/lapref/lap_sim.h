#pragma once
// The reference lap: how fast a track can be ridden, worked out without the
// auto pilot. A point mass rides the track's centre line (its corners rounded
// as far as the course allows) in the standard quasi-steady-state way: at
// every point the speed is the lowest of the bend's grip limit sqrt(mu g / k),
// a jump's design speed, what the engine can have reached from the points
// before (forward pass) and what the brakes can still shed before the points
// after (backward pass); drive and braking share the grip circle of radius
// mu g with the bend's side acceleration. Format of the written figure:
// docs/lap_reference.md.
#include <string>
#include <vector>

#include "tools/linegen/tool_path.h"

// One point of the ridden course and the way to the next.
struct sim_point {
    double ds;         // ft along the way to the next point
    double curvature;  // 1/ft, 0 on a straight
    double mu;         // the surface's best friction
    double cap;        // ft/s, a bound of its own (a jump's lip), or a large number
    bool airborne;     // the way to the next point is flown: no drive, no braking
};

// A class's longitudinal performance on level ground: drive and braking
// (ft/s^2) at the speeds of the table, straight-line interpolated between
// them and held beyond the last; top speed (ft/s) ends the drive.
struct sim_class {
    std::vector<double> speeds, drive, braking;
    double top_speed;
};

constexpr double sim_gravity = 32.0;  // ft/s^2, the physics' own

// Speed at every point and the time over the whole course (s). A closed
// course is a loop ridden at its periodic (flying lap) speeds; an open one
// starts at start_speed and ends free.
struct sim_result {
    std::vector<double> speed;
    double seconds;
};
sim_result sim_lap(const std::vector<sim_point>& course, bool closed, double start_speed, const sim_class& c);

// The course of a track from its generator's description: the centre line
// with its corners rounded within margin (ft) of it, a point about every
// foot; jumps bound the plan speed at the lip to the design speed's level
// part and are flown (no drive, no braking) from the lip to the middle of
// the landing; mu(x, z) gives the surface's friction under a point.
std::vector<sim_point> course_from_centre_line(const std::vector<tool_point>& centre,
                                               const std::vector<tool_jump>& jumps, double margin,
                                               double (*mu)(float x, float z));

// How far a corner may be cut: the bike's middle within this of the centre
// line. The stadium's lanes hold 8 ft of dirt either side of it, so a bike
// a little under 3 ft wide still keeps its wheels on the dirt.
constexpr double sim_corner_margin = 7.0;

// The written figure: one line per class ("class bike seconds length"), as
// docs/lap_reference.md gives it.
struct lap_reference_row {
    std::string class_name, bike;
    double seconds, length;
};
std::string lap_reference_text(const std::vector<lap_reference_row>& rows);
// Reads it back: false with the reason when a line does not scan or a
// figure is not a positive finite number.
bool lap_reference_read(const std::string& text, std::vector<lap_reference_row>* rows, std::string* error);
