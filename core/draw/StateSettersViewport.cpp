// glViewport, the indexed viewport setters and glScissor, and the switch
// from one viewport in use to all sixteen that the indexed setters make.
// glViewport stores every record in use; glScissor stores box 0.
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

void APIENTRY glScissor(GLint x, GLint y, GLsizei width, GLsizei height) {
  GlContext* ctx = beginStateSetter();
  if (!ctx)
    return;
  if (!storeScissor(ctx, x, y, width, height))
    return;
  // With the scissor test off everywhere the boxes are programmed when it
  // is turned on.
  if (ctx->hints.scissorEnableMask != 0)
    hardwareContextOps().updateHwState(ctx, HwStateUpdate::Scissor, 0);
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
