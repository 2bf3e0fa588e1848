#pragma once
// The demo files of the file index ("demos/x.ztdemo", pointers into the
// index), for the Playback Race list. Built at start-up after the index.
#include <cstdint>

extern const char** demo_names;
extern int32_t demo_count;

void demo_list_build();
// A demo the game just wrote joins the list at once, in the index's order
// (names compared ignoring case), unless it is listed already.
void demo_list_note(const char* name);
// Drops the names that no longer open (a demo moved away since it was
// listed), keeping the order of the rest.
void demo_list_prune();
void demo_list_free();
