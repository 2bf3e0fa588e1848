/*
 * Default hooks over the C heap: allocate prints a message and ends the program when malloc fails,
 * try_allocate and reallocate return null instead, and a zero size is asked as one byte.
 */
#include "platform/vesk_memory.h"

#include <cstdio>
#include <cstdlib>

namespace {

void* heap_allocate(size_t size)
{
    void* block = malloc(size ? size : 1);
    if (!block) {
        fputs("Out of virtual memory\n", stderr);
        exit(1);
    }
    return block;
}

void* heap_try_allocate(size_t size) { return malloc(size ? size : 1); }

void* heap_reallocate(void* block, size_t size) { return realloc(block, size ? size : 1); }

} // namespace

vesk_memory_hooks vesk_memory = {heap_allocate, heap_try_allocate, heap_reallocate, free};
