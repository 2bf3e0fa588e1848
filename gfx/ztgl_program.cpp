// The built-in programs, program selection, the uniform setters and the
// guarded draws that upload the emulated matrices.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "gfx/shader_sources.h"
#include "gfx/ztgl.h"
#include "platform/vesk_log.h"

// Builds one shader program for each slot from 1 up out of the shader_sources table, while slot 0
// stands for having no program, and keeps which slot is current in ztgl_state. Switching slots
// flushes the queue and marks every matrix mode dirty. Uniform and matrix locations are looked up
// per slot only when first needed and then cached, with -2 meaning not yet asked. The uniform
// setters write into whatever program is current, and each draw passes through ztgl_draw_guard,
// which uploads the dirty matrices just before GL draws. ztgl_build_programs needs the GL table
// loaded and leaves either all programs built or none.
static const char* const matrix_uniform_names[ZTGL_MATRIX_MODES] = {
    "u_modelview", "u_projection", "u_texture0", "u_texture1", "u_texture2",
    "u_texture3",  "u_texture4",   "u_texture5", "u_texture6", "u_texture7",
};

// location() reads this table by a ztgl_uniform value, so the n-th name is the one looked up for
// uniform n.
static const char* const uniform_names[ZTGL_UNIFORM_COUNT] = {
    "u_fog_color",  "u_fog_density", "u_ambient",   "u_diffuse",   "u_shininess",
    "u_specular_color", "u_light_position", "u_nbones", "u_bone_c", "u_bone_t",
    "u_bone_r",     "u_spacing",     "u_spacing_inv", "u_meshoffset", "u_meshscale",
    "u_texoffset",  "u_texscale",    "u_heights_dim_inv", "u_atlas_dim_inv",
    "u_tilemap_dim_inv", "u_envmat",
};

// These are bound to fixed locations in every program before linking, so a vertex layout set up
// once works whatever program is current.
static const struct {
  const char* name;
  GLuint location;
} attributes[] = {
    {"vattr_position", ZTGL_ATTR_POSITION}, {"vattr_normal", ZTGL_ATTR_NORMAL},
    {"vattr_color", ZTGL_ATTR_COLOR},       {"vattr_texcoord", ZTGL_ATTR_TEXCOORD},
    {"vattr_tangent", ZTGL_ATTR_TANGENT},   {"vattr_weights", ZTGL_ATTR_WEIGHTS},
    {"vattr_bones", ZTGL_ATTR_BONES},
};

// -2 marks a location as not yet looked up, apart from GL's -1 for a name the program lacks. This
// runs whenever the programs are deleted, because rebuilt programs may place their uniforms
// elsewhere.
static void forget_locations() {
  for (int s = 0; s < ZTGL_SLOTS; s++) {
    for (int m = 0; m < ZTGL_MATRIX_MODES; m++) ztgl_state.matrix_location[s][m] = -2;
    for (int u = 0; u < ZTGL_UNIFORM_COUNT; u++) ztgl_state.uniform_location[s][u] = -2;
  }
}

const char* ztgl_source_for_context(const char* source, char* buffer, int size) {
  static const char es_line[] = "#version 300 es\n//";
  // Only sources that open with the 18-character prefix "#version 300 es\n//" are rewritten. On GL
  // ES the prefix stays, and its "//" turns the desktop version line after it into a comment. On
  // desktop GL the prefix is skipped, so that line becomes the first.
  if (ztgl_state.es || strncmp(source, es_line, 18) != 0) return source;
  source += 18;
  // GLSL 1.50 needs GL 3.2; a GL 3.1 driver gets the same source as 1.40,
  // which it can compile (the programs use nothing 1.50 adds).
  if (ztgl_state.major == 3 && ztgl_state.minor < 2 && strncmp(source, "#version 150", 12) == 0) {
    // For example, a source continuing "#version 150\n..." comes back in buffer as "#version
    // 140\n..." on a 3.1 context.
    snprintf(buffer, size, "#version 140%s", source + 12);
    return buffer;
  }
  return source;
}

static void log_info(const char* what, const char* name, const char* text) {
  // An empty log prints nothing, and a long one is cut at 900 characters.
  if (text[0]) vesk_log("%s for %s:\n%.900s\n", what, name, text);
}

