// The seam between the resources folder and the internal-blit engine, and
// the engine's least form.
#include "core/resources/InternalBlitRequest.h"

#include "core/draw/DrawGpuState.h"
#include "core/draw/DrawState.h"
#include "hw/GpuContextState.h"
#include "hw/PipeControl.h"
#include "hw/ShadowStateBlock.h"

#include <atomic>

namespace qa {
namespace {

std::atomic<InternalBlitEngine> gEngine{nullptr};

/// The rectangle-list images of the shadow block (the other pair is the
/// triangle strip).
constexpr uint32_t kRectangleListImage = 0;

/// The operation's frame without shader or surfaces: the stall orders it
/// after the stores before it.
bool writeRectangleFrame(GlContext* ctx, const InternalBlitRequest& request) {
  GpuContextState* gpu = draw::gpuState(ctx);
  if (!gpu || !gpu->hardware.shadow)
    return false;
  const ShadowStateBlock& shadow = *gpu->hardware.shadow;
  emitPipeControl(*gpu, kPipeControlStall);
  if (!emitDwords(*gpu, shadow.rectangleTopology[kRectangleListImage], 2))
    return false;
  for (uint32_t i = 0; i < request.rectangleCount; ++i)
    if (!emitDwords(*gpu, shadow.rectanglePrimitive[kRectangleListImage], 7))
      return false;
  return true;
}

/// The rectangle topology replaced the draws' one on the GPU: the next
/// draw sends its own again.
void markDrawTopologyReplaced(GlContext* ctx) {
  if (GpuContextState* gpu = draw::gpuState(ctx))
    gpu->hardware.dirty.fixedFunctionDirty |= kFixedFunctionDirtyTopology;
}

} // namespace

void setInternalBlitEngine(InternalBlitEngine engine) { gEngine.store(engine, std::memory_order_release); }

bool executeInternalBlitSimple(GlContext* ctx, GpuResource* source, const InternalBlitSurface& sourceSurface,
                               GpuResource* destination, const InternalBlitSurface& destinationSurface,
                               const InternalBlitRect* rectangles, uint32_t rectangleCount, uint32_t flags,
                               uint32_t filter, uint32_t shader, uint32_t mode) {
  if (!ctx || !rectangles || rectangleCount == 0)
    return false;
  const InternalBlitRequest request{source, sourceSurface, destination, destinationSurface, rectangles,
                                    rectangleCount,   flags, filter,      shader,      mode};
  const InternalBlitEngine engine = gEngine.load(std::memory_order_acquire);
  const bool done = engine ? engine(ctx, request) : writeRectangleFrame(ctx, request);
  markDrawTopologyReplaced(ctx);
  return done;
}

} // namespace qa
