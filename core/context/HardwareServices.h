// What context creation, destruction and reset polling need of the kernel
// device and its command buffers, as one table of operations.
//
// The device layer owns KernelDevice and CommandBuffer; the context layer
// only holds pointers to them and reaches them through these operations.
// The driver installs the device layer's table at load
// (installDeviceHardwareOps); tests install their own.
#pragma once

#include "core/context/Extensions.h"

#include <cstdint>

namespace qa {

struct GlContext;
struct KernelBuffer;
struct KernelDevice;
struct CommandBuffer;

/// The platform facts of a device that contexts read.
struct ContextHardwareFacts {
  /// Product and render core family and the capability bits.
  ExtensionHardwareInfo hardware;
  /// Feature bit 64 of the SKU feature table.
  uint8_t skuFeature64;
  /// The device capability byte the hardware half refers to.
  uint8_t capabilityByte;
  /// The device's aux capability byte A (fast-clear colours, colour aux
  /// modes).
  uint8_t auxCapabilityA;
};

/// The kernel's reset counts of one hardware context.
struct ResetStats {
  uint32_t resetCount;
  uint32_t activeBatchesLost;
  uint32_t pendingBatchesLost;
};

struct ContextHardwareOps {
  /// A command buffer for a hardware-context index, holding a device
  /// reference; null when out of memory.
  CommandBuffer* (*createCommandBuffer)(KernelDevice& device, uint32_t contextIndex,
                                        bool robust);
  /// Frees a command buffer and drops its device reference.
  void (*destroyCommandBuffer)(KernelDevice& device, CommandBuffer* buffer);
  /// The command buffer's first 64-bit counter, which carries the
  /// per-index value of its hardware-context index.
  uint64_t* (*perIndexCounter)(CommandBuffer& buffer);
  /// 0 and the counts; -1 when the library offers no reset statistics.
  int32_t (*getResetStats)(CommandBuffer& buffer, ResetStats& stats);
  void (*retainDevice)(KernelDevice& device);
  void (*releaseDevice)(KernelDevice* device);
  /// The product-name text that becomes GL_RENDERER.
  const char* (*deviceName)(const KernelDevice& device);
  ContextHardwareFacts (*deviceFacts)(const KernelDevice& device);
  /// A context's hardware half becomes, and stops being, current.
  void (*notifyBound)(KernelDevice& device, CommandBuffer* buffer);
  void (*notifyReleased)(KernelDevice& device, CommandBuffer* buffer);
  /// The device's reset query for a context, the reset then marked as
  /// reported.
  uint32_t (*queryResetStatus)(KernelDevice& device, GlContext* ctx);
  /// The kernel buffer of a render surface's storage: kernel-layer usage,
  /// size, bits per pixel and sample count; null when refused. And its
  /// destruction. Null operations: the device gives no surface memory.
  KernelBuffer* (*createSurfaceBuffer)(KernelDevice& device, uint32_t usage, uint32_t width,
                                       uint32_t height, uint32_t bitsPerPixel, uint32_t samples);
  void (*destroySurfaceBuffer)(KernelBuffer* buffer);
  /// As createSurfaceBuffer, for an array of \p layers layers (destroyed
  /// as the others). Null: the device gives no layered surface memory.
  KernelBuffer* (*createLayeredSurfaceBuffer)(KernelDevice& device, uint32_t usage, uint32_t width,
                                              uint32_t height, uint32_t bitsPerPixel, uint32_t samples,
                                              uint32_t layers);
};

/// Installs the operations every later creation and destruction uses.
void setContextHardwareOps(const ContextHardwareOps& ops);

/// The installed operations; contexts cannot be created before.
const ContextHardwareOps& contextHardwareOps();

/// Installs the device layer's operations and hands the device layer the
/// reset-polling entry points it calls before robust submissions.
void installDeviceHardwareOps();

/// The reset statistics of a context's command buffer through the installed
/// operations; -1 without a buffer or statistics.
int32_t readContextResetStats(CommandBuffer* buffer, ResetStats& stats);

/// glGetGraphicsResetStatus: the context's answer, GL_NO_ERROR for
/// contexts without the lose-context strategy.
uint32_t getGraphicsResetStatusForContext(GlContext* ctx);

} // namespace qa
