// glDepthFunc, glDepthMask, the depth ranges and the alpha test: store the
// value and rewrite the depth, viewport and colour-calculator images.
// glDepthFunc and glDepthMask do not skip an unchanged value; the
// non-indexed depth range programs nothing when no record changes, the
// indexed forms program the ranges always; glAlphaFunc and the indexed
// forms do not test the lost flag.
#include "core/context/ContextDefaults.h"
#include "core/context/CurrentContext.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/HardwareContextServices.h"
#include "core/context/NeighbourServices.h"
#include "core/dispatch/Implementations.h"
#include "core/draw/StateSetters.h"

namespace qa {
namespace {

/// Within [0, 1]; a value not below 1, NaN included, is 1.
double clampDepth(double value) {
  if (value < 0.0)
    return 0.0;
  return value < 1.0 ? value : 1.0;
}

/// Unequal or unordered.
bool differs(double a, double b) { return !(a == b); }

/// Stores the clamped range into viewport record \p index; true when the
/// record changed. Viewport 0's range is also gl_DepthRange's.
bool storeDepthRangeIndexed(GlContext* ctx, uint32_t index, double nearZ, double farZ) {
  nearZ = clampDepth(nearZ);
  farZ = clampDepth(farZ);
  ViewportRecord& viewport = ctx->raster.viewports[index];
  if (!differs(viewport.nearZ, nearZ) && !differs(viewport.farZ, farZ))
    return false;
  viewport.nearZ = nearZ;
  viewport.farZ = farZ;
  if (index == 0)
    updateDepthRangeDerived(ctx);
  return true;
}

/// Stores the range into every viewport in use; programs the depth ranges
/// and viewports when any record changed.
void setDepthRangeAllViewports(GlContext* ctx, double nearZ, double farZ) {
  if (refuseInsideBeginEnd(ctx))
    return;
  flushPendingVertices(ctx);
  bool changed = false;
  for (uint32_t i = 0; i < ctx->raster.viewportsInUse && i < kViewportCount; ++i)
    changed = storeDepthRangeIndexed(ctx, i, nearZ, farZ) || changed;
  if (changed)
    hardwareContextOps().updateHwState(ctx, HwStateUpdate::DepthRange, 0);
}

/// The opening of the indexed setters: no lost-context check.
GlContext* beginIndexedSetter() {
  GlContext* ctx = getCurrentContextOrDummy();
  if (!ctx || refuseInsideBeginEnd(ctx))
    return nullptr;
  flushPendingVertices(ctx);
  return ctx;
}

} // namespace

void APIENTRY glDepthFunc(GLenum func) {
  GlContext* ctx = beginStateSetter();
  if (!ctx)
    return;
  if (func < GL_NEVER || func > GL_ALWAYS) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  ctx->raster.depthFunc = func;
  hardwareContextOps().updateHwState(ctx, HwStateUpdate::DepthFunc, 0);
}

void APIENTRY glDepthMask(GLboolean flag) {
  GlContext* ctx = beginStateSetter();
  if (!ctx)
    return;
  ctx->raster.depthWriteMask = flag != 0;
  hardwareContextOps().updateHwState(ctx, HwStateUpdate::DepthWriteEnable, 0);
}

void APIENTRY glDepthRangef(GLfloat nearZ, GLfloat farZ) {
  if (GlContext* ctx = getLiveCurrentContext())
    setDepthRangeAllViewports(ctx, nearZ, farZ);
}

void APIENTRY glDepthRange(GLdouble nearZ, GLdouble farZ) {
  if (GlContext* ctx = getLiveCurrentContext())
    setDepthRangeAllViewports(ctx, nearZ, farZ);
}

void APIENTRY glDepthRangeIndexed(GLuint index, GLdouble nearZ, GLdouble farZ) {
  GlContext* ctx = beginIndexedSetter();
  if (!ctx)
    return;
  if (index >= kViewportCount) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  broadcastViewportZero(ctx);
  storeDepthRangeIndexed(ctx, index, nearZ, farZ);
  hardwareContextOps().updateHwState(ctx, HwStateUpdate::DepthRange, 0);
}

void APIENTRY glDepthRangeArrayv(GLuint first, GLsizei count, const GLdouble* v) {
  GlContext* ctx = beginIndexedSetter();
  if (!ctx)
    return;
  // Unsigned, so a negative count is past the records too; in 64 bits, so
  // that a first near the top cannot wrap the sum back into them.
  if (uint64_t(first) + uint32_t(count) > kViewportCount) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  broadcastViewportZero(ctx);
  for (uint32_t k = 0; v && k < uint32_t(count); ++k)
    storeDepthRangeIndexed(ctx, first + k, v[2 * k], v[2 * k + 1]);
  hardwareContextOps().updateHwState(ctx, HwStateUpdate::DepthRange, 0);
}

void APIENTRY glAlphaFunc(GLenum func, GLfloat ref) {
  GlContext* ctx = beginStateSetter(setterPrologue::AlphaFunc);
  if (!ctx)
    return;
  if (func < GL_NEVER || func > GL_ALWAYS) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  ctx->colorBuffer.alphaFunc = func;
  ctx->colorBuffer.alphaRef = ref;
  hardwareContextOps().updateHwState(ctx, HwStateUpdate::AlphaTest, 0);
}

void APIENTRY glAlphaFuncx(GLenum func, GLfixed ref) { glAlphaFunc(func, fixedToFloat(ref)); }

} // namespace qa
