#pragma once
// The program's start-up, command line and shut-down. game_main runs the
// start-up steps, the main loop and the shut-down and returns the exit
// status; main() only sets the floating-point mode and calls it.
//
// The command line is parsed by a pure function into run_options, so the
// option table can be tested without a window.
#include <cstdint>

#include "core/run_options.h"
#include "terrain/terrain_render.h"

struct vesk_audio;

// What the command line asks for.
enum command_line_result {
    command_line_run = 0,        // start the game
    command_line_error = 1,      // message for standard error; exit 1
    command_line_open_home = 2,  // open the player's folder; exit 0
};

// The graphics values the settings give before the options override them:
// ground LOD step 0.125 / ground detail; with m the model detail and
// s = 0.02 x clamp(100 - m, 0, 100), LOD scale s^3 above 1 else s and LOD
// bias 50 - 50 x clamp((m - 10) x 0.05, 0, 1); texture reduction
// clamp(10 - model texture detail, 0, 10); roost frequency the roost density.
void derive_graphics_values(double ground_detail, double model_detail, double model_texture_detail,
                            double roost_density, run_options* o);

// The ground's drawing values: the LOD step and the sub-mesh switch from the
// run's options, the rest from the settings ("Ground Sub-Mesh Resolution",
// "Ground Texture Levels", 128 << "Ground Texture Resolution", "Ground
// Texture Update Rate", "Enable Ground Mipmaps").
ground_render_values ground_values_from(const run_options& o);
// Hands the graphics settings down again after the player changed them in
// the menu; the command line's ground LOD step holds until "Ground Geometric
// Detail" itself changes.
void graphics_settings_take();

// Parses the arguments after the program name into *o (which keeps its
// values for options not given). On an error, message holds the line for
// standard error, newline included.
int parse_command_line(int argc, char** argv, run_options* o, char* message, int message_size);

// Start-up's merge of the command line into the records that keep each
// value while the game runs: the windowed size and the HUD lines into the
// settings, the chase centre into the orbit camera, the terrain wireframe
// and render statistics into their switches, the file into the demo the
// first race plays.
void take_command_line(const run_options& o);
// Whether the generic shape files are the stock ones (net/client.h's
// stock_shapes) is worked out at start-up from these.
// The digests of stock shape sets the race server accepts.
extern const char* const stock_shape_digests[];
extern const int stock_shape_digest_count;
// The digest of the shape files as read, 40 lower-case hex digits.
void stock_shape_digest(char out[41]);

// Start-up steps 1..30, the main loop and the shut-down; the exit status.
int game_main(int argc, char** argv);

// Hooks for tests that run the whole program in their own process: called
// once a frame before the frame's events are taken (null: none).
extern void (*frame_hook)(int frame);

// Where start-up's time went: the clock (seconds) at the end of each named
// stage, in order, for the start-up benchmark and the log.
struct startup_mark {
    const char* stage;
    double seconds;
};
constexpr int startup_mark_max = 16;
extern startup_mark startup_marks[startup_mark_max];
extern int32_t startup_mark_count;
