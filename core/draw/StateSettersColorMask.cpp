// The colour write masks and the minimum sample-shading value. The masks
// are stored as flags per draw buffer and always reach the hardware, even
// when unchanged; glColorMaski refuses a draw buffer past the last before
// it looks at glBegin/glEnd.
#include "core/context/ContextDefaults.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/HardwareContextServices.h"
#include "core/dispatch/Implementations.h"
#include "core/draw/StateSetters.h"

#include <algorithm>

namespace qa {
namespace {

void storeColorMask(GlContext* ctx, uint32_t index, GLboolean red, GLboolean green, GLboolean blue,
                    GLboolean alpha) {
  uint8_t* mask = ctx->colorBuffer.colorMask[index];
  mask[0] = red != 0;
  mask[1] = green != 0;
  mask[2] = blue != 0;
  mask[3] = alpha != 0;
}

} // namespace

void APIENTRY glColorMask(GLboolean red, GLboolean green, GLboolean blue, GLboolean alpha) {
  GlContext* ctx = beginStateSetter();
  if (!ctx)
    return;
  for (uint32_t i = 0; i < kDrawBufferCount; ++i)
    storeColorMask(ctx, i, red, green, blue, alpha);
  hardwareContextOps().updateHwState(ctx, HwStateUpdate::ColorMask, 0);
}

void APIENTRY glColorMaski(GLuint index, GLboolean red, GLboolean green, GLboolean blue, GLboolean alpha) {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx)
    return;
  if (index >= kDrawBufferCount) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  if (refuseInsideBeginEnd(ctx))
    return;
  flushPendingVertices(ctx);
  storeColorMask(ctx, index, red, green, blue, alpha);
  hardwareContextOps().updateHwState(ctx, HwStateUpdate::ColorMask, 0);
}

void APIENTRY glMinSampleShading(GLfloat value) {
  GlContext* ctx = beginStateSetter();
  if (!ctx)
    return;
  // The comparison form keeps a NaN at 0.
  ctx->hints.minSampleShading = value > 0.0f ? std::min(value, 1.0f) : 0.0f;
  hardwareContextOps().updateHwState(ctx, HwStateUpdate::SampleShading, 0);
}

} // namespace qa
