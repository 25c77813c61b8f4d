//===- hw/ShaderStageCommands.cpp - Stage commands of the geometry stages -===//
#include "hw/ShaderStageCommands.h"

#include "hw/CommandTemplates.h"
#include "hw/EndOfValidation.h"
#include "hw/GpuContextState.h"
#include "hw/PipeControl.h"
#include "hw/UrbAllocation.h"
#include "hw/Workarounds.h"

#include <algorithm>
#include <cstring>

namespace qa {
namespace {

bool has(const GpuContextState& gpu, Workaround w) { return hasWorkaround(gpu.indirectState.waTable, w); }

/// Bits 8-15 of a stage command's clip dword: the clip distances the stage
/// writes, of which only the enabled planes clip.
constexpr uint32_t kClipDistanceMask = 0xFFu << 8;

uint32_t maskedClipDword(uint32_t dword, uint32_t enabledPlanes) {
  return (dword & ~kClipDistanceMask) | (dword & kClipDistanceMask & enabledPlanes << 8);
}

/// The geometry switch's flush: bits 1, 4 and 20.
constexpr uint32_t kGeometrySwitchFlush = 0x01100012;

bool usable(const StageVariantView* variant) {
  return variant && variant->backEndOutput && variant->kernelInfo && variant->stageCommand;
}

/// Appends \p count dwords of \p image; the copy in the batch, or null when
/// the batch has no room.
uint32_t* appendImage(GpuContextState& gpu, const uint32_t* image, uint32_t count) {
  uint32_t* at = gpu.indirectState.reserveDwords(count);
  if (at)
    std::memcpy(at, image, count * sizeof(uint32_t));
  return at;
}

/// Registers \p scratch for writing at \p address and stamps its read
/// serial too: the stage reads back what it spills.
void registerScratch(GpuContextState& gpu, uint32_t* address, KernelBuffer* scratch, uint32_t delta) {
  if (!scratch)
    return;
  if (referenceBuffer(gpu, address, scratch, delta, true))
    gpu.indirectState.recordBufferUseInBatch(scratch, false);
}

void registerKernel(GpuContextState& gpu, uint32_t* address, KernelBuffer* kernel, uint32_t delta) {
  if (kernel)
    referenceBuffer(gpu, address, kernel, delta, false);
}

/// The switch sequence the geometry stage needs whenever its enable
/// changes.
void emitGeometrySwitch(GpuContextState& gpu) {
  if (has(gpu, Workaround::SerialFlushBeforeState)) {
    // The serial flush leads with the compute stall itself on platforms
    // whose post-sync writes need it; do not send two.
    if (gpu.hardware.pipelineKind == kPipelineCompute && has(gpu, Workaround::GeometrySwitchComputeStall) &&
        !has(gpu, Workaround::ComputePostSyncStall))
      emitPipeControl(gpu, kPipeControlComputeStall);
    emitSerialStateFlush(gpu);
  }
  if (has(gpu, Workaround::PlainFlushBeforeState))
    emitPipeControl(gpu, kPipeControlEmpty);
  emitPipeControl(gpu, kGeometrySwitchFlush);
}

/// Hull dword 2: bits 0-3 the instance count minus one, bit 31 the enable.
void noteHullInstancing(GpuContextState& gpu, const uint32_t* image) {
  StageCommandState& state = gpu.hardware.stageCommands;
  const uint32_t instances = image[2] & 0xFu;
  const uint8_t enable = uint8_t(image[2] >> 31);
  if (instances == 0 || (state.hullLastInstance != 0 && (state.hullLastEnable != 0 || enable == 0)))
    return;
  emitPipeControl(gpu, kPipeControlStall);
  state.hullLastInstance = 1;
  state.hullLastEnable = enable;
}

/// A geometry variant that dispatches in mode 3 with few URB entries.
bool needsDispatchModeFlush(const GpuContextState& gpu, const StageVariantView& variant) {
  constexpr uint32_t kDualInstanceMode = 3;
  constexpr uint32_t kFewEntries = 15;
  const uint32_t mode = variant.stageCommand[7] >> 11 & 3u;
  const uint32_t shape = uint32_t(gpu.hardware.pipelineShape);
  if (mode != kDualInstanceMode || !variant.urbNeeds || shape >= kUrbCombinationCount)
    return false;
  return urbRequirementCount(variant.urbNeeds[shape]) <= kFewEntries;
}

struct GatherBits {
  uint64_t gather;
  uint64_t constantImage;
  ShaderStage templateStage;
};

constexpr GatherBits kGatherBits[kGatherStageCount] = {
    {kPipelineDirtyVertexGather, kFixedFunctionDirtyVertexFullGather, ShaderStage::VS},
    {kPipelineDirtyHullGather, kFixedFunctionDirtyHullFullGather, ShaderStage::HS},
    {kPipelineDirtyDomainGather, kFixedFunctionDirtyDomainFullGather, ShaderStage::DS},
    {kPipelineDirtyGeometryGather, kFixedFunctionDirtyGeometryFullGather, ShaderStage::GS},
    {kPipelineDirtyFragmentGather, kFixedFunctionDirtyFragmentFullGather, ShaderStage::PS},
};

void resetGatherImage(GatherCommandImages& images, GatherStage stage) {
  TemplateId id = TemplateId::Count;
  stageTemplate(StageFamily::GatherConstantCommand, kGatherBits[stage].templateStage, id);
  std::memcpy(images.full, commandTemplate(id), sizeof images.full);
  images.byteLength = 12;
  images.gatheredRegisterCount = 0;
}

/// The short form: the full form's binding fields, with the gather-area
/// offset left for the emission and bit 3 set.
void fillShortGatherImage(GatherCommandImages& images) {
  constexpr uint32_t kBindingFields = 0xFFFFF000u;
  constexpr uint32_t kOffsetField = 0x007FFFC0u;
  constexpr uint32_t kShortFormBit = 1u << 3;
  images.shortForm[1] = (images.shortForm[1] & ~kBindingFields) | (images.full[1] & kBindingFields);
  images.shortForm[2] = ((images.shortForm[2] & ~kOffsetField) | kShortFormBit);
}

} // namespace

void initShaderStageCommands(HardwareContext& hw) {
  for (uint32_t stage = 0; stage < kGatherStageCount; ++stage) {
    GatherCommandImages& images = hw.gatherImages[stage];
    resetGatherImage(images, GatherStage(stage));
    std::memcpy(images.shortForm, images.full, sizeof images.shortForm);
    fillShortGatherImage(images);
  }
  hw.stageCommands = StageCommandState{};
}

void emitComponentPacking(GpuContextState& gpu) {
  const StageVariantView& variant = gpu.hardware.vertexStage.selected;
  if (!variant.backEndOutput || !variant.secondCommand)
    return;
  uint32_t* image = gpu.hardware.shadow->componentPacking;
  std::memcpy(image, variant.secondCommand, kComponentPackingDwords * sizeof(uint32_t));
  emitDwords(gpu, image, kComponentPackingDwords);
}

bool emitVertexStageState(GpuContextState& gpu) {
  HardwareContext& hw = gpu.hardware;
  const StageVariantView& variant = hw.vertexStage.selected;
  if (!usable(&variant))
    return false;
  uint32_t* at = appendImage(gpu, variant.stageCommand, kVertexStageDwords);
  if (!at)
    return false;
  at[8] = maskedClipDword(at[8], hw.clipPlaneEnableMask);
  registerKernel(gpu, at + 1, variant.kernelBuffer, variant.stageCommand[1]);
  registerScratch(gpu, at + 4, variant.scratchBuffer, variant.stageCommand[4]);
  hw.dirty.fixedFunctionDirty |= kFixedFunctionDirtyAttributeSwizzle;
  return has(gpu, Workaround::VertexUrbWorkaround);
}

void emitHullStageState(GpuContextState& gpu, const StageVariantView* variant) {
  const bool live = usable(variant);
  const uint32_t* image = live ? variant->stageCommand : commandTemplate(TemplateId::HullShaderCommand);
  if (has(gpu, Workaround::HullInstancingFlush))
    noteHullInstancing(gpu, image);
  uint32_t* at = appendImage(gpu, image, kHullStageDwords);
  if (!at || !live)
    return;
  registerKernel(gpu, at + 3, variant->kernelBuffer, image[3]);
  registerScratch(gpu, at + 5, variant->scratchBuffer, image[5]);
}

void emitDomainStageState(GpuContextState& gpu, const StageVariantView* variant) {
  const bool live = usable(variant) && variant->secondCommand;
  const uint32_t* tessellator = live ? variant->secondCommand : commandTemplate(TemplateId::TessellatorCommand);
  const uint32_t* image = live ? variant->stageCommand : commandTemplate(TemplateId::DomainShaderCommand);
  appendImage(gpu, tessellator, kTessellatorDwords);
  uint32_t* at = appendImage(gpu, image, kDomainStageDwords);
  if (!at)
    return;
  at[8] = maskedClipDword(at[8], gpu.hardware.clipPlaneEnableMask);
  if (!live)
    return;
  // Both kernels live in the one kernel buffer; the second one's offset is
  // dword 9 (0 without a second kernel, still relocated).
  registerKernel(gpu, at + 1, variant->kernelBuffer, image[1]);
  registerKernel(gpu, at + 9, variant->kernelBuffer, image[9]);
  registerScratch(gpu, at + 4, variant->scratchBuffer, image[4]);
}

void emitGeometryStageState(GpuContextState& gpu, const StageVariantView* variant) {
  HardwareContext& hw = gpu.hardware;
  const bool live = usable(variant);
  const uint32_t* image = live ? variant->stageCommand : commandTemplate(TemplateId::GeometryShaderCommand);
  const uint32_t enable = image[7] & 1u;
  if (enable != hw.stageCommands.lastGeometryEnable)
    emitGeometrySwitch(gpu);
  uint32_t* at = appendImage(gpu, image, kGeometryStageDwords);
  if (at) {
    at[9] = maskedClipDword(at[9], hw.clipPlaneEnableMask);
    if (live) {
      if (has(gpu, Workaround::GeometryUrbShrinkFlush) && needsDispatchModeFlush(gpu, *variant))
        emitPipeControl(gpu, kPipeControlStall);
      registerKernel(gpu, at + 1, variant->kernelBuffer, image[1]);
      registerScratch(gpu, at + 4, variant->scratchBuffer, image[4]);
    }
  }
  hw.dirty.fixedFunctionDirty |= kFixedFunctionDirtyAttributeSwizzle;
  hw.stageCommands.lastGeometryEnable = enable;
}

void setGatherCommand(HardwareContext& hw, GatherStage stage, const StageVariantView* variant) {
  GatherCommandImages& images = hw.gatherImages[stage];
  if (variant && variant->backEndOutput && variant->kernelInfo && variant->gatherBindingMask != 0) {
    // Selection accepts only even tables that fit; the room is never
    // overrun whatever a caller hands in.
    const uint32_t n = std::min(variant->gatherEntryCount, kGatherImageEntryCapacity) & ~1u;
    images.full[0] = (images.full[0] & ~0xFFu) | (n / 2 + 1);
    images.full[1] = (images.full[1] & 0xFFFu) | uint32_t(variant->gatherBindingMask) << 16;
    images.full[2] &= ~0x007FFFC0u;
    if (n)
      std::memcpy(images.full + 3, variant->gatherEntries, n * 2);
    images.byteLength = 4 * (n / 2 + 3);
    images.gatheredRegisterCount = variant->gatheredRegisterCount;
  } else {
    resetGatherImage(images, stage);
  }
  fillShortGatherImage(images);
  hw.dirty.pipelineDirty |= kGatherBits[stage].gather;
  hw.dirty.fixedFunctionDirty |= kGatherBits[stage].constantImage;
}

} // namespace qa
