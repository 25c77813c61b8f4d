//===- hw/BindlessHeaps.cpp - Bindless state heaps and batch hooks --------===//
#include "hw/BindlessHeaps.h"

#include "hw/BatchProgram.h"
#include "hw/GpuContextState.h"
#include "hw/GpuResource.h"
#include "hw/detail/HeapPlacement.h"

#include <algorithm>
#include <cstring>

namespace qa {
namespace {

constexpr uint64_t kHeapPageBytes = 4096;
constexpr uint32_t kSurfaceBytes = 64;
/// Byte of a surface state that holds its 64-bit base address.
constexpr uint32_t kSurfaceAddressByte = 32;

uint32_t strideOf(const BindlessHeap& heap) { return std::max(heap.entrySizes[0], heap.entrySizes[1]); }

uint64_t bytesOfClass(const BindlessHeap& heap, uint32_t sizeClass) {
  const uint64_t bytes = uint64_t(strideOf(heap)) * heap.thresholds[sizeClass];
  return (bytes + kHeapPageBytes - 1) / kHeapPageBytes * kHeapPageBytes;
}

/// The first size class from \p from whose threshold lies above \p index.
uint32_t classHolding(const BindlessHeap& heap, uint32_t from, uint32_t index) {
  uint32_t c = from;
  while (c + 1 < BindlessHeap::kSizeClasses && index >= heap.thresholds[c])
    ++c;
  return c;
}

/// Moves \p heap to \p sizeClass; false (the heap unchanged) when the new
/// buffer cannot be had.
bool moveHeap(GpuContextState& gpu, BindlessHeap& heap, uint32_t sizeClass) {
  KernelPort* port = gpu.indirectState.port;
  if (!port)
    return false;
  const uint64_t bytes = bytesOfClass(heap, sizeClass);
  KernelBuffer* buffer = port->createPersistentBuffer(bytes, heap.kind, PersistentBufferRole::State, 0);
  if (!buffer)
    return false;
  void* mapping = port->mapBuffer(buffer, kMapDefault);
  if (!mapping) {
    port->destroyBuffer(buffer);
    return false;
  }
  std::memset(mapping, 0, bytes);
  if (heap.buffer) {
    if (heap.mapping)
      std::memcpy(mapping, heap.mapping, bytesOfClass(heap, heap.sizeClass));
    if (heap.mapping)
      port->unmapBuffer(heap.buffer);
    port->destroyBuffer(heap.buffer);
  }
  heap.buffer = buffer;
  heap.mapping = mapping;
  heap.sizeClass = sizeClass;
  if (gpu.indirectState.batchOpen() && gpu.hardware.shadow)
    emitBindlessBaseAddress(gpu);
  return true;
}

/// Copies \p bytes of \p data into \p heap at its next \p align boundary;
/// their offset, or UINT32_MAX when the heap has no mapping or no room.
uint32_t placeInHeap(IndirectStateBuffer& heap, const void* data, uint32_t bytes, uint32_t align) {
  if (!heap.mapping)
    return UINT32_MAX;
  const uint32_t at = heap::alignedOffset(heap, heap.used, align);
  if (!heap::fits(heap, at, bytes))
    return UINT32_MAX;
  std::memcpy(heap.mapping + at, data, bytes);
  heap.used = at + bytes;
  return at;
}

} // namespace

uint64_t growBindlessHandleHeap(GpuContextState& gpu, BindlessHeap& heap, const void* data, uint32_t size,
                                uint32_t index) {
  const uint32_t stride = strideOf(heap);
  if (index >= heap.maxEntries || size > stride)
    return kNoBindlessHeapOffset;
  const bool full = heap.buffer && heap.sizeClass < BindlessHeap::kSizeClasses &&
                    index >= heap.thresholds[heap.sizeClass];
  if (!heap.buffer || full) {
    const uint32_t target = classHolding(heap, heap.buffer ? heap.sizeClass : 0, index);
    if (!moveHeap(gpu, heap, target))
      return kNoBindlessHeapOffset;
  }
  const uint64_t offset = uint64_t(index) * stride;
  std::memcpy(static_cast<uint8_t*>(heap.mapping) + offset, data, size);
  return offset;
}

uint32_t placeSurfaceInBatch(GpuContextState& gpu, const uint32_t state[16], GpuResource* allocation,
                             uint64_t offset, bool write) {
  KernelBuffer* buffer = allocation ? allocation->kernelBuffer : nullptr;
  if (!buffer || !gpu.commandBuffer)
    return UINT32_MAX;
  const uint32_t at = placeInHeap(gpu.indirectState.surfaceState, state, kSurfaceBytes, kSurfaceBytes);
  if (at == UINT32_MAX)
    return UINT32_MAX;
  const uint32_t delta = uint32_t(allocation->offset + offset);
  if (!gpu.commandBuffer->relocateSurfaceState(at + kSurfaceAddressByte, buffer, delta, write))
    return UINT32_MAX;
  gpu.indirectState.recordBufferUseInBatch(buffer, write);
  return at;
}

bool declareSurfaceToBatch(GpuContextState& gpu, const uint32_t state[16], GpuResource* allocation,
                           uint64_t offset, bool write) {
  return placeSurfaceInBatch(gpu, state, allocation, offset, write) != UINT32_MAX;
}

uint32_t placeDynamicState(GpuContextState& gpu, const void* data, uint32_t bytes, uint32_t align) {
  return placeInHeap(gpu.indirectState.dynamicState, data, bytes, align);
}

} // namespace qa
