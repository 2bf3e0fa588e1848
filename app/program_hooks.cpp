/*
 * Fills the hook tables through which lower layers call upward: the console's statistics commands,
 * the race's calls into the script, editor, engine sound, cameras and network client, the
 * platform's allocator, loading progress and graphics settings. program_hooks_install sets all of
 * them and calls race_hooks_install, which alone sets the race table and the demo-recording
 * question. The functions in the unnamed namespace are reached only through these tables.
 */
#include "app/program_hooks.h"

#include <cstdio>

#include "app/main_loop.h"
#include "core/alloc.h"
#include "core/message_log.h"
#include "core/game_state.h"
#include "core/run_options.h"
#include "core/vfs.h"
#include "editor/editor.h"
#include "editor/editor_save.h"
#include "game/race_hooks.h"
#include "net/client.h"
#include "platform/vesk_memory.h"
#include "script/script_host.h"
#include "script/script_sound.h"
#include "ui/cameras.h"
#include "ui/console_commands.h"
#include "ui/engine_sound.h"
#include "ui/loading.h"
#include "ui/menu.h"
#include "ui/settings.h"
#include "ui/treadmark_draw.h"
#include "app/startup.h"

namespace {

// ---- The console's commands -------------------------------------------------

void frame_histogram()
{
    char line[256];
    int at = 0;
    for (int i = 0; i < 8; i++) {
        // Bin i is labelled 128 >> i, so bin 0 (frames under one tic) prints as "128=" and bin 7
        // (64 tics or longer) as "1=". Eight entries fit easily in the 256-byte line.
        at += snprintf(line + at, sizeof line - size_t(at), "%d=%u ", 128 >> i, pacing.frame_histogram[i]);
        // Each bin is cleared as it is printed, so each call shows only the frames since the
        // previous call.
        pacing.frame_histogram[i] = 0;
    }
    console_print(line);
}

void save_frame_times()
{
    vfs_stream* out = vfs_open_replacement("@frametimes.txt");
    if (!out) {
        console_print("Error opening \"frametimes.txt\" for writing");
        return;
    }
    // With no ring, an empty file is still written and committed.
    for (int32_t i = 0; frame_time_ring && i < frame_time_count; i++) vfs_printf(out, "%f\n", double(frame_time_ring[i]));
    // The count is kept when the commit fails, so the same times can be saved again.
    if (!vfs_commit_replacement(out, "@frametimes.txt")) return;
    frame_time_count = 0;
    console_print("Frame times saved to \"frametimes.txt\"");
}

// ---- The race's questions -------------------------------------------------

void script_stop()
{
    script_unload();
    script_sounds_release();
}

void script_start(const char* track_folder)
{
    char path[track_dir_size + 32];
    script_path_for_track(track_folder, path, int(sizeof path));
    script_load(path);
}

void track_loaded()
{
    if (options.editor) editor_init();
}

void track_freeing()
{
    if (options.editor) editor_free();
    treadmarks_draw_free();
}

void replay_rider_heard(int32_t slot, int whole) { engine_sounds[slot].level = whole ? 1.0f : 0.0f; }

int record_demo() { return settings.record.selected; }

}  // namespace

void race_hooks_install()
{
    // Positional aggregate initialisation, so this order must match the field order of race_hooks.
    race_hooks = {free_camera_to_watched_rider,
                  script_stop,
                  script_start,
                  script_tic,
                  script_message,
                  track_loaded,
                  track_freeing,
                  replay_rider_heard,
                  net_server_open,
                  net_own_slot,
                  net_riding_slot,
                  rider_state_current};
    net_record_demo = record_demo;
}

void program_hooks_install()
{
    // The platform's blocks through the checked allocator, so that the list
    // of survivors at exit holds the window's and the mixer's blocks too.
    vesk_memory = {xmalloc, [](size_t size) { return alloc_check_malloc(size); },
                   [](void* block, size_t size) { return alloc_check_realloc(block, size); }, alloc_check_free};
    loading_progress_install();
    // Brace order must match the console_hooks fields: histogram, frame-time save, scene export.
    console_hooks = {frame_histogram, save_frame_times, export_pov_scene};
    graphics_settings_changed = graphics_settings_take;
    race_hooks_install();
}
