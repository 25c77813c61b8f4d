//===- hw/blit/BlitRoom.h - Room for a whole internal blit ----------------===//
//
// A blit writes commands into the batch, indirect state into three heaps,
// its vertices into the internal vertex buffer and relocations for every
// buffer it points at. Rather than test for room before each command, the
// engine decides once, before it writes anything, whether the batch holds
// the most a blit can need, and flushes the batch first when it does not;
// the emission that follows then cannot run out of room.
//
//===----------------------------------------------------------------------===//
#pragma once

#include <cstdint>

namespace qa {

struct GpuContextState;

/// What the batch has left before a blit; every figure in bytes except the
/// relocations.
struct BlitRoomFigures {
  uint32_t relocationCapacity;
  uint32_t relocationCount;
  uint32_t dynamicStateLeft;
  uint32_t bindingTableLeft;
  uint32_t surfaceStateLeft;
  uint32_t batchLeft;
  uint32_t vertexBufferLeft;
  uint64_t apertureBytes;
  uint64_t apertureLimit;
  bool gpuWorkStarted;
};

/// The first reason, in the order tested, that the batch cannot take a
/// whole blit.
enum class BlitRoomShortfall : uint8_t {
  None,
  Relocations,
  DynamicStateHeap,
  BindingTableHeap,
  SurfaceStateHeap,
  Batch,
  VertexBuffer,
  Aperture,
};

/// What one blit may need at most: relocations, bytes of each heap, of the
/// batch and of the vertex buffer.
constexpr uint32_t kBlitRelocationsNeeded = 28;
constexpr uint32_t kBlitHeapBytesNeeded = 1024;
constexpr uint32_t kBlitBatchBytesNeeded = 4096;
constexpr uint32_t kBlitVertexBytes = 72;

/// The first shortfall of \p room, or None when a whole blit fits. The
/// aperture counts only once the batch holds GPU work: an empty batch is
/// never flushed for it.
BlitRoomShortfall blitRoomShortfall(const BlitRoomFigures& room);

/// The room test on \p gpu's open batch: figures taken from its command
/// buffer, heaps and vertex buffer. Each heap's nearly-full flag, and the
/// batch's, is set to the result of its test when the test is reached (the
/// tests stop at the first shortfall).
BlitRoomShortfall measureBlitRoom(GpuContextState& gpu);

} // namespace qa
