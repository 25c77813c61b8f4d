// glDepthFunc, glDepthMask, the non-indexed depth range and the alpha test:
// store the value and rewrite the depth, viewport and colour-calculator
// images. glDepthFunc and glDepthMask do not skip an unchanged value; the
// depth range programs nothing when no record changes; glAlphaFunc does not
// test the lost flag.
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

/// The records the non-indexed setters write: the context uses one viewport
/// until the indexed setters switch it to sixteen, and none does yet.
constexpr uint32_t kViewportsInUse = 1;

/// Stores the clamped range into every viewport in use; programs the
/// depth ranges and viewports when any record changed.
void setDepthRangeAllViewports(GlContext* ctx, double nearZ, double farZ) {
  if (refuseInsideBeginEnd(ctx))
    return;
  flushPendingVertices(ctx);
  nearZ = clampDepth(nearZ);
  farZ = clampDepth(farZ);
  bool changed = false;
  for (uint32_t i = 0; i < kViewportsInUse; ++i) {
    Viewport& viewport = ctx->raster.viewports[i];
    if (!differs(viewport.nearZ, nearZ) && !differs(viewport.farZ, farZ))
      continue;
    viewport.nearZ = nearZ;
    viewport.farZ = farZ;
    changed = true;
    if (i == 0)
      updateDepthRangeDerived(ctx);
  }
  if (changed)
    hardwareContextOps().updateHwState(ctx, HwStateUpdate::DepthRange, 0);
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

void APIENTRY glAlphaFunc(GLenum func, GLfloat ref) {
  GlContext* ctx = getCurrentContextOrDummy();
  if (!ctx || refuseInsideBeginEnd(ctx))
    return;
  flushPendingVertices(ctx);
  if (func < GL_NEVER || func > GL_ALWAYS) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  ctx->colorBuffer.alphaFunc = func;
  ctx->colorBuffer.alphaRef = ref;
  hardwareContextOps().updateHwState(ctx, HwStateUpdate::AlphaTest, 0);
}

} // namespace qa
