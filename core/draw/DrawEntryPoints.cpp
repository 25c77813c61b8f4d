// The draw entry points of the OpenGL ES tables (the base-vertex forms also
// serve the desktop table): each checks its own arguments in order, runs
// validateDrawCall and hands the draw to the front end.
#include "core/context/Extensions.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/dispatch/Implementations.h"
#include "core/draw/DrawFrontEnd.h"
#include "core/draw/DrawIndirect.h"
#include "core/draw/DrawState.h"
#include "core/draw/DrawValidation.h"
#include "core/resources/BufferObject.h"
#include "core/resources/VertexArrayObject.h"

namespace qa {
namespace {

using draw::IndexRange;
using draw::IndexTypeInfo;

constexpr const char* kBadTypeMessage = "The provided <type> %i is invalid, the value should be one of the "
                                        "following: GL_UNSIGNED_BYTE, GL_UNSIGNED_SHORT, GL_UNSIGNED_INT.";
constexpr const char* kBadCountMessage = "<count> %i is invalid, it should be greater or equal to zero.";

bool fail(GlContext* ctx, GLenum error) {
  recordGlError(ctx, error);
  return false;
}

bool extension(const GlContext* ctx, uint32_t index) { return ctx->info.extensions.enabled[index] != 0; }

/// GL_QUADS, GL_QUAD_STRIP and GL_POLYGON do not exist in core and ES
/// contexts.
bool quadsRule(GlContext* ctx, GLenum mode) {
  return !(draw::isQuadsMode(mode) && (ctx->version.deprecatedRemoved || ctx->version.gles)) ||
         fail(ctx, GL_INVALID_ENUM);
}

/// glDrawArrays' modes: the adjacency modes need a geometry extension,
/// GL_PATCHES a tessellation or geometry extension.
bool esArraysMode(GlContext* ctx, GLenum mode) {
  const bool geometry = extension(ctx, Ext_GL_EXT_geometry_shader) || extension(ctx, Ext_GL_OES_geometry_shader);
  const bool tessellation =
      extension(ctx, Ext_GL_EXT_tessellation_shader) || extension(ctx, Ext_GL_OES_tessellation_shader);
  if (mode <= GL_TRIANGLE_FAN)
    return true;
  if (mode >= GL_LINES_ADJACENCY && mode <= GL_TRIANGLE_STRIP_ADJACENCY && geometry)
    return true;
  if (mode == GL_PATCHES && (geometry || tessellation))
    return true;
  return fail(ctx, GL_INVALID_ENUM);
}

bool indexType(GlContext* ctx, GLenum type, IndexTypeInfo& info, bool withMessage) {
  if (draw::indexTypeInfo(type, info))
    return true;
  if (withMessage)
    recordGlErrorWithMessage(ctx, GL_INVALID_ENUM, kBadTypeMessage, int(type));
  else
    recordGlError(ctx, GL_INVALID_ENUM);
  return false;
}

bool nonNegativeCount(GlContext* ctx, GLsizei count) {
  if (count >= 0)
    return true;
  recordGlErrorWithMessage(ctx, GL_INVALID_VALUE, kBadCountMessage, int(count));
  return false;
}

BufferObject* elementBuffer(GlContext* ctx) { return ctx->vertexArrayBindings.current->elementArrayBuffer; }

bool elementBufferMapped(GlContext* ctx) {
  const BufferObject* buffer = elementBuffer(ctx);
  return buffer && buffer->mapped && !buffer->immutable;
}

/// The element-array checks after validateDrawCall, then the set-up.
void drawElementsChecked(GlContext* ctx, GLenum mode, GLsizei count, GLenum type, const IndexRange& range,
                         const void* indices, GLint baseVertex) {
  if (elementBufferMapped(ctx)) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  if (count == 0)
    return;
  draw::setupIndexedDraw(ctx, mode, count, type, range, indices, baseVertex);
}

void drawElements(GLenum mode, GLsizei count, GLenum type, const void* indices, GLint baseVertex) {
  GlContext* ctx = getLiveCurrentContext();
  IndexTypeInfo info{};
  if (!ctx || !indexType(ctx, type, info, true) || !quadsRule(ctx, mode) || !nonNegativeCount(ctx, count))
    return;
  if (!draw::validateDrawCall(ctx, mode))
    return;
  drawElementsChecked(ctx, mode, count, type, IndexRange{0, uint32_t(count), 0}, indices, baseVertex);
}

void drawElementsInstanced(GLenum mode, GLsizei count, GLenum type, const void* indices, GLsizei instances,
                           GLint baseVertex) {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx)
    return;
  if (instances < 0) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  draw::beginInstancedDraw(ctx, uint32_t(instances), 0);
  IndexTypeInfo info{};
  if (indexType(ctx, type, info, true) && quadsRule(ctx, mode) && nonNegativeCount(ctx, count) &&
      draw::validateDrawCall(ctx, mode) && count > 0)
    draw::setupIndexedDraw(ctx, mode, count, type, IndexRange{0, uint32_t(count), 0}, indices, baseVertex);
  draw::endInstancedDraw(ctx);
}

void drawRangeElements(GLenum mode, GLuint start, GLuint end, GLsizei count, GLenum type, const void* indices,
                       GLint baseVertex) {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx)
    return;
  if (end < start || count < 0) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  IndexTypeInfo info{};
  if (!indexType(ctx, type, info, false) || !draw::validateDrawCall(ctx, mode))
    return;
  drawElementsChecked(ctx, mode, count, type, IndexRange{start, end, 1}, indices, baseVertex);
}

