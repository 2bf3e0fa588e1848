#pragma once
// The demo files of the file index ("demos/x.ztdemo", pointers into the
// index), for the Playback Race list. Built at start-up after the index.
#include <cstdint>

extern const char** demo_names;
extern int32_t demo_count;

void demo_list_build();
void demo_list_free();
