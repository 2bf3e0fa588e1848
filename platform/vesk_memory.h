#pragma once
// Where the platform layer's own blocks (the window record, devices, display
// modes, the mixer's voices and sounds) come from. The program points these
// at its checked allocator before it opens anything, so the leak check at exit
// counts the platform's blocks with the rest; until then they are the C heap.
// A block is freed through the same hooks that gave it.
#include <cstddef>

struct vesk_memory_hooks {
    void* (*allocate)(size_t size);                 // never null: ends the program instead
    void* (*try_allocate)(size_t size);             // null when there is no room
    void* (*reallocate)(void* block, size_t size);  // null when it cannot grow; block kept
    void (*release)(void* block);                   // null is ignored
};
extern vesk_memory_hooks vesk_memory;
