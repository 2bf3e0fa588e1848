#pragma once
// A class's drive and braking on level ground, measured by riding the
// physics (tools/lapref/class_measure.cpp).
#include <string>

#include "tools/lapref/lap_sim.h"

// False with the reason when the bike row is unknown or did not move.
bool measure_class(const char* bike, sim_class* out, std::string* error);
