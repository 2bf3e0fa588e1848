// The first-person view as the program draws it, from a computer rider's
// upper body through the practice track's first turns: the horizon with the
// bike leaned over, the rider's own arms kept to the bottom of the picture,
// the view after a crash standing outside the bike, and the practice
// script's leader flag on its pole beside the course, out of the chase
// camera's picture. Screenshots go to ZT_SHOT_DIR when set.
#include <SDL.h>
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <ode/ode.h>

#include "app/main_loop.h"
#include "app/startup.h"
#include "core/game_state.h"
#include "game/race_reset.h"
#include "game/sim_tic.h"
#include "game/track_objects.h"
#include "gfx/ztgl.h"
#include "physics/physics_tic.h"
#include "physics/physics_world.h"
#include "physics/rider.h"
#include "physics/rider_access.h"
#include "platform/vesk_window.h"
#include "support_zentrik.h"
#include "terrain/heightfield.h"
#include "terrain/terrain.h"
#include "ui/cameras.h"
#include "ui/rider_draw.h"
#include "ui/rider_pose.h"
#include "ui/settings.h"
#include "ui/view.h"
#include "ui/world_view.h"

namespace {

struct shot {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;  // top row first
    const uint8_t* at(int x, int y) const { return &rgb[size_t(3 * (y * width + x))]; }
};

shot take(const std::function<void()>& draw)
{
    shot s;
    const vesk_rect* rect = vesk_gl_frame_begin(game_window);
    if (!rect) return s;
    s.width = rect->width, s.height = rect->height;
    set_perspective(s.width, s.height, float(settings.fov.value));
    draw();
    ztgl_flush();
    std::vector<uint8_t> rows(size_t(3 * s.width * s.height));
    ztglPixelStorei(GL_PACK_ALIGNMENT, 1);
    ztglReadPixels(0, 0, s.width, s.height, GL_RGB, GL_UNSIGNED_BYTE, rows.data());
    vesk_gl_frame_end(game_window);
    s.rgb.resize(rows.size());
    for (int y = 0; y < s.height; y++)
        std::copy_n(&rows[size_t(3 * s.width * (s.height - 1 - y))], 3 * s.width, &s.rgb[size_t(3 * s.width * y)]);
    return s;
}

void save(const shot& s, const std::string& name)
{
    const char* dir = getenv("ZT_SHOT_DIR");
    if (!dir || s.rgb.empty()) return;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(s.width);
    image.height = png_uint_32(s.height);
    image.format = PNG_FORMAT_RGB;
    std::string path = std::string(dir) + "/" + name + ".png";
    png_image_write_to_file(&image, path.c_str(), 0, s.rgb.data(), 0, nullptr);
}

int difference(const uint8_t* a, const uint8_t* b)
{
    return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
}

bool looks_like_sky(const uint8_t* p) { return p[2] > 150 && p[2] > p[0] + 30; }

// The horizon's tilt in degrees: the first row below the sky in two columns
// a fifth of the width in from either side. NaN when a column is all sky or
// has none.
double horizon_degrees(const shot& s)
{
    int x0 = s.width / 5, x1 = s.width - s.width / 5, rows[2] = {-1, -1};
    for (int k = 0; k < 2; k++) {
        int x = k ? x1 : x0;
        if (!looks_like_sky(s.at(x, 0))) return NAN;
        for (int y = 1; y < s.height && rows[k] < 0; y++)
            if (!looks_like_sky(s.at(x, y))) rows[k] = y;
        if (rows[k] < 0) return NAN;
    }
    return std::atan2(double(rows[1] - rows[0]), double(x1 - x0)) * 180 / M_PI;
}

int hide_all(int) { return 1; }

// Turns every body of a rider by angle about axis through pivot.
void turn_rider(rider* r, const dReal pivot[3], const dReal axis[3], dReal angle)
{
    dMatrix3 turn;
    dRFromAxisAndAngle(turn, axis[0], axis[1], axis[2], angle);
    dBodyID bodies[] = {r->frame_body,     r->front_wheel_body, r->rear_wheel_body, r->fork_upper_body,
                        r->fork_lower_body, r->swingarm_body,   r->rider_body};
    for (dBodyID b : bodies) {
        const dReal* p = dBodyGetPosition(b);
        dVector3 d = {p[0] - pivot[0], p[1] - pivot[1], p[2] - pivot[2], 0};
        dVector3 moved;
        dMultiply0_331(moved, turn, d);
        dMatrix3 R;
        dMultiply0_333(R, turn, dBodyGetRotation(b));
        dBodySetRotation(b, R);
        dBodySetPosition(b, pivot[0] + moved[0], pivot[1] + moved[1], pivot[2] + moved[2]);
    }
}

// What a run measured.
struct first_person_record {
    bool started = false, done = false;
    double level_tilt = NAN, leaned_tilt = NAN, leaned_tilt_rigid = NAN;
    int arm_frames = 0;         // first-person pictures compared
    int arm_pixels_high = 0;    // most pixels the rider changed in the top 60% of one
    int arm_pixels_low = 0;     // most it changed in the bottom 40%: the hands are there
    int crash_frame = 0;
    bool crashed_when_shot = false;
    float crash_eye_gap = 0;    // the crash view's eye to the nearest body centre, ft
    float crash_eye_clearance = 0;  // its eye above the ground, ft
    int crash_bike_pixels = 0;  // pixels the watched bike covers in the crash view
    int crash_pixels = 0;
    bool flag_found = false;
    int flag_frames = 0;      // chase pictures compared
    int flag_pixels = 0;      // most pixels flag and pole changed in one
    int flag_pixels_middle = 0;  // most of them in the middle half of the width, its rider leading
    int leading_frames = 0;
    int chase_pixels = 0;
    float pole_foot_gap = 0;  // the pole's foot off the ground, largest seen, ft
    float flag_below_pole_top = -1e9f, flag_above_pole_top = -1e9f;  // the flag's top against the pole's, ft
    float flag_to_leader = 1e9f;  // the flag's nearest approach to the leader, ft
};
first_person_record record;

// The ride is watched from the gate's drop for 16 s (the start straight
// takes some 8 s, then the first turns), a picture every 6 frames.
constexpr int first_shot = 40, arm_every = 6, arm_seconds = 16;

const rider* watched() { return rider_table[watched_slot]; }

void quit()
{
    SDL_Event e{};
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);
}

