// glDepthFunc and glDepthMask: store the value and rewrite the depth image.
// Neither skips an unchanged value.
#include "core/context/ContextDefaults.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/HardwareContextServices.h"
#include "core/dispatch/Implementations.h"
#include "core/draw/StateSetters.h"

namespace qa {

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

} // namespace qa
