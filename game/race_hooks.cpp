/*
 * Wraps the network hooks so callers get offline answers when a hook is unset: not online, slot
 * 160, every state current.
 */
#include "game/race_hooks.h"

race_hooks_table race_hooks;

// An unset hook short-circuits to 0.
int race_online() { return race_hooks.online && race_hooks.online(); }

int32_t race_own_slot() { return race_hooks.own_slot ? race_hooks.own_slot() : 160; }

int32_t race_riding_slot() { return race_hooks.riding_slot ? race_hooks.riding_slot() : 160; }

int race_state_current(int slot) { return race_hooks.state_current ? race_hooks.state_current(slot) : 1; }
