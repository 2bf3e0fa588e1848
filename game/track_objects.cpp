// The object tables' lifetime and the services they call.
#include "game/track_objects.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/alloc.h"
#include "core/vfs.h"
#include "game/flaggers.h"
#include "game/timing_gates.h"
#include "game/track_cameras.h"
#include "gfx/model.h"
#include "gfx/texture.h"
#include "gfx/ztgl.h"
#include "physics/collision_shape.h"
#include "core/message_log.h"

// The single set of tables that every function below reads and changes.
track_object_tables track_objects;
track_object_services track_object_hooks;

namespace {

// The texture and model caches upload to GL; without a context (tools,
// tests of the tables alone) objects get no textures and no models. Every
// name here comes from a track's files or its script.
int load_texture(const char* name)
{
    // The && short-circuits, so without GL the name is not checked at all; either failure gives
    // texture 0.
    return ztgl_fn.GenTextures && vfs_untrusted_name_ok(name, "texture") ? texture_load(name) : 0;
}

int lookup_suffix(const char* name, const char* old_suffix, const char* new_suffix)
{
    return ztgl_fn.GenTextures ? replace_suffix_lookup(name, old_suffix, new_suffix) : 0;
}

mesh* load_model(const char* name)
{
    return ztgl_fn.GenTextures && vfs_untrusted_name_ok(name, "model") ? model_load(name) : nullptr;
}

collision_shape* load_shape(const char* name)
{
    // Shapes need no GL context, so tools and tests still get collision shapes.
    return vfs_untrusted_name_ok(name, "shape") ? collision_shape_instance(name) : nullptr;
}

// The comma expression runs track_object_services_reset during this unit's dynamic initialization,
// so the hooks hold the defaults without any caller setting them.
const int services_ready = (track_object_services_reset(), 1);

void free_billboard_belongings(billboard* b)
{
    alloc_check_free(b->name);
    // Nulled so the record never keeps a pointer that has been freed.
    b->name = nullptr;
}

void free_statue_belongings(statue* s)
{
    // The shape copy and the bone buffers are freed before the name strings.
    statue_release(s);
    alloc_check_free(s->model_name);
    alloc_check_free(s->texture_name);
    alloc_check_free(s->shape_name);
    s->model_name = s->texture_name = s->shape_name = nullptr;
}

} // namespace

void track_object_services_reset()
{
    track_object_hooks.console_print = console_print;
    track_object_hooks.texture_load = load_texture;
    track_object_hooks.replace_suffix_lookup = lookup_suffix;
    track_object_hooks.model_load = load_model;
    track_object_hooks.shape_instance = load_shape;
    track_object_hooks.verbose = 0;
}

