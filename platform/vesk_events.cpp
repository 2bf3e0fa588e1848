// The input event ring and the event queries of the main loop.
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/vesk_memory.h"
#include "platform/vesk_window_record.h"

// Appends at (head + count) mod vesk_ring_size; a full ring drops the event and returns 0. Bit 31
// marks a release, so codes keep only their low 31 bits.
int vesk_ring_push(vesk_event_ring* ring, uint32_t code, int pressed, int32_t seconds, int32_t microseconds)
{
    if (ring->count >= vesk_ring_size) return 0;
    uint32_t slot = (ring->head + ring->count) % vesk_ring_size;
    ring->code[slot] = (code & 0x7FFFFFFFu) | (pressed ? 0u : 0x80000000u);
    ring->seconds[slot] = seconds;
    ring->microseconds[slot] = microseconds;
    ring->count++;
    return 1;
}

int vesk_ring_pop(vesk_event_ring* ring, uint32_t* code, int* pressed, bool limit, int32_t seconds,
                  int32_t microseconds)
{
    if (ring->count == 0) return 0;
    uint32_t slot = ring->head;
    if (limit) {
        int32_t s = ring->seconds[slot];
        // The head is compared as (seconds, microseconds); one stamped after the limit stops the
        // pop even when events behind it are older.
        if (s > seconds || (s == seconds && ring->microseconds[slot] > microseconds)) return 0;
    }
    uint32_t raw = ring->code[slot];
    *code = raw & 0x7FFFFFFFu;
    *pressed = (raw & 0x80000000u) ? 0 : 1;
    ring->head = (ring->head + 1) % vesk_ring_size;
    ring->count--;
    return 1;
}

void vesk_push_event(vesk_window* window, uint32_t code, int pressed, int32_t seconds, int32_t microseconds)
{
    std::lock_guard<std::mutex> lock(window->queue_mutex);
    // The result is discarded, so an event reaching a full ring is lost without notice.
    vesk_ring_push(&window->ring, code, pressed, seconds, microseconds);
}

namespace {

int take_event(vesk_window* window, uint32_t* code, int* pressed, bool limit, int32_t seconds, int32_t microseconds)
{
    std::lock_guard<std::mutex> lock(window->queue_mutex);
    return vesk_ring_pop(&window->ring, code, pressed, limit, seconds, microseconds);
}

int get_event(vesk_window* window, uint32_t* code, int* pressed, bool limit, int32_t seconds, int32_t microseconds)
{
    if (!window) return 0;
    // The window lives on this thread whether or not "threaded" is set, so
    // its native events are always pumped here.
    vesk_window_pump(window);
    // The pump runs before the lock is taken, so translated events are already in the ring when it
    // is read.
    return take_event(window, code, pressed, limit, seconds, microseconds);
}

}  // namespace

int vesk_get_event_until(vesk_window* window, uint32_t* code, int* pressed, int32_t seconds, int32_t microseconds)
{
    return get_event(window, code, pressed, true, seconds, microseconds);
}

int vesk_get_event(vesk_window* window, uint32_t* code, int* pressed)
{
    return get_event(window, code, pressed, false, 0, 0);
}

int vesk_take_event_until(vesk_window* window, uint32_t* code, int* pressed, int32_t seconds, int32_t microseconds)
{
    return window ? take_event(window, code, pressed, true, seconds, microseconds) : 0;
}

int vesk_take_event(vesk_window* window, uint32_t* code, int* pressed)
{
    return window ? take_event(window, code, pressed, false, 0, 0) : 0;
}

void vesk_pump_events(vesk_window* window)
{
    if (window) vesk_window_pump(window);
}

vesk_window* vesk_window_record_new(const char* title)
{
    size_t length = strlen(title);
    // length extra bytes past the record hold the title, which is copied with its terminator;
    // placement new builds the record in hook memory, so free runs the destructor by hand.
    void* memory = vesk_memory.allocate(sizeof(vesk_window) + length);
    vesk_window* window = new (memory) vesk_window();
    memcpy(window->title, title, length + 1);
    window->flags = vesk_flag_always;
    // -1 is also the value vesk_gl_window_close restores once the context is deleted.
    window->gl_dialect = -1;
    return window;
}

void vesk_window_record_free(vesk_window* window)
{
    if (!window) return;
    // Devices go first, closing any still open, before the destructor runs and the memory returns
    // through the hooks.
    vesk_devices_free(window);
    window->~vesk_window();
    vesk_memory.release(window);
}
