/*
 * Keeps camera key frames in a growable array of camera_keyframe and moves them to and from text
 * files under "@keycam/". The array is set up lazily by keyframe_list_init, which adding and
 * reading both call first. keyframe_add inserts by tic with one insertion-sort pass, and
 * keyframe_delete picks a frame by tic and hands it to keyframe_remove. keyframes_read replaces
 * the list line by line and rejects values a view could not use. keyframes_write commits its
 * replacement file only when every line was written.
 */
#include "ui/keycam.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "core/vfs.h"

growable_array keyframe_list;
int32_t keycam_mode;

namespace {

// Gives 0 for a null or empty name, or when snprintf fails or truncates, so a cut-down path is
// never opened.
int keycam_path(const char* name, char* out, int size)
{
    if (!name || !name[0]) return 0;
    int n = snprintf(out, size_t(size), "@keycam/%s", name);
    return n > 0 && n < size;
}

}  // namespace

void keyframe_list_init()
{
    // An element_size of zero marks a list not yet set up, so repeated calls keep the frames
    // already held.
    if (!keyframe_list.element_size) array_init(&keyframe_list, sizeof(camera_keyframe));
}

void keyframe_list_free()
{
    array_free(&keyframe_list);
}

void keyframe_add(const aimed_camera* camera, float fov, int32_t tic)
{
    keyframe_list_init();
    camera_keyframe k;
    k.position[0] = camera->x;
    k.position[1] = camera->y;
    k.position[2] = camera->z;
    camera_quaternion(camera->yaw, camera->pitch, k.q);
    k.fov = fov;
    k.tic = tic;
    // When the push fails the frame is dropped and the list is unchanged.
    if (!array_push(&keyframe_list, &k)) return;
    camera_keyframe* items = array_items<camera_keyframe>(&keyframe_list);
    int32_t at = keyframe_list.count - 1;
    // Shifts frames with later tics up one slot, stopping at the first tic that is not later. For
    // example, tics 10, 20, 30 plus 20 end as 10, 20, 20, 30, with the new frame at index 2.
    while (at > 0 && items[at - 1].tic > tic) {
        items[at] = items[at - 1];
        at--;
    }
    items[at] = k;
}

void keyframe_remove(int32_t index)
{
    if (index < 0 || index >= keyframe_list.count) return;
    camera_keyframe* items = array_items<camera_keyframe>(&keyframe_list);
    memmove(items + index, items + index + 1, sizeof(camera_keyframe) * size_t(keyframe_list.count - index - 1));
    keyframe_list.count--;
}

void keyframe_delete(int32_t tic)
{
    if (keyframe_list.count < 2) {
        keyframe_list.count = 0;
        return;
    }
    const camera_keyframe* items = array_items<camera_keyframe>(&keyframe_list);
    int32_t chosen = keyframe_list.count - 1;
    for (int32_t i = 0; i < keyframe_list.count; i++)
        if (items[i].tic > tic) {
            chosen = i;
            break;
        }
    // This is only reached when no frame is later than tic, because a later frame cannot follow
    // one that is not later. For example, tics 10, 20, 20 with tic 50 remove index 1.
    if (chosen > 0 && items[chosen - 1].tic >= items[chosen].tic) chosen--;
    keyframe_remove(chosen);
}

bool camera_position_usable(const float p[3])
{
    for (int i = 0; i < 3; i++)
        if (!(std::fabs(p[i]) <= camera_position_limit)) return false;
    return true;
}

namespace {

// A rotation, field of view and position every view can draw from.
bool keyframe_usable(const camera_keyframe& k)
{
    for (float v : {k.q[0], k.q[1], k.q[2], k.q[3], k.fov})
        if (!std::isfinite(v)) return false;
    return camera_position_usable(k.position);
}

}  // namespace

int keyframes_read(const char* name)
{
    char path[1100];
    if (!keycam_path(name, path, sizeof path)) return 0;
    vfs_stream* in = vfs_open(path, "r");
    if (!in) return 0;
    keyframe_list_init();
    // Setting count to zero drops the old frames while keeping the array's storage.
    keyframe_list.count = 0;
    char line[1024];
    int whole = 1;
    while (vfs_gets(in, line, sizeof line)) {
        camera_keyframe k;
        // All nine fields must be filled, so a blank or short line ends the read.
        if (sscanf(line, "%f %f %f %f %f %f %f %f %d", &k.position[0], &k.position[1], &k.position[2],
                   &k.q[0], &k.q[1], &k.q[2], &k.q[3], &k.fov, &k.tic) != 9 || !keyframe_usable(k)) {
            whole = 0;
            break;
        }
        if (!array_push(&keyframe_list, &k)) {
            whole = 0;
            break;
        }
    }
    vfs_close(in);
    return whole;
}

int keyframes_write(const char* name)
{
    char path[1100];
    if (!keycam_path(name, path, sizeof path)) return 0;
    vfs_stream* out = vfs_open_replacement(path);
    if (!out) return 0;
    int ok = 1;
    const camera_keyframe* items = array_items<camera_keyframe>(&keyframe_list);
    for (int32_t i = 0; i < keyframe_list.count && ok; i++) {
        const camera_keyframe& k = items[i];
        ok = vfs_printf(out, "%.4f %.4f %.4f %.4f %.4f %.4f %.4f %.2f %d\n", double(k.position[0]),
                        double(k.position[1]), double(k.position[2]), double(k.q[0]), double(k.q[1]),
                        double(k.q[2]), double(k.q[3]), double(k.fov), k.tic) > 0;
    }
    // A failed write abandons the replacement instead of committing it; the commit's own result is
    // what the function returns.
    if (!ok) {
        vfs_abandon_replacement(out, path);
        return 0;
    }
    return vfs_commit_replacement(out, path);
}