// The practice script's leader flag (its red billboard) and the pole it
// flies from (the thin billboard under it); -1 for none.
void find_flag(int32_t* flag, int32_t* pole)
{
    *flag = *pole = -1;
    for (int32_t i = 0; i < track_objects.billboards.count; i++) {
        const billboard* b = billboard_at(i);
        if (b->colour[0] == 0xff && b->colour[1] == 0x20 && b->colour[2] == 0x20) *flag = i;
    }
    if (*flag < 0) return;
    const billboard* f = billboard_at(*flag);
    for (int32_t i = 0; i < track_objects.billboards.count; i++) {
        const billboard* b = billboard_at(i);
        if (i != *flag && b->aspect * b->size < 0.5f && std::hypot(b->x - f->x, b->z - f->z) < 0.5f) *pole = i;
    }
}

void frame_hook_first_person(int frame)
{
    if (frame == 0) {
        int32_t kinds[slot_total] = {};
        for (int i = 0; i < 6; i++) kinds[i] = 2;
        reset_session(kinds, 0, 0, 0, 0, 0);
        watched_slot = 0;
        record.started = true;
        return;
    }
    if (frame < first_shot || !watched() || !watched()->frame_body) return;
    rider* w = rider_table[watched_slot];
    if (frame == first_shot) {
        // On the start straight: the horizon level; leaned 40 degrees about
        // the bike's forward axis, the view keeps it within the gimbal's
        // share, and with the gimbal off it leans with the bike.
        auto view = [] { render_rider_view(watched()->rider_body, watched_slot); };
        shot level = take(view);
        save(level, "first_person_level");
        record.level_tilt = horizon_degrees(level);
        const dReal* fp = dBodyGetPosition(w->frame_body);
        const dReal* R = dBodyGetRotation(w->frame_body);
        const dReal ground[3] = {fp[0], fp[1] - 2.2, fp[2]};
        const dReal forward[3] = {-R[2], -R[6], -R[10]};
        const dReal lean = 40 * M_PI / 180;
        turn_rider(w, ground, forward, lean);
        // Alone on the straight: the neighbours at the gate would stand
        // in the leaned view.
        auto saved = slot_is_hidden_hook;
        slot_is_hidden_hook = [](int slot) { return int(slot != watched_slot); };
        shot leaned = take(view);
        save(leaned, "first_person_leaned");
        record.leaned_tilt = horizon_degrees(leaned);
        double g = settings.first_person_gimbal.value;
        settings.first_person_gimbal.value = 0;
        shot rigid = take(view);
        settings.first_person_gimbal.value = g;
        save(rigid, "first_person_leaned_gimbal_off");
        record.leaned_tilt_rigid = horizon_degrees(rigid);
        slot_is_hidden_hook = saved;
        turn_rider(w, ground, forward, -lean);
        return;
    }
    // Through the first turns: the same view with and without the rider
    // model (the bike alone); what the rider adds must stay low.
    bool riding = gate_drop_tic >= 0 && tic_counter >= gate_drop_tic;
    if (!riding) return;
    if (!record.crash_frame) {
        if (frame % arm_every == 0 && !rider_is_crashed(w)) {
            auto view = [] { render_rider_view(watched()->rider_body, watched_slot); };
            int hide = settings.hide_rider.selected;
            settings.hide_rider.selected = 0;
            shot with = take(view);
            settings.hide_rider.selected = 1;
            shot without = take(view);
            settings.hide_rider.selected = hide;
            // Where the hands are on the picture, and how far a glove and
            // its cuff reach round each (half a foot) at its depth.
            rider_pose pose;
            rider_pose_of(watched(), &pose);
            const float* eye = view_camera.position;
            const float* m = view_camera.rotation;
            float gx[2], gy[2], reach[2];
            for (int k = 0; k < 2; k++) {
                float d[3] = {pose.grip[k][0] - eye[0], pose.grip[k][1] - eye[1], pose.grip[k][2] - eye[2]};
                float cx = d[0] * m[0] + d[1] * m[3] + d[2] * m[6];
                float cy = d[0] * m[1] + d[1] * m[4] + d[2] * m[7];
                float cz = std::min(d[0] * m[2] + d[1] * m[5] + d[2] * m[8], -0.05f);
                float scale = 0.5f * float(with.width) / view_extent_w / -cz;
                gx[k] = 0.5f * float(with.width) + cx * scale;
                gy[k] = 0.5f * float(with.height) - cy * 0.5f * float(with.height) / view_extent_h / -cz;
                reach[k] = 0.5f * scale;
            }
            int high = 0, low = 0, top = with.height * 6 / 10;
            for (int y = 0; y < with.height; y++)
                for (int x = 0; x < with.width; x++) {
                    if (difference(with.at(x, y), without.at(x, y)) <= 60) continue;
                    bool on_hands = false;
                    for (int k = 0; k < 2; k++)
                        on_hands |= std::hypot(float(x) - gx[k], float(y) - gy[k]) <= reach[k];
                    if (y >= top) low++;
                    else if (!on_hands) high++;
                }
            if (high > record.arm_pixels_high) save(with, "first_person_arms_worst");
            record.arm_pixels_high = std::max(record.arm_pixels_high, high);
            record.arm_pixels_low = std::max(record.arm_pixels_low, low);
            record.arm_frames++;
            // The chase camera behind the same rider: what the flag and its
            // pole change in its picture (drawn once without them).
            int32_t flag, pole;
            find_flag(&flag, &pole);
            record.flag_found = flag >= 0 && pole >= 0;
            if (record.flag_found) {
                own_rider = 1;
                shot chase = take([] { orbit_view_draw(); });
                billboard* f = billboard_at(flag);
                billboard* q = billboard_at(pole);
                uint8_t fa = f->colour[3], qa = q->colour[3];
                f->colour[3] = q->colour[3] = 0;
                shot bare = take([] { orbit_view_draw(); });
                f->colour[3] = fa, q->colour[3] = qa;
                int changed = 0, middle = 0;
                for (int y = 0; y < chase.height; y++)
                    for (int x = 0; x < chase.width; x++)
                        if (difference(chase.at(x, y), bare.at(x, y)) > 60) {
                            changed++;
                            middle += x >= chase.width / 4 && x < chase.width * 3 / 4;
                        }
                // A flag marking a leader ahead may stand anywhere in the
                // picture; the camera's own rider leading, it stays aside.
                if (race_order_count > 0 && race_order[0].slot == watched_slot) {
                    record.leading_frames++;
                    record.flag_pixels_middle = std::max(record.flag_pixels_middle, middle);
                }
                record.flag_frames++;
                record.flag_pixels = std::max(record.flag_pixels, changed);
                if (changed == record.flag_pixels) save(chase, "first_person_chase_flag_most");
                record.chase_pixels = chase.width * chase.height;
                float ground = terrain_height_at(&track_terrain, q->x, q->z);
                record.pole_foot_gap = std::max(record.pole_foot_gap, std::fabs(q->y - ground));
                record.flag_below_pole_top = std::max(record.flag_below_pole_top, (q->y + q->size) - (f->y + f->size));
                record.flag_above_pole_top = std::max(record.flag_above_pole_top, (f->y + f->size) - (q->y + q->size));
                if (race_order_count > 0) {
                    const dReal* p = dBodyGetPosition(rider_table[race_order[0].slot]->frame_body);
                    record.flag_to_leader = std::min(record.flag_to_leader, float(std::hypot(f->x - p[0], f->z - p[2])));
                }
            }
        }
        if (double(tic_counter - gate_drop_tic) * tic_length >= arm_seconds) {
            rider_crash(w);
            record.crash_frame = frame + 24;  // three quarters of a second on
        }
        return;
    }
    if (frame == record.crash_frame) {
        record.crashed_when_shot = rider_is_crashed(w);
        auto view = [] { render_rider_view(watched()->rider_body, watched_slot); };
        shot crash = take(view);
        save(crash, "first_person_crashed");
        const float* eye = view_camera.position;
        float gap = 1e9f;
        for (dBodyID b : {w->frame_body, w->front_wheel_body, w->rear_wheel_body, w->fork_upper_body,
                          w->fork_lower_body, w->swingarm_body, w->rider_body}) {
            const dReal* p = dBodyGetPosition(b);
            gap = std::min(gap, float(std::sqrt((p[0] - eye[0]) * (p[0] - eye[0]) + (p[1] - eye[1]) * (p[1] - eye[1]) +
                                                (p[2] - eye[2]) * (p[2] - eye[2]))));
        }
        record.crash_eye_gap = gap;
        record.crash_eye_clearance = eye[1] - terrain_height_at(&track_terrain, eye[0], eye[2]);
        auto saved = slot_is_hidden_hook;
        slot_is_hidden_hook = hide_all;
        shot empty = take(view);
        slot_is_hidden_hook = saved;
        for (int y = 0; y < crash.height; y++)
            for (int x = 0; x < crash.width; x++) record.crash_bike_pixels += difference(crash.at(x, y), empty.at(x, y)) > 60;
        record.crash_pixels = crash.width * crash.height;
        record.done = true;
        quit();
    }
}