void multiDrawElements(GLenum mode, const GLsizei* count, GLenum type, const void* const* indices,
                       GLsizei drawCount, const GLint* baseVertex) {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx)
    return;
  if (drawCount < 0) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  IndexTypeInfo info{};
  if (!indexType(ctx, type, info, false) || !draw::validateDrawCall(ctx, mode))
    return;
  for (GLsizei i = 0; i < drawCount; ++i) {
    if (count[i] < 0) {
      recordGlError(ctx, GL_INVALID_VALUE);
      return;
    }
    if (count[i] == 0)
      continue;
    if (elementBufferMapped(ctx)) {
      recordGlError(ctx, GL_INVALID_OPERATION);
      continue;
    }
    draw::setupIndexedDraw(ctx, mode, count[i], type, IndexRange{0, uint32_t(count[i]), 0}, indices[i],
                           baseVertex ? baseVertex[i] : 0);
  }
}

} // namespace

void APIENTRY glDrawArraysGles(GLenum mode, GLint first, GLsizei count) {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx || !esArraysMode(ctx, mode))
    return;
  if (count < 0) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  if (count == 0)
    return;
  if (first < 0) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  if (draw::validateDrawCall(ctx, mode))
    draw::drawArraysFrontEnd(ctx, mode, first, count);
}

void APIENTRY glDrawArraysInstancedGles(GLenum mode, GLint first, GLsizei count, GLsizei instances) {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx)
    return;
  if (instances < 0 || first < 0 || count < 0) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  if (!quadsRule(ctx, mode) || !draw::validateDrawCall(ctx, mode))
    return;
  draw::beginInstancedDraw(ctx, uint32_t(instances), 0);
  draw::drawArraysFrontEnd(ctx, mode, first, count);
  draw::endInstancedDraw(ctx);
}

void APIENTRY glMultiDrawArraysGles(GLenum mode, const GLint* first, const GLsizei* count, GLsizei drawCount) {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx)
    return;
  if (drawCount < 0) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  if (!quadsRule(ctx, mode) || !draw::validateDrawCall(ctx, mode))
    return;
  for (GLsizei i = 0; i < drawCount; ++i) {
    if (count[i] < 0)
      recordGlError(ctx, GL_INVALID_VALUE);
    else if (count[i] > 0)
      draw::drawArraysFrontEnd(ctx, mode, first[i], count[i]);
  }
}

void APIENTRY glDrawElementsGles(GLenum mode, GLsizei count, GLenum type, const void* indices) {
  drawElements(mode, count, type, indices, 0);
}

void APIENTRY glDrawElementsBaseVertex(GLenum mode, GLsizei count, GLenum type, const void* indices,
                                       GLint baseVertex) {
  drawElements(mode, count, type, indices, baseVertex);
}

void APIENTRY glDrawElementsInstancedGles(GLenum mode, GLsizei count, GLenum type, const void* indices,
                                          GLsizei instances) {
  drawElementsInstanced(mode, count, type, indices, instances, 0);
}

void APIENTRY glDrawElementsInstancedBaseVertex(GLenum mode, GLsizei count, GLenum type, const void* indices,
                                                GLsizei instances, GLint baseVertex) {
  drawElementsInstanced(mode, count, type, indices, instances, baseVertex);
}

void APIENTRY glDrawRangeElementsGles(GLenum mode, GLuint start, GLuint end, GLsizei count, GLenum type,
                                      const void* indices) {
  drawRangeElements(mode, start, end, count, type, indices, 0);
}

void APIENTRY glDrawRangeElementsBaseVertex(GLenum mode, GLuint start, GLuint end, GLsizei count, GLenum type,
                                            const void* indices, GLint baseVertex) {
  drawRangeElements(mode, start, end, count, type, indices, baseVertex);
}

void APIENTRY glMultiDrawElementsGles(GLenum mode, const GLsizei* count, GLenum type, const void* const* indices,
                                      GLsizei drawCount) {
  multiDrawElements(mode, count, type, indices, drawCount, nullptr);
}

void APIENTRY glMultiDrawElementsBaseVertex(GLenum mode, const GLsizei* count, GLenum type,
                                            const void* const* indices, GLsizei drawCount,
                                            const GLint* baseVertex) {
  multiDrawElements(mode, count, type, indices, drawCount, baseVertex);
}

void APIENTRY glDrawArraysIndirectGles(GLenum mode, const void* indirect) {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx || !draw::checkIndirectArrays(ctx, mode) || !draw::validateDrawCall(ctx, mode))
    return;
  draw::drawArraysIndirectGles(ctx, mode, indirect);
}

void APIENTRY glDrawElementsIndirectGles(GLenum mode, GLenum type, const void* indirect) {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx || !draw::checkIndirectElements(ctx, mode) || !draw::validateDrawCall(ctx, mode))
    return;
  draw::drawElementsIndirectGles(ctx, mode, type, indirect);
}

} // namespace qa
