//===- hw/VertexStageVariants.cpp - The vertex block of the draw validators ===//
#include "hw/VertexStageVariants.h"

#include "hw/GpuContextState.h"
#include "hw/PipelineShape.h"
#include "hw/ShaderStageCommands.h"

namespace qa {
namespace {

VertexStageOps gOps = {};

bool installed() { return gOps.fetchLast && gOps.select && gOps.cacheFields; }

/// 32-byte push-constant entries per unit of the push-constant allocation
/// (1 KiB units).
constexpr uint64_t kEntriesPerAllocationUnit = 1024 / 32;

/// The vertex stage's push-constant space in the current shape, in
/// entries: the size field of the vertex allocation command.
uint64_t vertexPushConstantEntries(const HardwareContext& hw) {
  const uint32_t* row = hw.shadow ? hw.shadow->pushConstantAllocRow : nullptr;
  return row ? uint64_t(row[1] & 0xFFFFu) * kEntriesPerAllocationUnit : 0;
}

bool hardwareGather(const GpuContextState& gpu) { return gpu.indirectState.constantDelivery[kCb2crGather] != 0; }
bool constantGather(const GpuContextState& gpu) { return gpu.indirectState.constantDelivery[kCb2crEnabled] != 0; }

StageVariantLimit brokenVertexLimit(const GpuContextState& gpu, const StageVariantView& v) {
  return brokenStageVariantLimit(v, hardwareGather(gpu), vertexPushConstantEntries(gpu.hardware));
}

/// Adds the slots a newly compiled variant gathers from to its cache's.
void noteGatherSlots(const VertexCacheFields& cache, const StageVariantView& v) {
  if (!cache.gatherBindingMask || v.gatherBindingMask == 0)
    return;
  for (uint32_t i = 0; i < v.gatherEntryCount; ++i)
    *cache.gatherBindingMask |= 1u << (v.gatherEntries[2 * i] & 0xFu);
}

/// The variant gathers from slots other than the cache's default one.
bool gathersBeyondDefaultSlot(const VertexCacheFields& cache, const StageVariantView& v) {
  const int32_t slot = cache.defaultBindingSlot;
  const uint32_t defaultBit = slot >= 0 && slot < 32 ? 1u << slot : 0;
  return (v.gatherBindingMask & ~defaultBit) != 0;
}

void publish(GpuContextState& gpu, const VertexCacheFields& cache, const StageVariantView& v) {
  HardwareContext& hw = gpu.hardware;
  VertexStageState& vs = hw.vertexStage;
  vs.kernelInfo = v.kernelInfo;
  vs.driverEntryCount = v.driverEntryCount;
  vs.stagingCount = v.uniformRegisterCount;
  if (hardwareGather(gpu) || v.gatherBindingMask == 0) {
    vs.gatheredOffset = 0;
    vs.gatheredCount = 0;
  } else {
    vs.stagingCount += v.gatheredRegisterCount;
    vs.gatheredOffset = v.uniformRegisterCount * 32;
    vs.gatheredCount = v.gatheredRegisterCount;
  }
  if (constantGather(gpu) && hardwareGather(gpu) && cache.nonDefaultBinding)
    *cache.nonDefaultBinding = gathersBeyondDefaultSlot(cache, v) ? 1 : 0;
  setGatherCommand(hw, kGatherVertex, &v);
  vs.gatheredBindingMask = cache.gatherBindingMask ? cache.gatherBindingMask->load() : 0;
  hw.dirty.pipelineDirty |= kPipelineDirtyVertexProgramBound;
  hw.stageUrbNeeds[uint32_t(UrbStage::Vertex)] = v.urbNeeds;
  const uint32_t shape = uint32_t(hw.pipelineShape) < kUrbCombinationCount ? uint32_t(hw.pipelineShape) : 0;
  if (checkUrbRequirement(hw.urbConfig, UrbStage::Vertex, v.urbNeeds, shape))
    hw.dirty.pipelineDirty |= kPipelineDirtyUrbAlloc0;
}

} // namespace

void setVertexStageOps(const VertexStageOps& ops) { gOps = ops; }

bool vertexVariantWithinLimits(const GpuContextState& gpu, const StageVariantView& v) {
  return brokenVertexLimit(gpu, v) == StageVariantLimit::None;
}

bool selectVertexVariant(GpuContextState& gpu) {
  HardwareContext& hw = gpu.hardware;
  VertexStageState& vs = hw.vertexStage;
  const void* cache = hw.vertexProgram;
  if (!cache || !installed()) {
    vs.selected = StageVariantView{};
    return true;
  }
  void* ctx = hw.validationContext;
  // An unchanged key fetches straight into the selection, which the fetch
  // writes whole when it finds the variant: it is cleared only when not.
  if (!(hw.dirty.pipelineDirty & kPipelineDirtyVertexProgramKey)) {
    if (!gOps.fetchLast(ctx, cache, vs.selected))
      vs.selected = StageVariantView{};
    return true;
  }
  StageVariantView chosen{};
  bool newlyCompiled = false;
  if (!gOps.select(ctx, cache, chosen, newlyCompiled) || !chosen.backEndOutput ||
      !keepsStageVariantLimits(hw.variantRefusal, kGatherVertex, brokenVertexLimit(gpu, chosen))) {
    vs.selected = StageVariantView{};
    return false;
  }
  const VertexCacheFields fields = gOps.cacheFields(cache);
  if (newlyCompiled)
    noteGatherSlots(fields, chosen);
  vs.selected = chosen;
  if (chosen.kernelInfo != vs.kernelInfo)
    publish(gpu, fields, chosen);
  return true;
}

} // namespace qa
