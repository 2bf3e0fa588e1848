/*
 * Keeps a ring of packed rider states for each rider slot, each stamped with the tic it was taken
 * at, and turns these rings back into poses and demo data. While a demo is recorded,
 * history_record_tic packs riders driven by the player or autopilot into the ring, and
 * history_demo_payload serializes the entries not yet written, for a demo chunk. On the other
 * side, history_pose_rider asks history_blend for the pose at history_delay tics before the clock,
 * and history_blend uses history_lookup to find the two entries around that tic. A stamp of -1
 * marks an empty entry, head indexes the newest entry, and unwritten counts the entries still owed
 * to the demo.
 */
#include "game/state_history.h"

#include <cstring>

#include "core/game_state.h"
#include "game/demo.h"
#include "game/race_hooks.h"
#include "game/race_reset.h"
#include "physics/rider_build.h"
#include "core/message_log.h"

// These stamps mean something only after the clear below has set them all to -1.
slot_history state_history[rider_slot_count];
int32_t history_verbose;

namespace {

constexpr int32_t ring_mask = history_length - 1;
static_assert((history_length & ring_mask) == 0, "the ring wraps by masking");

// Positions are carried past the newest entry for at most half a second.
constexpr int32_t carry_tics = 64;

// This runs during static initialization, so every stamp reads -1 before the first add;
// zero-filled stamps would otherwise look like states taken at tic 0.
const int history_cleared_at_start = [] {
    history_clear_all();
    return 1;
}();

bool slot_in_range(int slot) { return slot >= 0 && slot < rider_slot_count; }

int32_t before(int32_t i) { return (i + ring_mask) & ring_mask; }
int32_t after(int32_t i) { return (i + 1) & ring_mask; }

} // namespace

void history_clear_slot(int slot)
{
    if (!slot_in_range(slot)) return;
    slot_history& h = state_history[slot];
    h.head = 0;
    h.unwritten = 0;
    for (int32_t& s : h.stamp) s = -1;
    memset(h.record, 0, sizeof h.record);
}

void history_clear_all()
{
    for (int slot = 0; slot < rider_slot_count; slot++) history_clear_slot(slot);
}

void add_state_to_history(int slot, const rider_state_record& record, int32_t tic)
{
    if (!slot_in_range(slot)) {
        console_print("add_state_to_history: slot out of range");
        return;
    }
    slot_history& h = state_history[slot];
    // A negative stamp would read as an empty entry.
    if (tic < 0) {
        if (history_verbose) console_printf("add_state_to_history: negative tic %d for slot %d dropped", tic, slot);
        return;
    }
    // An empty ring, whose newest stamp is -1, accepts any nonnegative tic.
    int32_t newest = h.stamp[h.head];
    if (newest >= 0 && tic <= newest) {
        // Walks back through the entries at or after tic; an exact match is a silent duplicate,
        // and anything else is an out-of-order state.
        for (int32_t k = 0, i = h.head; k < history_length; k++, i = before(i)) {
            if (h.stamp[i] < 0 || h.stamp[i] < tic) break;
            if (h.stamp[i] == tic) return;  // the first state for a tic wins
        }
        // Fitting it in between would shift the ring; no producer sends one.
        if (history_verbose)
            console_printf("add_state_to_history: tic %d older than the newest (%d) for slot %d dropped", tic, newest,
                           slot);
        return;
    }
    h.head = after(h.head);
    h.stamp[h.head] = tic;
    h.record[h.head] = record;
    // unwritten saturates at history_length, the most entries the ring can hold.
    if (h.unwritten < history_length) h.unwritten++;
}

int history_lookup(int slot, int32_t tic, int32_t* lo, int32_t* hi)
{
    if (!slot_in_range(slot)) return 0;
    if (tic < 0) tic = 0;
    const slot_history& h = state_history[slot];
    int32_t head = h.head;
    if (h.stamp[head] < 0) return 0;
    // Past the newest entry this returns the last two entries, or the newest entry twice if it is
    // the only one, so the caller can carry the pose on beyond it.
    if (h.stamp[head] < tic) {
        *hi = head;
        *lo = h.stamp[before(head)] < 0 ? head : before(head);
        return 1;
    }
    // From here stamp[head] >= tic, and the first older entry gives stamp[lo] < tic <= stamp[hi];
    // for example, stamps 0, 4 and 8 with tic 6 give lo at 4 and hi at 8.
    for (int32_t k = 1, i = before(head); k < history_length; k++, i = before(i)) {
        // An empty entry means tic comes before the oldest state, so the oldest one or two entries
        // are returned.
        if (h.stamp[i] < 0) {
            *lo = after(i);
            *hi = *lo == head ? head : after(*lo);
            return 1;
        }
        if (h.stamp[i] < tic) {
            *lo = i;
            *hi = after(i);
            return 1;
        }
    }
    *lo = after(head);
    *hi = after(*lo);
    return 1;
}

