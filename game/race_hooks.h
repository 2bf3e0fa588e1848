#pragma once
// What the race asks of the layers above it: the views, the track's script,
// the editor, the engine sound and the race server. The program installs the
// answers at start-up (app/program_hooks.cpp); a hook left unset means the
// layer is not there: no script runs, nothing is drawn or heard, and the
// race is offline.
#include <cstdint>

struct race_hooks_table {
    // The race is placed: the views' cameras start at the watched rider.
    void (*cameras_place)();
    // The track's script: stopped (its sounds released) before a reset
    // changes the race, started from the track's folder once the riders
    // stand, run at the head of every tic, and handed the script messages a
    // replay carries.
    void (*script_stop)();
    void (*script_start)(const char* track_folder);
    void (*script_tic)();
    void (*script_message)(const char* text);
    // The track's ground and objects are loaded; the track is about to be
    // freed. What the layers above keep of a track is made and freed here.
    void (*track_loaded)();
    void (*track_freeing)();
    // A replayed rider's record of this tic was whole (1) or cut short (0):
    // its engine is heard, or falls silent.
    void (*replay_rider_heard)(int32_t slot, int whole);
    // The race server: whether one is open, the client's own slot and the
    // slot the player rides from (160: none, watching), and whether another
    // rider's state is fresh enough to race.
    int (*online)();
    int32_t (*own_slot)();
    int32_t (*riding_slot)();
    int (*state_current)(int slot);
};
extern race_hooks_table race_hooks;

// The network's answers through the hooks; with none installed the race is
// offline: no own or riding slot (160), and every rider's state current.
int race_online();
int32_t race_own_slot();
int32_t race_riding_slot();
int race_state_current(int slot);