static GLuint compile(GLenum type, const char* source, const char* name, const char* what) {
  // One buffer serves every call, so the text returned for one shader is valid only until the next
  // compile.
  static char buffer[16384];
  const char* text = ztgl_source_for_context(source, buffer, sizeof buffer);
  GLuint shader = ztgl_fn.CreateShader(type);
  if (!shader) return 0;
  ztgl_fn.ShaderSource(shader, 1, &text, nullptr);
  ztgl_fn.CompileShader(shader);
  char log[4096] = "";
  // The log is read before the status, so warnings from a shader that did compile are logged too.
  ztgl_fn.GetShaderInfoLog(shader, sizeof log, nullptr, log);
  log_info(what, name, log);
  GLint status = 0;
  ztgl_fn.GetShaderiv(shader, GL_COMPILE_STATUS, &status);
  // A failed shader is deleted here, so the caller only has to handle the 0 return.
  if (!status) {
    ztgl_fn.DeleteShader(shader);
    return 0;
  }
  return shader;
}

// Each GL object goes into ztgl_state as soon as it exists, so if a later step fails,
// ztgl_delete_programs still finds and frees it. Returns 1 only when the link succeeded.
static int build_program(int slot) {
  const shader_program_source* src = &shader_sources[slot];
  vesk_log("Creating \"%s\" shader\n", src->name);
  GLuint vs = compile(GL_VERTEX_SHADER, src->vertex, src->name, "vertex shader status");
  if (!vs) return 0;
  ztgl_state.vertex_shader[slot] = vs;
  GLuint fs = compile(GL_FRAGMENT_SHADER, src->fragment, src->name, "fragment shader status");
  if (!fs) return 0;
  ztgl_state.fragment_shader[slot] = fs;
  GLuint program = ztgl_fn.CreateProgram();
  if (!program) return 0;
  ztgl_state.program[slot] = program;
  ztgl_fn.AttachShader(program, vs);
  ztgl_fn.AttachShader(program, fs);
  // Attribute bindings only take effect at link time, so they must come before LinkProgram.
  for (const auto& a : attributes) ztgl_fn.BindAttribLocation(program, a.location, a.name);
  ztgl_fn.LinkProgram(program);
  char log[4096] = "";
  ztgl_fn.GetProgramInfoLog(program, sizeof log, nullptr, log);
  log_info("link status", src->name, log);
  GLint status = 0;
  ztgl_fn.GetProgramiv(program, GL_LINK_STATUS, &status);
  return status != 0;
}

void ztgl_delete_programs() {
  // The current program is unbound first so that none being deleted stays in use. The UseProgram
  // test lets this run before the GL table has been loaded.
  if (ztgl_state.slot != 0 && ztgl_fn.UseProgram) ztgl_fn.UseProgram(0);
  ztgl_state.slot = 0;
  // Slot 0 never holds a program, so the loop starts at 1. Shaders are detached before deletion
  // and every name is zeroed, so a second call does nothing.
  for (int s = 1; s < ZTGL_SLOTS; s++) {
    GLuint p = ztgl_state.program[s];
    GLuint shaders[2] = {ztgl_state.vertex_shader[s], ztgl_state.fragment_shader[s]};
    for (GLuint sh : shaders) {
      if (!sh) continue;
      if (p) ztgl_fn.DetachShader(p, sh);
      ztgl_fn.DeleteShader(sh);
    }
    if (p) ztgl_fn.DeleteProgram(p);
    ztgl_state.program[s] = ztgl_state.vertex_shader[s] = ztgl_state.fragment_shader[s] = 0;
  }
  forget_locations();
}

int ztgl_build_programs() {
  // Queued commands still belong to the old programs and must reach GL before those programs are
  // deleted.
  ztgl_flush();
  ztgl_delete_programs();
  for (int slot = 1; slot < ZTGL_SLOTS; slot++) {
    // One failed slot discards every program built so far, leaving slot 0 current.
    if (!build_program(slot)) {
      ztgl_delete_programs();
      return 0;
    }
  }
  // Sampler units are stored inside each program object, so they are set once here. Each call
  // leaves slot 0 selected.
  for (int slot : {ZTGL_NORM_ENV, ZTGL_NORM_ENV_RIGID}) ztgl_set_sampler(slot, "u_nmap", 1);
  for (int slot : {ZTGL_NORM_SPEC_LIT, ZTGL_NORM_SPEC_LIT_RIGID}) {
    ztgl_set_sampler(slot, "u_nmap", 1);
    ztgl_set_sampler(slot, "u_smap", 2);
  }
  ztgl_set_sampler(ZTGL_TERRAIN_NORMALS, "u_shadows", 1);
  ztgl_set_sampler(ZTGL_TERRAIN, "u_nmap", 1);
  ztgl_set_sampler(ZTGL_TERRAIN, "u_smap", 2);
  ztgl_set_sampler(ZTGL_TERRAIN, "u_heights", 3);
  ztgl_set_sampler(ZTGL_TILEMAP, "u_tilemap", 1);
  return 1;
}