TEST(first_person, horizon_arms_crash_view_and_the_leader_flag_on_practice)
{
    zentrik_setup setup;
    setup.config = "video_mode=Windowed\nxres=640\nyres=480\n";  // the view's other settings are the defaults
    zentrik_environment_here(setup);
    static bool held = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0 && SDL_GL_LoadLibrary(nullptr) == 0;
    ASSERT_TRUE(held) << SDL_GetError();
    record = first_person_record{};
    frame_hook = frame_hook_first_person;
    std::vector<std::string> words = {"zentrik", "--track", "practice", "--nosound", "--lock-fps", "32"};
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    EXPECT_EQ(game_main(int(argv.size()), argv.data()), 0);
    frame_hook = nullptr;
    ASSERT_TRUE(record.done);

    // The horizon seen on the start straight (the hills tilt it a few
    // degrees) turns by what the view shows of a 40-degree lean: all of
    // it with the gimbal off (the test sees a lean), at most a third with
    // the default gimbal, a helmet held near upright.
    ASSERT_FALSE(std::isnan(record.level_tilt + record.leaned_tilt + record.leaned_tilt_rigid));
    EXPECT_GT(std::fabs(record.leaned_tilt_rigid - record.level_tilt), 30) << "gimbal off";
    EXPECT_LT(std::fabs(record.leaned_tilt - record.level_tilt), 40.0 / 3) << "default gimbal";

    // The arms: in the top 60% of no picture does the rider cover anything
    // but its gloves on the grips (half a foot round each: a glove and its
    // cuff), through straights and turns with the bars swung and the view
    // levelled; the hands do show, at the bottom.
    EXPECT_GT(record.arm_frames, 50);
    // A few pixels of a glove's silhouette may round past its circle.
    EXPECT_LE(record.arm_pixels_high, 16);
    EXPECT_GT(record.arm_pixels_low, 0) << "the hands on the bars";

    // Crashed: the eye stands clear of every body (a wheel's radius and
    // more: 2 ft) and above the ground, and the bike is seen whole, not
    // filling the picture from inside.
    EXPECT_TRUE(record.crashed_when_shot);
    EXPECT_GT(record.crash_eye_gap, 4.0f);
    EXPECT_GT(record.crash_eye_clearance, 1.0f);
    EXPECT_GT(record.crash_bike_pixels, 0);
    EXPECT_LT(record.crash_bike_pixels, record.crash_pixels / 4);

    // The leader flag flies at the top of a pole whose foot is on the
    // ground, beside the leader rather than on its line; while the chase
    // camera's rider leads it keeps out of the middle half of the picture,
    // where that rider is; it never covers more than a hundredth of it (a 3 x 2 ft flag seen from
    // 10 ft or more).
    ASSERT_TRUE(record.flag_found);
    EXPECT_LT(record.pole_foot_gap, 0.25f) << "the pole stands on the ground";
    EXPECT_LT(record.flag_below_pole_top, 1.0f) << "the flag hangs at the pole's top";
    EXPECT_LE(record.flag_above_pole_top, 0.0f) << "not above it";
    EXPECT_GT(record.flag_to_leader, 8.0f) << "beside the leader, off its line";
    EXPECT_GT(record.flag_frames, 50);
    EXPECT_GT(record.leading_frames, 0);
    EXPECT_EQ(record.flag_pixels_middle, 0);
    EXPECT_LT(record.flag_pixels, record.chase_pixels / 100);
}

}  // namespace
