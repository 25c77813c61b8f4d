// The seam between the driver and the internal-blit engine, and the
// engine's least form.
#include "core/resources/InternalBlitRequest.h"

#include "core/draw/DrawGpuState.h"
#include "core/draw/DrawState.h"
#include "core/resources/TextureObject.h"
#include "hw/GpuContextState.h"
#include "hw/PipeControl.h"
#include "hw/ShadowStateBlock.h"
#include "hw/SurfRes.h"
#include "hw/SurfaceStates.h"
#include "memory/ResourceInfoAccessors.h"

#include <atomic>

namespace qa {
namespace {

std::atomic<InternalBlitEngine> gEngine{nullptr};

/// The rectangle-list images of the shadow block (the other pair is the
/// triangle strip).
constexpr uint32_t kRectangleListImage = 0;

/// The operation's frame without shader or surfaces: the stall orders it
/// after the stores before it.
bool writeRectangleFrame(GlContext* ctx) {
  GpuContextState* gpu = draw::gpuState(ctx);
  if (!gpu || !gpu->hardware.shadow)
    return false;
  const ShadowStateBlock& shadow = *gpu->hardware.shadow;
  emitPipeControl(*gpu, kPipeControlStall);
  return emitDwords(*gpu, shadow.rectangleTopology[kRectangleListImage], 2) &&
         emitDwords(*gpu, shadow.rectanglePrimitive[kRectangleListImage], 7);
}

/// The rectangle topology replaced the draws' one on the GPU: the next
/// draw sends its own again.
void markDrawTopologyReplaced(GlContext* ctx) {
  if (GpuContextState* gpu = draw::gpuState(ctx))
    gpu->hardware.dirty.fixedFunctionDirty |= kFixedFunctionDirtyTopology;
}

bool operandsPresent(const InternalBlitCall& call) {
  if (call.sourceCount > 2 || call.shaderId >= kBlitShaderCount || !call.dstBuffer || !call.dstState)
    return false;
  if (call.sourceCount >= 1 && !call.srcBuffer)
    return false;
  return call.sourceCount < 2 || call.src2Buffer;
}

/// The allocation a texture's blit views are laid out in.
const GpuResource* blitAllocationOf(const TextureObject& texture) {
  const TextureStorage* storage = texture.storage;
  if (!storage)
    return nullptr;
  if (storage->resource)
    return storage->resource;
  const SurfRes* plane = storage->planes[texture.selectedDepthStencilPlane()];
  return plane ? plane->binding.allocation() : nullptr;
}

} // namespace

void setInternalBlitEngine(InternalBlitEngine engine) { gEngine.store(engine, std::memory_order_release); }

bool executeInternalBlit(GlContext* ctx, KernelBuffer* srcBuffer, KernelBuffer* srcAuxBuffer,
                         const BlitSurfaceDesc* srcState, KernelBuffer* src2Buffer, const BlitSurfaceDesc* src2State,
                         KernelBuffer* dstBuffer, KernelBuffer* dstAuxBuffer, const BlitSurfaceDesc* dstState,
                         const DepthBufferCommand* depthBufferCommand, const ClearParamsCommand* clearParamsCommand,
                         const BlitTransform& vertices, bool disableAlphaWrite, bool disableRedWrite,
                         bool disableGreenWrite, bool disableBlueWrite, uint32_t filter, const BlitRect* scissorRect,
                         uint32_t shaderId, BlitStateCallback* stateCallback, uint32_t, bool srcFlipY, bool dstFlipY,
                         uint32_t sourceCount, const float* borderColor) {
  const InternalBlitCall call{srcBuffer,        srcAuxBuffer,       srcState,        src2Buffer,      src2State,
                              dstBuffer,        dstAuxBuffer,       dstState,        depthBufferCommand,
                              clearParamsCommand, &vertices,        disableAlphaWrite, disableRedWrite,
                              disableGreenWrite, disableBlueWrite,  filter,          scissorRect,     shaderId,
                              stateCallback,    srcFlipY,           dstFlipY,        sourceCount,     borderColor};
  if (!ctx || !operandsPresent(call))
    return false;
  const InternalBlitEngine engine = gEngine.load(std::memory_order_acquire);
  const bool done = engine ? engine(ctx, call) : writeRectangleFrame(ctx);
  markDrawTopologyReplaced(ctx);
  return done;
}

bool executeInternalBlitSimple(GlContext* ctx, const void*, KernelBuffer* srcBuffer, KernelBuffer* srcAuxBuffer,
                               const BlitSurfaceDesc* srcState, KernelBuffer* dstBuffer, KernelBuffer* dstAuxBuffer,
                               const BlitSurfaceDesc* dstState, const DepthBufferCommand* depthBufferCommand,
                               const ClearParamsCommand* clearParamsCommand, const BlitTransform& vertices,
                               bool disableAlphaWrite, bool disableRedWrite, bool disableGreenWrite,
                               bool disableBlueWrite, uint32_t filter, const BlitRect* scissorRect, uint32_t shaderId,
                               BlitStateCallback* stateCallback, uint32_t unused, bool srcFlipY, bool dstFlipY,
                               const float* borderColor) {
  return executeInternalBlit(ctx, srcBuffer, srcAuxBuffer, srcState, nullptr, nullptr, dstBuffer, dstAuxBuffer,
                             dstState, depthBufferCommand, clearParamsCommand, vertices, disableAlphaWrite,
                             disableRedWrite, disableGreenWrite, disableBlueWrite, filter, scissorRect, shaderId,
                             stateCallback, unused, srcFlipY, dstFlipY, 1, borderColor);
}

bool describeBlitSurface(const TextureObject& texture, BlitSurfaceDesc& state, int32_t layer) {
  const HvqResourceInfo* info = resourceInfoOf(blitAllocationOf(texture));
  if (!info)
    return false;
  describeBlitLayer(state, layer, getArrayPitch(*info));
  return true;
}

} // namespace qa
