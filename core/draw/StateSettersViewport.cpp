// glViewport and glScissor for the viewports in use. The context uses one
// viewport until the indexed viewport setters switch it to all sixteen;
// no setter makes that switch yet, so both store record 0.
#include "core/context/ContextDefaults.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/HardwareContextServices.h"
#include "core/dispatch/Implementations.h"
#include "core/draw/StateSetters.h"

namespace qa {

void APIENTRY glViewport(GLint x, GLint y, GLsizei width, GLsizei height) {
  GlContext* ctx = beginStateSetter();
  if (!ctx)
    return;
  if (width < 0 || height < 0) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  setViewportIndexed(ctx, 0, float(x), float(y), float(width), float(height));
  hardwareContextOps().updateHwState(ctx, HwStateUpdate::Viewport, 0);
}

void APIENTRY glScissor(GLint x, GLint y, GLsizei width, GLsizei height) {
  GlContext* ctx = beginStateSetter();
  if (!ctx)
    return;
  if (width < 0 || height < 0) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  int32_t* box = ctx->hints.scissor[0];
  box[0] = x;
  box[1] = y;
  box[2] = width;
  box[3] = height;
  // With the scissor test off everywhere the boxes are programmed when it
  // is turned on.
  if (ctx->hints.scissorEnableMask != 0)
    hardwareContextOps().updateHwState(ctx, HwStateUpdate::Scissor, 0);
}

} // namespace qa
