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
/// Dwords 3 and 5 keep their five low bits from the image.
constexpr uint32_t kPointerLowBits = 0x1Fu;
/// Gather areas start on 64 bytes; their offset ÷ 64 takes 17 bits at
/// bits 22:6.
constexpr uint32_t kGatherAreaAlignment = 64;
constexpr uint32_t kGatherAreaField = 0x1FFFFu;
constexpr uint32_t kGatherAreaShift = 6;
constexpr uint32_t kGatherAreaMask = kGatherAreaField << kGatherAreaShift;
constexpr uint32_t kShortGatherDwords = 3;
/// The packed clip-plane array holds this many entries.
constexpr uint32_t kClipPlaneEntryLimit = kUserClipPlaneCount / 2;

/// Per stage in the phase's order: its constants bit, its gather-change
/// bit, the bit a new batch sets (also set when its gather command goes
/// out), its full-gather pending bit (fixed-function word), its staging
/// area and command image (vertex, hull, domain, geometry, fragment), its
/// place in the shadow block's per-stage arrays (vertex, geometry,
/// fragment, hull, domain) and its emitted-stage mask bit.
struct PhaseStage {
  uint64_t constants;
  uint64_t gatherChange;
  uint64_t gatherEmitted;
  uint64_t fullGatherPending;
  uint32_t index;
  uint32_t shadowIndex;
  uint32_t maskBit;
};
constexpr PhaseStage kVertex = {kPipelineDirtyVertexConstants, kPipelineDirtyVertexGather, kPipelineDirtyBatchStartA,
                                kFixedFunctionDirtyVertexFullGather, 0, 0, 0x01};
constexpr PhaseStage kHull = {kPipelineDirtyHullConstants, kPipelineDirtyHullGather, kPipelineDirtyBatchStartB,
                              kFixedFunctionDirtyHullFullGather, 1, 3, 0x02};
constexpr PhaseStage kDomain = {kPipelineDirtyDomainConstants, kPipelineDirtyDomainGather, kPipelineDirtyBatchStart0,
                                kFixedFunctionDirtyDomainFullGather, 2, 4, 0x04};
constexpr PhaseStage kGeometry = {kPipelineDirtyGeometryConstants, kPipelineDirtyGeometryGather,
                                  kPipelineDirtyBatchStart1, kFixedFunctionDirtyGeometryFullGather, 3, 1, 0x08};
constexpr PhaseStage kFragment = {kPipelineDirtyFragmentConstants, kPipelineDirtyFragmentGather,
                                  kPipelineDirtyBatchStart2, kFixedFunctionDirtyFragmentFullGather, 4, 2, 0x10};

/// Where a stage's figures come from: the variant it published last.
struct StageFigures {
  uint32_t driverEntryCount;
  uint32_t stagingCount;
  uint32_t gatheredOffset;
  uint32_t gatheredCount;
  uint32_t gatheredBindingMask;
};

StageFigures figuresOf(const VertexStageState& vs) {
  return {vs.driverEntryCount, vs.stagingCount, vs.gatheredOffset, vs.gatheredCount, vs.gatheredBindingMask};
}
StageFigures figuresOf(const PublishedStageFigures& f) {
  return {f.driverEntryCount, f.stagingCount, f.gatheredOffset, f.gatheredCount, f.gatheredBindingMask};
}
StageFigures figuresOf(const FragmentStageState& fs) {
  return {fs.driverEntryCount, fs.stagingCount, fs.gatheredOffset, fs.gatheredCount, fs.gatheredBindingMask};
}

bool hardwareGather(const GpuContextState& gpu) { return gpu.indirectState.constantDelivery[kCb2crGather] != 0; }
bool stagingUpload(const GpuContextState& gpu) { return gpu.indirectState.constantDelivery[kCb2crDerivedB] != 0; }

/// The stage's entries as they are placed in the dynamic-state heap: every
/// block at the next offset whose CPU address is 32-byte aligned, so the
/// blocks of one stage follow each other. A block without a source is
/// reserved and counted but not written.
class EntryBlocks {
public:
  explicit EntryBlocks(IndirectStateBuffer& heap) : heap(heap) {}

  uint32_t place(const void* source, uint32_t entries, size_t sourceBytes) {
    if (entries == 0)
      return heap.used;
    const uintptr_t at = reinterpret_cast<uintptr_t>(heap.mapping) + heap.used;
    const uint32_t pad = uint32_t((kEntryBytes - at % kEntryBytes) % kEntryBytes);
    const uint32_t offset = heap.used + pad;
    heap.used = offset + entries * kEntryBytes;
    if (count == 0)
      first = offset;
    count += entries;
    if (heap.mapping && source)
      std::memcpy(heap.mapping + offset, source, std::min<size_t>(size_t(entries) * kEntryBytes, sourceBytes));
    return offset;
  }

  uint32_t placeZeros() {
    const uint32_t offset = place(nullptr, 1, 0);
    if (heap.mapping)
      std::memset(heap.mapping + offset, 0, kEntryBytes);
    return offset;
  }

