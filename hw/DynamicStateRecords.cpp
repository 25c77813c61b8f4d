//===- hw/DynamicStateRecords.cpp - Viewport, scissor, blend and depth state ===//
#include "hw/DynamicStateRecords.h"

#include "core/context/Settings.h"
#include "hw/GpuContextState.h"
#include "hw/PipeControl.h"
#include "hw/detail/HeapPlacement.h"

#include <algorithm>
#include <cstring>

namespace qa {
namespace {

// Copies dirty viewport, scissor, colour and blend images from the shadow block into the
// dynamic-state heap, then sends for each a two-dword command holding the copy's offset. The pixel
// blend summary is derived from the same shadow blend image, so edits to that image must come
// before both. Depth-stencil state goes straight into the batch, with no heap record.
constexpr uint32_t kBlendEntries = 8;
constexpr uint32_t kWriteDisableBits = 0xF;

/// One record of the table above: where its pointer command and data are,
/// the alignment, the granule, and its bytes per viewport (0: fixed size).
struct RecordRow {
  uint64_t dirtyBit;
  uint32_t* (*image)(ShadowStateBlock&);
  uint32_t align;
  uint32_t granule;
  uint32_t bytesPerViewport;
  uint32_t fixedBytes;
};

// Blend's 68 bytes are 17 dwords: the common dword and eight entries of two dwords.
constexpr RecordRow kRecords[] = {
    {kPipelineDirtyClipViewport, [](ShadowStateBlock& s) { return s.clipViewport; }, 64, 64, 64, 0},
    {kPipelineDirtyDepthRangeViewport, [](ShadowStateBlock& s) { return s.depthRangeViewport; }, 32, 32, 8, 0},
    {kPipelineDirtyScissor, [](ShadowStateBlock& s) { return s.scissor; }, 32, 32, 8, 0},
    {kPipelineDirtyColorCalc, [](ShadowStateBlock& s) { return s.colorCalc; }, 64, 64, 0, 24},
    {kPipelineDirtyBlend, [](ShadowStateBlock& s) { return s.blendState; }, 128, 64, 0, 68},
};

void placeRecord(GpuContextState& gpu, const RecordRow& row, uint32_t viewports) {
  IndirectStateBuffer& heap = gpu.indirectState.dynamicState;
  uint32_t* image = row.image(*gpu.hardware.shadow);
  const uint32_t size = row.bytesPerViewport ? row.bytesPerViewport * viewports : row.fixedBytes;
  const uint32_t offset = heap::alignedOffset(heap, heap.used, row.align);
  // Without room, heap.used and the pointer command stay as they were and nothing is sent;
  // validateShape tests the heap's nearlyFull flag after this phase and restarts.
  if (!heap::fits(heap, offset, size))
    return;
  std::memcpy(heap.mapping + offset, image + 2, size);
  heap.used = offset + size;
  // Bits below the granule belong to the command and are kept: with granule 64, offset 0x1C0 and
  // old dword 0x1041 give 0x1C1.
  const uint32_t low = row.granule - 1;
  image[1] = (offset & ~low) | (image[1] & low);
  emitDwords(gpu, image, 2);
}

// Starting from 2u keeps a full-width field defined: 2u << 31 wraps to 0, so the mask is all ones.
uint32_t bits(uint32_t value, uint32_t high, uint32_t low) { return value >> low & ((2u << (high - low)) - 1); }

void emitPixelBlendSummary(GpuContextState& gpu) {
  ShadowStateBlock& s = *gpu.hardware.shadow;
  const uint32_t common = s.blendState[kBlendStateCommonDword];
  const uint32_t* entries = s.blendState + kBlendStateCommonDword + 1;
  // One entry with any of its four disable bits clear is enough.
  bool writable = false;
  for (uint32_t i = 0; i < kBlendEntries && !writable; ++i)
    writable = (entries[2 * i] & kWriteDisableBits) != kWriteDisableBits;
  const uint32_t rt0 = entries[0];
  // Bits 7 to 31 are rebuilt from zero, so no stale field survives.
  uint32_t dword = s.pixelBlend[1] & 0x7F;
  dword |= bits(common, 31, 31) << 31;
  dword |= uint32_t(writable) << 30;
  dword |= bits(rt0, 31, 31) << 29;
  dword |= bits(rt0, 17, 13) << 24;
  dword |= bits(rt0, 12, 8) << 19;
  dword |= bits(rt0, 30, 26) << 14;
  dword |= bits(rt0, 25, 21) << 9;
  dword |= bits(common, 27, 27) << 8;
  dword |= bits(common, 30, 30) << 7;
  s.pixelBlend[1] = dword;
  emitDwords(gpu, s.pixelBlend, 2);
}

} // namespace

void emitDynamicState(GpuContextState& gpu) {
  HardwareContext& hw = gpu.hardware;
  ShadowStateBlock& s = *hw.shadow;
  const uint64_t dirty = hw.dirty.pipelineDirty;
  const uint32_t viewports = std::min(s.viewportCount, kShadowViewportCount);
  // Changes the shadow image itself, so the heap copy and the summary's writable bit agree.
  if ((dirty & kPipelineDirtyBlend) && settings().OGL_cullAtCC != 0) {
    uint32_t* entries = s.blendState + kBlendStateCommonDword + 1;
    for (uint32_t i = 0; i < kBlendEntries; ++i)
      entries[2 * i] |= kWriteDisableBits;
  }
  for (const RecordRow& row : kRecords)
    if (dirty & row.dirtyBit)
      placeRecord(gpu, row, viewports);
  // A render-target count moving to or from zero resends the summary alone.
  if ((dirty & kPipelineDirtyBlend) || (hw.dirty.fixedFunctionDirty & kFixedFunctionDirtyPixelBlendRecompute))
    emitPixelBlendSummary(gpu);
  if (dirty & kPipelineDirtyDepthStencil)
    emitDwords(gpu, s.depthStencil, 4);
}

} // namespace qa
