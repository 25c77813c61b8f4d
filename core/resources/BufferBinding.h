// Buffer names and the buffer targets: the table of targets with their
// binding-point indices, and the unbinding glDeleteBuffers performs before
// the names go.
#pragma once

#include <GL/glcorearb.h>

#include <cstdint>

namespace qa {

struct GlContext;

/// GL_PARAMETER_BUFFER_ARB, which not every header set carries.
constexpr GLenum kGlParameterBuffer = 0x80EE;

/// The binding-point index of GL_QUERY_BUFFER, where query results go
/// when a buffer is bound there.
constexpr uint32_t kQueryBufferTargetIndex = 13;

/// The binding-point index of a buffer target; false, with GL_INVALID_ENUM
/// recorded, for a target that is not one.
bool bufferTargetIndex(GlContext* ctx, GLenum target, uint32_t& index);

/// Returns every binding point of this context that holds the buffer of
/// name to the unbound state: the target bindings, the current vertex array
/// object's element array included, the current object's vertex buffer
/// bindings (the slots they feed stop being buffer-backed), then the
/// transform-feedback, uniform, atomic-counter and shader-storage points.
/// Other vertex array objects keep theirs, and with them the buffer.
void unbindBufferName(GlContext* ctx, uint32_t name);

} // namespace qa