  IndirectStateBuffer& heap;
  /// The offset of the first block and the entries placed.
  uint32_t first = 0;
  uint32_t count = 0;
};

/// The gather step of the gather form: the stage's area in the gather-table
/// heap, its offset in the full image, the full image once after a new
/// table and the short form otherwise. Answers the area's 17-bit field.
uint32_t emitGatherCommand(GpuContextState& gpu, const PhaseStage& stage, GatherCommandImages& images) {
  HardwareContext& hw = gpu.hardware;
  IndirectStateBuffer& heap = gpu.indirectState.gatherTable;
  const uintptr_t at = reinterpret_cast<uintptr_t>(heap.mapping) + heap.used;
  const uint32_t pad = uint32_t((kGatherAreaAlignment - at % kGatherAreaAlignment) % kGatherAreaAlignment);
  const uint32_t offset = heap.used + pad;
  heap.used = offset + images.gatheredRegisterCount * kEntryBytes;
  const uint32_t field = (offset >> kGatherAreaShift) & kGatherAreaField;
  images.full[2] = (images.full[2] & ~kGatherAreaMask) | field << kGatherAreaShift;
  if (hw.dirty.fixedFunctionDirty & stage.fullGatherPending) {
    emitDwords(gpu, images.full, images.byteLength / 4);
    hw.dirty.fixedFunctionDirty &= ~stage.fullGatherPending;
  } else {
    images.shortForm[2] = (images.shortForm[2] & ~kGatherAreaMask) | field << kGatherAreaShift;
    emitDwords(gpu, images.shortForm, kShortGatherDwords);
  }
  hw.emittedStageMask |= stage.maskBit;
  hw.dirty.pipelineDirty |= stage.gatherEmitted;
  return field;
}

/// The driver entries of one stage, before its staging entries.
void placeDriverEntries(GpuContextState& gpu, const PhaseStage& stage, const StageFigures& figures,
                        EntryBlocks& blocks, const DrawParameterStore* store) {
  HardwareContext& hw = gpu.hardware;
  PushConstantInputs& in = hw.pushConstantInputs;
  const uint32_t room = figures.driverEntryCount;
  auto clipPlanes = [&](uint8_t flags, uint8_t bit) {
    if ((flags & bit) && room != 0)
      blocks.place(in.packedClipPlanes, std::min<uint32_t>(in.clipPlaneEntryCount, kClipPlaneEntryLimit),
                   sizeof in.packedClipPlanes);
  };
  switch (stage.index) {
  case kVertex.index:
    clipPlanes(in.vertexFlags, kVertexClipPlaneEntries);
    if ((in.vertexFlags & kVertexDrawParameterEntry) && blocks.count < room) {
      const uint32_t offset = blocks.place(in.drawParameters, 1, sizeof in.drawParameters);
      if (store)
        store->store(gpu, gpu.indirectState.dynamicState.buffer, offset, store->context);
    }
    break;
  case kHull.index:
    if ((in.hullFlags & kHullTessellationLevelEntry) && room != 0)
      blocks.place(in.tessellationLevels, 1, sizeof in.tessellationLevels);
    break;
  case kDomain.index:
    clipPlanes(in.domainFlags, kDomainClipPlaneEntries);
    break;
  case kGeometry.index:
    clipPlanes(in.geometryFlags, kGeometryClipPlaneEntries);
    break;
  default:
    if ((hw.stageKeys.fragment[FragmentKeyFog::FlagsByte] & kFragmentFogEntry) && room != 0)
      blocks.place(hw.fixedFunctionConstants, 1, kFixedFunctionConstantBytes);
    if (in.heightEntryWanted && blocks.count < room) {
      in.heightEntry[0] = in.drawableHeightMinusOne;
      blocks.place(in.heightEntry, 1, sizeof in.heightEntry);
    }
    if (hw.fragmentStage.zeroEntry)
      blocks.placeZeros();
    break;
  }
}

