/*
 * Draws the track's statues in two passes: a blended lit pass with each statue's colour, normal
 * and specular textures, then, only with reflections enabled, an additive pass with the sky
 * texture over models that have glow. draw_statues culls each statue by a bounding ball against
 * the view before calling statue_draw. statue_draw drops far statues by model detail, may turn a
 * statue to face the camera, and hands position, orientation and any bones to the model drawer.
 */
#include "ui/statue_draw.h"

#include <cmath>
#include <initializer_list>

#include "game/lighting.h"
#include "core/run_options.h"
#include "game/track_objects.h"
#include "gfx/model.h"
#include "gfx/ztgl.h"
#include "ui/settings.h"
#include "ui/view.h"
#include "ui/world_view.h"

void statue_draw(statue* s, const float camera[3], int glow)
{
    if (!s->model) return;
    float dx = camera[0] - s->x, dy = camera[1] - s->y, dz = camera[2] - s->z;
    float d2 = dx * dx + dy * dy + dz * dz;
    double detail = settings.model_detail.value;
    // Only at model detail 10 or less is a statue dropped, beyond 20 × detail² units, compared
    // squared: detail 5 drops it past 500 units, that is, with d2 above 250000.
    if (detail <= 10 && d2 > (20 * detail * detail) * (20 * detail * detail)) return;
    if (s->facing_distance > 0) {
        float reach = s->facing_distance - float(options.lod_bias);
        // The statue turns only while its distance scaled by lod_scale exceeds reach in size;
        // closer in, it keeps the orientation last written here.
        if (d2 * float(options.lod_scale * options.lod_scale) > reach * reach) {
            // Upright, its forward axis (third column) towards the camera.
            float fl = std::hypot(dx, dz);
            // With the camera straight above or below, the horizontal direction is undefined and
            // the statue faces +z.
            float fx = fl > 1e-6f ? dx / fl : 0, fz = fl > 1e-6f ? dz / fl : 1;
            // The columns are right (fz, 0, -fx), up, and forward (fx, 0, fz); a camera along +x
            // gives fx 1, fz 0 and a forward column of (1, 0, 0).
            const float o[9] = {fz, 0, fx, 0, 1, 0, -fx, 0, fz};
            for (int i = 0; i < 9; i++) s->orientation[i] = o[i];
        }
    }
    model_material white;
    sunlit_material(&white);
    const float position[3] = {s->x, s->y, s->z};
    model_bones bones{};
    // Bone buffers 0, 1 and 2 hold centres, translations and rotations; an unposed statue passes
    // null bones.
    if (s->bone_count > 0) {
        bones.count = s->bone_count;
        bones.centres = static_cast<const float*>(s->bone_buffers[0]);
        bones.translations = static_cast<const float*>(s->bone_buffers[1]);
        bones.rotations = static_cast<const float*>(s->bone_buffers[2]);
    }
    if (glow) model_draw_glow_ex(s->model, position, s->orientation, &white, s->bone_count > 0 ? &bones : nullptr);
    else model_draw_lit_ex(s->model, position, s->orientation, &white, s->bone_count > 0 ? &bones : nullptr);
}

namespace {

// The ball round a statue's model as drawn: the model's own about its
// origin, stretched by the most its frame can lengthen a vector (a script
// may set any matrix). A posed statue's bones move its vertices anywhere.
bool statue_in_view(const statue* s, const float camera[3], const float* rotation)
{
    // Without the camera's rotation nothing is culled, and a posed statue is always drawn.
    if (!rotation || s->bone_count > 0) return true;
    const float* o = s->orientation;
    float frobenius2 = 0;
    // The Frobenius norm bounds how much the matrix can lengthen any vector; for a rotation it is
    // √3, about 1.732, hence the tighter bound below.
    for (int i = 0; i < 9; i++) frobenius2 += o[i] * o[i];
    // A rotation lengthens nothing: its columns are orthonormal. Within the
    // 1e-4 let through, the columns' products differ from the identity's by
    // at most 3e-4 summed along a row, which lengthens by under 1.0002.
    float stretch = std::sqrt(frobenius2);
    bool rotation_frame = true;
    for (int a = 0; a < 3 && rotation_frame; a++)
        for (int b = 0; b < 3; b++) {
            float dot = o[a] * o[b] + o[3 + a] * o[3 + b] + o[6 + a] * o[6 + b];
            if (std::fabs(dot - (a == b ? 1.0f : 0.0f)) > 1e-4f) rotation_frame = false;
        }
    if (rotation_frame) stretch = 1.0002f;
    const float centre[3] = {s->x, s->y, s->z};
    return sphere_in_view(centre, s->model->radius * stretch, camera, rotation);
}

}  // namespace

int draw_statues(const float camera[3], const float* rotation)
{
    int count = track_objects.statues.count, binds = 0;
    if (count <= 0) return 0;
    ztgl_use_program(ZTGL_NORM_SPEC_LIT);
    ztglEnable(GL_BLEND);
    ztglBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    int colour = -1, normal = -1, specular = -1;
    auto bind = [&binds](int unit, int& current, int texture) {
        if (texture == current) return;
        current = texture;
        ztglActiveTexture(GL_TEXTURE0 + GLenum(unit));
        ztglBindTexture(GL_TEXTURE_2D, GLuint(texture));
        binds++;
    };
    for (int i = 0; i < count; i++) {
        statue* s = statue_at(i);
        if (!s->model || !s->texture || !statue_in_view(s, camera, rotation)) continue;
        // Units 2, 1 and 0 get the specular, normal and colour textures, a missing map falling
        // back to white or flat; unit 0 is left active for the draw.
        bind(2, specular, s->specular_map ? s->specular_map : int(ztgl_state.white_texture));
        model_specular_map = s->specular_map != 0;
        bind(1, normal, s->normal_map ? s->normal_map : int(ztgl_state.flat_normal_texture));
        bind(0, colour, s->texture);
        ztglActiveTexture(GL_TEXTURE0);
        statue_draw(s, camera, 0);
    }
    ztglBlendFunc(GL_ONE, GL_ONE);
    bool glow_ready = false;
    // The environment map's shine, only with "Enable Reflections".
    for (int i = 0; i < (settings.reflections.selected ? count : 0); i++) {
        statue* s = statue_at(i);
        if (!s->model || !s->texture || !model_has_glow(s->model) || !statue_in_view(s, camera, rotation)) continue;
        // On the first glowing statue only, unit 2 is emptied and the colour cache is reset, so
        // the sky texture is bound to unit 0 even if its number matches the cached one.
        if (!glow_ready) {
            glow_ready = true;
            ztglActiveTexture(GL_TEXTURE2);
            ztglBindTexture(GL_TEXTURE_2D, 0);
            colour = -1;
            bind(0, colour, lighting.sky_textures[sky_env]);
        }
        bind(1, normal, s->normal_map ? s->normal_map : int(ztgl_state.flat_normal_texture));
        ztglActiveTexture(GL_TEXTURE0);
        statue_draw(s, camera, 1);
    }
    model_specular_map = 0;
    for (int unit : {2, 1, 0}) {
        ztglActiveTexture(GL_TEXTURE0 + GLenum(unit));
        ztglBindTexture(GL_TEXTURE_2D, 0);
    }
    ztglDisable(GL_BLEND);
    ztgl_use_program(ZTGL_UNLIT);
    // Only binds made through the cache are counted, not the unbinds.
    return binds;
}
