//===- hw/StagePushConstants.cpp - The push-constant phase of the validators ===//
#include "hw/StagePushConstants.h"

#include "hw/GpuContextState.h"
#include "hw/PipeControl.h"
#include "hw/Workarounds.h"

#include <algorithm>
#include <cstring>

namespace qa {
namespace {

/// One push-constant entry.
constexpr uint32_t kEntryBytes = 32;
constexpr uint32_t kCommandDwords = 11;
/// Dword 3 keeps its five low bits from the image; the pointer above them.
constexpr uint32_t kPointerLowBits = 0x1Fu;
/// Per stage in the phase's order: its constants bit and its
/// constant-command bit of a new batch, its command image and staging area
/// (both by hardware stage: vertex, hull, domain, geometry, fragment) and
/// its emitted-stage mask bit.
struct PhaseStage {
  uint64_t dirty;
  uint32_t index;
  uint32_t maskBit;
};
constexpr PhaseStage kVertex = {kPipelineDirtyVertexConstants | kPipelineDirtyBatchStartA, 0, 0x01};
constexpr PhaseStage kHull = {kPipelineDirtyHullConstants | kPipelineDirtyBatchStartB, 1, 0x02};
constexpr PhaseStage kDomain = {kPipelineDirtyDomainConstants | kPipelineDirtyBatchStart0, 2, 0x04};
constexpr PhaseStage kGeometry = {kPipelineDirtyGeometryConstants | kPipelineDirtyBatchStart1, 3, 0x08};
constexpr PhaseStage kFragment = {kPipelineDirtyFragmentConstants | kPipelineDirtyBatchStart2, 4, 0x10};

/// Reserves \p bytes of the dynamic-state heap at the next offset whose CPU
/// address is 32-byte aligned; its offset.
uint32_t reserveEntries(IndirectStateBuffer& heap, uint32_t bytes) {
  const uintptr_t at = reinterpret_cast<uintptr_t>(heap.mapping) + heap.used;
  const uint32_t pad = uint32_t((kEntryBytes - at % kEntryBytes) % kEntryBytes);
  const uint32_t offset = heap.used + pad;
  heap.used = offset + bytes;
  return offset;
}

/// What one stage sends: its command image, its staging area and figures,
/// and the zero entries that go before the staging entries.
struct StageConstantBlock {
  uint32_t* image;
  const uint8_t* staging;
  uint32_t stagingCount;
  uint32_t gatheredCount;
  uint32_t gatheredOffset;
  uint32_t zeroEntries;
};

/// Places the stage's entries and sends its command: buffer 0 by heap
/// offset, or by address when the platform wants addresses, buffer 3 then
/// covering the zero and own entries and buffer 2 the gathered ones that
/// the CPU gathered after them.
void emitStageConstants(GpuContextState& gpu, const StageConstantBlock& block) {
  IndirectStateBuffer& heap = gpu.indirectState.dynamicState;
  // In hardware-gather mode with the gather pool alone ("OGL_cb2cr" 3) the
  // stage's own entries reach the GPU another way.
  const bool stagingUpload = gpu.indirectState.constantDelivery[kCb2crDerivedB] != 0;
  const uint32_t staged = stagingUpload ? block.stagingCount : 0;
  const uint32_t count = block.zeroEntries + staged;
  const uint32_t gathered = block.gatheredCount <= staged ? block.gatheredCount : 0;
  uint32_t first = 0;
  if (count != 0) {
    first = reserveEntries(heap, count * kEntryBytes);
    // A heap without a mapping still counts the entries, and a count past
    // the staging area copies only the area; the hardware reads whatever
    // the rest of the block holds.
    if (heap.mapping) {
      std::memset(heap.mapping + first, 0, size_t(block.zeroEntries) * kEntryBytes);
      if (block.staging)
        std::memcpy(heap.mapping + first + block.zeroEntries * kEntryBytes, block.staging,
                    std::min<size_t>(size_t(staged) * kEntryBytes, kConstantStagingBytes));
    }
  }
  // The image is completed in place: later steps of the validation read
  // its read lengths.
  uint32_t* command = block.image;
  const bool byAddress = hasWorkaround(gpu.indirectState.waTable, Workaround::PushConstantAddressForm);
  if (!byAddress) {
    command[1] = (command[1] & 0xFFFF0000u) | (count & 0xFFFFu);
    command[3] = (count != 0 ? first & ~kPointerLowBits : 0) | (command[3] & kPointerLowBits);
    command[4] = 0;
    emitDwords(gpu, command, kCommandDwords);
    return;
  }
  const uint32_t own = count - gathered;
  command[2] = (gathered & 0xFFFFu) | (own & 0xFFFFu) << 16;
  uint32_t* sent = gpu.indirectState.reserveDwords(kCommandDwords);
  if (!sent)
    return;
  std::memcpy(sent, command, kCommandDwords * sizeof(uint32_t));
  if (!heap.buffer)
    return;
  const uint32_t stagingStart = first + block.zeroEntries * kEntryBytes;
  if (own != 0)
    referenceBuffer(gpu, sent + 9, heap.buffer, first, true);
  if (gathered != 0)
    referenceBuffer(gpu, sent + 7, heap.buffer, stagingStart + block.gatheredOffset, true);
}

/// Sends \p stage's block when its bits are set, and notes it in the mask.
void emitPhaseStage(GpuContextState& gpu, const PhaseStage& stage, uint32_t stagingCount, uint32_t gatheredCount,
                    uint32_t gatheredOffset, uint32_t zeroEntries) {
  HardwareContext& hw = gpu.hardware;
  if (!(hw.dirty.pipelineDirty & stage.dirty))
    return;
  emitStageConstants(gpu, StageConstantBlock{hw.shadow->constantBuffer[stage.index], hw.constantStaging[stage.index],
                                             stagingCount, gatheredCount, gatheredOffset, zeroEntries});
  hw.emittedStageMask |= stage.maskBit;
}

void emitPublishedStage(GpuContextState& gpu, const PhaseStage& stage, const PublishedStageFigures& figures) {
  emitPhaseStage(gpu, stage, figures.stagingCount, figures.gatheredCount, figures.gatheredOffset, 0);
}

} // namespace

void emitStagePushConstants(GpuContextState& gpu, bool geometry, bool tessellation) {
  HardwareContext& hw = gpu.hardware;
  if (!hw.shadow)
    return;
  hw.emittedStageMask = 0;
  const VertexStageState& vs = hw.vertexStage;
  emitPhaseStage(gpu, kVertex, vs.stagingCount, vs.gatheredCount, vs.gatheredOffset, 0);
  const StageCommandState& stages = hw.stageCommands;
  if (tessellation) {
    emitPublishedStage(gpu, kHull, stages.hullFigures);
    emitPublishedStage(gpu, kDomain, stages.domainFigures);
  }
  if (geometry)
    emitPublishedStage(gpu, kGeometry, stages.geometryFigures);
  const FragmentStageState& fs = hw.fragmentStage;
  emitPhaseStage(gpu, kFragment, fs.stagingCount, fs.gatheredCount, fs.gatheredOffset, fs.zeroEntry);
}

} // namespace qa
