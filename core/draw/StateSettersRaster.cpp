// The rasterisation setters. glPointSize and glFrontFace validate their
// argument before the glBegin/glEnd test, and an unchanged value neither
// flushes nor programs anything; glPointSize does not test the lost flag.
#include "core/context/ContextDefaults.h"
#include "core/context/CurrentContext.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/HardwareContextServices.h"
#include "core/dispatch/Implementations.h"
#include "core/draw/StateSetters.h"

namespace qa {

void APIENTRY glPointSize(GLfloat size) {
  GlContext* ctx = getCurrentContextOrDummy();
  if (!ctx)
    return;
  // Written so that a NaN size is refused too.
  if (!(size > 0.0f)) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  if (refuseInsideBeginEnd(ctx) || size == ctx->raster.pointSize)
    return;
  flushPendingVertices(ctx);
  ctx->raster.pointSize = size;
  hardwareContextOps().updateHwState(ctx, HwStateUpdate::PointSize, 0);
}

void APIENTRY glCullFace(GLenum mode) {
  GlContext* ctx = beginStateSetter();
  if (!ctx)
    return;
  if (mode != GL_FRONT && mode != GL_BACK && mode != GL_FRONT_AND_BACK) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  ctx->raster.cullFace = mode;
  hardwareContextOps().updateHwState(ctx, HwStateUpdate::CullMode, 0);
}

void APIENTRY glFrontFace(GLenum mode) {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx)
    return;
  if (mode != GL_CW && mode != GL_CCW) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  if (refuseInsideBeginEnd(ctx) || mode == ctx->raster.frontFace)
    return;
  flushPendingVertices(ctx);
  ctx->raster.frontFace = mode;
  hardwareContextOps().updateHwState(ctx, HwStateUpdate::FrontFace, 0);
}

} // namespace qa