static void select_slot(int slot) {
  // The flush comes first because the queued commands were recorded for the old program.
  ztgl_flush();
  ztgl_state.slot = slot;
  // Matrix uniforms live in each program, so the new one needs every mode again; with 10 modes
  // this mask is 0x3FF, bits 0 to 9.
  ztgl_state.dirty = (1u << ZTGL_MATRIX_MODES) - 1;
  ztgl_fn.UseProgram(ztgl_state.program[slot]);
  ztgl_state.program_switches++;
}

void ztgl_use_program(int slot) {
  // Asking for the current slot again is skipped, so repeated calls cost neither a flush nor a GL
  // call.
  if (slot < 0 || slot >= ZTGL_SLOTS || slot == ztgl_state.slot) return;
  select_slot(slot);
}

// Afterwards slot 0 is always selected, whatever was current before, so callers must select their
// own program again.
void ztgl_set_sampler(int slot, const char* name, int unit) {
  if (slot < 0 || slot >= ZTGL_SLOTS) return;
  if (slot != ztgl_state.slot) select_slot(slot);
  GLuint program = ztgl_state.program[slot];
  if (program) {
    GLint location = ztgl_fn.GetUniformLocation(program, name);
    // A name the program lacks gives -1 and is skipped.
    if (location >= 0) ztgl_fn.Uniform1i(location, unit);
  }
  if (ztgl_state.slot != 0) select_slot(0);
}

GLuint ztgl_get_program(int slot) {
  // Slot 0 and slots out of range give 0.
  return slot >= 1 && slot < ZTGL_SLOTS ? ztgl_state.program[slot] : 0;
}

// The location of a setter's uniform in the current program, looked up once
// per program: a location belongs to one program only.
static GLint location(ztgl_uniform u) {
  GLint* cache = &ztgl_state.uniform_location[ztgl_state.slot][u];
  if (*cache == -2) {
    GLuint program = ztgl_state.program[ztgl_state.slot];
    *cache = program ? ztgl_fn.GetUniformLocation(program, uniform_names[u]) : -1;
  }
  return *cache;
}

// Flushes, then the location to set; -1 (ignored by GL) without a program.
static GLint prepare(ztgl_uniform u) {
  ztgl_flush();
  return ztgl_state.slot ? location(u) : -1;
}

static void set_1f(ztgl_uniform u, float x) {
  GLint l = prepare(u);
  if (l >= 0) ztgl_fn.Uniform1f(l, x);
}

static void set_3fv(ztgl_uniform u, const float* v) {
  GLint l = prepare(u);
  if (l >= 0) ztgl_fn.Uniform3fv(l, 1, v);
}

void ztgl_set_fog_color(const float rgb[3]) { set_3fv(ZTGL_U_FOG_COLOR, rgb); }
void ztgl_set_fog_density(float density) { set_1f(ZTGL_U_FOG_DENSITY, density); }
void ztgl_set_diffuse(const float rgb[3]) { set_3fv(ZTGL_U_DIFFUSE, rgb); }
void ztgl_set_shininess(float shininess) { set_1f(ZTGL_U_SHININESS, shininess); }
void ztgl_set_specular_color(const float rgb[3]) { set_3fv(ZTGL_U_SPECULAR_COLOR, rgb); }
void ztgl_set_light_position(const float xyz[3]) { set_3fv(ZTGL_U_LIGHT_POSITION, xyz); }
void ztgl_set_heights_dim_inv(float x) { set_1f(ZTGL_U_HEIGHTS_DIM_INV, x); }

void ztgl_set_ambient(const float rgba[4]) {
  GLint l = prepare(ZTGL_U_AMBIENT);
  if (l >= 0) ztgl_fn.Uniform4fv(l, 1, rgba);
}

void ztgl_set_bones(int n, const float* centres, const float* translations, const float* rotations) {
  ztgl_flush();
  // Slot 0 has no program to receive the bones.
  if (ztgl_state.slot < 1) return;
  if (n > ZTGL_MAX_BONES) {
    // The programs hold MAX_BONE bones; more would write past their arrays.
    if (!ztgl_state.bones_clamp_logged)
      vesk_log("ztgl_set_bones: %d bones, only %d used\n", n, ZTGL_MAX_BONES);
    ztgl_state.bones_clamp_logged = 1;
    n = ZTGL_MAX_BONES;
  }
  // A negative count is treated as no bones.
  if (n < 0) n = 0;
  GLint ln = location(ZTGL_U_NBONES);
  // The count is written even when it is 0, so u_nbones drops to 0 instead of keeping an earlier
  // count.
  if (ln >= 0) ztgl_fn.Uniform1i(ln, n);
  if (n < 1) return;
  // centres and translations hold 3 floats per bone and rotations hold 9, one 3x3 matrix per bone;
  // for n = 4 that is 12, 12 and 36 floats.
  GLint lc = location(ZTGL_U_BONE_C), lt = location(ZTGL_U_BONE_T), lr = location(ZTGL_U_BONE_R);
  if (lc >= 0) ztgl_fn.Uniform3fv(lc, n, centres);
  if (lt >= 0) ztgl_fn.Uniform3fv(lt, n, translations);
  if (lr >= 0) ztgl_fn.UniformMatrix3fv(lr, n, GL_FALSE, rotations);
}

