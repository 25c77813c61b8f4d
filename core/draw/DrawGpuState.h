// The draw code's way to the context's hardware half.
//
// Every draw reaches the hardware half several times, so the accessor is
// inline. It lives apart from DrawState.h because the hardware half's
// header brings its own stage names, which files that also see the
// shader front end's names must not get through DrawState.h.
#ifndef QA_CORE_DRAW_DRAWGPUSTATE_H
#define QA_CORE_DRAW_DRAWGPUSTATE_H

#include "core/context/GlContext.h"
#include "hw/GpuContextState.h"

#include <new>

namespace qa {
namespace draw {

/// The context's hardware half; null for a context without an attached
/// one: no kernel device or command buffer, or a command buffer without an
/// attached hardware context, which has no state image to draw from.
inline GpuContextState* gpuState(GlContext* ctx) {
  if (!ctx->kernelDevice || !ctx->commandBuffer)
    return nullptr;
  GpuContextState* gpu = std::launder(reinterpret_cast<GpuContextState*>(ctx->hardwareContextRegion));
  return gpu->hardware.shadow ? gpu : nullptr;
}

} // namespace draw
} // namespace qa

#endif
