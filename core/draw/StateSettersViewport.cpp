// glViewport, the indexed viewport setters, glScissor and the indexed
// scissor setters, and the switch from one viewport in use to all sixteen
// that the indexed setters make. glViewport and glScissor store every
// record in use.
#include "core/context/ContextDefaults.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/HardwareContextServices.h"
#include "core/context/NeighbourServices.h"
#include "core/dispatch/Implementations.h"
#include "core/draw/StateSetters.h"

#include <cstring>

namespace qa {

void APIENTRY glViewport(GLint x, GLint y, GLsizei width, GLsizei height) {
  GlContext* ctx = beginStateSetter();
  if (!ctx)
    return;
  if (!storeViewport(ctx, x, y, width, height))
    return;
  hardwareContextOps().updateHwState(ctx, HwStateUpdate::Viewport, 0);
}

namespace {

/// The indexed setters' checks: records first to first + count - 1 exist
/// and no size in \p v (x, y, width, height per record) is negative;
/// GL_INVALID_VALUE otherwise.
bool validViewports(GlContext* ctx, GLuint first, GLsizei count, const GLfloat* v) {
  bool valid = count >= 0 && first < kViewportCount && uint32_t(count) <= kViewportCount - first;
  for (GLsizei k = 0; valid && k < count; ++k)
    valid = !(v[4 * k + 2] < 0.0f) && !(v[4 * k + 3] < 0.0f);
  if (!valid)
    recordGlError(ctx, GL_INVALID_VALUE);
  return valid;
}

} // namespace

void APIENTRY glViewportArrayv(GLuint first, GLsizei count, const GLfloat* v) {
  GlContext* ctx = beginStateSetter();
  if (!ctx || !validViewports(ctx, first, count, v))
    return;
  broadcastViewportZero(ctx);
  for (GLsizei k = 0; k < count; ++k)
    setViewportIndexed(ctx, first + uint32_t(k), v[4 * k], v[4 * k + 1], v[4 * k + 2], v[4 * k + 3]);
  hardwareContextOps().updateHwState(ctx, HwStateUpdate::Viewport, 0);
}

void APIENTRY glViewportIndexedf(GLuint index, GLfloat x, GLfloat y, GLfloat w, GLfloat h) {
  const GLfloat v[4] = {x, y, w, h};
  glViewportArrayv(index, 1, v);
}

void APIENTRY glViewportIndexedfv(GLuint index, const GLfloat* v) { glViewportArrayv(index, 1, v); }

namespace {

/// The hardware scissor boxes are programmed only while some viewport
/// tests against its box; turning a test on programs them.
void updateScissorsInUse(GlContext* ctx) {
  if (ctx->hints.scissorEnableMask != 0)
    hardwareContextOps().updateHwState(ctx, HwStateUpdate::Scissor, 0);
}

void storeScissorBox(GlContext* ctx, uint32_t index, const GLint* box) {
  std::memcpy(ctx->hints.scissor[index], box, sizeof ctx->hints.scissor[index]);
}

} // namespace

void APIENTRY glScissor(GLint x, GLint y, GLsizei width, GLsizei height) {
  GlContext* ctx = beginStateSetter();
  if (!ctx)
    return;
  if (storeScissor(ctx, x, y, width, height))
    updateScissorsInUse(ctx);
}

void APIENTRY glScissorArrayv(GLuint first, GLsizei count, const GLint* v) {
  GlContext* ctx = beginStateSetter(setterPrologue::ScissorIndexed);
  if (!ctx)
    return;
  // The sum wraps as an unsigned one, so that a negative count fails too.
  if (uint32_t(first) + uint32_t(count) > kViewportCount || uint32_t(count) > kViewportCount) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  broadcastViewportZero(ctx);
  for (GLsizei k = 0; k < count; ++k) {
    const GLint* box = v + 4 * k;
    // The boxes before a bad one stay stored, without a hardware update.
    if (box[2] < 0 || box[3] < 0) {
      recordGlError(ctx, GL_INVALID_VALUE);
      return;
    }
    storeScissorBox(ctx, first + uint32_t(k), box);
  }
  updateScissorsInUse(ctx);
}

void APIENTRY glScissorIndexedv(GLuint index, const GLint* v) {
  GlContext* ctx = beginStateSetter(setterPrologue::ScissorIndexed);
  if (!ctx)
    return;
  if (index >= kViewportCount || v[2] < 0 || v[3] < 0) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  broadcastViewportZero(ctx);
  storeScissorBox(ctx, index, v);
  updateScissorsInUse(ctx);
}

void APIENTRY glScissorIndexed(GLuint index, GLint left, GLint bottom, GLsizei width, GLsizei height) {
  const GLint box[4] = {left, bottom, width, height};
  glScissorIndexedv(index, box);
}

void broadcastViewportZero(GlContext* ctx) {
  RasterState& raster = ctx->raster;
  if (raster.viewportsInUse == kViewportCount)
    return;
  raster.viewportsInUse = kViewportCount;
  for (uint32_t i = 1; i < kViewportCount; ++i) {
    raster.viewports[i] = raster.viewports[0];
    std::memcpy(ctx->hints.scissor[i], ctx->hints.scissor[0], sizeof ctx->hints.scissor[0]);
  }
  const HardwareContextOps& ops = hardwareContextOps();
  ops.updateHwState(ctx, HwStateUpdate::Viewport, 0);
  ops.updateHwState(ctx, HwStateUpdate::Scissor, 0);
  ops.updateHwState(ctx, HwStateUpdate::DepthRange, 0);
}

} // namespace qa
