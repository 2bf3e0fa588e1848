// The view extents and frustum of set_perspective for wide, 4:3 and tall
// windows.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/game_state.h"
#include "game/lighting.h"
#include "gfx/test_ztgl_fake_gl.h"
#include "ui/view.h"

namespace {

int viewport[4];

TEST(set_perspective, extents_keep_a_four_by_three_view_of_the_field)
{
    fake_gl_layer_setup();
    ztgl_fn.Viewport = [](GLint x, GLint y, GLsizei w, GLsizei h) {
        viewport[0] = x, viewport[1] = y, viewport[2] = w, viewport[3] = h;
    };
    lighting_defaults();
    struct row {
        int w, h;
        float fov, extent_w, extent_h;
    } rows[] = {
        // fov 90: tan 45 = 1 is the half-width of a 4:3 view.
        {640, 480, 90, 1, 0.75f},
        {1600, 900, 90, 0.75f * 1600 / 900, 0.75f},  // wider: same height, more to the sides
        {480, 640, 90, 1, 640.0f / 480},              // taller: same width
        {800, 600, 60, float(std::tan(M_PI / 6)), float(0.75 * std::tan(M_PI / 6))},
    };
    for (const row& r : rows) {
        set_perspective(r.w, r.h, r.fov);
        EXPECT_EQ(view_viewport_w, r.w);
        EXPECT_FLOAT_EQ(view_extent_w, r.extent_w) << r.w << "x" << r.h;
        EXPECT_FLOAT_EQ(view_extent_h, r.extent_h) << r.w << "x" << r.h;
        EXPECT_EQ(viewport[2], r.w);
        EXPECT_EQ(viewport[3], r.h);
        ztgl_flush();
        // The projection maps the point (W, H) at unit distance to the corner (1, 1).
        const float* p = ztgl_current_matrix(1);  // the projection
        float x = p[0] * r.extent_w + p[8] * -1, y = p[5] * r.extent_h + p[9] * -1, w = p[11] * -1;
        EXPECT_NEAR(x / w, 1, 1e-5) << r.w << "x" << r.h;
        EXPECT_NEAR(y / w, 1, 1e-5) << r.w << "x" << r.h;
    }
    ztgl_state.program[ZTGL_UNLIT] = 0;
    ztgl_state.slot = 0;
}

TEST(set_perspective, field_of_view_is_clamped_to_ten_to_one_hundred_seventy_degrees)
{
    fake_gl_layer_setup();
    ztgl_fn.Viewport = [](GLint, GLint, GLsizei, GLsizei) {};
    lighting_defaults();
    // A 4:3 view's half-width at unit distance is tan(fov / 2) of the
    // clamped field: 0 or 180 would give no extent or an infinite one.
    const double t5 = std::tan(5 * M_PI / 180), t85 = std::tan(85 * M_PI / 180);
    struct row {
        float fov;
        double extent_w;
    } rows[] = {{0, t5}, {-30, t5}, {9.99f, t5}, {10, t5}, {170, t85}, {180, t85}, {1000, t85}, {NAN, t5}};
    for (const row& r : rows) {
        set_perspective(640, 480, r.fov);
        EXPECT_NEAR(view_extent_w, r.extent_w, 1e-5 * r.extent_w) << r.fov;
        EXPECT_TRUE(std::isfinite(view_extent_h) && view_extent_h > 0) << r.fov;
    }
    // 16:9 at 110 degrees keeps a 4:3 view's height: 0.75 tan 55.
    set_perspective(1280, 720, 110);
    EXPECT_NEAR(view_extent_h, 0.75 * std::tan(55 * M_PI / 180), 1e-5);
    set_perspective(640, 480, 110);
    EXPECT_NEAR(view_extent_w, std::tan(55 * M_PI / 180), 1e-5);
    ztgl_flush();
    ztgl_state.program[ZTGL_UNLIT] = 0;
    ztgl_state.slot = 0;
}

// One camera convention: the rotation from yaw and pitch, the key-frame
// quaternion and the aim step all look the same way, and pitch up looks up.
TEST(camera_convention, rotation_quaternion_and_aim_agree_over_yaw_and_pitch)
{
    const float yaws[] = {0, 0.5f, 1.5707964f, 2.5f, -2.0f, 3.1f};
    const float pitches[] = {0, 0.5235988f, -0.5235988f, 1.2f, -1.2f};
    for (float yaw : yaws)
        for (float pitch : pitches) {
            SCOPED_TRACE(testing::Message() << "yaw " << yaw << " pitch " << pitch);
            float m[9];
            camera_rotation(yaw, pitch, m);
            // Orthonormal and right-handed: columns x, y, z with x x y = z.
            float c[3][3];
            for (int i = 0; i < 3; i++)
                for (int k = 0; k < 3; k++) c[i][k] = m[3 * k + i];
            for (int i = 0; i < 3; i++)
                for (int j = 0; j < 3; j++) {
                    float d = c[i][0] * c[j][0] + c[i][1] * c[j][1] + c[i][2] * c[j][2];
                    EXPECT_NEAR(d, i == j ? 1 : 0, 1e-6);
                }
            EXPECT_NEAR(c[0][1] * c[1][2] - c[0][2] * c[1][1], c[2][0], 1e-6);
            EXPECT_NEAR(c[0][2] * c[1][0] - c[0][0] * c[1][2], c[2][1], 1e-6);
            EXPECT_NEAR(c[0][0] * c[1][1] - c[0][1] * c[1][0], c[2][2], 1e-6);
            // The look direction worked out by hand: yaw about y from +z,
            // then pitch up.
            const float want[3] = {std::sin(yaw) * std::cos(pitch), std::sin(pitch), std::cos(yaw) * std::cos(pitch)};
            float look[3];
            camera_look(m, look);
            for (int i = 0; i < 3; i++) EXPECT_NEAR(look[i], want[i], 1e-6);
            // Right stays level (no roll).
            EXPECT_NEAR(c[0][1], 0, 1e-6);
            // The key frame of the same camera gives the same matrix.
            float q[4], mq[9];
            camera_quaternion(yaw, pitch, q);
            quaternion_rotation(q, mq);
            for (int i = 0; i < 9; i++) EXPECT_NEAR(mq[i], m[i], 1e-6);
            // A camera aimed (with snap, then a tic to settle the pitch) at
            // a point along that direction turns to look at it.
            aimed_camera cam = {10, 20, 30, 0, 0, 0, 0, 90, 0};
            const float target[3] = {10 + 50 * want[0], 20 + 50 * want[1], 30 + 50 * want[2]};
            const float still[3] = {0, 0, 0};
            for (int tic = 0; tic < 128 * 20; tic++) camera_aim_step(&cam, nullptr, target, still, tic == 0);
            float aimed[9], aimed_look[3];
            camera_rotation(cam.yaw, cam.pitch, aimed);
            camera_look(aimed, aimed_look);
            for (int i = 0; i < 3; i++) EXPECT_NEAR(aimed_look[i], want[i], 0.01);
        }
}

TEST(camera_aim_step, pitch_stays_within_a_quarter_turn_and_a_matched_target_keeps_the_rates)
{
    // Straight overhead and held there by hand: pitch runs up to pi/2 and stops.
    aimed_camera cam = {0, 0, 0, 0, 1.5f, 0, 3, 90, 0};
    const float up[3] = {0, 100, 0.001f}, still[3] = {0, 0, 0};
    const float stick[9] = {0, 0, 0, 0, 1, 0, 0, 0, 0};
    for (int tic = 0; tic < 1000; tic++) {
        camera_aim_step(&cam, stick, up, still, 0);
        EXPECT_LE(cam.pitch, float(M_PI / 2));
    }
    EXPECT_FLOAT_EQ(cam.pitch, float(M_PI / 2));
    // A target straight ahead on the level moving across at the camera's
    // own yaw rate stays in view without the rates changing: the needed
    // rate equals the current one.
    const float r = 100, w = 0.5f;  // ft, rad/s
    aimed_camera c = {0, 0, 0, 0, 0, w, 0, 90, 0};
    const float target[3] = {0, 0, r};
    const float velocity[3] = {r * w, 0, 0};
    camera_aim_step(&c, nullptr, target, velocity, 0);
    EXPECT_NEAR(c.yaw_rate, w, 1e-3);
    EXPECT_NEAR(c.pitch_rate, 0, 1e-6);
}

TEST(doppler_factor, at_the_listener_receding_approaching_and_the_extremes)
{
    const float here[3] = {0, 0, 0}, still[3] = {0, 0, 0}, there[3] = {100, 0, 0};
    const float c = 1140.6f;  // speed of sound, ft/s
    struct row {
        const float* source;
        float vx;  // source velocity along x: negative approaches the listener at 0
        float want;
    } rows[] = {
        {here, 300, 1},                           // at the listener
        {there, 0, 1},                            // standing still
        {there, 0.5f * c, 1 / 1.5f},              // receding at half the speed of sound
        {there, -0.5f * c, 2},                    // approaching at half: an octave up
        {there, -0.8f * c, 5},                    // 1 / (1 - 0.8): still under eight times
        {there, -0.9f * c, 0.125f},               // 1 / (1 - 0.9) = 10 is past eight: the edge value
        {there, -c, 0.125f},                      // at the speed of sound (b = 0)
        {there, -2 * c, 0.125f},                  // beyond it (b < 0)
        {there, 20 * c, 1 / 21.0f},               // receding fast: a / b, no floor
    };
    for (const row& r : rows) {
        const float v[3] = {r.vx, 0, 0};
        // c above is the speed of sound to five digits (3e-5 of it off);
        // near 0.8 c that error grows by 1 / (1 - 0.8): a part in 1000 holds.
        EXPECT_NEAR(doppler_factor(r.source, v, here, still), r.want, 1e-3 * r.want) << r.vx;
    }
}

TEST(vec3_normalize, zero_and_tiny_vectors_take_the_fallback)
{
    float v[3] = {3, 0, 4};
    EXPECT_FLOAT_EQ(vec3_normalize(v), 5);
    EXPECT_FLOAT_EQ(v[0], 0.6f);
    const float up[3] = {0, 1, 0};
    float z[3] = {0, 0, 0};
    vec3_normalize(z, up);
    EXPECT_EQ(z[1], 1);
    float tiny[3] = {1e-20f, 0, 0};
    vec3_normalize(tiny, up);
    EXPECT_EQ(tiny[1], 1);
    float n[3] = {NAN, 0, 0};
    vec3_normalize(n, up);
    EXPECT_EQ(n[1], 1);
}


// Balls scattered round cameras at several yaws and pitches, judged by
// points on their surface put into each camera's frame: a ball some point of
// which lies inside the view's pyramid must be kept (a dropped one would
// leave a hole in the picture), and one wholly behind the eye or wholly
// beyond one of the pyramid's four sides must be dropped.
TEST(sphere_in_view, keeps_every_ball_that_shows_and_drops_those_wholly_beyond_a_side)
{
    const float saved_w = view_extent_w, saved_h = view_extent_h;
    struct view {
        float extent_w, extent_h, yaw, pitch;
    } views[] = {
        {0.75f * 1280 / 720, 0.75f, 0.3f, -0.2f},  // 1280 x 720 at 90 degrees, looking a little down
        {1, 0.75f, -2.0f, 0.6f},                   // 640 x 480, looking up
        {0.2f, 0.15f, 1.0f, 0},                    // a narrow field
    };
    // Points on the unit sphere, every few degrees.
    std::vector<std::array<float, 3>> sphere;
    for (int i = 0; i <= 40; i++)
        for (int k = 0; k < 80; k++) {
            double a = M_PI * i / 40, b = 2 * M_PI * k / 80;
            sphere.push_back({float(std::sin(a) * std::cos(b)), float(std::cos(a)), float(std::sin(a) * std::sin(b))});
        }
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / float(1u << 24);
    };
    const float eye[3] = {100, 20, -50};
    int kept = 0, dropped = 0;
    for (const view& v : views) {
        view_extent_w = v.extent_w, view_extent_h = v.extent_h;
        float m[9];
        camera_rotation(v.yaw, v.pitch, m);
        for (int n = 0; n < 400; n++) {
            // Centres within 60 ft of the eye, radii 0.5 to 10 ft.
            const float c[3] = {eye[0] + 120 * next() - 60, eye[1] + 120 * next() - 60, eye[2] + 120 * next() - 60};
            float reach = 0.5f + 9.5f * next();
            // In the camera's frame: x right, y up, ahead along the look.
            auto in_camera = [&](const std::array<float, 3>& u, float scale, float out[3]) {
                float d[3];
                for (int i = 0; i < 3; i++) d[i] = c[i] + scale * u[size_t(i)] - eye[i];
                out[0] = d[0] * m[0] + d[1] * m[3] + d[2] * m[6];
                out[1] = d[0] * m[1] + d[1] * m[4] + d[2] * m[7];
                out[2] = -(d[0] * m[2] + d[1] * m[5] + d[2] * m[8]);
            };
            bool shows = false;
            for (float scale : {0.0f, 0.5f * reach, reach})
                for (const auto& u : sphere) {
                    float p[3];
                    in_camera(u, scale, p);
                    if (p[2] > 0 && std::fabs(p[0]) <= v.extent_w * p[2] && std::fabs(p[1]) <= v.extent_h * p[2])
                        shows = true;
                }
            // Wholly beyond one side: every point of a ball 5 % larger (the
            // points are a few degrees apart, so their farthest reach along
            // any direction is within a part in 300 of the ball's).
            bool beyond[5] = {true, true, true, true, true};
            for (const auto& u : sphere) {
                float p[3];
                in_camera(u, 1.05f * reach, p);
                beyond[0] = beyond[0] && p[2] < 0;
                beyond[1] = beyond[1] && p[0] > v.extent_w * p[2];
                beyond[2] = beyond[2] && -p[0] > v.extent_w * p[2];
                beyond[3] = beyond[3] && p[1] > v.extent_h * p[2];
                beyond[4] = beyond[4] && -p[1] > v.extent_h * p[2];
            }
            bool outside = beyond[0] || beyond[1] || beyond[2] || beyond[3] || beyond[4];
            bool answer = sphere_in_view(c, reach, eye, m);
            if (shows) {
                EXPECT_TRUE(answer) << "a ball that shows was dropped, view " << v.yaw << " ball " << n;
            }
            if (outside) {
                EXPECT_FALSE(answer) << "a ball wholly beyond a side was kept, view " << v.yaw << " ball " << n;
            }
            kept += shows, dropped += outside;
        }
    }
    // The scatter reaches both kinds often enough to mean something.
    EXPECT_GT(kept, 100);
    EXPECT_GT(dropped, 300);
    view_extent_w = saved_w, view_extent_h = saved_h;
}

} // namespace