void ztgl_set_spacing(float spacing) {
  set_1f(ZTGL_U_SPACING, spacing);
  // Both values go to the current program; for example, a spacing of 2 writes 2 and 0.5.
  set_1f(ZTGL_U_SPACING_INV, 1.0f / spacing);
}

void ztgl_set_mesh_transform(const float offset[2], float scale) {
  GLint l = prepare(ZTGL_U_MESHOFFSET);
  if (l >= 0) ztgl_fn.Uniform2fv(l, 1, offset);
  set_1f(ZTGL_U_MESHSCALE, scale);
}

void ztgl_set_tex_transform(const float offset[2], float scale) {
  GLint l = prepare(ZTGL_U_TEXOFFSET);
  if (l >= 0) ztgl_fn.Uniform2fv(l, 1, offset);
  set_1f(ZTGL_U_TEXSCALE, scale);
}

void ztgl_set_tilemap_dims(float spacing_inv, float tilemap_dim_inv, float atlas_dim_inv) {
  // Unlike ztgl_set_spacing, this writes only the inverse and leaves u_spacing as it was.
  set_1f(ZTGL_U_SPACING_INV, spacing_inv);
  set_1f(ZTGL_U_ATLAS_DIM_INV, atlas_dim_inv);
  set_1f(ZTGL_U_TILEMAP_DIM_INV, tilemap_dim_inv);
}

void ztgl_set_envmat(const float m[16]) {
  // This is the upper-left 3x3 of a column-major 4x4. Elements 0-2, 4-6 and 8-10 are the first
  // three columns without their fourth row, so the translation in 12-14 is dropped.
  const float r[9] = {m[0], m[1], m[2], m[4], m[5], m[6], m[8], m[9], m[10]};
  // Both environment-mapping slots get the matrix. Afterwards ZTGL_UNLIT is current, not the slot
  // that was current before.
  for (int slot : {ZTGL_NORM_ENV, ZTGL_NORM_ENV_RIGID}) {
    ztgl_use_program(slot);
    GLint l = prepare(ZTGL_U_ENVMAT);
    if (l >= 0) ztgl_fn.UniformMatrix3fv(l, 1, GL_FALSE, r);
  }
  ztgl_use_program(ZTGL_UNLIT);
}

void ztgl_upload_matrices() {
  int slot = ztgl_state.slot;
  GLuint program = ztgl_state.program[slot];
  for (int m = 0; m < ZTGL_MATRIX_MODES; m++) {
    // Only modes marked dirty since the last upload are sent. The whole mask is then cleared, even
    // for modes the program lacks.
    if (!(ztgl_state.dirty & (1u << m))) continue;
    GLint* cache = &ztgl_state.matrix_location[slot][m];
    // With slot 0, or no program, the location is cached as -1, so it is never asked for again.
    if (*cache == -2) *cache = program ? ztgl_fn.GetUniformLocation(program, matrix_uniform_names[m]) : -1;
    if (*cache >= 0) ztgl_fn.UniformMatrix4fv(*cache, 1, GL_FALSE, ztgl_current_matrix(m));
  }
  ztgl_state.dirty = 0;
}

void ztgl_draw_guard() {
  // Slot 0 has no program to draw with. Drawing there writes the message to the log and to stderr,
  // then ends the process with status 1.
  if (ztgl_state.slot == 0) {
    static const char text[] = "Error: Fixed shader used\n";
    vesk_log("%s", text);
    fputs(text, stderr);
    exit(1);
  }
  // Dirty matrices are uploaded only here, so a matrix change reaches GL at the next draw.
  ztgl_upload_matrices();
}

void ztgl_guarded_draw_arrays(GLenum mode, GLint first, GLsizei count) {
  ztgl_draw_guard();
  ztgl_fn.DrawArrays(mode, first, count);
}

void ztgl_guarded_draw_range_elements(GLenum mode, GLuint start, GLuint end, GLsizei count,
                                      GLenum type, const void* offset) {
  ztgl_draw_guard();
  ztgl_fn.DrawRangeElements(mode, start, end, count, type, offset);
}
