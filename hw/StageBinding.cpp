//===- hw/StageBinding.cpp - What binding a stage's program marks ---------===//
#include "hw/StageBinding.h"

#include "hw/BindingTables.h"
#include "hw/ComputePipelineSwitch.h"
#include "hw/GpuContextState.h"

namespace qa {
namespace {

/// A stage's bits in the three dirty words (numbered 0 to 191) and where its
/// changed-slot masks live in the shadow block (VS, GS, FS, HS, DS, CS).
struct StageBits {
  uint8_t constants;
  uint8_t variant;
  /// A second variant bit the stage's bind marks (the hull variant depends
  /// on the domain stage); 0xFF for none.
  uint8_t alsoVariant;
  uint8_t stageCommand;
  uint8_t bindingTable;
  uint8_t sampler;
  uint8_t changedSlotIndex;
};

constexpr uint8_t kNoBit = 0xFF;

constexpr StageBits kStageBits[kBindStageCount] = {
    {0, 10, kNoBit, 25, 43, 48, 0}, // vertex
    {1, 11, kNoBit, 26, 44, 49, 3}, // hull
    {2, 12, 11, 28, 45, 50, 4},     // domain
    {3, 13, kNoBit, 29, 46, 51, 1}, // geometry
    {4, 14, kNoBit, 33, 47, 52, 2}, // fragment
};

constexpr uint8_t kClipBit = 31;
constexpr uint8_t kSetupBit = 32;
constexpr uint8_t kFragmentLayoutBit = 42;
constexpr uint8_t kFragmentBindingTableBit = 47;
constexpr uint8_t kViewportBits[] = {53, 54, 55};

/// Clip command DW3: bit 5 no stage writes the array index, bits 0-3 the
/// highest viewport index. Setup command DW3 bit 11: point width from state.
constexpr uint32_t kClipNoArrayIndex = 1u << 5;
constexpr uint32_t kClipViewportIndexMask = 0xF;
constexpr uint32_t kSetupPointWidthFromState = 1u << 11;
constexpr uint32_t kManyViewports = 16;

void mark(HardwareDirtyBits& dirty, uint8_t bit) {
  uint64_t* words[3] = {&dirty.pipelineDirty, &dirty.fixedFunctionDirty, &dirty.streamOutDirty};
  *words[bit / 64] |= uint64_t(1) << (bit % 64);
}

void unmark(HardwareDirtyBits& dirty, uint8_t bit) {
  uint64_t* words[3] = {&dirty.pipelineDirty, &dirty.fixedFunctionDirty, &dirty.streamOutDirty};
  *words[bit / 64] &= ~(uint64_t(1) << (bit % 64));
}

const void*& slotOf(HardwareContext& hw, BindStage stage) {
  switch (stage) {
  case BindStage::Hull: return hw.hullProgram;
  case BindStage::Domain: return hw.domainProgram;
  case BindStage::Geometry: return hw.geometryProgram;
  case BindStage::Fragment: return hw.fragmentProgram;
  case BindStage::Vertex: break;
  }
  return hw.vertexProgram;
}

/// ORs the slots \p incoming gains over \p outgoing into \p changed; true
/// when the changed mask is then non-zero.
bool noteGainedSlots(uint32_t outgoing, uint32_t incoming, uint32_t& changed) {
  if (outgoing == incoming)
    return false;
  changed |= incoming & ~outgoing;
  return changed != 0;
}

void compareLayouts(HardwareContext& hw, const StageBits& bits, const StageBindLayout& outgoing,
                    const StageBindLayout& incoming) {
  ChangedSlotMasks& changed = hw.shadow->changedSlots[bits.changedSlotIndex];
  if (outgoing.constantLayout != incoming.constantLayout)
    mark(hw.dirty, bits.constants);
  if (noteGainedSlots(outgoing.textureMask, incoming.textureMask, changed.textures)) {
    mark(hw.dirty, bits.bindingTable);
    mark(hw.dirty, bits.sampler);
  }
  if (noteGainedSlots(outgoing.bufferMask, incoming.bufferMask, changed.buffers))
    mark(hw.dirty, bits.bindingTable);
  if (noteGainedSlots(outgoing.imageMask, incoming.imageMask, changed.images))
    mark(hw.dirty, bits.bindingTable);
}

void firstBind(HardwareContext& hw, BindStage stage, const StageBits& bits, const StageBindLayout* layout) {
  ChangedSlotMasks& changed = hw.shadow->changedSlots[bits.changedSlotIndex];
  hw.stageBinds.stageFlag[uint32_t(stage)] = layout ? (layout->flags >> 2) & 1 : 0;
  if (layout && (layout->bufferCount || layout->imageCount)) {
    changed.buffers = ~0u;
    changed.images = ~0u;
    mark(hw.dirty, bits.bindingTable);
  }
  if (layout && layout->textureCount) {
    changed.textures = ~0u;
    mark(hw.dirty, bits.bindingTable);
    mark(hw.dirty, bits.sampler);
  }
  mark(hw.dirty, bits.constants);
}

/// The staging count and the gathered range the push-constant block reads.
template <typename Figures> void clearConstantLengths(Figures& figures) {
  figures.stagingCount = 0;
  figures.gatheredOffset = 0;
  figures.gatheredCount = 0;
}

/// A new program's constants are not the old one's: the push-constant
/// block reads nothing of the stage until its next selection publishes.
void clearPublishedConstantLengths(HardwareContext& hw, BindStage stage) {
  StageCommandState& stages = hw.stageCommands;
  switch (stage) {
  case BindStage::Vertex: clearConstantLengths(hw.vertexStage); break;
  case BindStage::Hull: clearConstantLengths(stages.hullFigures); break;
  case BindStage::Domain: clearConstantLengths(stages.domainFigures); break;
  case BindStage::Geometry: clearConstantLengths(stages.geometryFigures); break;
  case BindStage::Fragment: clearConstantLengths(hw.fragmentStage); break;
  }
}


int8_t lastOutputStage(HardwareContext& hw) {
  constexpr BindStage kOrder[] = {BindStage::Geometry, BindStage::Domain, BindStage::Hull, BindStage::Vertex};
  for (BindStage stage : kOrder)
    if (slotOf(hw, stage))
      return int8_t(stage);
  return -1;
}

/// The routing reads the fragment stage's inputs and the outputs of the
/// last stage before rasterisation; each bind keeps both in step with the
/// slots.
void updateRoutingDecls(HardwareContext& hw, BindStage stage, const StageBindInfo* incoming) {
  const int8_t last = hw.stageBinds.lastOutputStage;
  hw.lastStageOutputDecl = last >= 0 ? hw.stageBinds.routingOutputs[last] : nullptr;
  if (stage == BindStage::Fragment)
    hw.fragmentInputDecl = incoming ? incoming->routingInputs : nullptr;
}

void putBits(uint32_t& dword, uint32_t mask, bool on, HardwareDirtyBits& dirty, uint8_t bit) {
  const uint32_t next = on ? dword | mask : dword & ~mask;
  if (next == dword)
    return;
  dword = next;
  mark(dirty, bit);
}

/// The setup command's point width follows the last stage before
/// rasterisation: from state unless that stage writes the point size.
void updatePointWidth(HardwareContext& hw, bool forcePointWidth) {
  const int8_t last = hw.stageBinds.lastOutputStage;
  const bool writes = last >= 0 && hw.stageBinds.outputs[last].writesPointSize;
  putBits(hw.shadow->setupState[3], kSetupPointWidthFromState, !writes || forcePointWidth, hw.dirty, kSetupBit);
}

/// The clip command and the viewport count follow whether the vertex or
/// the geometry stage writes the array index and the viewport index.
void updateClipOutputs(HardwareContext& hw) {
  const StageBindOutputs& vs = hw.stageBinds.outputs[uint32_t(BindStage::Vertex)];
  const StageBindOutputs& gs = hw.stageBinds.outputs[uint32_t(BindStage::Geometry)];
  ShadowStateBlock& shadow = *hw.shadow;
  putBits(shadow.clipState[3], kClipNoArrayIndex, !vs.writesArrayIndex && !gs.writesArrayIndex, hw.dirty, kClipBit);
  const bool many = vs.writesViewportIndex || gs.writesViewportIndex;
  const uint32_t count = many ? kManyViewports : 1;
  if (shadow.viewportCount != count) {
    shadow.viewportCount = count;
    for (uint8_t bit : kViewportBits)
      mark(hw.dirty, bit);
  }
  putBits(shadow.clipState[3], kClipViewportIndexMask, many, hw.dirty, kClipBit);
}

/// The compute marks of the slots \p incoming gains over \p outgoing (all
/// of a kind at a first bind, when the layout has slots of that kind).
void markComputeSlots(HardwareContext& hw, const StageBindLayout* outgoing, const StageBindLayout& incoming) {
  ChangedSlotMasks& changed = hw.shadow->changedSlots[kHardwareStageCompute];
  bool textures = false, others = false;
  if (outgoing) {
    textures = noteGainedSlots(outgoing->textureMask, incoming.textureMask, changed.textures);
    others = noteGainedSlots(outgoing->bufferMask, incoming.bufferMask, changed.buffers);
    others = noteGainedSlots(outgoing->imageMask, incoming.imageMask, changed.images) || others;
  } else {
    if (incoming.bufferCount || incoming.imageCount) {
      changed.buffers = ~0u;
      changed.images = ~0u;
      others = true;
    }
    if (incoming.textureCount) {
      changed.textures = ~0u;
      textures = true;
    }
  }
  if (textures)
    hw.compute.dirty |= kComputeDirtyBindingTable | kComputeDirtySamplerStates;
  if (others)
    hw.compute.dirty |= kComputeDirtyBindingTable;
}

} // namespace

void forgetPublishedVariant(HardwareContext& hw, BindStage stage) {
  StageCommandState& stages = hw.stageCommands;
  switch (stage) {
  case BindStage::Vertex:
    hw.vertexStage.kernelInfo = nullptr;
    hw.stageUrbNeeds[uint32_t(UrbStage::Vertex)] = nullptr;
    break;
  case BindStage::Hull:
    stages.hullFigures.kernelInfo = nullptr;
    hw.optionalStages[kOptionalHull].kernelInfo = nullptr;
    hw.stageUrbNeeds[uint32_t(UrbStage::Hull)] = nullptr;
    break;
  case BindStage::Domain:
    stages.domainFigures.kernelInfo = nullptr;
    hw.optionalStages[kOptionalDomain].kernelInfo = nullptr;
    hw.stageUrbNeeds[uint32_t(UrbStage::Domain)] = nullptr;
    break;
  case BindStage::Geometry:
    stages.geometryFigures.kernelInfo = nullptr;
    hw.optionalStages[kOptionalGeometry].kernelInfo = nullptr;
    hw.stageUrbNeeds[uint32_t(UrbStage::Geometry)] = nullptr;
    hw.geometryDispatchMode = -1;
    break;
  case BindStage::Fragment:
    hw.fragmentStage.kernelInfo = nullptr;
    break;
  }
}

void bindComputeStage(HardwareContext& hw, const void* incoming, const StageBindLayout* outgoingLayout,
                      const StageBindLayout* incomingLayout) {
  if (hw.computeProgram == incoming)
    return;
  if (incoming && incomingLayout)
    markComputeSlots(hw, hw.computeProgram ? outgoingLayout : nullptr, *incomingLayout);
  hw.compute.kernel = nullptr;
  hw.compute.dirty |= kComputeDirtyKernelState;
  hw.computeProgram = incoming;
}

void bindStage(HardwareContext& hw, BindStage stage, const void* incoming, const StageBindInfo* outgoingInfo,
               const StageBindInfo* incomingInfo, bool forcePointWidth) {
  const StageBits& bits = kStageBits[uint32_t(stage)];
  const void*& slot = slotOf(hw, stage);
  if (slot == incoming) {
    if (!incoming)
      unmark(hw.dirty, bits.variant);
    return;
  }
  clearPublishedConstantLengths(hw, stage);
  if (incoming) {
    const StageBindLayout* from = slot && outgoingInfo ? outgoingInfo->layout : nullptr;
    const StageBindLayout* to = incomingInfo ? incomingInfo->layout : nullptr;
    if (from && to)
      compareLayouts(hw, bits, *from, *to);
    else
      firstBind(hw, stage, bits, to);
    mark(hw.dirty, bits.variant);
    if (bits.alsoVariant != kNoBit)
      mark(hw.dirty, bits.alsoVariant);
    if (stage == BindStage::Fragment && from && to && ((from->flags ^ to->flags) & 0xC0))
      mark(hw.dirty, kFragmentLayoutBit);
    if (stage == BindStage::Fragment && slot && outgoingInfo && incomingInfo && !hw.stageBinds.streamerBindingTables &&
        incomingInfo->outputs.outputCount > outgoingInfo->outputs.outputCount)
      mark(hw.dirty, kFragmentBindingTableBit);
  } else {
    mark(hw.dirty, bits.constants);
    unmark(hw.dirty, bits.variant);
    hw.stageBinds.stageFlag[uint32_t(stage)] = 0;
  }
  mark(hw.dirty, bits.stageCommand);
  slot = incoming;
  forgetPublishedVariant(hw, stage);
  hw.stageBinds.outputs[uint32_t(stage)] = incoming && incomingInfo ? incomingInfo->outputs : StageBindOutputs{};
  hw.stageBinds.routingOutputs[uint32_t(stage)] = incoming && incomingInfo ? incomingInfo->routingOutputs : nullptr;
  hw.stageBinds.lastOutputStage = lastOutputStage(hw);
  updateRoutingDecls(hw, stage, incoming ? incomingInfo : nullptr);
  if (stage == BindStage::Fragment)
    return;
  updatePointWidth(hw, forcePointWidth);
  if (stage == BindStage::Vertex || stage == BindStage::Geometry)
    updateClipOutputs(hw);
}

} // namespace qa
