// The program manager's stage bindings: the stage programs that follow the
// current object with this context's view of their variant caches, the
// hardware context's pipeline shape, the state that follows the bound
// program, the per-draw refresh of the stages' resources, and the
// references the manager lets go of with its context.
#include "core/glsl/ProgramManager.h"

#include "core/context/GlConstants.h"
#include "core/context/GlContext.h"
#include "core/context/GlslObjectTable.h"
#include "core/context/HardwareContextServices.h"
#include "core/context/ObjectKinds.h"
#include "core/draw/DerivedState.h"
#include "core/draw/DrawGpuState.h"
#include "core/draw/DrawState.h"
#include "core/glsl/DefaultPrograms.h"
#include "core/glsl/FragmentStageOps.h"
#include "core/glsl/GeometryStageOps.h"
#include "core/glsl/HardwareProgram.h"
#include "core/glsl/ImageBinding.h"
#include "core/glsl/ProgramPipeline.h"
#include "core/glsl/ProgramUniformStorage.h"
#include "core/glsl/SamplerBinding.h"
#include "core/glsl/VariantSelection.h"
#include "core/glsl_fe/base/StageCodes.h"
#include "hw/GpuContextState.h"
#include "hw/PipelineShape.h"

namespace qa {
namespace {

/// The hardware context's binding of each stage's cache, VS to CS.
using StageBinder = void (*)(HardwareContext& hw, const ShaderVariantCache* cache);
constexpr StageBinder kStageBinders[kBoundStageCount] = {bindVertexProgram,   bindHullProgram,     bindDomainProgram,
                                                         bindGeometryProgram, bindFragmentProgram, bindComputeProgram};

/// The flag-word bits under which each per-draw operation of a graphics
/// stage runs: bit 42 rebinds everything after a program change; 43 the
/// default block, 44 the uniform blocks, 45 the subroutine tables, 47 the
/// atomic counters, 48 the storage blocks; 40 the current object's sampler
/// binding and the texture driver uniforms. Every change raises a graphics
/// bit and its compute twin ten places up; the twins stay set through
/// draws until a dispatch takes them, so a draw looks at its own bits only.
constexpr uint64_t kDefaultBlockUploadFlags = kFlagWordStageResources | kFlagWordStageConstants;
constexpr uint64_t kUniformBlockFlags = kFlagWordStageResources | kFlagWordSamplerTextureBinding;
constexpr uint64_t kSubroutineTableFlags = kFlagWordStageResources | kFlagWordHandleTables;
constexpr uint64_t kStorageBufferFlags = kFlagWordStageResources | kFlagWordBlockBindings;
constexpr uint64_t kAtomicCounterFlags = kFlagWordStageResources | kFlagWordImageBindings;

/// The bits each operation of one stage's refresh runs under.
struct StageResourceBits {
  uint64_t textureUniforms;
  uint64_t defaultBlock;
  uint64_t uniformBlocks;
  uint64_t subroutineTable;
  uint64_t storageBlocks;
  uint64_t atomicCounters;
};

constexpr StageResourceBits kGraphicsResourceBits{kFlagWordTextureState, kDefaultBlockUploadFlags,
                                                  kUniformBlockFlags,    kSubroutineTableFlags,
                                                  kStorageBufferFlags,   kAtomicCounterFlags};
/// A dispatch's: bit 52 after a program change; 53 the default block, 54
/// the uniform blocks, 55 the subroutine table, 58 the storage blocks, 57
/// the atomic counters, 50 the texture driver uniforms.
constexpr StageResourceBits kComputeResourceBits{
    kFlagWordComputeTextureState,
    kFlagWordComputeStageResources | kFlagWordComputeStageConstants,
    kFlagWordComputeStageResources | kFlagWordComputeSamplerTextureBinding,
    kFlagWordComputeStageResources | kFlagWordComputeHandleTables,
    kFlagWordComputeStageResources | kFlagWordComputeBlockBindings,
    kFlagWordComputeStageResources | kFlagWordComputeImageBindings};
/// The bits that send a dispatch to the current object's sampler binding:
/// a sampler's unit, a texture or the program changed.
constexpr uint64_t kComputeSamplerBindingFlags =
    kFlagWordComputeSamplerUniforms | kFlagWordComputeTextureState | kFlagWordComputeStageResources;
/// The bits that send a dispatch to the image units; with a texture bound
/// to a unit also a texture change.
constexpr uint64_t kComputeImageUnitFlags = kFlagWordComputeStageResources | kFlagWordComputeStageBindings;
constexpr uint64_t kComputeImageUnitTextureFlags = kComputeImageUnitFlags | kFlagWordComputeTextureState;

/// The graphics stages whose readiness the per-draw refresh keeps.
constexpr uint32_t kGraphicsStageCount = kComputeStage;

void updateHwImage(GlContext* ctx, HwStateUpdate image) {
  if (draw::gpuState(ctx))
    hardwareContextOps().updateHwState(ctx, image, 0);
}

// A stage loses its program: the hardware context's slots that hold the
// program's caches are cleared and the reference goes.
void unbindStage(GlContext* ctx, HardwareProgram*& bound) {
  bound->unbindFromContext(ctx);
  HardwareProgram::release(bound, ctx);
  bound = nullptr;
}

/// Whether the hardware context's slot of \p stage holds a default program.
bool defaultProgramHoldsSlot(GlContext* ctx, uint32_t stage) {
  const GpuContextState* gpu = draw::gpuState(ctx);
  if (!gpu || (stage != kVertexStage && stage != kFragmentStage))
    return false;
  const HardwareContext& hw = gpu->hardware;
  return holdsDefaultProgram(ctx, stage == kVertexStage ? hw.vertexProgram : hw.fragmentProgram);
}

/// The program that owns \p stage of the current object: the program
/// itself, or the pipeline's program of that stage.
const ProgramObject* stageOwner(const ProgramManager& manager, uint32_t stage) {
  if (manager.currentProgram)
    return manager.currentProgram;
  return manager.currentPipeline ? manager.currentPipeline->stagePrograms[stage] : nullptr;
}

/// The stage's per-draw resource refresh under \p flags; whether its
/// resources are bound (0 for a stage without a program). The subroutine
/// table's answer does not decide it.
uint8_t refreshStageResources(GlContext* ctx, HardwareProgram* program, const ProgramObject* owner,
                              StageDrawState& state, uint64_t flags, const StageResourceBits& bits) {
  if (!program)
    return 0;
  const ProgramUniformStorage* storage = owner ? owner->uniformStorage : nullptr;
  bool bound = true;
  if ((flags & bits.textureUniforms) && program->hasTextureDriverUniforms())
    bound = program->updateTextureUnitUniforms(ctx) && bound;
  if (flags & bits.defaultBlock)
    bound = program->uploadDefaultUniformBlock(ctx, state) && bound;
  if (storage && (flags & bits.uniformBlocks))
    bound = program->bindUniformBuffers(ctx, *storage) && bound;
  if (storage && (flags & bits.subroutineTable))
    program->uploadSubroutineTable(ctx, *storage);
  if (flags & bits.storageBlocks)
    bound = program->flushStorageBufferBindings(ctx, state) && bound;
  if (storage && (flags & bits.atomicCounters))
    bound = program->flushAtomicCounterBindings(ctx, *storage, state) && bound;
  return bound ? 1 : 0;
}

} // namespace

void ProgramManager::syncBoundStages(GlContext* ctx) {
  ProgramManager& manager = *ctx->programManager;
  const ProgramObject* current = manager.currentProgram;
  if (!current)
    current = manager.currentPipeline;
  for (uint32_t stage = 0; stage < kBoundStageCount; ++stage) {
    HardwareProgram*& bound = manager.boundStages[stage];
    HardwareProgram* wanted = current ? current->stages[stage] : nullptr;
    if (wanted == bound) {
      // A default program standing in for the stage gives way to the
      // program's own once the program is used again.
      if (wanted && defaultProgramHoldsSlot(ctx, stage))
        bindStageCache(ctx, wanted, stage);
      continue;
    }
    // What this context kept of the old stage says nothing of the new.
    manager.stageDrawState[stage] = StageDrawState{};
    if (!wanted) {
      unbindStage(ctx, bound);
      continue;
    }
    HardwareProgram::release(bound, ctx);
    wanted->addReference();
    bound = wanted;
    bindStageCache(ctx, wanted, stage);
  }
}

void ProgramManager::unbindAllStages(GlContext* ctx) {
  ProgramManager& manager = *ctx->programManager;
  for (uint32_t stage = 0; stage < kBoundStageCount; ++stage) {
    manager.stageDrawState[stage] = StageDrawState{};
    if (manager.boundStages[stage])
      unbindStage(ctx, manager.boundStages[stage]);
  }
}

void ProgramManager::setPipelineShape(GlContext* ctx, int32_t shape) {
  GpuContextState* gpu = draw::gpuState(ctx);
  if (gpu && gpu->hardware.pipelineShape != shape)
    changeProgramPipelineShape(*gpu, shape);
}

void ProgramManager::bindStageCache(GlContext* ctx, HardwareProgram* program, uint32_t stage) {
  ShaderVariantCache* cache = stage < kBoundStageCount ? program->stageCaches[stage] : nullptr;
  GpuContextState* gpu = draw::gpuState(ctx);
  if (!cache || !gpu)
    return;
  // A context the cache has no entry for (a shared program relinked in
  // another context) gets one now, instead of a neighbour's being read.
  const PerContextView view = addContextVariantEntry(*cache, ctx);
  RememberedVariantEntry& remembered = gpu->hardware.rememberedVariants[stage];
  remembered = RememberedVariantEntry{cache, cache->serial(), view.innerMap, view.lastUsed};
  kStageBinders[stage](gpu->hardware, cache);
  if (stage == kTessEvaluationStage)
    recordDomainPrimitive(gpu->hardware, static_cast<DomainShaderVariantCache&>(*cache), ctx);
  else if (stage == kGeometryStage)
    recordGeometryPrimitive(gpu->hardware, static_cast<GeometryShaderVariantCache&>(*cache), ctx);
}

void ProgramManager::syncSampleRateShading(GlContext* ctx) {
  const HardwareProgram* fragment = ctx->programManager->boundStages[kFragmentStage];
  const ShaderVariantCache* cache = fragment ? fragment->cache() : nullptr;
  GpuContextState* gpu = draw::gpuState(ctx);
  if (!cache || !gpu)
    return;
  HardwareContext& hw = gpu->hardware;
  const bool perSample = cache->stageFlagBit5();
  setYuvRenderTargetKeyBit(hw, perSample);
  if ((hw.fragmentMetadataBit5 != 0) == perSample)
    return;
  hw.fragmentMetadataBit5 = perSample ? 1 : 0;
  hw.dirty.pipelineDirty |= kPipelineDirtyFragmentProgramKey;
  syncFragmentKeySampleShading(hw);
}

void ProgramManager::refreshProgramDependentState(GlContext* ctx) {
  updateHwImage(ctx, HwStateUpdate::PolygonOffsetEnables);
  updateHwImage(ctx, HwStateUpdate::PointSize);
  draw::notePrimitiveMode(ctx, uint32_t(ctx->flags & kContextFlagPrimitiveModeMask));
  updateHwImage(ctx, HwStateUpdate::PointSprite);
  // The context's registers hold what the last program put there.
  for (HardwareProgram* bound : ctx->programManager->boundStages) {
    if (!bound)
      continue;
    bound->copyUniformValues(ctx, kUserSlotList);
    bound->copyUniformValues(ctx, kBuiltInSlotList);
  }
  ctx->flags &= ~kProgramDependentStateFlags;
}

void ProgramManager::updateStageResources(GlContext* ctx) {
  ProgramManager& manager = *ctx->programManager;
  const uint64_t flags = ctx->flags;
  if (flags & kStageResourceFogFlags)
    updateHwImage(ctx, HwStateUpdate::Fog);
  if (flags & kFlagWordTextureState)
    bindCurrentSamplerTextures(ctx);
  for (uint32_t stage = 0; stage < kGraphicsStageCount; ++stage)
    manager.stageReady[stage] = refreshStageResources(ctx, manager.boundStages[stage], stageOwner(manager, stage),
                                                      manager.stageDrawState[stage], flags, kGraphicsResourceBits);
  if (flags & imageUnitBindFlags(ctx))
    bindImageUnits(ctx);
}

void ProgramManager::computeDispatchBinding(GlContext* ctx) {
  ProgramManager& manager = *ctx->programManager;
  const uint64_t flags = ctx->flags;
  if (flags & kComputeSamplerBindingFlags)
    bindCurrentSamplerTextures(ctx);
  // The answers of a dispatch's refresh decide nothing: the dispatch runs
  // with what could be bound.
  refreshStageResources(ctx, manager.boundStages[kComputeStage], stageOwner(manager, kComputeStage),
                        manager.stageDrawState[kComputeStage], flags, kComputeResourceBits);
  const uint64_t imageFlags = ctx->boundImageUnitCount > 0 ? kComputeImageUnitTextureFlags : kComputeImageUnitFlags;
  if (flags & imageFlags)
    bindImageUnits(ctx);
}

void ProgramManager::updateComputeReady(GlContext* ctx) {
  ProgramManager& manager = *ctx->programManager;
  HardwareProgram* compute = manager.boundStages[kComputeStage];
  manager.stageReady[kComputeStage] = compute && compute->refreshComputeAuxiliaryBuffer(ctx) ? 1 : 0;
}

void destroyProgramManager(GlContext* ctx, ProgramManager* manager) {
  if (!manager)
    return;
  for (HardwareProgram* bound : manager->boundStages)
    HardwareProgram::release(bound, ctx);
  if (manager->currentProgram)
    releaseShaderProgramObjectLocked(manager->currentProgram, ctx);
  // The programs this context registered keep no entry of it: a program
  // destroyed later must not find the context in its caches.
  ObjectNameTable* table = ctx && ctx->glslTableCell ? ctx->glslTableCell->table : nullptr;
  for (uint32_t name : table ? manager->seenNames() : std::vector<uint32_t>()) {
    NameTableLock lock(table);
    auto* object = static_cast<GlslObject*>(findObject(table, name));
    if (!object || object->kind != kGlProgramObjectArb)
      continue;
    for (HardwareProgram* stage : static_cast<ProgramObject*>(object)->stages) {
      if (!stage)
        continue;
      stage->releaseContextState(ctx);
      stage->unbindFromContext(ctx);
    }
  }
  delete manager;
}

} // namespace qa
