//===- hw/BindlessHeaps.cpp - Bindless state heaps and batch hooks --------===//
#include "hw/BindlessHeaps.h"

#include "hw/BatchProgram.h"
#include "hw/GpuContextState.h"
#include "hw/GpuResource.h"
#include "hw/blit/BatchResidency.h"
#include "hw/detail/HeapPlacement.h"

#include <cstring>

namespace qa {
namespace {

/// A class buffer is a whole number of pages with 1 KiB to spare.
constexpr uint64_t kHeapPageBytes = 4096;
constexpr uint64_t kHeapSpareBytes = 1024;
/// No class buffer passes 4 GiB: the 16-byte heap's last class (8 GiB)
/// is refused rather than made.
constexpr uint64_t kLargestHeapBytes = uint64_t(1) << 32;
constexpr uint32_t kSmallestAlignment = 16;
constexpr uint32_t kSurfaceBytes = 64;
/// Byte of a surface state that holds its 64-bit base address.
constexpr uint32_t kSurfaceAddressByte = 32;

/// The first class whose limit lies above \p index; sizeClassCount when
/// none does.
uint32_t classHolding(const BindlessHandleHeap& heap, uint32_t index) {
  // The limits are exclusive and must ascend for this scan to find the smallest fitting class:
  // with 100 and 1000 as the first two, index 99 gives class 0 and index 100 gives class 1.
  uint32_t c = 0;
  while (c < heap.sizeClassCount && index >= heap.sizeClasses[c])
    ++c;
  return c;
}

/// The distance from \p mapping up to the next multiple of the heap's
/// alignment.
uint64_t paddingOf(const BindlessHandleHeap& heap, const void* mapping) {
  // The floor of 16 also keeps an alignment of 0 from reaching the modulo below as a divisor.
  const uint64_t a = heap.alignment < kSmallestAlignment ? kSmallestAlignment : heap.alignment;
  const uint64_t address = uint64_t(reinterpret_cast<uintptr_t>(mapping));
  // The outer modulo turns a full step into 0 for an aligned mapping. At alignment 16, address
  // 4100 leaves 4 and gives 12, while 4096 gives 0.
  return (a - address % a) % a;
}

// Works only on the kernel objects. The heap's own fields keep their old values, so the caller has
// to overwrite or null them afterwards.
void releaseBuffer(BindlessHandleHeap& heap, KernelBuffer* buffer, void* mapping) {
  KernelPort* port = heap.owner ? heap.owner->port : nullptr;
  if (!buffer || !port)
    return;
  if (mapping)
    port->unmapBuffer(buffer);
  port->destroyBuffer(buffer);
}

/// Moves \p heap to \p sizeClass; false (the heap unchanged) when the new
/// buffer cannot be had.
bool allocateClass(GpuContextState& gpu, BindlessHandleHeap& heap, uint32_t sizeClass) {
  KernelPort* port = gpu.indirectState.port;
  const uint64_t bytes = bindlessHeapClassBytes(heap, sizeClass);
  if (!port || bytes == 0 || bytes > kLargestHeapBytes)
    return false;
  // The new buffer is created, mapped and filled before the old one is touched, so each early
  // return leaves the heap usable as it was.
  KernelBuffer* buffer = port->createPersistentBuffer(bytes, heap.allocationTag, PersistentBufferRole::State, 0);
  if (!buffer)
    return false;
  void* mapping = port->mapBuffer(buffer, kMapDefault);
  if (!mapping) {
    port->destroyBuffer(buffer);
    return false;
  }
  // Entries not yet written read as zero, including the part beyond the old contents after a
  // growth.
  std::memset(mapping, 0, bytes);
  if (heap.buffer) {
    // Copying the old size is in bounds because a heap that has a buffer only moves to a higher
    // class, whose limit is larger.
    if (heap.mapping)
      std::memcpy(mapping, heap.mapping, heap.allocationSize);
    releaseBuffer(heap, heap.buffer, heap.mapping);
  }
  heap.buffer = buffer;
  heap.mapping = mapping;
  heap.allocationSize = bytes;
  heap.currentClass = sizeClass;
  // Runs after the fields name the new buffer. An open batch was set up with the previous base, so
  // it needs the address again.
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
  // The fill mark moves only once the data is in, so a failed placement uses up no heap space.
  heap.used = at + bytes;
  return at;
}

} // namespace

const uint32_t kBindlessHeapClasses[kBindlessHeapClassCount] = {100, 1000, 10000, 100000};

// Drops the buffer pointers without releasing them, so a heap that owns a buffer must be released
// first.
void clearBindlessHandleHeap(BindlessHandleHeap& heap) { heap = BindlessHandleHeap{}; }

bool initBindlessHandleHeap(BindlessHandleHeap& heap, IndirectStateManager* owner, uint32_t entrySize,
                            uint32_t alignment, uint32_t maxIndex, uint32_t classCount, const uint32_t* classes,
                            uint32_t tag) {
  // One extra class is needed for the closing limit, and a maxIndex of UINT32_MAX would wrap that
  // limit to 0. Both are refused before a field is written.
  if (classCount + 1 > BindlessHandleHeap::kMaxSizeClasses || maxIndex == UINT32_MAX)
    return false;
  heap.owner = owner;
  heap.entrySize = entrySize;
  heap.alignment = alignment;
  heap.maxIndex = maxIndex;
  heap.allocationTag = tag;
  for (uint32_t i = 0; i < classCount; ++i)
    heap.sizeClasses[i] = classes[i];
  // The closing class makes maxIndex itself the last index that finds a class.
  heap.sizeClasses[classCount] = maxIndex + 1;
  heap.sizeClassCount = classCount + 1;
  heap.allocationSize = 0;
  heap.currentClass = 0;
  heap.entryCount = 0;
  heap.initialised = 1;
  return true;
}

uint64_t bindlessHeapClassBytes(const BindlessHandleHeap& heap, uint32_t sizeClass) {
  if (sizeClass >= heap.sizeClassCount)
    return 0;
  const uint64_t entry = heap.entrySize > heap.alignment ? heap.entrySize : heap.alignment;
  // With 64-byte entries and a limit of 100, this is 6400 + 1024 = 7424, which rounds up to 8192.
  const uint64_t bytes = entry * heap.sizeClasses[sizeClass] + kHeapSpareBytes;
  return (bytes + kHeapPageBytes - 1) & ~(kHeapPageBytes - 1);
}

uint64_t bindlessHandleOffset(const BindlessHandleHeap& heap, uint32_t index) {
  const uint64_t pad = paddingOf(heap, heap.mapping);
  return pad + uint64_t(index) * (heap.entrySize + pad);
}

uint64_t growBindlessHandleHeap(GpuContextState& gpu, BindlessHandleHeap& heap, const void* source,
                                uint32_t length, uint32_t index) {
  // These checks come before the allocation, so a refused index never makes the heap grow.
  if (!source || index > heap.maxIndex)
    return kNoBindlessHeapOffset;
  const uint32_t c = classHolding(heap, index);
  if (c >= heap.sizeClassCount)
    return kNoBindlessHeapOffset;
  // A lower index stays in the current, larger buffer; the heap never moves down while it has one.
  if ((!heap.buffer || c > heap.currentClass) && !allocateClass(gpu, heap, c))
    return kNoBindlessHeapOffset;
  const uint64_t offset = bindlessHandleOffset(heap, index);
  // Comparing the remaining bytes with the length, after ruling out an offset past the end, keeps
  // the unsigned subtraction from wrapping.
  if (!heap.mapping || offset > heap.allocationSize || heap.allocationSize - offset < length)
    return kNoBindlessHeapOffset;
  std::memcpy(static_cast<uint8_t*>(heap.mapping) + offset, source, length);
  // Counts successful writes, so writing the same index twice adds two.
  ++heap.entryCount;
  return offset;
}

void destroyBindlessHandleHeap(BindlessHandleHeap& heap) {
  releaseBindlessHandleHeapBuffer(heap);
  // With no classes left, the class search finds nothing and later writes are refused until the
  // heap is initialised again.
  heap.sizeClassCount = 0;
}

// The next write allocates afresh because the buffer is null, in the class its own index needs and
// with zeroed contents.
void releaseBindlessHandleHeapBuffer(BindlessHandleHeap& heap) {
  releaseBuffer(heap, heap.buffer, heap.mapping);
  heap.buffer = nullptr;
  heap.mapping = nullptr;
  heap.allocationSize = 0;
}

uint32_t placeSurfaceInBatch(GpuContextState& gpu, const uint32_t state[16], GpuResource* allocation,
                             uint64_t offset, bool write) {
  KernelBuffer* buffer = allocation ? allocation->kernelBuffer : nullptr;
  if (!buffer || !gpu.commandBuffer)
    return UINT32_MAX;
  // Surface states are placed at multiples of their own 64-byte size.
  const uint32_t at = placeInHeap(gpu.indirectState.surfaceState, state, kSurfaceBytes, kSurfaceBytes);
  if (at == UINT32_MAX)
    return UINT32_MAX;
  const uint32_t delta = uint32_t(allocation->offset + offset);
  // The relocation targets the address field inside the copy, not its start: a state placed at 128
  // is patched at 160. If it fails, the copy's space stays used.
  if (!addResourceToBatch(gpu.indirectState, buffer, write, delta, at + kSurfaceAddressByte))
    return UINT32_MAX;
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
