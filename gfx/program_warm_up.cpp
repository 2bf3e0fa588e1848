#include "gfx/program_warm_up.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "gfx/imm.h"
#include "gfx/mesh.h"
#include "gfx/ztgl.h"
#include "platform/vesk_window.h"

namespace {

// What the rasteriser's machine code depends on, per texture unit the
// program reads: the texel format, whether the sides are powers of two,
// whether there are levels past the first, the filters and the wrap. Each
// kind below is one the game's textures have (the sizes are the smallest
// with the same answers).
enum texture_kind : uint8_t {
    tk_none,
    // The 1 x 1 stand-ins (white, black, flat normal): nearest, repeating.
    tk_pixel,
    // Images from files (gfx/texture.cpp): levels down to 1 x 1, the
    // trilinear filter, clamped, as three or four bytes a texel.
    tk_rgba_mips,
    tk_rgb_mips,
    // The same with the minifying filter set to the magnifying one: the sky's
    // faces, the HUD's images drawn no smaller than their texels.
    tk_rgba_mips_linear,
    tk_rgb_mips_linear,
    // The ground's colour levels and the tile atlas: sized RGBA8 with levels.
    tk_rgba8_mips,
    // The tile map: one byte a tile, nearest, one level.
    tk_r8_nearest,
    // The ground's light (normal and shadow), one level, filtered, and its
    // heights, one float a sample, nearest: one more sample than a power of
    // two on a side.
    tk_rgba8_odd_linear,
    tk_r32f_odd_nearest,
    tk_kind_count
};

enum : uint8_t { blend_none, blend_alpha, blend_add };
enum : uint8_t { depth_off, depth_less, depth_lequal, depth_lequal_read_only };
enum : uint8_t { layout_imm, layout_mesh, layout_ground };
enum : uint8_t { into_window, into_texture };

struct warm_state {
    uint8_t slot, blend, depth, cull, target, layout;
    texture_kind units[4];
};

// The states of the first race frame, in the order it meets them reversed
// (the last it draws first), then the loading screens' (which the main
// thread draws before the helper gets to them, unless it is quick).
constexpr warm_state states[] = {
    // The HUD: images magnified, plain shapes, images.
    {ZTGL_OVERLAY, blend_alpha, depth_off, 0, into_window, layout_imm, {tk_rgba_mips_linear}},
    {ZTGL_OVERLAY, blend_alpha, depth_off, 0, into_window, layout_imm, {tk_pixel}},
    {ZTGL_OVERLAY, blend_alpha, depth_off, 0, into_window, layout_imm, {tk_rgba_mips}},
    // Billboards and the other unlit things of the world.
    {ZTGL_UNLIT, blend_alpha, depth_lequal_read_only, 0, into_window, layout_imm, {tk_rgb_mips}},
    {ZTGL_UNLIT, blend_alpha, depth_lequal_read_only, 0, into_window, layout_imm, {tk_rgba_mips}},
    // The riders' see-through parts, then their shine.
    {ZTGL_NORM_SPEC_LIT_RIGID, blend_alpha, depth_lequal, 1, into_window, layout_mesh,
     {tk_rgb_mips, tk_pixel, tk_pixel}},
    // (The shine's unit 1 holds what the ground left bound there, its light.)
    {ZTGL_NORM_ENV_RIGID, blend_add, depth_lequal_read_only, 1, into_window, layout_mesh,
     {tk_rgb_mips, tk_rgba8_odd_linear}},
    // The sky.
    {ZTGL_UNLIT, blend_none, depth_lequal_read_only, 0, into_window, layout_imm, {tk_rgb_mips_linear}},
    // The ground.
    {ZTGL_TERRAIN, blend_none, depth_less, 1, into_window, layout_ground,
     {tk_rgba8_mips, tk_rgba8_odd_linear, tk_pixel, tk_r32f_odd_nearest}},
    // The riders' bodies and bikes.
    {ZTGL_NORM_SPEC_LIT, blend_none, depth_less, 1, into_window, layout_mesh,
     {tk_rgb_mips, tk_rgb_mips, tk_rgba_mips}},
    {ZTGL_NORM_SPEC_LIT_RIGID, blend_none, depth_less, 1, into_window, layout_mesh,
     {tk_rgb_mips, tk_pixel, tk_pixel}},
    // The ground's colour levels painted: the tiles, then the decals.
    {ZTGL_UNLIT, blend_alpha, depth_off, 1, into_texture, layout_imm, {tk_rgba_mips}},
    {ZTGL_TILEMAP, blend_none, depth_off, 1, into_texture, layout_imm, {tk_rgba8_mips, tk_r8_nearest}},
    // The loading screens' text and title.
    {ZTGL_UNLIT, blend_alpha, depth_off, 1, into_window, layout_imm, {tk_rgba_mips}},
    {ZTGL_UNLIT, blend_none, depth_off, 1, into_window, layout_imm, {tk_rgba_mips}},
};
constexpr int state_count = int(sizeof states / sizeof states[0]);

struct helper_objects {
    GLuint textures[tk_kind_count];
    GLuint arrays[3];
    GLuint vertex_buffer;
    GLuint target_texture, framebuffer;
};

struct warm_up_run {
    vesk_gl_helper* helper;
    std::thread thread;
    std::atomic<int> stop{0};
    std::atomic<int> drawn{0};
    int running;
} run;

GLuint make_texture(texture_kind kind)
{
    GLuint id = 0;
    ztgl_fn.GenTextures(1, &id);
    ztgl_fn.BindTexture(GL_TEXTURE_2D, id);
    static const uint8_t zeros[64] = {};
    GLint min = GL_LINEAR, mag = GL_LINEAR, wrap = GL_CLAMP_TO_EDGE;
    switch (kind) {
    case tk_pixel:
        ztgl_fn.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, zeros);
        min = mag = GL_NEAREST;
        wrap = GL_REPEAT;
        break;
    case tk_rgba_mips:
    case tk_rgba_mips_linear:
    case tk_rgb_mips:
    case tk_rgb_mips_linear:
    case tk_rgba8_mips: {
        GLenum format = kind == tk_rgb_mips || kind == tk_rgb_mips_linear ? GL_RGB : GL_RGBA;
        GLint internal = kind == tk_rgba8_mips ? GL_RGBA8 : GLint(format);
        ztgl_fn.TexImage2D(GL_TEXTURE_2D, 0, internal, 2, 2, 0, format, GL_UNSIGNED_BYTE, zeros);
        ztgl_fn.TexImage2D(GL_TEXTURE_2D, 1, internal, 1, 1, 0, format, GL_UNSIGNED_BYTE, zeros);
        if (kind != tk_rgba_mips_linear && kind != tk_rgb_mips_linear) min = GL_LINEAR_MIPMAP_LINEAR;
        break;
    }
    case tk_r8_nearest:
        ztgl_fn.TexImage2D(GL_TEXTURE_2D, 0, GL_R8, 2, 2, 0, GL_RED, GL_UNSIGNED_BYTE, zeros);
        min = mag = GL_NEAREST;
        break;
    case tk_rgba8_odd_linear:
        ztgl_fn.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 3, 3, 0, GL_RGBA, GL_UNSIGNED_BYTE, zeros);
        break;
    case tk_r32f_odd_nearest:
        ztgl_fn.TexImage2D(GL_TEXTURE_2D, 0, GL_R32F, 3, 3, 0, GL_RED, GL_FLOAT, zeros);
        min = mag = GL_NEAREST;
        break;
    default:
        break;
    }
    ztgl_fn.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min);
    ztgl_fn.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, mag);
    ztgl_fn.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    ztgl_fn.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    return id;
}