int history_blend(int slot, int32_t target, int version, history_pose* out)
{
    if (target < 0) target = 0;
    int32_t lo, hi;
    if (!history_lookup(slot, target, &lo, &hi)) return 0;
    const slot_history& h = state_history[slot];
    int32_t tl = h.stamp[lo], th = h.stamp[hi];
    const rider_state_record& a = h.record[lo];
    const rider_state_record& b = h.record[hi];
    // With a single entry, or a target at or before the oldest entry, the older record is used
    // unblended for all three poses over one tic.
    if (tl == th || tl >= target) {
        out->shown = out->older = out->newer = a;
        out->tics = 1;
        return 1;
    }
    out->older = a;
    out->newer = b;
    out->tics = th - tl;
    if (target == th) {
        out->shown = b;
        return 1;
    }
    // 64-bit: a replayed stamp may lie anywhere in the 32-bit range.
    int64_t reach = int64_t(th) + carry_tics;
    int64_t upto = target < reach ? int64_t(target) : reach;
    float f = float(double(upto - tl) / double(int64_t(th) - tl));
    // Records of version 4 show the older record without blending.
    if (f == 0.0f || version == 4)
        out->shown = a;
    else
        rider_state_blend(a, b, f, &out->shown);
    return 1;
}

int history_pose_rider(int slot)
{
    if (!slot_in_range(slot) || !rider_table[slot]) return 0;
    int64_t target = int64_t(tic_counter) - history_delay;
    int version = demo_record_version();
    history_pose pose;
    dBodyID bodies[7];
    rider_bodies(rider_table[slot], bodies);
    // Before its first record (a replay whose first chunk was damaged, a
    // network rider whose first state is still on its way) nothing holds the
    // rider up: its bodies rest out of the world's step, so it keeps the pose
    // it was placed in instead of falling through the ground.
    bool posed = history_blend(slot, target < 0 ? 0 : int32_t(target), version, &pose) != 0;
    for (dBodyID b : bodies) {
        if (!b) continue;
        if (posed) dBodyEnable(b);
        else dBodyDisable(b);
    }
    if (!posed) return 0;
    return rider_state_apply(rider_table[slot], rider_state_track_ground(), pose.shown, pose.older, pose.newer,
                             pose.tics, version);
}

int history_slot_in_demo(int slot)
{
    if (!slot_in_range(slot) || !rider_table[slot]) return 0;
    int32_t status = slot_status[slot];
    // Offline, only slots driven by the player or autopilot count; online, history-driven slots
    // count too, and a player slot counts only while race_riding_slot names a slot.
    if (!race_online()) return status == slot_driven_by_player || status == slot_driven_by_autopilot;
    if (status == slot_driven_by_history || status == slot_driven_by_autopilot) return 1;
    return status == slot_driven_by_player && race_riding_slot() != rider_no_slot;
}

int32_t history_demo_payload(const int32_t rider_index[rider_slot_count], uint8_t* out, int32_t room)
{
    int32_t n = 0;
    for (int slot = 0; slot < rider_slot_count; slot++) {
        int32_t k = rider_index[slot];
        // A slot without a demo index (the caller passes -1) is skipped and keeps its unwritten
        // entries.
        if (k < 0 || k > 255) continue;
        slot_history& h = state_history[slot];
        int32_t count = h.unwritten;
        // A slot's pending entries go in whole or not at all; a slot that does not fit keeps them
        // for a later call.
        if (int64_t(count) * history_entry_bytes > room - n) continue;
        // Entries are written oldest first: with head at 1 and three unwritten, the indices are
        // ring_mask, 0 and 1.
        for (int32_t j = count - 1; j >= 0; j--) {
            int32_t i = (h.head - j) & ring_mask;
            uint8_t* e = out + n;
            // Each entry holds the rider index byte, the stamp as four little-endian bytes, and
            // then the packed record.
            uint32_t stamp = uint32_t(h.stamp[i]);
            e[0] = uint8_t(k);
            for (int b = 0; b < 4; b++) e[1 + b] = uint8_t(stamp >> (8 * b));
            memcpy(e + 5, h.record[i].bytes, rider_state_size);
            n += history_entry_bytes;
        }
        h.unwritten = 0;
    }
    return n;
}

void history_record_tic(int forced)
{
    if (!demo_recording()) return;
    // States are sampled on every 4th tic unless the call is forced.
    if (!forced && tic_counter % 4 != 0) return;
    rider_state_ground ground = rider_state_track_ground();
    for (int slot = 0; slot < rider_slot_count; slot++) {
        int32_t status = slot_status[slot];
        if (!rider_table[slot] || (status != slot_driven_by_player && status != slot_driven_by_autopilot)) continue;
        rider_state_record record;
        rider_state_pack(rider_table[slot], ground, &record);
        add_state_to_history(slot, record, tic_counter);
    }
    // Chunks go out on every 16th tic, so a regular chunk carries up to four new entries per slot.
    if (!forced && tic_counter % 16 != 0) return;
    // The demo's rider indices were fixed when it began, so a slot that
    // fills or empties later cannot shift the others' indices.
    int32_t rider_index[rider_slot_count];
    for (int slot = 0; slot < rider_slot_count; slot++)
        rider_index[slot] = rider_table[slot] ? demo_rider_index(slot) : -1;
    // The buffer is sized for every slot's full ring, which unwritten never exceeds, so no slot is
    // ever skipped for lack of room; being static keeps it off the stack.
    static uint8_t payload[rider_slot_count * history_length * history_entry_bytes];
    int32_t n = history_demo_payload(rider_index, payload, int32_t(sizeof payload));
    if (n == 0) return;
    demo_write_chunk(1, payload, n);
    demo_flush();
}
