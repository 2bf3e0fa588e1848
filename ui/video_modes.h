#pragma once
// The video modes the Graphics page offers: "Default Fullscreen", "Windowed",
// then "%dx%d" for each display mode of the first mode's colour depth. The
// start-up builds the list from the display before it reads "@config".
#include <cstdint>

struct vesk_display_mode;

struct video_mode_entry {
    char text[24];
    int32_t width, height;
};
extern video_mode_entry* video_mode_list;
extern int32_t video_mode_count;
// The entry the window is in now: the one it opened with, then the one
// "Switch To Selected Mode Now" last asked for. The "Video Mode" choice may
// differ until the player switches; only a window in "Windowed" (1) hands
// its size on to the windowed size setting.
constexpr int32_t video_mode_windowed = 1;
extern int32_t video_mode_current;
// Builds the list from a zero-terminated display-mode list.
void video_mode_list_build(const vesk_display_mode* modes);
void video_mode_list_free();
