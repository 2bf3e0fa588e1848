#include "app/program_hooks.h"

#include <cstdio>

#include "app/main_loop.h"
#include "core/message_log.h"
#include "core/vfs.h"
#include "editor/editor_save.h"
#include "game/race_reset.h"
#include "ui/cameras.h"
#include "ui/console_commands.h"
#include "ui/loading.h"
#include "ui/menu.h"
#include "app/startup.h"

namespace {

// ---- The console's commands -------------------------------------------------

void frame_histogram()
{
    char line[256];
    int at = 0;
    for (int i = 0; i < 8; i++) {
        at += snprintf(line + at, sizeof line - size_t(at), "%d=%u ", 128 >> i, pacing.frame_histogram[i]);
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
    for (int32_t i = 0; frame_time_ring && i < frame_time_count; i++) vfs_printf(out, "%f\n", double(frame_time_ring[i]));
    if (!vfs_commit_replacement(out, "@frametimes.txt")) return;
    frame_time_count = 0;
    console_print("Frame times saved to \"frametimes.txt\"");
}

}  // namespace

void program_hooks_install()
{
    loading_progress_install();
    console_hooks = {frame_histogram, save_frame_times, export_pov_scene};
    reset_hooks.cameras_place = free_camera_to_watched_rider;
    graphics_settings_changed = graphics_settings_take;
}
