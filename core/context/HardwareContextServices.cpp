// The installed hardware-half operations and their least form.
#include "core/context/HardwareContextServices.h"

#include "core/context/DriverGlobals.h"
#include "core/context/GlContext.h"
#include "core/context/HardwareServices.h"
#include "core/context/Settings.h"
#include "hw/BatchSerialTable.h"

namespace qa {
namespace {

// Keeps one table of hardware-half operations, filled at start with fallbacks that mainly manage a
// command buffer through contextHardwareOps(). Creation takes a device reference and then the
// buffer; release saves the buffer's serial, destroys it and drops the reference, so the two must
// be paired even when creation fails. Installing a table overwrites the shared one in place. The
// command-buffer sizes are computed through whichever table is installed, once until reset, under
// contextCountMutex.
void constructNothing(GlContext*) {}

// A command buffer continues the batch serials its hardware-context index
// reached in the contexts that used the index before.
bool createDeviceCommandBuffer(GlContext* ctx, KernelDevice& device, bool robust) {
  const ContextHardwareOps& ops = contextHardwareOps();
  // The reference is taken before the buffer is made, so it is held on the failure path too and
  // releaseDeviceCommandBuffer can drop it unconditionally.
  ops.retainDevice(device);
  ctx->commandBuffer = ops.createCommandBuffer(device, ctx->contextIndex, robust);
  if (!ctx->commandBuffer)
    return false;
  *ops.perIndexCounter(*ctx->commandBuffer) = savedBatchSerial(ctx->contextIndex);
  return true;
}

bool nothingToAttach(GlContext*) { return true; }

void leastHardwareLimits(GlContext* ctx, HardwareLimits& limits) {
  const bool es = ctx->version.gles;
  limits.familyLimits[0] = limits.familyLimits[1] = limits.familyLimits[2] = 16;
  limits.pointSizeRange[0] = 1.0f;
  limits.pointSizeRange[1] = es ? 1024.0f : 255.875f;
  limits.lineWidthRange[0] = 1.0f;
  limits.lineWidthRange[1] = es ? 8.0f : 7.9921875f;
  limits.aliasedLineWidthRange[0] = 1.0f;
  limits.aliasedLineWidthRange[1] = 8.0f;
  limits.lineWidthGranularity = 0.125f;
  // The setting is signed, so negatives are caught before the cast: -1 gives 0, 4 stays 4 and 12
  // gives 8.
  int32_t units = settings().OGL_maxTextureUnits;
  limits.fixedFunctionTextureUnits = units < 0 ? 0 : units > 8 ? 8 : uint32_t(units);
}

void noShadowState(GlContext*) {}

void noShadowImage(GlContext*, HwStateUpdate, uint32_t) {}

void releaseDeviceCommandBuffer(GlContext* ctx) {
  const ContextHardwareOps& ops = contextHardwareOps();
  if (ctx->commandBuffer) {
    // Read before the buffer is destroyed, since the counter belongs to it. A counter at 41 saves
    // 42, where the index's next buffer resumes.
    saveBatchSerial(ctx->contextIndex, *ops.perIndexCounter(*ctx->commandBuffer) + 1);
    ops.destroyCommandBuffer(*ctx->kernelDevice, ctx->commandBuffer);
  }
  ctx->commandBuffer = nullptr;
  ops.releaseDevice(ctx->kernelDevice);
}

void keepSizeSettings() {}

void destroyNothing(GlContext*) {}

void notifyDeviceBound(GlContext* ctx) {
  const ContextHardwareOps& ops = contextHardwareOps();
  if (ctx->kernelDevice && ops.notifyBound)
    ops.notifyBound(*ctx->kernelDevice, ctx->commandBuffer);
}

void notifyDeviceReleased(GlContext* ctx) {
  const ContextHardwareOps& ops = contextHardwareOps();
  if (ctx->kernelDevice && ops.notifyReleased)
    ops.notifyReleased(*ctx->kernelDevice, ctx->commandBuffer);
}

// The least form records no GPU work, so a flush has nothing to hand over
// and nothing to wait for.
void nothingToSubmit(GlContext*, uint32_t) {}

int32_t nothingToWaitFor(GlContext*) { return 0; }

void noBatchToExtend(GlContext*) {}

// Entries match HardwareContextOps by position; notifyDeviceBound and notifyDeviceReleased share a
// signature, so swapping them would still compile.
constexpr HardwareContextOps kLeastOps = {
    constructNothing,  createDeviceCommandBuffer, nothingToAttach,   leastHardwareLimits,
    noShadowState,     noShadowImage,             releaseDeviceCommandBuffer, keepSizeSettings,
    destroyNothing,    notifyDeviceBound,         notifyDeviceReleased,       nothingToSubmit,
    nothingToWaitFor,  noBatchToExtend,
};

HardwareContextOps gOps = kLeastOps;

// Guarded by contextCountMutex.
bool gSizesComputed = false;

} // namespace

void setHardwareContextOps(const HardwareContextOps& ops) { gOps = ops; }

void resetHardwareContextOps() { gOps = kLeastOps; }

const HardwareContextOps& hardwareContextOps() { return gOps; }

void computeCommandBufferSizesOnce() {
  DriverMutexLock lock(contextCountMutex);
  if (gSizesComputed)
    return;
  gOps.computeCommandBufferSizes();
  // Set after the computation with the mutex still held, so a concurrent caller waits and returns
  // to finished sizes.
  gSizesComputed = true;
}

void resetCommandBufferSizesOnce() {
  DriverMutexLock lock(contextCountMutex);
  gSizesComputed = false;
}

} // namespace qa
