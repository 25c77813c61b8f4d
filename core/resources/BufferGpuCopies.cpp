//===- core/resources/BufferGpuCopies.cpp - GPU copies of buffer data -----===//
#include "core/resources/BufferGpuCopies.h"

#include "device/KernelBuffer.h"
#include "hw/GpuContextState.h"
#include "memory/ResourceInfoAccessors.h"

#include <cstring>

namespace qa::resources {
namespace {

/// The range lies inside the buffer.
bool holds(const KernelBuffer& buffer, uint64_t offset, uint32_t length) {
  if (!buffer.resourceInfo)
    return false;
  const uint64_t size = getTotalSize(*buffer.resourceInfo);
  return offset <= size && length <= size - offset;
}

uint8_t* mapUnsynchronised(KernelPort& port, KernelBuffer*& buffer) {
  return static_cast<uint8_t*>(port.mapBuffer(buffer, MapUnsynchronized));
}

/// The copy is the batch's work on both buffers from now on.
void recordCopy(GpuContextState& gpu, KernelBuffer* destination, KernelBuffer* source) {
  gpu.indirectState.recordBufferUseInBatch(source, false);
  gpu.indirectState.recordBufferUseInBatch(destination, true);
  noteGpuWork(gpu);
}

} // namespace

bool copyBufferOnGpu(void* engine, uint32_t length, KernelBuffer* destination, KernelBuffer* source,
                     uint64_t destinationOffset, uint64_t sourceOffset) {
  auto* gpu = static_cast<GpuContextState*>(engine);
  if (!gpu || !gpu->commandBuffer || !destination || !source || !holds(*destination, destinationOffset, length) ||
      !holds(*source, sourceOffset, length))
    return false;
  KernelPort& port = *gpu->commandBuffer;
  uint8_t* from = mapUnsynchronised(port, source);
  if (!from)
    return false;
  uint8_t* to = destination == source ? from : mapUnsynchronised(port, destination);
  if (to && length)
    std::memmove(to + destinationOffset, from + sourceOffset, length);
  if (to && to != from)
    port.unmapBuffer(destination);
  port.unmapBuffer(source);
  if (!to)
    return false;
  recordCopy(*gpu, destination, source);
  return true;
}

bool writeBufferThroughStaging(void* engine, const void* data, uint32_t length, KernelBuffer* buffer,
                               uint64_t offset) {
  auto* gpu = static_cast<GpuContextState*>(engine);
  if (!gpu || !gpu->commandBuffer || !buffer || !holds(*buffer, offset, length))
    return false;
  KernelPort& port = *gpu->commandBuffer;
  uint8_t* to = mapUnsynchronised(port, buffer);
  if (!to)
    return false;
  if (data && length)
    std::memcpy(to + offset, data, length);
  port.unmapBuffer(buffer);
  recordCopy(*gpu, buffer, nullptr);
  return true;
}

} // namespace qa::resources
