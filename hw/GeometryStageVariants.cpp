//===- hw/GeometryStageVariants.cpp - The optional stages' variant block --===//
#include "hw/GeometryStageVariants.h"

#include "hw/CommandTemplates.h"
#include "hw/GpuContextState.h"
#include "hw/PipelineShape.h"
#include "hw/ShaderStageCommands.h"

namespace qa {
namespace {

// Gives each bound optional stage the variant it will draw with and publishes a newly selected one
// into the hardware context. selectOptionalStageVariants empties the chosen views, then runs
// selectStage for the stages of the shape. selectStage fetches the last variant while the stage's
// key bit is clear; otherwise it selects one, checks its limits and calls publish if the kernel
// changed. The compiler calls go through gOps, one table shared by all contexts, which
// setOptionalStageOps must fill before a stage can get a variant.
OptionalStageOps gOps = {};

// selectStage calls all three functions without a null check, so a partly filled table counts as
// not installed.
bool installed() { return gOps.fetchLast && gOps.select && gOps.cacheFields; }

/// What each stage reads and writes of the hardware context.
struct OptionalStageBits {
  uint64_t keyBit;
  uint64_t commandBit;
  uint64_t urbBit;
  UrbStage urbStage;
  /// The header of the stage's push-constant allocation command.
  uint32_t allocationHeader;
};

// Any value other than hull or domain takes the geometry row. The allocation headers have zero low
// halves because pushConstantEntries compares them with a command's upper 16 bits.
constexpr OptionalStageBits bitsOf(OptionalStage stage) {
  return stage == kStageHull     ? OptionalStageBits{kPipelineDirtyHullProgramKey, kPipelineDirtyHullStage,
                                                 kPipelineDirtyUrbAlloc1, UrbStage::Hull, 0x79130000}
         : stage == kStageDomain ? OptionalStageBits{kPipelineDirtyDomainProgramKey, kPipelineDirtyDomainStage,
                                                     kPipelineDirtyUrbAlloc2, UrbStage::Domain, 0x79140000}
                                 : OptionalStageBits{kPipelineDirtyGeometryProgramKey, kPipelineDirtyGeometryStage,
                                                     kPipelineDirtyUrbAlloc3, UrbStage::Geometry, 0x79150000};
}

const void* boundCache(const HardwareContext& hw, OptionalStage stage) {
  return stage == kStageHull ? hw.hullProgram : stage == kStageDomain ? hw.domainProgram : hw.geometryProgram;
}

StageVariantView& chosenView(HardwareContext& hw, OptionalStage stage) {
  StageCommandState& s = hw.stageCommands;
  return stage == kStageHull ? s.hull : stage == kStageDomain ? s.domain : s.geometry;
}

PublishedStageFigures& figuresOf(HardwareContext& hw, OptionalStage stage) {
  StageCommandState& s = hw.stageCommands;
  return stage == kStageHull ? s.hullFigures : stage == kStageDomain ? s.domainFigures : s.geometryFigures;
}

bool hardwareGather(const GpuContextState& gpu) { return gpu.indirectState.constantDelivery[kCb2crGather] != 0; }
bool constantGather(const GpuContextState& gpu) { return gpu.indirectState.constantDelivery[kCb2crEnabled] != 0; }

/// 32-byte push-constant entries per unit of the allocation (1 KiB).
constexpr uint64_t kEntriesPerAllocationUnit = 1024 / 32;

/// The stage's push-constant space in the current shape, in entries: the
/// size field of its allocation command in the shape's set.
uint64_t pushConstantEntries(const HardwareContext& hw, OptionalStage stage) {
  const uint32_t* row = hw.shadow ? hw.shadow->pushConstantAllocRow : nullptr;
  // The row holds pairs of header and size, and testing i + 1 keeps the size dword inside the set.
  // A size field of 2 gives 2 * 32 = 64 entries.
  for (uint32_t i = 0; row && i + 1 < kPushConstantAllocSetDwords; i += 2)
    if ((row[i] & 0xFFFF0000u) == bitsOf(stage).allocationHeader)
      return uint64_t(row[i + 1] & 0xFFFFu) * kEntriesPerAllocationUnit;
  return 0;
}

uint32_t currentShape(const HardwareContext& hw) {
  return uint32_t(hw.pipelineShape) < kUrbCombinationCount ? uint32_t(hw.pipelineShape) : 0;
}

/// The variant gathers from slots other than the cache's default one.
bool gathersBeyondDefaultSlot(const OptionalCacheFields& cache, const StageVariantView& v) {
  const int32_t slot = cache.defaultBindingSlot;
  // Slot -1 gives no default bit, and the range test keeps the shift below 32. With slot 2 the bit
  // is 4: a gather mask of 6 leaves 2 and answers true, a mask of 4 leaves 0 and answers false.
  const uint32_t defaultBit = slot >= 0 && slot < 32 ? 1u << slot : 0;
  return (v.gatherBindingMask & ~defaultBit) != 0;
}

void publish(GpuContextState& gpu, OptionalStage stage, const OptionalCacheFields& cache, const StageVariantView& v) {
  HardwareContext& hw = gpu.hardware;
  const OptionalStageBits bits = bitsOf(stage);
  PublishedStageFigures& figures = figuresOf(hw, stage);
  figures.kernelInfo = v.kernelInfo;
  figures.driverEntryCount = v.driverEntryCount;
  figures.stagingCount = v.uniformRegisterCount;
  if (hardwareGather(gpu) || v.gatherBindingMask == 0) {
    figures.gatheredOffset = 0;
    figures.gatheredCount = 0;
  } else {
    // Gathered registers follow the uniform ones at 32 bytes each: 4 uniform and 3 gathered
    // registers give a staging count of 7, offset 128 and gathered count 3.
    figures.stagingCount += v.gatheredRegisterCount;
    figures.gatheredOffset = v.uniformRegisterCount * 32;
    figures.gatheredCount = v.gatheredRegisterCount;
  }
  if (constantGather(gpu) && hardwareGather(gpu) && cache.nonDefaultBinding)
    *cache.nonDefaultBinding = gathersBeyondDefaultSlot(cache, v) ? 1 : 0;
  setGatherCommand(hw, GatherStage(stage), &v);
  figures.gatheredBindingMask = cache.gatherBindingMask;
  hw.dirty.pipelineDirty |= bits.commandBit;
  // Only a pointer is stored, so the variant's table of needs must stay alive while the stage
  // refers to it.
  hw.stageUrbNeeds[uint32_t(bits.urbStage)] = v.urbNeeds;
  if (checkUrbRequirement(hw.urbConfig, bits.urbStage, v.urbNeeds, currentShape(hw)))
    hw.dirty.pipelineDirty |= bits.urbBit;
}

/// One stage of the block: false when it has a program and no usable
/// variant.
bool selectStage(GpuContextState& gpu, OptionalStage stage) {
  HardwareContext& hw = gpu.hardware;
  StageVariantView& chosen = chosenView(hw, stage);
  chosen = StageVariantView{};
  const void* cache = boundCache(hw, stage);
  if (!cache)
    return true;
  void* ctx = hw.validationContext;
  if (hw.dirty.pipelineDirty & bitsOf(stage).keyBit) {
    // The local view keeps a refused variant out of the chosen one. The limits are tested before
    // publish, so a refusal also leaves the figures and the stage's command and URB bits as they
    // were.
    StageVariantView selected{};
    if (!gOps.select(ctx, stage, cache, selected) || !selected.backEndOutput ||
        !keepsStageVariantLimits(hw.variantRefusal, GatherStage(stage),
                                 brokenStageVariantLimit(selected, hardwareGather(gpu),
                                                         pushConstantEntries(hw, stage))))
      return false;
    // A key change can lead back to the same kernel; publishing it again would mark the stage
    // command dirty for nothing.
    if (selected.kernelInfo != figuresOf(hw, stage).kernelInfo)
      publish(gpu, stage, gOps.cacheFields(cache), selected);
    chosen = selected;
    return true;
  }
  return gOps.fetchLast(ctx, stage, cache, chosen) && chosen.backEndOutput;
}

} // namespace

void setOptionalStageOps(const OptionalStageOps& ops) { gOps = ops; }

bool selectOptionalStageVariants(GpuContextState& gpu, bool geometry, bool tessellation) {
  HardwareContext& hw = gpu.hardware;
  // Clearing also covers the stages this shape lacks, which would otherwise keep an earlier draw's
  // variant.
  hw.stageCommands.hull = hw.stageCommands.domain = hw.stageCommands.geometry = StageVariantView{};
  if (!installed())
    return true;
  if (geometry && !selectStage(gpu, kStageGeometry))
    return false;
  return !tessellation || (selectStage(gpu, kStageDomain) && selectStage(gpu, kStageHull));
}

} // namespace qa
