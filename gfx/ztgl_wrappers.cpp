// GL calls that bypass the queue: each flushes it first, so that GL sees
// them in order with the queued commands.
#include "gfx/ztgl.h"

#include <cstring>

#include "platform/vesk_log.h"

// Each wrapper flushes the command queue and then makes the same call through ztgl_fn, so work
// queued earlier reaches GL first. ztgl_texture_storage picks immutable storage or per-level
// TexImage2D according to the context version. The draw wrappers also pass through the draw guard,
// which uploads the current program's dirty matrices. ztgl_textures_deleted counts calls to
// ztglDeleteTextures: one per call, whatever n is.
uint32_t ztgl_textures_deleted;

void ztglBindBuffer(GLenum target, GLuint buffer) {
  ztgl_flush();
  ztgl_fn.BindBuffer(target, buffer);
}

void ztglBindFramebuffer(GLenum target, GLuint framebuffer) {
  ztgl_flush();
  ztgl_fn.BindFramebuffer(target, framebuffer);
}

void ztglBindVertexArray(GLuint array) {
  ztgl_flush();
  ztgl_fn.BindVertexArray(array);
}

void ztglBufferData(GLenum target, GLsizeiptr size, const void* data, GLenum usage) {
  ztgl_flush();
  ztgl_fn.BufferData(target, size, data, usage);
}

void ztglBufferSubData(GLenum target, GLintptr offset, GLsizeiptr size, const void* data) {
  ztgl_flush();
  ztgl_fn.BufferSubData(target, offset, size, data);
}

GLenum ztglCheckFramebufferStatus(GLenum target) {
  ztgl_flush();
  return ztgl_fn.CheckFramebufferStatus(target);
}

void ztglClear(GLbitfield mask) {
  ztgl_flush();
  ztgl_fn.Clear(mask);
}

void ztglClearColor(float r, float g, float b, float a) {
  ztgl_flush();
  ztgl_fn.ClearColor(r, g, b, a);
}

void ztglDeleteBuffers(GLsizei n, const GLuint* buffers) {
  ztgl_flush();
  ztgl_fn.DeleteBuffers(n, buffers);
}

void ztglDeleteFramebuffers(GLsizei n, const GLuint* framebuffers) {
  ztgl_flush();
  ztgl_fn.DeleteFramebuffers(n, framebuffers);
}

void ztglDeleteTextures(GLsizei n, const GLuint* textures) {
  ztgl_flush();
  ztgl_fn.DeleteTextures(n, textures);
  ztgl_textures_deleted++;
}

void ztglDeleteVertexArrays(GLsizei n, const GLuint* arrays) {
  ztgl_flush();
  ztgl_fn.DeleteVertexArrays(n, arrays);
}

void ztglEnableVertexAttribArray(GLuint index) {
  ztgl_flush();
  ztgl_fn.EnableVertexAttribArray(index);
}

void ztglFlush() {
  ztgl_flush();
  ztgl_fn.Flush();
}

void ztglFinish() {
  ztgl_flush();
  // Finish waits until GL is done, which here includes everything the flush just issued.
  ztgl_fn.Finish();
}

void ztglFramebufferTexture2D(GLenum target, GLenum attachment, GLenum textarget, GLuint texture,
                              GLint level) {
  ztgl_flush();
  ztgl_fn.FramebufferTexture2D(target, attachment, textarget, texture, level);
}

void ztglGenBuffers(GLsizei n, GLuint* buffers) {
  ztgl_flush();
  ztgl_fn.GenBuffers(n, buffers);
}

void ztglGenerateMipmap(GLenum target) {
  ztgl_flush();
  ztgl_fn.GenerateMipmap(target);
}

void ztglGenFramebuffers(GLsizei n, GLuint* framebuffers) {
  ztgl_flush();
  ztgl_fn.GenFramebuffers(n, framebuffers);
}

void ztglGenTextures(GLsizei n, GLuint* textures) {
  ztgl_flush();
  ztgl_fn.GenTextures(n, textures);
}

void ztglGenVertexArrays(GLsizei n, GLuint* arrays) {
  ztgl_flush();
  ztgl_fn.GenVertexArrays(n, arrays);
}

void ztgl_drain_errors() {
  // At most 32 errors are read, so the loop returns even if GetError keeps reporting one. Unlike
  // ztglGetError, it does not flush the queue first.
  for (int i = 0; i < 32 && ztgl_fn.GetError() != GL_NO_ERROR; i++) {
  }
}

GLenum ztglGetError() {
  // Flushing first lets errors raised by queued commands show up here.
  ztgl_flush();
  return ztgl_fn.GetError();
}

void ztglGetTexLevelParameteriv(GLenum target, GLint level, GLenum name, GLint* params) {
  ztgl_flush();
  // This entry point is optional and absent before GL ES 3.1. In that case callers read 0 and must
  // treat it as no answer.
  if (ztgl_fn.GetTexLevelParameteriv)
    ztgl_fn.GetTexLevelParameteriv(target, level, name, params);
  else
    *params = 0;
}

