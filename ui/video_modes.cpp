/*
 * Builds the video-mode list the settings offer: the two fixed entries, then one "WxH" entry per
 * display mode sharing the first mode's bits, with a parallel array of text pointers handed to the
 * settings. Freeing withdraws that array from the settings before releasing it.
 */
#include "ui/video_modes.h"

#include <cstdio>

#include "core/alloc.h"
#include "core/util.h"
#include "platform/vesk_window.h"
#include "ui/settings.h"

video_mode_entry* video_mode_list;
int32_t video_mode_count;
int32_t video_mode_current = video_mode_windowed;

namespace {

const char* const video_mode_texts_fixed[] = {"Default Fullscreen", "Windowed"};
const char** video_mode_texts;

}  // namespace

void video_mode_list_build(const vesk_display_mode* modes)
{
    video_mode_list_free();
    int n = 0;
    while (modes && modes[n].width) n++;
    video_mode_list = static_cast<video_mode_entry*>(alloc_check_malloc(sizeof(video_mode_entry) * uint64_t(n + 2)));
    video_mode_texts = static_cast<const char**>(alloc_check_malloc(sizeof(char*) * uint64_t(n + 2)));
    // If either allocation fails, both arrays are released and the list stays empty.
    if (!video_mode_list || !video_mode_texts) {
        video_mode_list_free();
        return;
    }
    video_mode_count = 0;
    for (const char* fixed : video_mode_texts_fixed) {
        video_mode_entry& e = video_mode_list[video_mode_count++];
        copy_bounded(e.text, fixed, sizeof e.text);
        e.width = e.height = 0;
    }
    for (int i = 0; i < n; i++) {
        if (modes[i].bits != modes[0].bits) continue;
        video_mode_entry& e = video_mode_list[video_mode_count++];
        snprintf(e.text, sizeof e.text, "%dx%d", modes[i].width, modes[i].height);
        e.width = modes[i].width;
        e.height = modes[i].height;
    }
    // The texts point into the entries, so both arrays must live as long as the settings use them.
    for (int i = 0; i < video_mode_count; i++) video_mode_texts[i] = video_mode_list[i].text;
    settings_set_video_modes(video_mode_texts, video_mode_count);
}

void video_mode_list_free()
{
    settings_set_video_modes(nullptr, 0);
    alloc_check_free(video_mode_list);
    alloc_check_free(video_mode_texts);
    video_mode_list = nullptr;
    video_mode_texts = nullptr;
    video_mode_count = 0;
}
