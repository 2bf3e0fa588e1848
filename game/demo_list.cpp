/*
 * Lists the index's demo files, as pointers into the index or interned names, in the index's
 * order. demo_list_build sizes one array by counting matches first. demo_list_note inserts a newly
 * written name in place, doubling the array when full. demo_list_prune compacts out names that no
 * longer open, and demo_list_free releases the array.
 */
#include "game/demo_list.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "core/alloc.h"
#include "core/array.h"
#include "core/game_state.h"
#include "core/util.h"
#include "core/vfs.h"
#include "platform/vesk_log.h"

const char** demo_names;
int32_t demo_count;
static int32_t demo_capacity;

static bool demo_name(const char* name) { return strncmp(name, "demos/", 6) == 0 && ends_with(name, ".ztdemo"); }

void demo_list_build()
{
    const char* const* names = vfs_build_index();
    int n = 0;
    // Counting first lets one allocation hold every match; with none, nothing is allocated.
    for (int i = 0; names && names[i]; i++) n += demo_name(names[i]);
    demo_count = 0;
    if (n == 0) return;
    demo_names = static_cast<const char**>(alloc_check_malloc(sizeof(char*) * uint64_t(n)));
    if (!demo_names) return;
    demo_capacity = n;
    for (int i = 0; names[i]; i++)
        if (demo_name(names[i])) {
            demo_names[demo_count++] = names[i];
            if (debug_level) {
                // The display name: between the last "/" and the last ".".
                const char* base = strrchr(names[i], '/') + 1;
                const char* dot = strrchr(base, '.');
                vesk_log("%s -> %.*s\n", names[i], int(dot ? dot - base : int(strlen(base))), base);
            }
        }
}

void demo_list_note(const char* name)
{
    if (!name || !demo_name(name)) return;
    int at = 0;
    // Stops at the first entry greater than name, ignoring case. For list {a, c} and "b", at is 1;
    // an equal entry means it is already listed.
    for (; at < demo_count; at++) {
        int c = strcasecmp(demo_names[at], name);
        if (c == 0) return;
        if (c > 0) break;
    }
    if (demo_count == demo_capacity) {
        // An empty list starts at 16 entries, a full one doubles.
        int32_t grown = demo_capacity ? demo_capacity * 2 : 16;
        auto more = static_cast<const char**>(alloc_check_malloc(sizeof(char*) * uint64_t(grown)));
        if (!more) return;
        if (demo_count) memcpy(more, demo_names, sizeof(char*) * size_t(demo_count));
        alloc_check_free(demo_names);
        demo_names = more;
        demo_capacity = grown;
    }
    // Shifts the tail up one to free slot at.
    memmove(demo_names + at + 1, demo_names + at, sizeof(char*) * size_t(demo_count - at));
    demo_names[at] = intern_string(name);
    demo_count++;
}

void demo_list_prune()
{
    // One stream for every check: the list is walked without allocating.
    static vfs_stream probe;
    int kept = 0;
    for (int i = 0; i < demo_count; i++) {
        char name[vfs_path_max + 1];
        snprintf(name, sizeof name, "@%s", demo_names[i]);
        // kept never passes i, so names move down in place and keep their order.
        if (!vfs_open_into(&probe, name, "rb")) continue;
        vfs_close_in_place(&probe);
        demo_names[kept++] = demo_names[i];
    }
    demo_count = kept;
}

void demo_list_free()
{
    alloc_check_free(demo_names);
    demo_names = nullptr;
    demo_count = 0;
    demo_capacity = 0;
}
