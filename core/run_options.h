#pragma once
// The values of this run as the command line gave them. The program fills
// the record at start-up; every layer reads it here, below them all.
#include <cstdint>

// Every value the command line sets, with its default. The start-up fills it
// from the settings first (the derived graphics values and the HUD lines),
// then the options override, and the values that are settings go back into
// the settings. Nothing changes it after start-up: what the player, the
// camera, the menus or the console change while the game runs lives in
// their own records.
struct run_options {
    // Pixel format and GL request (3.1 core unless "--glversion").
    int32_t colour_bits = 16;
    int32_t depth_bits = 16;
    int32_t gl_major = 3, gl_minor = 1, gl_dialect = 1;
    // Audio and capture.
    int32_t no_sound = 0;
    const char* record_audio = nullptr;  // file name, or null
    int32_t record_video = 0;
    // What is drawn.
    int32_t fugly = 0;
    int32_t hud_shown = 1;
    int32_t paused_text_shown = 1;
    int32_t scoreboard_shown = 1;
    int32_t gl_finish = 0;
    int32_t ground_texture_debug = 0;
    int32_t terrain_wireframe = 0;
    int32_t terrain_sub_mesh = 1;
    int32_t print_orientation = 0;
    // The HUD's status lines: the settings' values before the parse, the
    // settings take them back after it.
    int32_t draw_fps = 0, draw_time = 0, draw_ping = 0, draw_speed = 0, draw_render_stats = 0;
    // Pacing: warp runs 100 tics a frame; lock_fps > 0 steps exactly 1/F s.
    int32_t warp = 0;
    double lock_fps = 0;
    // The orbit camera's centre in the bike frame's coordinates; the camera's
    // angle, distance and height are its own (orbit_camera, ui/cameras.h).
    float chase_centre[3] = {0.0f, 2.52f, 0.52f};
    // Derived graphics values (the settings give them first).
    int32_t texture_reduction = 0;
    int32_t roost_frequency = 100;
    double ground_lod_step = 0.125;
    double lod_scale = 1.0;
    double lod_bias = 0.0;
    // Race and debugging.
    int32_t verbose = 0;
    int32_t learn_lines = 0;
    int32_t practice = 0;
    int32_t erosion = 0;          // 1/1024 units: floor(clamp(v, 0, 100) x 1024)
    int32_t rotate_lineup = 0;    // 0..159
    int32_t editor = 0;
    int32_t accurate_skip = 0;
    double fake_lag = 0;          // seconds, 0..1
    int32_t fake_loss = 0;        // percent, 0..100
    // Windowed size; 0 keeps the setting's.
    int32_t width = 0, height = 0;
    // Names given on the command line (pointers into argv), or null.
    const char* track = nullptr;
    const char* connect = nullptr;   // "zentrik:" already removed; at most 127 characters
    const char* password = nullptr;
    const char* console_commands = nullptr;
    const char* file = nullptr;      // the demo to play
};

// The values of this run.
// The values of this run, read-only: start-up parses the command line into
// startup_options (tests and tools that stand in for start-up set it too),
// and everything else reads it through options.
extern run_options startup_options;
extern const run_options& options;
