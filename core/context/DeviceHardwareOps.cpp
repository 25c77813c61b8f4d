// The device layer's kernel device and command buffers behind the context
// layer's hardware operations.
#include "core/context/HardwareServices.h"

#include "core/context/GlContext.h"
#include "core/context/HardwareContextServices.h"
#include "core/context/ResetPolling.h"
#include "device/CommandBuffer.h"
#include "device/KernelBuffer.h"
#include "device/KernelDevice.h"

#include <GL/glcorearb.h>

namespace qa {
namespace {

// Bit 64 of the SKU feature table, as the screen device tests it.
bool skuBit64(const SkuFeatureTable& sku) {
  // Reads the table as raw bytes: 64 / 8 is byte 8 and 64 % 8 is bit 0, so the result is the
  // lowest bit of the ninth byte, either 0 or 1. The table's layout therefore matters here.
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&sku);
  return (bytes[64 / 8] >> (64 % 8)) & 1;
}

CommandBuffer* createBuffer(KernelDevice& device, uint32_t index, bool robust) {
  return createCommandBuffer(device, index, robust);
}

void destroyBuffer(KernelDevice& device, CommandBuffer* buffer) {
  destroyCommandBuffer(device, buffer);
}

// Hands out the address of the field inside the command buffer, not a copy, so the pointer is
// valid only as long as the buffer lives.
uint64_t* firstCounter(CommandBuffer& buffer) { return &buffer.BatchSerial; }

int32_t resetStats(CommandBuffer& buffer, ResetStats& stats) {
  return getCommandBufferResetStats(buffer, stats.resetCount, stats.activeBatchesLost,
                                    stats.pendingBatchesLost);
}

// A device without a renderer name yields an empty string, so callers need no null check.
const char* name(const KernelDevice& device) {
  return device.rendererName ? device.rendererName : "";
}

ContextHardwareFacts facts(const KernelDevice& device) {
  // Zeroes the record first, so fields not assigned below read as 0.
  ContextHardwareFacts out = {};
  out.hardware.productFamily = uint32_t(device.platform.eProductFamily);
  out.hardware.renderCoreFamily = uint32_t(device.platform.eRenderCoreFamily);
  out.skuFeature64 = skuBit64(device.sku);
  out.auxCapabilityA = device.auxCapabilityA;
  return out;
}

void bound(KernelDevice& device, CommandBuffer* buffer) { bindCommandBufferHook(device, buffer); }

void released(KernelDevice& device, CommandBuffer* buffer) {
  unbindCommandBufferHook(device, buffer);
}

// The kernel device's reset query: the answer of the context's reset group,
// marked as reported unless peek is asked for.
int contextResetStatus(GlContext* ctx, int peek) {
  // A context without a reset poller has no reset group to ask and reports no reset.
  if (!ctx->resetPoller)
    return GL_NO_ERROR;
  return int(getContextResetStatus(ctx->resetPoller, ctx, peek != 0));
}

uint32_t queryResetStatus(KernelDevice& device, GlContext* ctx) {
  return uint32_t(getDeviceContextResetStatus(device, ctx, 0));
}

KernelBuffer* createStorageSurface(KernelDevice& device, uint32_t usage, uint32_t width,
                                   uint32_t height, uint32_t bitsPerPixel, uint32_t samples) {
  // The bit count is narrowed to eight bits, so bitsPerPixel must not exceed 255. The record lives
  // on this stack frame, for the duration of the call.
  const SurfaceFormatRecord record = {uint8_t(bitsPerPixel), 0};
  return createSurfaceBuffer(device, nullptr, usage, width, height, 0, 1, &record, samples);
}

// Differs from createStorageSurface only in passing the caller's layer count, where that function
// passes 1.
KernelBuffer* createLayeredStorageSurface(KernelDevice& device, uint32_t usage, uint32_t width, uint32_t height,
                                          uint32_t bitsPerPixel, uint32_t samples, uint32_t layers) {
  const SurfaceFormatRecord record = {uint8_t(bitsPerPixel), 0};
  return createSurfaceBuffer(device, nullptr, usage, width, height, 0, layers, &record, samples);
}

void destroyStorageSurface(KernelBuffer* buffer) {
  // The device comes from the buffer itself, so the buffer must not be null. The qualified name
  // selects the kernel buffer function rather than the command buffer wrapper above.
  qa::destroyBuffer(*buffer->device, nullptr, buffer);
}

// Initialised by position, so the entries must stay in the member order of ContextHardwareOps. A
// swap of two entries with the same signature, such as bound and released, would compile without
// complaint.
constexpr ContextHardwareOps kDeviceOps = {
    createBuffer, destroyBuffer,    firstCounter, resetStats, retainKernelDevice,
    releaseKernelDevice, name,     facts,        bound,      released,
    queryResetStatus, createStorageSurface, destroyStorageSurface, createLayeredStorageSurface,
};

} // namespace

// Connects the device layer in two ways: through the operations table and through the context
// layer's hooks. The two reset hooks are assigned last, so they replace whatever the earlier calls
// may have put there.
void installDeviceHardwareOps() {
  setContextHardwareOps(kDeviceOps);
  installHardwareContextOps();
  contextLayerHooks().getContextResetStatus = contextResetStatus;
  contextLayerHooks().pollContextResetStatus = pollContextResetStatus;
}

} // namespace qa
