#pragma once
// A class's drive and braking on level ground, measured by riding the
// physics (tools/lapref/class_measure.cpp).
#include <string>

#include "tools/lapref/lap_sim.h"

// False with the reason when the bike row is unknown or did not move.
bool measure_class(const char* bike, sim_class* out, std::string* error);

// The classes the computer riders ride (their built-in rows), each by one
// bike of it.
struct measured_class {
    const char* name;
    const char* bike;
};
inline constexpr measured_class computer_rider_classes[] = {{"125", "kx125"}, {"250f", "crf250"}};
