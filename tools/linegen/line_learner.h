#pragma once
// Learning a track's racing lines with the game's own race: the learner's
// rider rides the designed centre line as a person would (its runs offered
// through the gate passage like any person's), then computer riders race on
// the lines with learning on, so the lines carry the auto pilot's times and
// failures. Everything runs in this process through the race reset and the
// simulation tic, with a fixed seed.
#include <string>
#include <vector>

#include "tools/linegen/tool_path.h"

struct learn_plan {
    int seed_laps;           // laps of each race of the learner's riders
    int seed_rounds;         // at most this many such races, until every section has a line
    int race_count;          // learning races after the rides
    int race_riders;         // computer riders in each
    int race_laps;
    int verbose;             // a line on standard error per ride and race
    double class_braking;    // ft/s^2, the least the classes' brakes give (least_class_braking)
};

struct learn_report {
    int sets = 0;            // line sets of the track
    int empty_sets = 0;      // sets still without a line
    int lines = 0;           // lines written
    int rides = 0;           // rides of the learner's rider
    int rides_finished = 0;
    int races = 0;
    double seconds = 0;      // race time simulated
};

// The learner's pace at a skill (0 novice .. 2 expert), its braking planned
// on class_braking: what both brakes give the class that brakes least, at
// the speed it brakes least, on level ground (ft/s^2).
tool_pace learner_pace(int skill, double class_braking);

// The braking class_braking names, measured from the physics for the
// classes the computer riders ride, each a bike alone in a world of its own
// (before the race's world is made); false with the reason when a class
// could not be measured.
bool least_class_braking(double* braking, std::string* error);

// How far each of the centre line's corners may be rounded inside its
// lines (round_corners' margins): margin, or wider up to widest where the
// ground's dirt allows. The learner's riders ride up to 2.75 ft either side
// of the way (their offsets and the rounds' shifts) and the auto pilot
// wanders a foot or so about its line, so every point of a corner's arc,
// moved 4 ft to either side, must stand on a surface the way with margin
// stands on, within a foot and a half of the arc's height (a divider or a
// bank rises more). Ground without a map of its surfaces shows no edge to
// the dirt: its corners keep margin.
struct terrain;
std::vector<float> corner_margins_on_dirt(const terrain* ground, const std::vector<tool_point>& corners, float margin,
                                          float widest);

// Learns the loaded data's track folder ("tracks/x") at a skill and writes
// its lines file through the game's cache writer; false with a message when
// the track does not load or has no centre line.
bool learn_track_lines(const std::string& folder, int skill, const learn_plan& plan, learn_report* report,
                       std::string* error);
