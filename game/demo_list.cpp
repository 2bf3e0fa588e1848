#include "game/demo_list.h"

#include <cstring>

#include "core/alloc.h"
#include "core/game_state.h"
#include "core/util.h"
#include "core/vfs.h"
#include "platform/vesk_log.h"

const char** demo_names;
int32_t demo_count;

void demo_list_build()
{
    const char* const* names = vfs_build_index();
    int n = 0;
    for (int i = 0; names && names[i]; i++)
        if (strncmp(names[i], "demos/", 6) == 0 && ends_with(names[i], ".ztdemo")) n++;
    demo_count = 0;
    if (n == 0) return;
    demo_names = static_cast<const char**>(alloc_check_malloc(sizeof(char*) * uint64_t(n)));
    if (!demo_names) return;
    for (int i = 0; names[i]; i++)
        if (strncmp(names[i], "demos/", 6) == 0 && ends_with(names[i], ".ztdemo")) {
            demo_names[demo_count++] = names[i];
            if (debug_level) {
                // The display name: between the last "/" and the last ".".
                const char* base = strrchr(names[i], '/') + 1;
                const char* dot = strrchr(base, '.');
                vesk_log("%s -> %.*s\n", names[i], int(dot ? dot - base : int(strlen(base))), base);
            }
        }
}

void demo_list_free()
{
    alloc_check_free(demo_names);
    demo_names = nullptr;
    demo_count = 0;
}
