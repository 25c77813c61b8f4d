// The hardware layer's context half behind the context layer's
// hardware-half operations. The half lives in the context's
// hardware-context region; the context's command-buffer pointer names the
// command buffer the half owns.
#include "core/context/HardwareContextServices.h"

#include "core/context/ContextLimits.h"
#include "core/context/GlContext.h"
#include "core/context/Settings.h"
#include "device/KernelDevice.h"
#include "hw/BatchSizes.h"
#include "hw/GpuContextState.h"

#include <new>
#include <type_traits>

namespace qa {
namespace {

static_assert(sizeof(GpuContextState) <= sizeof(GlContext::hardwareContextRegion),
              "the hardware half must fit the context's region");
static_assert(alignof(GpuContextState) <= 64, "the context's region is 64-byte aligned");
// The context frees its storage without running destructors of its regions.
static_assert(std::is_trivially_destructible<GpuContextState>::value,
              "the hardware half is torn down by destroyHardwareContext alone");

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

void initHardwareStateDefaults(GlContext* ctx) { resetHardwareContextState(gpuState(ctx)); }

// The hardware half keeps no shadow images of these states yet.
void updateHwState(GlContext*, HwStateUpdate, uint32_t) {}

void release(GlContext* ctx) {
  GpuContextState& gpu = gpuState(ctx);
  destroyHardwareContext(gpu);
  ctx->commandBuffer = nullptr;
}

void computeSizes() { computeCommandBufferSizes(); }

constexpr HardwareContextOps kHardwareOps = {
    construct,   createCommandBuffer, initHardwareContextState, hardwareLimits,
    initHardwareStateDefaults, updateHwState, release, computeSizes,
};

} // namespace

void installHardwareContextOps() { setHardwareContextOps(kHardwareOps); }

} // namespace qa
