//===- hw/blit/BlitRoom.cpp - Room for a whole internal blit --------------===//
#include "hw/blit/BlitRoom.h"

#include "hw/GpuContextState.h"
#include "hw/KernelPort.h"

namespace qa {
namespace {

/// The heap test counts the margin itself as too little.
bool heapShort(uint32_t left) { return left <= kBlitHeapBytesNeeded; }

// A heap filled to or past its capacity counts as 0 bytes left; a bare unsigned subtraction would
// wrap to a huge figure and pass the room test.
uint32_t heapLeft(const IndirectStateBuffer& heap) { return heap.used < heap.capacity ? heap.capacity - heap.used : 0; }

/// True when the test of \p reason ran: none failed before it.
bool reached(BlitRoomShortfall result, BlitRoomShortfall reason) {
  // Works only while the enumerators stand in the order blitRoomShortfall tests them: for
  // BindingTableHeap the two tests up to it count as reached, SurfaceStateHeap and Batch do not.
  return result == BlitRoomShortfall::None || result >= reason;
}

} // namespace

BlitRoomShortfall blitRoomShortfall(const BlitRoomFigures& room) {
  // The first comparison keeps the subtraction from wrapping. Of 100 relocations, 72 in use leave
  // 28 and pass; 73 in use fall short.
  if (room.relocationCount > room.relocationCapacity ||
      room.relocationCapacity - room.relocationCount < kBlitRelocationsNeeded)
    return BlitRoomShortfall::Relocations;
  // Exactly 1024 bytes left is already short and 1025 passes, whereas the batch and vertex buffer
  // tests below accept an exact fit.
  if (heapShort(room.dynamicStateLeft))
    return BlitRoomShortfall::DynamicStateHeap;
  if (heapShort(room.bindingTableLeft))
    return BlitRoomShortfall::BindingTableHeap;
  if (heapShort(room.surfaceStateLeft))
    return BlitRoomShortfall::SurfaceStateHeap;
  if (room.batchLeft < kBlitBatchBytesNeeded)
    return BlitRoomShortfall::Batch;
  if (room.vertexBufferLeft < kBlitVertexBytes)
    return BlitRoomShortfall::VertexBuffer;
  if (room.gpuWorkStarted && room.apertureBytes >= room.apertureLimit)
    return BlitRoomShortfall::Aperture;
  return BlitRoomShortfall::None;
}

BlitRoomShortfall measureBlitRoom(GpuContextState& gpu) {
  IndirectStateManager& ism = gpu.indirectState;
  const CommandBuffer& cb = gpu.commandBuffer->commandBuffer();
  BlitRoomFigures room{};
  room.relocationCapacity = cb.relocationCapacity;
  room.relocationCount = cb.relocationCount;
  room.dynamicStateLeft = heapLeft(ism.dynamicState);
  room.bindingTableLeft = heapLeft(ism.bindingTable);
  room.surfaceStateLeft = heapLeft(ism.surfaceState);
  room.batchLeft = ism.batchRoom();
  room.vertexBufferLeft = ism.internalVertexUsed < ism.internalVertexSize ? ism.internalVertexSize - ism.internalVertexUsed : 0;
  room.apertureBytes = cb.batchApertureBytes;
  room.apertureLimit = cb.batchApertureLimit;
  room.gpuWorkStarted = ism.gpuWorkStarted;
  const BlitRoomShortfall result = blitRoomShortfall(room);
  using R = BlitRoomShortfall;
  // The members are references, so the loop writes straight into the indirect state.
  const struct {
    R reason;
    bool& flag;
  } flags[] = {{R::DynamicStateHeap, ism.dynamicState.nearlyFull},
               {R::BindingTableHeap, ism.bindingTable.nearlyFull},
               {R::SurfaceStateHeap, ism.surfaceState.nearlyFull},
               {R::Batch, ism.segment.nearlyFull}};
  // A Batch shortfall clears the three heap flags and sets the segment's; a Relocations shortfall
  // leaves all four as an earlier call set them.
  for (const auto& f : flags)
    if (reached(result, f.reason))
      f.flag = result == f.reason;
  return result;
}

} // namespace qa