void track_objects_console(const char* format, ...)
{
    char line[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // vsnprintf cuts longer text at 1023 characters and always ends it with a terminator.
    track_object_hooks.console_print(line);
}

void track_objects_init()
{
    // A zero element size marks a table that was never set up. Tables already set up keep their
    // records, so calling this again changes nothing.
    if (!track_objects.billboards.element_size) array_init(&track_objects.billboards, sizeof(billboard));
    if (!track_objects.statues.element_size) array_init(&track_objects.statues, sizeof(statue));
    if (!track_objects.draw_list.element_size) array_init(&track_objects.draw_list, sizeof(int32_t));
    for (growable_array& cell : track_objects.statue_grid)
        if (!cell.element_size) array_init(&cell, sizeof(int32_t));
}

void track_objects_truncate(int32_t billboard_count, int32_t statue_count)
{
    track_object_tables& t = track_objects;
    // A negative count is treated as 0, which cuts the whole table.
    if (billboard_count < 0) billboard_count = 0;
    if (statue_count < 0) statue_count = 0;
    // Belongings are freed before the count drops, while the cut records can still be reached.
    for (int32_t i = billboard_count; i < t.billboards.count; i++) free_billboard_belongings(billboard_at(i));
    if (billboard_count < t.billboards.count) {
        t.billboards.count = billboard_count;
        // Two draw-list entries were added with every billboard.
        if (t.draw_list.count > 2 * billboard_count) t.draw_list.count = 2 * billboard_count;
    }
    for (int32_t i = statue_count; i < t.statues.count; i++) free_statue_belongings(statue_at(i));
    if (statue_count < t.statues.count) {
        t.statues.count = statue_count;
        // The grid may name the cut statues.
        rebuild_statue_grid();
    }
    // The file starts are clamped so they never point past the end of a table.
    if (t.first_file_billboard > t.billboards.count) t.first_file_billboard = t.billboards.count;
    if (t.first_file_statue > t.statues.count) t.first_file_statue = t.statues.count;
    // The pool's billboards are the track's first 2000. When fewer remain, for example after
    // cutting to 1500, the pool is marked not ready and both of its lists are emptied.
    if (t.pool_ready && t.billboards.count < flying_billboard_count) {
        t.pool_ready = 0;
        t.active = t.free_list = nullptr;
    }
}

namespace {
// Keeps the records of a table that a script did not make, in their order;
// release frees what a dropped record owns. The count dropped.
template <class T, class F> int32_t drop_script_records(growable_array* table, F release)
{
    // Compacts the table in place and keeps the order. Each kept record is copied down whole, so
    // its owned pointers move with it. Origins file, script, editor leave file, editor and return
    // 1.
    T* items = array_items<T>(table);
    int32_t kept = 0;
    for (int32_t i = 0; i < table->count; i++) {
        if (items[i].origin == origin_script) {
            release(&items[i]);
            continue;
        }
        // Records before the first dropped one are already in place and are not copied.
        if (kept != i) memcpy(&items[kept], &items[i], sizeof(T));
        kept++;
    }
    int32_t dropped = table->count - kept;
    table->count = kept;
    return dropped;
}
} // namespace

int32_t track_objects_drop_script_objects()
{
    track_object_tables& t = track_objects;
    int32_t dropped = drop_script_records<billboard>(&t.billboards, free_billboard_belongings);
    // Two draw-list entries belong to every billboard.
    if (t.draw_list.count > 2 * t.billboards.count) t.draw_list.count = 2 * t.billboards.count;
    int32_t statues_dropped = drop_script_records<statue>(&t.statues, free_statue_belongings);
    // The grid may name the dropped statues.
    if (statues_dropped > 0) rebuild_statue_grid();
    // Compaction can shrink the tables below the file starts, so the starts are clamped as in
    // truncation.
    if (t.first_file_billboard > t.billboards.count) t.first_file_billboard = t.billboards.count;
    if (t.first_file_statue > t.statues.count) t.first_file_statue = t.statues.count;
    if (t.pool_ready && t.billboards.count < flying_billboard_count) {
        t.pool_ready = 0;
        t.active = t.free_list = nullptr;
    }
    return dropped + statues_dropped;
}

void billboard_remove(int32_t index)
{
    track_object_tables& t = track_objects;
    if (index < 0 || index >= t.billboards.count) return;
    free_billboard_belongings(billboard_at(index));
    // Moves count - index - 1 records down by one; removing index 1 of 5 moves 3 records.
    memmove(billboard_at(index), billboard_at(index + 1), size_t(t.billboards.count - index - 1) * sizeof(billboard));
    t.billboards.count--;
    // Two draw-list entries belong to every billboard.
    if (t.draw_list.count >= 2) t.draw_list.count -= 2;
}

void statue_remove(int32_t index)
{
    track_object_tables& t = track_objects;
    if (index < 0 || index >= t.statues.count) return;
    free_statue_belongings(statue_at(index));
    // Later statues move down by one, so grid cells still hold the old indices until the caller
    // rebuilds the grid.
    memmove(statue_at(index), statue_at(index + 1), size_t(t.statues.count - index - 1) * sizeof(statue));
    t.statues.count--;
}

void track_objects_free()
{
    track_object_tables& t = track_objects;
    // Owned strings, shape copies and bone buffers are freed before the arrays that hold the
    // pointers to them.
    for (int32_t i = 0; i < t.billboards.count; i++) free_billboard_belongings(billboard_at(i));
    for (int32_t i = 0; i < t.statues.count; i++) free_statue_belongings(statue_at(i));
    array_free(&t.billboards);
    array_free(&t.statues);
    array_free(&t.draw_list);
    for (growable_array& cell : t.statue_grid) array_free(&cell);
    // The file starts and the pool state are reset so that a later init and load start from
    // nothing.
    t.first_file_billboard = t.first_file_statue = 0;
    t.active = t.free_list = nullptr;
    t.pool_ready = 0;
    flaggers_free();
    track_cameras_free();
    // The start gates' statues went with the statues.
    timing_gates_clear();
}