// The vertex arrays as the game's three layouts set them: the immediate
// mode's batch (gfx/imm.cpp), a model's part (gfx/model.cpp) and the
// ground's patch (terrain/terrain_render.cpp). The vertex stage's code
// depends on each attribute's format and place in the vertex.
void make_arrays(helper_objects* o)
{
    ztgl_fn.GenBuffers(1, &o->vertex_buffer);
    ztgl_fn.BindBuffer(GL_ARRAY_BUFFER, o->vertex_buffer);
    static const uint8_t zeros[3 * sizeof(mesh_vertex)] = {};
    ztgl_fn.BufferData(GL_ARRAY_BUFFER, sizeof zeros, zeros, GL_STATIC_DRAW);
    ztgl_fn.GenVertexArrays(3, o->arrays);
    ztgl_fn.BindVertexArray(o->arrays[layout_imm]);
    static const GLuint imm_attributes[3] = {ZTGL_ATTR_POSITION, ZTGL_ATTR_TEXCOORD, ZTGL_ATTR_COLOR};
    for (int i = 0; i < 3; i++) {
        ztgl_fn.EnableVertexAttribArray(imm_attributes[i]);
        ztgl_fn.VertexAttribPointer(imm_attributes[i], 4, GL_FLOAT, GL_FALSE, sizeof(imm_vertex),
                                    reinterpret_cast<const void*>(uintptr_t(16 * i)));
    }
    ztgl_fn.BindVertexArray(o->arrays[layout_mesh]);
    struct {
        GLuint location;
        GLint size;
        size_t offset;
    } const mesh_attributes[] = {
        {ZTGL_ATTR_POSITION, 3, offsetof(mesh_vertex, position)}, {ZTGL_ATTR_NORMAL, 3, offsetof(mesh_vertex, normal)},
        {ZTGL_ATTR_TANGENT, 3, offsetof(mesh_vertex, tangent)},   {ZTGL_ATTR_TEXCOORD, 2, offsetof(mesh_vertex, uv)},
        {ZTGL_ATTR_WEIGHTS, 4, offsetof(mesh_vertex, weights)},   {ZTGL_ATTR_BONES, 4, offsetof(mesh_vertex, bones)},
    };
    for (const auto& a : mesh_attributes) {
        ztgl_fn.EnableVertexAttribArray(a.location);
        ztgl_fn.VertexAttribPointer(a.location, a.size, GL_FLOAT, GL_FALSE, sizeof(mesh_vertex),
                                    reinterpret_cast<const void*>(a.offset));
    }
    ztgl_fn.VertexAttrib4f(ZTGL_ATTR_COLOR, 1, 1, 1, 1);
    ztgl_fn.BindVertexArray(o->arrays[layout_ground]);
    ztgl_fn.VertexAttribPointer(ZTGL_ATTR_POSITION, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    ztgl_fn.EnableVertexAttribArray(ZTGL_ATTR_POSITION);
    ztgl_fn.BindVertexArray(0);
}

// The ground's colour levels are drawn into as RGBA8 textures with no depth.
void make_target(helper_objects* o)
{
    ztgl_fn.GenTextures(1, &o->target_texture);
    ztgl_fn.BindTexture(GL_TEXTURE_2D, o->target_texture);
    ztgl_fn.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    ztgl_fn.GenFramebuffers(1, &o->framebuffer);
    ztgl_fn.BindFramebuffer(GL_FRAMEBUFFER, o->framebuffer);
    ztgl_fn.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, o->target_texture, 0);
    ztgl_fn.BindFramebuffer(GL_FRAMEBUFFER, 0);
}