/// Assembles the stage's entries and sends its gather command (gather
/// form) and its push-constant command. Buffer 0 names the block by heap
/// offset, or, where the platform wants addresses, buffer 3 covers the
/// driver and own entries and buffer 2 the CPU-gathered tail.
void emitStageBlock(GpuContextState& gpu, const PhaseStage& stage, const StageFigures& figures,
                    const DrawParameterStore* store) {
  HardwareContext& hw = gpu.hardware;
  uint32_t* command = hw.shadow->constantBuffer[stage.index];
  const bool gatherForm = hardwareGather(gpu);
  uint32_t gatherField = 0;
  GatherCommandImages& images = hw.gatherImages[stage.index];
  if (gatherForm)
    gatherField = emitGatherCommand(gpu, stage, images);

  EntryBlocks blocks(gpu.indirectState.dynamicState);
  placeDriverEntries(gpu, stage, figures, blocks, store);
  if (gatherForm) {
    command[5] = gatherField << kGatherAreaShift | (command[5] & kPointerLowBits);
    command[6] = 0;
    command[1] = (command[1] & 0xFFFFu) | (images.gatheredRegisterCount & 0xFFFFu) << 16;
  }
  const uint32_t staged = stagingUpload(gpu) ? figures.stagingCount : 0;
  uint32_t stagingStart = 0;
  if (staged != 0)
    stagingStart = blocks.place(hw.constantStaging[stage.index], staged, kConstantStagingBytes);
  const uint32_t count = blocks.count;
  const uint32_t first = count != 0 ? blocks.first : 0;

  // The image is completed in place: later steps of the validation read
  // its read lengths.
  const bool byAddress = hasWorkaround(gpu.indirectState.waTable, Workaround::PushConstantAddressForm);
  if (!byAddress) {
    command[1] = (command[1] & 0xFFFF0000u) | (count & 0xFFFFu);
    command[3] = (first & ~kPointerLowBits) | (command[3] & kPointerLowBits);
    command[4] = 0;
    emitDwords(gpu, command, kCommandDwords);
    return;
  }
  const uint32_t gathered = staged != 0 && figures.gatheredCount <= staged ? figures.gatheredCount : 0;
  const uint32_t own = count - gathered;
  command[2] = (gathered & 0xFFFFu) | (own & 0xFFFFu) << 16;
  uint32_t* sent = gpu.indirectState.reserveDwords(kCommandDwords);
  if (!sent)
    return;
  std::memcpy(sent, command, kCommandDwords * sizeof(uint32_t));
  KernelBuffer* heap = gpu.indirectState.dynamicState.buffer;
  if (!heap)
    return;
  if (own != 0)
    referenceBuffer(gpu, sent + 9, heap, first, true);
  if (gathered != 0)
    referenceBuffer(gpu, sent + 7, heap, stagingStart + figures.gatheredOffset, true);
}

/// The bits that make the phase handle \p stage in the current form.
uint64_t triggerBits(const GpuContextState& gpu, const PhaseStage& stage) {
  return stage.constants | stage.gatherEmitted | (hardwareGather(gpu) ? stage.gatherChange : 0);
}

/// Sends \p stage's block when its trigger bits are set, and notes it in
/// the mask; true when it ran.
bool emitPhaseStage(GpuContextState& gpu, const PhaseStage& stage, const StageFigures& figures) {
  HardwareContext& hw = gpu.hardware;
  if (!(hw.dirty.pipelineDirty & triggerBits(gpu, stage)))
    return false;
  emitStageBlock(gpu, stage, figures, nullptr);
  hw.emittedStageMask |= stage.maskBit;
  return true;
}

/// The gather-change test: a stage whose gathered bindings changed must
/// send its constants again.
void noteGatherChanges(GpuContextState& gpu, const PhaseStage& stage, const StageFigures& figures) {
  HardwareContext& hw = gpu.hardware;
  if (hw.shadow->changedSlots[stage.shadowIndex].buffers & figures.gatheredBindingMask)
    hw.dirty.pipelineDirty |= stage.gatherChange;
}

bool vertexWorkaround(const GpuContextState& gpu) {
  return hasWorkaround(gpu.indirectState.waTable, Workaround::VertexUrbWorkaround);
}

} // namespace

bool emitStagePushConstants(GpuContextState& gpu, bool geometry, bool tessellation) {
  HardwareContext& hw = gpu.hardware;
  if (!hw.shadow)
    return false;
  hw.emittedStageMask = 0;
  const StageCommandState& stages = hw.stageCommands;
  const StageFigures vertex = figuresOf(hw.vertexStage);
  const StageFigures hull = figuresOf(stages.hullFigures);
  const StageFigures domain = figuresOf(stages.domainFigures);
  const StageFigures geometryFigures = figuresOf(stages.geometryFigures);
  const StageFigures fragment = figuresOf(hw.fragmentStage);
  if (hardwareGather(gpu)) {
    noteGatherChanges(gpu, kVertex, vertex);
    if (tessellation) {
      noteGatherChanges(gpu, kHull, hull);
      noteGatherChanges(gpu, kDomain, domain);
    }
    if (geometry)
      noteGatherChanges(gpu, kGeometry, geometryFigures);
    noteGatherChanges(gpu, kFragment, fragment);
  }
  // While the GPU writes the draw parameters the indirect draw sends the
  // vertex constants itself.
  const bool vertexRan = !hw.pushConstantInputs.gpuDrawParameters && emitPhaseStage(gpu, kVertex, vertex);
  if (tessellation) {
    emitPhaseStage(gpu, kHull, hull);
    emitPhaseStage(gpu, kDomain, domain);
  }
  if (geometry)
    emitPhaseStage(gpu, kGeometry, geometryFigures);
  emitPhaseStage(gpu, kFragment, fragment);
  return vertexRan && vertexWorkaround(gpu);
}

bool emitGpuDrawVertexPushConstants(GpuContextState& gpu, const DrawParameterStore& store) {
  HardwareContext& hw = gpu.hardware;
  if (!hw.shadow)
    return false;
  emitStageBlock(gpu, kVertex, figuresOf(hw.vertexStage), &store);
  emitDwords(gpu, hw.shadow->bindingTablePointer[kVertex.shadowIndex], 2);
  return vertexWorkaround(gpu);
}

} // namespace qa
