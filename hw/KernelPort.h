//===- hw/KernelPort.h - The kernel operations the batch code calls -------===//
//
// The batch code reads and writes the fields of the context's CommandBuffer
// directly, and reaches the kernel layer's operations on it and on the
// persistent buffers behind the state heaps through this port. A live
// context uses KernelCommandBufferPort (the kernel layer itself); tests use
// a port that keeps every batch.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "device/CommandBuffer.h"
#include "device/KernelBuffer.h"
#include "memory/ResourceFlags.h"

#include <cstdint>

namespace qa {

/// The layout of a buffer, read back from its resource info.
struct KernelBufferLayout {
  uint64_t width;
  uint32_t height;
  uint64_t pitch;
  uint64_t arrayPitch;
  /// Hardware tile mode (0 linear).
  uint32_t tileMode;
  uint32_t samples;
};

/// The hardware tile mode of a resource: 0 linear, 2 wide tiles, 3 tall
/// tiles, 1 stencil tiles, 0 otherwise.
uint32_t getResourceTileMode(const HvqResourceInfo& info);
/// The same from the resource's flag block, once it is copied out; inline,
/// as every surface-state encode reads it.
inline uint32_t resourceTileModeOfFlags(const HvqResourceFlags& flags) {
  if (flags.has(HvqFlag::linear))
    return 0;
  if (flags.has(HvqFlag::tiledWide))
    return 2;
  if (flags.has(HvqFlag::tiledTall))
    return 3;
  if (flags.has(HvqFlag::tiledStencil))
    return 1;
  return 0;
}

/// What a persistent buffer is for; it decides the description's flags.
enum class PersistentBufferRole : uint32_t { State, Status };

/// The description createPersistentBuffer gives the kernel layer: a linear
/// buffer of \p bytes in the raw byte format with the usage kind and the
/// flags every internal buffer of \p role carries.
HvqResourceDesc describeLinearBuffer(uint64_t bytes, uint32_t usageKind, PersistentBufferRole role);

/// Map flags of the kernel layer's map call, as the batch code passes them.
enum KernelMapFlags : uint32_t {
  kMapRead = MapRead,
  /// Waits until the GPU is done with the buffer.
  kMapSynchronise = MapWaitGpu,
  /// Swaps in a fresh buffer of the same size; the GPU keeps the old one.
  kMapDiscard = MapDiscard,
  /// The default synchronised map.
  kMapDefault = 262,
};

class KernelPort {
public:
  /// The context's command buffer.
  virtual CommandBuffer& commandBuffer() = 0;
  /// Submits the first usedBytes of the batch buffer (nothing when 0) and
  /// opens a fresh batch buffer of nextBatchSize bytes (0: the current size).
  virtual bool submitCommandBuffer(uint32_t nextBatchSize) = 0;
  /// Drops the batch: used length, surface-state buffer and relocations.
  virtual void discardBatch() = 0;
  /// A mapped surface-state buffer of \p bytes for the current batch, taken
  /// off remainingBytes; null on failure.
  virtual uint8_t* allocateSurfaceStateBuffer(uint32_t bytes) = 0;
  /// A linear persistent buffer of \p bytes with the cache-policy usage
  /// \p usageKind, created with \p accessFlags (instruction, scratch or
  /// large system buffer; 0 for the heaps); null on failure.
  virtual KernelBuffer* createPersistentBuffer(uint64_t bytes, uint32_t usageKind, PersistentBufferRole role,
                                               uint32_t accessFlags) = 0;
  /// The CPU mapping of \p buffer (a discard map may replace the buffer);
  /// null on failure. \p result, when given, receives the kernel layer's
  /// map result (0, 7 the map failed, 10 out of memory).
  virtual void* mapBuffer(KernelBuffer*& buffer, uint32_t flags, int32_t* result = nullptr) = 0;
  /// Undoes mapBuffer: the kernel layer's result (1).
  virtual int32_t unmapBuffer(KernelBuffer* buffer) = 0;
  /// The layout of \p buffer; false when it has no resource info.
  virtual bool bufferLayout(KernelBuffer* buffer, KernelBufferLayout& layout) = 0;
  virtual void destroyBuffer(KernelBuffer* buffer) = 0;
  /// Points the 64-bit address at \p batchOffset bytes into the batch buffer
  /// at \p target + \p delta, for the kernel to relocate (\p write: the
  /// command writes the target). False when the relocation cannot be kept.
  virtual bool relocate(uint32_t batchOffset, KernelBuffer* target, uint32_t delta, bool write) = 0;
  /// The same for an address \p surfaceOffset bytes into the batch's
  /// surface-state buffer. A port without one keeps no such relocation.
  virtual bool relocateSurfaceState(uint32_t, KernelBuffer*, uint32_t, bool) { return false; }
  /// The kernel layer's buffer hook after a discarded batch and before CPU
  /// access to texture storage.
  virtual void noopBufferHook() = 0;
  /// Marks \p buffer as shared with the compute API: its allocation is
  /// never reused for another buffer.
  virtual void markShared(KernelBuffer*) {}

protected:
  ~KernelPort() = default;
};

/// The port of a live context: the kernel layer's own operations on the
/// context's command buffer and the device's buffers.
class KernelCommandBufferPort final : public KernelPort {
public:
  KernelCommandBufferPort(KernelDevice& device, CommandBuffer& commands) : device(device), commands(commands) {}

  CommandBuffer& commandBuffer() override { return commands; }
  bool submitCommandBuffer(uint32_t nextBatchSize) override;
  void discardBatch() override;
  uint8_t* allocateSurfaceStateBuffer(uint32_t bytes) override;
  KernelBuffer* createPersistentBuffer(uint64_t bytes, uint32_t usageKind, PersistentBufferRole role,
                                       uint32_t accessFlags) override;
  void* mapBuffer(KernelBuffer*& buffer, uint32_t flags, int32_t* result = nullptr) override;
  int32_t unmapBuffer(KernelBuffer* buffer) override;
  bool bufferLayout(KernelBuffer* buffer, KernelBufferLayout& layout) override;
  void destroyBuffer(KernelBuffer* buffer) override;
  // Inline: every address a command carries comes through here, and a
  // caller that sees this port can skip the indirect call.
  bool relocate(uint32_t batchOffset, KernelBuffer* target, uint32_t delta, bool write) override {
    return target && emitBatchRelocation(commands, batchOffset, *target, delta, write) != 0;
  }
  bool relocateSurfaceState(uint32_t surfaceOffset, KernelBuffer* target, uint32_t delta, bool write) override;
  void noopBufferHook() override;
  void markShared(KernelBuffer* buffer) override;

private:
  KernelDevice& device;
  CommandBuffer& commands;
};

} // namespace qa
