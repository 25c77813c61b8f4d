//===- hw/rectops/PixelDrawPipeline.cpp - The frame of a pixel-draw rectangle ===//
#include "hw/rectops/PixelDrawPipeline.h"

#include "hw/GpuContextState.h"
#include "hw/PipeControl.h"
#include "hw/ShadowStateBlock.h"
#include "hw/blit/BlitHazards.h"
#include "hw/rectops/RectPipeline.h"

#include <algorithm>

namespace qa {
namespace {

constexpr int64_t kScissorMax = 16383;
constexpr int64_t kScissorRange = 16384;

constexpr uint64_t kPixelDrawPipelineDirty = 0xFFFFFFFFFFFF83FFull;
constexpr uint64_t kPixelDrawFixedFunctionDirty = 0x3FEFE7F;
constexpr uint64_t kPixelDrawStreamOutDirty = 0x7E;

/// used + room >= capacity, in 64 bits.
bool reaches(uint32_t used, uint32_t room, uint32_t capacity) { return uint64_t(used) + room >= capacity; }

bool heapShort(IndirectStateBuffer& heap, uint32_t room) {
  heap.nearlyFull = reaches(heap.used, room, heap.capacity);
  return heap.nearlyFull;
}

uint32_t scissorField(int64_t v) { return uint32_t(std::clamp<int64_t>(v, 0, kScissorMax)); }

} // namespace

bool pixelDrawRoomShort(GpuContextState& gpu, const PixelDrawNeeds& needs) {
  IndirectStateManager& ism = gpu.indirectState;
  const CommandBuffer& cb = gpu.commandBuffer->commandBuffer();
  // Every test runs, so that each flag says what its own buffer holds.
  bool isShort = heapShort(ism.dynamicState, kPixelDrawDynamicStateBytes);
  isShort |= heapShort(ism.bindingTable, kPixelDrawBindingTableBytes);
  isShort |= heapShort(ism.surfaceState, std::max(kPixelDrawSurfaceStateBytes, needs.surfaceStateBytes));
  const uint32_t relocationsFree =
      cb.relocationCount < cb.relocationCapacity ? cb.relocationCapacity - cb.relocationCount : 0;
  isShort |= relocationsFree < std::max(kPixelDrawRelocations, needs.relocations);
  ism.segment.nearlyFull = ism.batchRoom() <= kPixelDrawBatchBytes;
  isShort |= ism.segment.nearlyFull;
  isShort |= reaches(ism.internalVertexUsed, kPixelDrawVertexBytes, ism.internalVertexSize);
  isShort |= ism.gpuWorkStarted && cb.batchApertureBytes >= cb.batchApertureLimit;
  return isShort;
}

void pixelDrawScissor(bool scissorTest, const int32_t (&box)[4], bool flipped, uint32_t height,
                      uint32_t (&rectangle)[2]) {
  int64_t x0 = 0, y0 = 0, x1 = kScissorRange, y1 = kScissorRange;
  if (scissorTest) {
    x0 = box[0];
    y0 = box[1];
    x1 = x0 + std::max(box[2], 0);
    y1 = y0 + std::max(box[3], 0);
    if (flipped) {
      const int64_t mirroredY0 = int64_t(height) - y1;
      y1 = int64_t(height) - y0;
      y0 = mirroredY0;
    }
    // Clamping can turn an empty or off-range box into a pixel wide one:
    // such a box keeps its maximum below its minimum instead.
    x0 = std::max<int64_t>(x0, 0);
    y0 = std::max<int64_t>(y0, 0);
    x1 = std::min(x1, kScissorRange);
    y1 = std::min(y1, kScissorRange);
    if (x1 <= x0 || y1 <= y0) {
      rectangle[0] = 1u | 1u << 16;
      rectangle[1] = 0;
      return;
    }
  }
  rectangle[0] = scissorField(x0) | scissorField(y0) << 16;
  rectangle[1] = scissorField(x1 - 1) | scissorField(y1 - 1) << 16;
}

void emitPixelDrawHazardFlushes(GpuContextState& gpu, const KernelBuffer* const* drawBuffers,
                                uint32_t drawBufferCount, const KernelBuffer* image) {
  const uint32_t slot = gpu.indirectState.hardwareContextIndex;
  const uint64_t submitted = gpu.commandBuffer->commandBuffer().lastSubmittedSerial.load();
  for (uint32_t i = 0; i < drawBufferCount; ++i)
    if (drawBuffers[i] && blitOperandUse(*drawBuffers[i], slot).readStamp > submitted) {
      emitBlitInvalidation(gpu);
      break;
    }
  if (image && blitOperandUse(*image, slot).writeStamp > submitted)
    emitCacheFlushWithSerial(gpu);
}

void leavePixelDrawStateDirty(GpuContextState& gpu) {
  HardwareContext& hw = gpu.hardware;
  leaveRectStateDirty(gpu);
  hw.dirty.pipelineDirty |= kPixelDrawPipelineDirty;
  hw.dirty.fixedFunctionDirty |= kPixelDrawFixedFunctionDirty;
  hw.dirty.streamOutDirty = (hw.dirty.streamOutDirty & 1) | kPixelDrawStreamOutDirty;
}

} // namespace qa