void set_state(const warm_state& s, helper_objects* o)
{
    ztgl_fn.BindFramebuffer(GL_FRAMEBUFFER, s.target == into_texture ? o->framebuffer : 0);
    if (s.blend == blend_none) {
        ztgl_fn.Disable(GL_BLEND);
    } else {
        ztgl_fn.Enable(GL_BLEND);
        if (s.blend == blend_add) ztgl_fn.BlendFunc(GL_ONE, GL_ONE);
        else ztgl_fn.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
    if (s.depth == depth_off) {
        ztgl_fn.Disable(GL_DEPTH_TEST);
    } else {
        ztgl_fn.Enable(GL_DEPTH_TEST);
        ztgl_fn.DepthFunc(s.depth == depth_less ? GL_LESS : GL_LEQUAL);
    }
    ztgl_fn.DepthMask(s.depth == depth_less || s.depth == depth_lequal ? GL_TRUE : GL_FALSE);
    if (s.cull) ztgl_fn.Enable(GL_CULL_FACE);
    else ztgl_fn.Disable(GL_CULL_FACE);
    for (int unit = 0; unit < 4; unit++) {
        texture_kind k = s.units[unit];
        if (k == tk_none) continue;
        ztgl_fn.ActiveTexture(GLenum(GL_TEXTURE0 + unit));
        if (!o->textures[k]) o->textures[k] = make_texture(k);  // bound on this unit
        ztgl_fn.BindTexture(GL_TEXTURE_2D, o->textures[k]);
    }
    ztgl_fn.ActiveTexture(GL_TEXTURE0);
    ztgl_fn.UseProgram(ztgl_state.program[s.slot]);
    ztgl_fn.BindVertexArray(o->arrays[s.layout]);
}

void delete_objects(helper_objects* o)
{
    ztgl_fn.BindVertexArray(0);
    ztgl_fn.UseProgram(0);
    ztgl_fn.BindFramebuffer(GL_FRAMEBUFFER, 0);
    ztgl_fn.DeleteVertexArrays(3, o->arrays);
    ztgl_fn.DeleteBuffers(1, &o->vertex_buffer);
    ztgl_fn.DeleteFramebuffers(1, &o->framebuffer);
    // Names the main thread never held: its caches of texture names stay
    // good (GL hands freed names out again, but none of these was its).
    ztgl_fn.DeleteTextures(tk_kind_count, o->textures);
    ztgl_fn.DeleteTextures(1, &o->target_texture);
}

void helper_main()
{
    if (!vesk_gl_helper_bind(run.helper)) return;
    helper_objects o = {};
    make_arrays(&o);
    make_target(&o);
    for (const warm_state& s : states) {
        if (run.stop.load(std::memory_order_relaxed)) break;
        set_state(s, &o);
        // Three vertices at the origin: a triangle of no area, which draws
        // nothing, but the state is made ready (the code made) all the same.
        ztgl_fn.DrawArrays(GL_TRIANGLES, 0, 3);
        run.drawn.fetch_add(1, std::memory_order_relaxed);
        // The driver stores the code on threads of the lowest priority,
        // below this one: a pause lets them write it before the main thread
        // comes to look for it.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ztgl_fn.Finish();
    delete_objects(&o);
    ztgl_fn.Finish();
    vesk_gl_helper_unbind(run.helper);
}

}  // namespace

void program_warm_up_start(vesk_window* window)
{
    if (run.running) return;
#if defined(__SANITIZE_ADDRESS__)
    // Under the address sanitizer the leak checker's thread stopper now and
    // then crashed at exit (signal 11 in its tracer) in runs that had the
    // helper context and its driver threads; the helper only saves time,
    // which a sanitizer build does not measure.
    return;
#endif
    // With the driver's shader cache turned off the helper's code would
    // stay in its own context: all it would do is take a core.
    const char* off = getenv("MESA_SHADER_CACHE_DISABLE");
    if (off && (strcmp(off, "true") == 0 || strcmp(off, "1") == 0)) return;
    run.stop = 0;
    run.drawn = 0;
    run.helper = vesk_gl_helper_open(window);
    if (!run.helper) return;
    run.thread = std::thread(helper_main);
    run.running = 1;
}


void program_warm_up_finish()
{
    if (!run.running) return;
    run.stop = 1;
    run.thread.join();
    vesk_gl_helper_close(run.helper);
    run.helper = nullptr;
    run.running = 0;
}

int program_warm_up_drawn() { return run.drawn.load(std::memory_order_relaxed); }

int program_warm_up_listed() { return state_count; }
