// The GPU-sourced draws of the OpenGL ES tables: glDrawArraysIndirect and
// glDrawElementsIndirect. Their command records live in the buffer bound
// to GL_DRAW_INDIRECT_BUFFER; a record must lie wholly inside the buffer
// (offset + record size <= the buffer's size, in 64 bits).
#pragma once

#include <GL/glcorearb.h>

#include <cstdint>

namespace qa {

struct GlContext;

namespace draw {

/// Record sizes of the two indirect draws.
constexpr uint32_t kArraysIndirectRecordBytes = 16;
constexpr uint32_t kElementsIndirectRecordBytes = 20;

/// The entry points' own checks, before validateDrawCall.
bool checkIndirectArrays(GlContext* ctx, GLenum mode);
bool checkIndirectElements(GlContext* ctx, GLenum mode);

/// The draws after validateDrawCall.
void drawArraysIndirectGles(GlContext* ctx, GLenum mode, const void* indirect);
void drawElementsIndirectGles(GlContext* ctx, GLenum mode, GLenum type, const void* indirect);

} // namespace draw
} // namespace qa
