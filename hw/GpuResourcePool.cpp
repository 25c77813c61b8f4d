//===- hw/GpuResourcePool.cpp - Per-stage upload pools --------------------===//
#include "hw/GpuResourcePool.h"

#include "hw/BufferSurfaceStates.h"
#include "hw/CommandTemplates.h"
#include "hw/GpuContextState.h"
#include "hw/KernelPort.h"

#include <cstring>

namespace qa {
namespace {

constexpr uint32_t kNoError = 0;
constexpr uint32_t kInvalidOperation = 0x0502;
constexpr uint32_t kOutOfMemory = 0x0505;

/// The pool buffers' allocation usage and placement.
constexpr uint32_t kPoolBufferUsage = 44;
constexpr uint32_t kPoolBufferPlacement = 1;
/// A new buffer is this many times the reservation that needed it.
constexpr uint64_t kGrowthFactor = 16;

/// The kernel map of a busy buffer whose backing is discarded (wait and
/// discard), the retry after the context's batch went out (the default map
/// with both), and the flush reason of that batch.
constexpr uint32_t kOrphanMapFlags = MapWaitGpu | MapDiscard;
constexpr uint32_t kOrphanRetryMapFlags = MapDefault | MapWaitGpu | MapDiscard;
constexpr int32_t kMapBusy = 2;
constexpr uint32_t kOrphanRetryFlushReason = 160;

/// Surface-state fields of the element count (count - 1): bits 0-6 in
/// dword 2 bits 0-6 (width), bits 7-20 in dword 2 bits 16-29 (height),
/// bits 21-30 in dword 3 bits 21-30 (depth); the element pitch - 1 in
/// dword 3 bits 0-17.
constexpr uint32_t kWidthMask = 0x7F;
constexpr uint32_t kHeightShift = 16;
constexpr uint32_t kHeightMask = 0x3FFF;
constexpr uint32_t kDepthShift = 21;
constexpr uint32_t kDepthMask = 0x3FF;
constexpr uint32_t kPitchMask = 0x3FFFF;

uint64_t roundUp(uint64_t value, uint64_t granule) { return (value + granule - 1) / granule * granule; }

uint32_t nextPosition(uint32_t index) { return index + 1 == GpuResourcePool::kPositionCount ? 0 : index + 1; }

/// The element count of \p image covers \p bytes; its other bits stay.
void coverBytes(uint32_t (&image)[16], uint32_t bytes) {
  const uint64_t pitch = uint64_t(image[3] & kPitchMask) + 1;
  const uint64_t elements = (uint64_t(bytes) + pitch - 1) / pitch;
  const uint32_t last = elements ? uint32_t(elements - 1) : 0;
  image[2] = (image[2] & ~(kWidthMask | (kHeightMask << kHeightShift))) | (last & kWidthMask) |
             (((last >> 7) & kHeightMask) << kHeightShift);
  image[3] = (image[3] & ~(kDepthMask << kDepthShift)) | (((last >> 21) & kDepthMask) << kDepthShift);
}

bool gpuMayRead(const GpuContextState& gpu, const LinearBufferResource& buffer) {
  return buffer.kernelBuffer && isBufferBusy(gpu, *buffer.kernelBuffer, true);
}

/// After its backing was replaced the buffer counts as idle for this
/// context: its use record sits just below the completed serial.
void markIdle(const GpuContextState& gpu, KernelBuffer& buffer) {
  uint64_t completed = 0;
  if (!completedSerial(gpu, completed))
    return;
  ContextSlot& use = getContextSlot(buffer.contextSlots, gpu.indirectState.hardwareContextIndex);
  const uint64_t idle = completed ? completed - 1 : 0;
  use.firstMark = idle;
  use.lastBatchSerial = idle;
}

/// The busy buffer \p buffer mapped again with a fresh backing; the GPU
/// keeps the old one. A kernel that answers "busy" gets the context's
/// batch first.
bool orphan(GpuContextState& gpu, LinearBufferResource& buffer) {
  KernelPort* port = gpu.commandBuffer;
  if (!port || !buffer.kernelBuffer)
    return false;
  if (buffer.mappedAddress)
    buffer.unlock(port);
  int32_t result = 0;
  void* address = port->mapBuffer(buffer.kernelBuffer, kOrphanMapFlags, &result);
  if (!address && result == kMapBusy) {
    submitContextBatch(gpu, FlushBindings{}, kOrphanRetryFlushReason);
    address = port->mapBuffer(buffer.kernelBuffer, kOrphanRetryMapFlags, &result);
  }
  if (!address)
    return false;
  buffer.mappedAddress = address;
  markIdle(gpu, *buffer.kernelBuffer);
  return true;
}

} // namespace

void GpuResourcePool::init() {
  current = nullptr;
  writeOffset = 0;
  cursor = 0;
  capacity = 0;
  generation = 0;
  for (LinearBufferResource& resource : resources)
    resource = LinearBufferResource{};
  std::memset(resourceBytes, 0, sizeof(resourceBytes));
  inUse = 0;
  for (LinearBufferResource*& position : positions)
    position = nullptr;
  writeIndex = readIndex = 0;
  std::memcpy(surfaceImage, commandTemplate(TemplateId::SurfaceStateRawBuffer), sizeof(surfaceImage));
}

void GpuResourcePool::releaseAll(KernelPort& port) {
  for (uint32_t i = 0; i < inUse && i < kResourceCount; ++i) {
    resources[i].releaseDeviceBuffer(&port);
    resourceBytes[i] = 0;
  }
  inUse = 0;
  for (LinearBufferResource*& position : positions)
    position = nullptr;
  writeIndex = readIndex = 0;
  current = nullptr;
  writeOffset = 0;
  cursor = 0;
  capacity = 0;
}

void GpuResourcePool::destroy() {
  current = nullptr;
  for (uint32_t i = kResourceCount; i-- > 0;)
    resources[i] = LinearBufferResource{};
}

bool GpuResourcePool::prepareBuffer(GpuContextState& gpu, LinearBufferResource& buffer, uint32_t needed,
                                    uint32_t size) {
  uint32_t& bytes = resourceBytes[&buffer - resources];
  if (buffer.kernelBuffer && bytes < needed) {
    buffer.releaseDeviceBuffer(gpu.commandBuffer);
    bytes = 0;
  }
  if (!buffer.kernelBuffer) {
    if (!buffer.allocateBuffer(gpu.indirectState, size, nullptr, 0, kPoolBufferUsage, kPoolBufferPlacement, false))
      return false;
    bytes = size;
  }
  if (!buffer.mappedAddress && !buffer.lock(gpu, kMapAccessWrite, nullptr)) {
    buffer.releaseDeviceBuffer(gpu.commandBuffer);
    bytes = 0;
    return false;
  }
  return true;
}

LinearBufferResource* GpuResourcePool::makeBuffer(GpuContextState& gpu, uint32_t size) {
  if (inUse >= kResourceCount)
    return nullptr;
  LinearBufferResource& buffer = resources[inUse];
  if (!prepareBuffer(gpu, buffer, size, size))
    return nullptr;
  ++inUse;
  return &buffer;
}

LinearBufferResource* GpuResourcePool::takeRecorded(GpuContextState& gpu, uint32_t needed, uint32_t size,
                                                    bool& ok) {
  LinearBufferResource& recorded = *positions[readIndex];
  if (gpuMayRead(gpu, recorded)) {
    // A busy oldest buffer: the pool grows while it may, else the buffer's
    // backing is swapped for a fresh one.
    if (inUse < kResourceCount)
      return makeBuffer(gpu, size);
    ok = orphan(gpu, recorded);
  }
  if (ok)
    ok = prepareBuffer(gpu, recorded, needed, size);
  if (!ok)
    return nullptr;
  positions[readIndex] = nullptr;
  readIndex = nextPosition(readIndex);
  return &recorded;
}

void GpuResourcePool::makeCurrent(LinearBufferResource& buffer, uint32_t bytes) {
  positions[writeIndex] = &buffer;
  writeIndex = nextPosition(writeIndex);
  current = &buffer;
  capacity = resourceBytes[&buffer - resources];
  fillUniformBufferSurfaceState(surfaceImage, bytes);
  cursor = 0;
  writeOffset = 0;
  ++generation;
}

uint32_t GpuResourcePool::reserve(GpuContextState& gpu, uint32_t bytes) {
  if (current && uint64_t(cursor) + bytes <= capacity) {
    coverBytes(surfaceImage, bytes);
    return kNoError;
  }
  const uint64_t size = roundUp(kGrowthFactor * bytes, kBufferGranule);
  LinearBufferResource* chosen = nullptr;
  if (size <= UINT32_MAX) {
    const uint32_t bufferBytes = size < kMinimumBufferBytes ? kMinimumBufferBytes : uint32_t(size);
    bool ok = true;
    chosen = positions[readIndex] ? takeRecorded(gpu, bytes, bufferBytes, ok) : makeBuffer(gpu, bufferBytes);
  }
  if (!chosen) {
    current = nullptr;
    capacity = 0;
    cursor = 0;
    return kOutOfMemory;
  }
  makeCurrent(*chosen, bytes);
  return kNoError;
}

uint32_t GpuResourcePool::write(uint32_t bytes, const void* source) {
  if (!current || !current->mappedAddress || uint64_t(cursor) + bytes > capacity)
    return kInvalidOperation;
  writeOffset = cursor;
  cursor = uint32_t(roundUp(uint64_t(cursor) + bytes, kWriteGranule));
  std::memcpy(static_cast<uint8_t*>(current->mappedAddress) + (writeOffset & ~3u), source, bytes);
  return kNoError;
}

} // namespace qa
