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

/// The array forms' range: records first to first + count - 1 exist. Not
/// tested as the sum first + count, which wraps for a first near the top
/// of its range and would let the array be written past the records.
bool viewportRangeValid(GLuint first, GLsizei count) {
  return count >= 0 && first <= kViewportCount && uint32_t(count) <= kViewportCount - first;
}

/// A negative width or height; NaN is none.
bool negativeSize(float width, float height) { return width < 0.0f || height < 0.0f; }

} // namespace

void APIENTRY glViewportArrayv(GLuint first, GLsizei count, const GLfloat* v) {
  GlContext* ctx = beginStateSetter();
  if (!ctx)
    return;
  if (!viewportRangeValid(first, count)) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  broadcastViewportZero(ctx);
  for (GLsizei k = 0; k < count; ++k) {
    const GLfloat* record = v + 4 * k;
    // The records before a bad one stay stored, without a hardware update.
    if (negativeSize(record[2], record[3])) {
      recordGlError(ctx, GL_INVALID_VALUE);
      return;
    }
    setViewportIndexed(ctx, first + uint32_t(k), record[0], record[1], record[2], record[3]);
  }
  hardwareContextOps().updateHwState(ctx, HwStateUpdate::Viewport, 0);
}

void APIENTRY glViewportIndexedf(GLuint index, GLfloat x, GLfloat y, GLfloat w, GLfloat h) {
  const GLfloat v[4] = {x, y, w, h};
  glViewportIndexedfv(index, v);
}

void APIENTRY glViewportIndexedfv(GLuint index, const GLfloat* v) {
  GlContext* ctx = beginStateSetter();
  if (!ctx)
    return;
  // Checked before the switch to sixteen records: a refused call changes
  // nothing.
  if (index >= kViewportCount || negativeSize(v[2], v[3])) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  broadcastViewportZero(ctx);
  setViewportIndexed(ctx, index, v[0], v[1], v[2], v[3]);
  hardwareContextOps().updateHwState(ctx, HwStateUpdate::Viewport, 0);
}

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
  if (!viewportRangeValid(first, count)) {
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
