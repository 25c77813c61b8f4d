//===- hw/DrawValidation.cpp - The per-draw validators --------------------===//
#include "hw/DrawValidation.h"

#include "core/context/Settings.h"
#include "hw/AttributeRouting.h"
#include "hw/BatchProgram.h"
#include "hw/BindingTables.h"
#include "hw/ConstantGathers.h"
#include "hw/DepthStencilState.h"
#include "hw/DynamicStateRecords.h"
#include "hw/EndOfValidation.h"
#include "hw/FragmentStageVariants.h"
#include "hw/GeometryStageVariants.h"
#include "hw/GpuContextState.h"
#include "hw/PipeControl.h"
#include "hw/PixelStageCommands.h"
#include "hw/SamplerStates.h"
#include "hw/ShaderStageCommands.h"
#include "hw/StagePushConstants.h"
#include "hw/StreamOutputCommands.h"
#include "hw/UrbAllocation.h"
#include "hw/VertexStageVariants.h"
#include "hw/Workarounds.h"

#include <algorithm>

namespace qa {
namespace {

template <int32_t Shape> struct ShapeTraits {
  static constexpr bool kGeometry = Shape == kShapeVsGsFs || Shape == kShapeAllStages;
  static constexpr bool kTessellation = Shape == kShapeVsHsDsFs || Shape == kShapeAllStages;
  /// The pipeline-shape register's mode.
  static constexpr uint32_t kRegisterMode = Shape == kShapeVsFs ? 0 : 1;
};

/// Clip command dword 1 bit 18, kept current on platforms that need it.
constexpr uint32_t kClipTriangleListBit = 1u << 18;

constexpr uint64_t kVertexInputDirty = kPipelineDirtyVertexElements | kPipelineDirtyVertexBuffers;
/// The vertex-fetch step replaced the batch and validated in the new one.
constexpr uint32_t kVertexFetchValidatedAgain = 1;

bool has(const GpuContextState& gpu, Workaround w) { return hasWorkaround(gpu.indirectState.waTable, w); }

bool anyStateDirty(const HardwareDirtyBits& d) { return (d.pipelineDirty | d.fixedFunctionDirty) != 0; }

/// Nothing is dirty but the stages' constants: the push-constant phase is
/// the only one that tests those bits.
bool onlyStageConstantsDirty(const HardwareDirtyBits& d) {
  return (d.pipelineDirty & ~kPipelineDirtyStageConstants) == 0 && d.fixedFunctionDirty == 0;
}

/// Step 1: the blend state of the render targets depends on whether there
/// are any.
void noteRenderTargetCount(HardwareContext& hw) {
  uint32_t& seen = hw.shadow->renderTargetCountSeen;
  if ((hw.renderTargetCount == 0) != (seen == 0))
    hw.dirty.fixedFunctionDirty |= kFixedFunctionDirtyPixelBlendRecompute;
  seen = hw.renderTargetCount;
}

/// Step 2: triangle lists of the shapes without tessellation want the clip
/// command's bit 18.
template <int32_t Shape> void updateClipTriangleListBit(HardwareContext& hw, int32_t topology) {
  const bool wanted = !ShapeTraits<Shape>::kTessellation && topology == kTopologyTriangleList;
  uint32_t& dword = hw.shadow->clipState[1];
  if (((dword & kClipTriangleListBit) != 0) == wanted)
    return;
  dword = wanted ? dword | kClipTriangleListBit : dword & ~kClipTriangleListBit;
  hw.dirty.pipelineDirty |= kPipelineDirtyClip;
}

/// Step 3: some stage the shape runs uses images.
template <int32_t Shape> bool stagesUseImages(const HardwareContext& hw) {
  const uint32_t* slots = hw.stageImageSlots;
  bool uses = slots[uint32_t(ShaderStage::VS)] || slots[uint32_t(ShaderStage::PS)];
  if (ShapeTraits<Shape>::kGeometry && hw.geometryProgram)
    uses = uses || slots[uint32_t(ShaderStage::GS)];
  if (ShapeTraits<Shape>::kTessellation && hw.hullProgram && hw.domainProgram)
    uses = uses || slots[uint32_t(ShaderStage::HS)] || slots[uint32_t(ShaderStage::DS)];
  return uses;
}

bool heapShort(IndirectStateBuffer& heap, uint32_t room, uint32_t limit) {
  heap.nearlyFull = uint64_t(heap.used) + room >= limit;
  return heap.nearlyFull;
}

/// The batch length at which a validation flushes first. A limit below what
/// one validation needs in a fresh batch would flush every batch before its
/// first draw, so the limit is never taken below that.
uint32_t batchUseLimit(const HardwareContext& hw) {
  const uint32_t setting = uint32_t(settings().OGL_commandBufferUseLimit);
  const uint64_t floor = uint64_t(hw.batchStartLength) + kValidationBatchBytes;
  return uint32_t(std::min<uint64_t>(std::max<uint64_t>(setting, floor), UINT32_MAX));
}

/// Step 6: some buffer lacks the room of one validation. The heap and batch
/// checks leave their outcome in the buffer's nearly-full flag, which tells
/// the flush what to replace.
bool buffersShort(GpuContextState& gpu) {
  IndirectStateManager& ism = gpu.indirectState;
  BatchSegment& batch = *ism.currentSegment;
  if (batch.len >= batchUseLimit(gpu.hardware))
    return true;
  // The surface-state buffer is made anew for every batch: its capacity is
  // its limit.
  if (heapShort(ism.dynamicState, kValidationDynamicStateBytes, ism.dynamicState.limit) ||
      heapShort(ism.bindingTable, kValidationBindingTableBytes, ism.bindingTable.limit) ||
      heapShort(ism.gatherTable, kValidationGatherBytes, ism.gatherTable.limit) ||
      heapShort(ism.surfaceState, kValidationSurfaceStateBytes, ism.surfaceState.capacity))
    return true;
  const CommandBuffer& cb = gpu.commandBuffer->commandBuffer();
  if (cb.relocationCount > cb.relocationCapacity ||
      cb.relocationCapacity - cb.relocationCount < kValidationResidencyEntries)
    return true;
  batch.nearlyFull = uint64_t(batch.len) + kValidationBatchBytes >= batch.capacity;
  if (batch.nearlyFull)
    return true;
  return ism.gpuWorkStarted && cb.batchApertureBytes >= cb.batchApertureLimit;
}

/// Flushes and validates again in the fresh batch; a validation that is
/// itself such a re-run gives up instead.
uint32_t flushAndValidateAgain(GpuContextState& gpu) {
  HardwareContext& hw = gpu.hardware;
  if (hw.revalidatingAfterFlush)
    return 0;
  hw.revalidatingAfterFlush = true;
  const uint32_t result = flushAndRevalidateDraw(gpu);
  hw.revalidatingAfterFlush = false;
  return result;
}

/// A validation with nothing but stage constants to send, as after a
/// uniform change between draws. Every other phase acts only on bits that
/// are clear, so none of them runs; the draw's variants are still fetched,
/// as every validation with state to send fetches them, so that a variant
/// that is gone drops the draw. The surface layouts are not published for
/// such a validation, and nothing here reads them.
template <int32_t Shape> uint32_t validateStageConstants(GpuContextState& gpu) {
  using Traits = ShapeTraits<Shape>;
  if (!selectVertexVariant(gpu))
    return 0;
  if ((Traits::kGeometry || Traits::kTessellation) &&
      !selectOptionalStageVariants(gpu, Traits::kGeometry, Traits::kTessellation))
    return 0;
  if (!selectFragmentVariant(gpu))
    return 0;
  gatherStageConstants(gpu, Traits::kGeometry, Traits::kTessellation);
  const bool vertexStageWorkaround = emitStagePushConstants(gpu, Traits::kGeometry, Traits::kTessellation);
  emitPendingBindingTablePointers(gpu, Traits::kGeometry, Traits::kTessellation);
  markStreamOutputTargetsWritten(gpu);
  finishValidation(gpu, Traits::kRegisterMode, vertexStageWorkaround);
  return 1;
}

template <int32_t Shape> uint32_t validateShape(GpuContextState& gpu, int32_t topology) {
  using Traits = ShapeTraits<Shape>;
  HardwareContext& hw = gpu.hardware;
  ShadowStateBlock& shadow = *hw.shadow;
  HardwareDirtyBits& dirty = hw.dirty;

  noteRenderTargetCount(hw);
  if (has(gpu, Workaround::ClipTriangleList))
    updateClipTriangleListBit<Shape>(hw, topology);
  if (has(gpu, Workaround::ImageUseFlag))
    shadow.imageUseWorkaround = stagesUseImages<Shape>(hw) ? 1 : 0;
  if (!anyStateDirty(dirty)) {
    markStreamOutputTargetsWritten(gpu);
    return 1;
  }
  hw.savedDrawMode = topology;
  if (buffersShort(gpu))
    return flushAndValidateAgain(gpu);
  if (dirty.fixedFunctionDirty & kFixedFunctionDirtyVertexFetch)
    emitDwords(gpu, shadow.vertexFetch, 2);
  if (dirty.pipelineDirty & kVertexInputDirty) {
    const uint32_t fetched = hw.vertexFetchEmitter ? hw.vertexFetchEmitter(hw.vertexFetchContext) : 0;
    if (fetched == kVertexFetchValidatedAgain)
      return 1;
    if (fetched != 0)
      return 0;
    dirty.pipelineDirty &= ~kVertexInputDirty;
    if (!anyStateDirty(dirty))
      return 1;
  }

  if (dirty.pipelineDirty & kPipelineDirtyIndexBufferChanged) {
    emitIndexBuffer(gpu);
    dirty.pipelineDirty &= ~kPipelineDirtyIndexBufferChanged;
  }
  if (onlyStageConstantsDirty(dirty))
    return validateStageConstants<Shape>(gpu);
  if (!selectVertexVariant(gpu))
    return 0;
  if (dirty.fixedFunctionDirty & kFixedFunctionDirtyComponentPacking)
    emitComponentPacking(gpu);

  if ((Traits::kGeometry || Traits::kTessellation) &&
      !selectOptionalStageVariants(gpu, Traits::kGeometry, Traits::kTessellation))
    return 0;
  if (dirty.fixedFunctionDirty & kFixedFunctionDirtyTopology) {
    emitDwords(gpu, shadow.topology, 2);
    dirty.fixedFunctionDirty &= ~kFixedFunctionDirtyTopology;
  }
  if (dirty.pipelineDirty & kPipelineDirtyPushConstantAlloc)
    emitPushConstantAllocation(gpu);
  bool vertexStageWorkaround = false;
  if (dirty.pipelineDirty & kPipelineDirtyVertexProgramBound)
    vertexStageWorkaround = emitVertexStageState(gpu);
  StageCommandState& stages = hw.stageCommands;
  if (Traits::kTessellation && (dirty.pipelineDirty & kPipelineDirtyHullStage))
    emitHullStageState(gpu, &stages.hull);
  if (Traits::kTessellation && (dirty.pipelineDirty & kPipelineDirtyDomainStage))
    emitDomainStageState(gpu, &stages.domain);
  if (Traits::kGeometry && (dirty.pipelineDirty & kPipelineDirtyGeometryStage))
    emitGeometryStageState(gpu, &stages.geometry);
  emitStreamOutputBlock(gpu);
  if (!selectFragmentVariant(gpu))
    return 0;
  gatherStageConstants(gpu, Traits::kGeometry, Traits::kTessellation);
  if (emitStagePushConstants(gpu, Traits::kGeometry, Traits::kTessellation))
    vertexStageWorkaround = true;
  emitBindingTables(gpu, Traits::kGeometry, Traits::kTessellation);
  emitPixelStageCommands(gpu);
  if (emitSamplerStates(gpu, Traits::kGeometry, Traits::kTessellation))
    vertexStageWorkaround = true;
  emitDynamicState(gpu);
  // A border colour, sampler table or dynamic-state record that found no
  // room would leave the GPU the previous pointer: as for a short batch,
  // the batch is flushed and the validation starts again in the new one.
  if (gpu.indirectState.dynamicState.nearlyFull)
    return flushAndValidateAgain(gpu);
  emitDepthStencilAndRaster(gpu);
  emitAttributeRoutingAndSetup(gpu);
  emitFixedFunctionImages(gpu);
  if (dirty.pipelineDirty & kPipelineDirtyUrbAlloc) {
    if ((dirty.pipelineDirty & kPipelineDirtyUrbAlloc0) && has(gpu, Workaround::VertexUrbWorkaround))
      vertexStageWorkaround = true;
    emitUrbAllocation(gpu);
  }
  finishValidation(gpu, Traits::kRegisterMode, vertexStageWorkaround);
  return 1;
}

using ShapeValidator = uint32_t (*)(GpuContextState&, int32_t);
constexpr ShapeValidator kValidators[] = {validateDrawVsFs, validateDrawVsGsFs, validateDrawVsHsDsFs,
                                          validateDrawAllStages};

} // namespace

uint32_t validateDrawVsFs(GpuContextState& gpu, int32_t topology) { return validateShape<kShapeVsFs>(gpu, topology); }

uint32_t validateDrawVsGsFs(GpuContextState& gpu, int32_t topology) {
  return validateShape<kShapeVsGsFs>(gpu, topology);
}

uint32_t validateDrawVsHsDsFs(GpuContextState& gpu, int32_t topology) {
  return validateShape<kShapeVsHsDsFs>(gpu, topology);
}

uint32_t validateDrawAllStages(GpuContextState& gpu, int32_t topology) {
  return validateShape<kShapeAllStages>(gpu, topology);
}

uint32_t validateDraw(GpuContextState& gpu, int32_t topology) {
  HardwareContext& hw = gpu.hardware;
  const bool forced = (hw.dirty.fixedFunctionDirty & kFixedFunctionDirtyForceAllStagesValidator) != 0;
  const int32_t shape = forced ? int32_t(kShapeAllStages) : hw.pipelineShape;
  if (shape < kShapeVsFs || shape > kShapeAllStages)
    return 0;
  if (hw.validators) {
    const DrawValidator injected = hw.validators->byShape[shape];
    return injected ? injected(hw.validators->drawContext, topology) : 0;
  }
  if (!hw.shadow || !gpu.commandBuffer || !gpu.indirectState.batchOpen())
    return 0;
  return kValidators[shape](gpu, topology);
}

uint32_t validateDrawFull(GpuContextState& gpu, int32_t topology) {
  markHardwareStateDirty(gpu.hardware);
  return validateDraw(gpu, topology);
}

void markBindingStateChanged(HardwareContext& hw) {
  ShadowStateBlock& shadow = *hw.shadow;
  for (ChangedSlotMasks& masks : shadow.changedSlots)
    masks = ChangedSlotMasks{~0u, ~0u, ~0u};
  for (auto& edit : shadow.bindingTableEdit)
    edit[1] = (edit[1] & ~kBindingTableBlockClearMask) | kBindingTableBlockClearAll << kBindingTableBlockClearShift;
  shadow.renderTargetsInFragmentTable = 0;
}

void markHardwareStateDirty(HardwareContext& hw) {
  setAllDirty(hw.dirty);
  if (hw.shadow)
    markBindingStateChanged(hw);
}

void forceStateRevalidation(HardwareContext& hw) {
  hw.dirty.fixedFunctionDirty |= kFixedFunctionDirtyForceAllStagesValidator;
}

void markNewBatchDirty(HardwareContext& hw, bool kernelKeepsState) {
  HardwareDirtyBits& dirty = hw.dirty;
  if (kernelKeepsState) {
    dirty.pipelineDirty |= kPipelineKernelContextDirty;
    dirty.fixedFunctionDirty |= kFixedFunctionKernelContextDirty;
    dirty.streamOutDirty = (dirty.streamOutDirty & 1) | kStreamOutAllDirty;
  } else {
    setAllDirty(dirty);
  }
  dirty.pipelineDirty |= kPipelineDirtyStageConstantCommands;
  dirty.fixedFunctionDirty |= kFixedFunctionDirtyForceAllStagesValidator;
  if (hw.shadow)
    markBindingStateChanged(hw);
}

} // namespace qa