void ztglPixelStorei(GLenum name, GLint value) {
  ztgl_flush();
  ztgl_fn.PixelStorei(name, value);
}

void ztglReadPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type,
                    void* pixels) {
  ztgl_flush();
  // Every buffer read into is tightly packed; GL's default pads each row to 4
  // bytes, so an RGB row of a width that is not a multiple of 4 would run on
  // past the buffer's end.
  ztgl_fn.PixelStorei(GL_PACK_ALIGNMENT, 1);
  // The pack alignment of 1 stays set after this call.
  ztgl_fn.ReadPixels(x, y, width, height, format, type, pixels);
}

void ztgl_texture_storage(GLenum target, GLsizei levels, GLenum internal_format, GLsizei width, GLsizei height,
                          GLenum format, GLenum type) {
  ztgl_flush();
  // Immutable storage is used when the entry point is loaded and the context is one of: GL ES 3 or
  // later; desktop GL 4.2 or later (major * 10 + minor, so 4.1 gives 41 and fails); or desktop GL
  // listing GL_ARB_texture_storage.
  bool storage = ztgl_fn.TexStorage2D &&
                 (ztgl_state.es ? ztgl_state.major >= 3
                                : ztgl_state.major * 10 + ztgl_state.minor >= 42 ||
                                      (ztgl_state.extensions && strstr(ztgl_state.extensions, "GL_ARB_texture_storage")));
  if (storage) {
    ztgl_fn.TexStorage2D(target, levels, internal_format, width, height);
    return;
  }
  // Otherwise each level is allocated without data, halving both sides but never going below 1.
  // For example, 300x100 with 9 levels makes level 7 2x1 and level 8 1x1.
  for (GLsizei k = 0; k < levels; k++) {
    GLsizei w = width >> k, h = height >> k;
    ztgl_fn.TexImage2D(target, k, GLint(internal_format), w > 0 ? w : 1, h > 0 ? h : 1, 0, format, type, nullptr);
  }
}

void ztglTexImage2D(GLenum target, GLint level, GLint internal_format, GLsizei width,
                    GLsizei height, GLint border, GLenum format, GLenum type, const void* pixels) {
  ztgl_flush();
  ztgl_fn.TexImage2D(target, level, internal_format, width, height, border, format, type, pixels);
}

void ztglTexParameterf(GLenum target, GLenum name, float value) {
  ztgl_flush();
  ztgl_fn.TexParameterf(target, name, value);
}

void ztglTexParameterfv(GLenum target, GLenum name, const float* values) {
  ztgl_flush();
  ztgl_fn.TexParameterfv(target, name, values);
}

void ztglTexParameteri(GLenum target, GLenum name, GLint value) {
  ztgl_flush();
  ztgl_fn.TexParameteri(target, name, value);
}

void ztglTexSubImage2D(GLenum target, GLint level, GLint x, GLint y, GLsizei width, GLsizei height,
                       GLenum format, GLenum type, const void* pixels) {
  ztgl_flush();
  ztgl_fn.TexSubImage2D(target, level, x, y, width, height, format, type, pixels);
}

void ztglVertexAttrib4f(GLuint index, float x, float y, float z, float w) {
  ztgl_flush();
  ztgl_fn.VertexAttrib4f(index, x, y, z, w);
}

void ztglVertexAttribPointer(GLuint index, GLint size, GLenum type, GLuint normalized,
                             GLsizei stride, const void* offset) {
  ztgl_flush();
  // normalized arrives as a GLuint and only its low byte reaches GL, so 1 stays GL_TRUE.
  ztgl_fn.VertexAttribPointer(index, size, type, (GLboolean)(normalized & 0xff), stride, offset);
}

void ztglViewport(GLint x, GLint y, GLsizei width, GLsizei height) {
  ztgl_flush();
  ztgl_fn.Viewport(x, y, width, height);
}

void ztglDrawArrays(GLenum mode, GLint first, GLsizei count) {
  ztgl_flush();
  // The guarded draw uploads dirty matrices and ends the process if no program is selected.
  ztgl_guarded_draw_arrays(mode, first, count);
}

void ztglDrawElements(GLenum mode, GLsizei count, GLenum type, const void* offset) {
  ztgl_flush();
  // The guard runs after the flush, so its matrix uploads reach GL after the queued commands.
  ztgl_draw_guard();
  ztgl_fn.DrawElements(mode, count, type, offset);
}

void ztglDrawRangeElements(GLenum mode, GLuint start, GLuint end, GLsizei count, GLenum type,
                           const void* offset) {
  ztgl_flush();
  ztgl_guarded_draw_range_elements(mode, start, end, count, type, offset);
}
