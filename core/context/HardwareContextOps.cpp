// The hardware layer's context half behind the context layer's
// hardware-half operations. The half lives in the context's
// hardware-context region; the context's command-buffer pointer names the
// command buffer the half owns.
#include "core/context/HardwareContextServices.h"

#include "core/context/ContextFlush.h"
#include "core/context/ContextLimits.h"
#include "core/context/GlContext.h"
#include "core/context/ObjectKinds.h"
#include "core/context/Settings.h"
#include "device/KernelDevice.h"
#include "hw/BatchSizes.h"
#include "hw/GpuContextState.h"

#include <cstring>
#include <new>

namespace qa {
namespace {

static_assert(sizeof(GpuContextState) <= sizeof(GlContext::hardwareContextRegion),
              "the hardware half must fit the context's region");
static_assert(alignof(GpuContextState) <= 64, "the context's region is 64-byte aligned");

GpuContextState& gpuState(GlContext* ctx) {
  return *std::launder(reinterpret_cast<GpuContextState*>(ctx->hardwareContextRegion));
}

void construct(GlContext* ctx) {
  GpuContextState* gpu = new (ctx->hardwareContextRegion) GpuContextState();
  initGpuContextState(*gpu);
}

bool createCommandBuffer(GlContext* ctx, KernelDevice& device, bool robust) {
  GpuContextState& gpu = gpuState(ctx);
  bool created = createContextCommandBuffer(gpu, device, ctx->contextIndex, robust);
  ctx->commandBuffer = gpu.ownedCommandBuffer;
  return created;
}

bool initHardwareContextState(GlContext* ctx) {
  GpuContextState& gpu = gpuState(ctx);
  const KernelDevice& device = *ctx->kernelDevice;
  HardwareInfoView hardware = {&device.platform, &device.sku, &device.gtInfo, &device.wa};
  return attachHardwareContext(gpu, gpu.commandBuffer, hardware, ctx->version.gles) &&
         finishHardwareContextCreation(gpu);
}

void hardwareLimits(GlContext* ctx, HardwareLimits& limits) {
  HardwareContextLimits hw = hardwareContextLimits(ctx->kernelDevice->platform, ctx->version.gles,
                                                   settings().OGL_maxTextureUnits);
  limits.familyLimits[0] = hw.maxColorTextureSamples;
  limits.familyLimits[1] = hw.maxDepthTextureSamples;
  limits.familyLimits[2] = hw.maxIntegerSamples;
  limits.pointSizeRange[0] = hw.aliasedPointSizeRange[0];
  limits.pointSizeRange[1] = hw.aliasedPointSizeRange[1];
  limits.lineWidthRange[0] = hw.smoothLineWidthRange[0];
  limits.lineWidthRange[1] = hw.smoothLineWidthRange[1];
  limits.fixedFunctionTextureUnits = hw.fixedFunctionTextureUnits;
}

void initHardwareStateDefaults(GlContext* ctx) { resetHardwareContextState(gpuState(ctx), ctx); }

// The hardware half keeps no shadow images of these states yet.
void updateHwState(GlContext*, HwStateUpdate, uint32_t) {}

void release(GlContext* ctx) {
  destroyHardwareContext(gpuState(ctx), ctx);
  ctx->commandBuffer = nullptr;
}

void computeSizes() { computeCommandBufferSizes(); }

// The context frees its storage without running destructors of its
// regions, so the hardware half's own destructor runs here, on every path
// that ends a context (a creation that gives up early included).
void destroy(GlContext* ctx) {
  GpuContextState& gpu = gpuState(ctx);
  destroyHardwareContext(gpu, ctx);
  gpu.~GpuContextState();
  ctx->commandBuffer = nullptr;
}

const void* drawBufferRecord(GlContext* ctx) {
  const DrawableFlushHooks& hooks = drawableFlushHooks();
  if (!ctx->drawDrawable || !hooks.drawBufferRecord)
    return nullptr;
  return hooks.drawBufferRecord(ctx->drawDrawable);
}

void bind(GlContext* ctx) { bindHardwareContext(gpuState(ctx), drawBufferRecord(ctx)); }

void unbind(GlContext* ctx) { unbindHardwareContext(gpuState(ctx)); }

// What the flush needs of the context's window-system binding. Framebuffers
// keep no drawable-buffer record yet, so a bound window-system framebuffer
// always asks for revalidation; no client-visible vertex buffer is mapped
// yet, so there is nothing to unmap.
FlushBindings flushBindings(GlContext* ctx) {
  const DrawableFlushHooks& hooks = drawableFlushHooks();
  FlushBindings bindings{};
  bindings.context = ctx;
  bindings.drawDrawableBound = ctx->drawDrawable != nullptr;
  bindings.drawFramebufferBound = ctx->drawFramebuffer != nullptr;
  bindings.drawFramebufferName = ctx->drawFramebuffer ? ctx->drawFramebuffer->name : 0;
  bindings.drawableBufferRecord = nullptr;
  bindings.frontBufferDrawn = (ctx->colorBuffer.writtenBufferMask & 1) != 0;
  bindings.drawable = ctx->drawDrawable;
  if (ctx->drawDrawable && hooks.frontBufferPending)
    bindings.frontBufferPending = hooks.frontBufferPending(ctx->drawDrawable);
  bindings.needsResolveOnFlush = hooks.needsResolveOnFlush;
  bindings.resolveFramebufferForRead = hooks.resolveFramebufferForRead;
  bindings.unmapVertexBuffersForSubmit = nullptr;
  return bindings;
}

void submitBatch(GlContext* ctx, uint32_t reason) {
  GpuContextState& gpu = gpuState(ctx);
  if (!gpu.commandBuffer)
    return;
  submitContextBatch(gpu, flushBindings(ctx), reason);
}

int32_t waitForIdle(GlContext* ctx) { return waitForGpuIdle(gpuState(ctx)); }

// The batch keeps headroom past its room for commands, so one dword needs
// no room check.
void appendFenceNoop(GlContext* ctx) {
  GpuContextState& gpu = gpuState(ctx);
  IndirectStateManager& ism = gpu.indirectState;
  if (ism.batchOpen() && ism.currentSegment) {
    BatchSegment& segment = *ism.currentSegment;
    std::memset(segment.buf + segment.len, 0, sizeof(uint32_t));
    segment.len += sizeof(uint32_t);
  }
  noteGpuWork(gpu);
}

constexpr HardwareContextOps kHardwareOps = {
    construct,   createCommandBuffer, initHardwareContextState, hardwareLimits,
    initHardwareStateDefaults, updateHwState, release, computeSizes,
    destroy,     bind,                unbind,                   submitBatch,
    waitForIdle, appendFenceNoop,
};

} // namespace

void installHardwareContextOps() { setHardwareContextOps(kHardwareOps); }

} // namespace qa
