// The per-draw buffer bindings of one stage: the uniform blocks, the
// atomic-counter buffers and the shader-storage blocks the stage reads,
// each taken from the context's numbered binding point it names and
// written into the stage's surface entries. A point without a buffer binds
// nothing; a range its buffer cannot hold stops the binding, so the stage
// is not drawn with a surface that reads past the buffer.
#include "core/glsl/StageResourceBinding.h"

#include "core/context/GlContext.h"
#include "core/glsl/HardwareProgram.h"
#include "core/glsl/ProgramUniformStorage.h"
#include "core/glsl/UniformStore.h"
#include "core/glsl_fe/program_metadata/ProgramMetadata.h"
#include "core/glsl_fe/program_metadata/StorageBlocks.h"
#include "core/resources/BindingSurface.h"
#include "core/resources/BufferObject.h"
#include "core/resources/IndexedBindingTable.h"

namespace qa {
namespace {

/// The numbered point \p index of the context's table \p tableSlot; null
/// when the table or the point does not exist.
const IndexedBufferBinding* bindingPoint(const GlContext* ctx, uint32_t tableSlot, uint32_t index) {
  const IndexedBindingTable* table = ctx->indexedBufferBindings[tableSlot];
  return table ? table->getBinding(index) : nullptr;
}

/// The point's range set up for hardware stage \p stage at its surface
/// entry \p slot of the point's kind; true for a point without a buffer
/// (nothing to read), false when the range is refused.
bool bindPoint(GlContext* ctx, const IndexedBufferBinding* point, uint32_t stage, uint32_t slot) {
  const BufferObject* buffer = point ? point->getBuffer() : nullptr;
  BindingSurfaceRecord* record = point ? point->getSurfaceRecord() : nullptr;
  if (!buffer || !record)
    return true;
  return setupBufferBindingSurface(*record, ctx, buffer->store, stage, slot, uint32_t(point->getOffset()),
                                   point->getSize());
}

/// The program's change count after \p dirty (set where the program's
/// bindings changed, in any context) is folded into it.
uint32_t takeChange(uint8_t& dirty, std::atomic<uint32_t>& changes) {
  if (takeDirtyByte(dirty))
    changes.fetch_add(1, std::memory_order_relaxed);
  return changes.load(std::memory_order_relaxed);
}

} // namespace

uint32_t HardwareProgram::atomicCounterBase() const {
  if (!programMetadataImpl || stage >= kStorageBlockStageCount)
    return 0;
  return uint32_t(programMetadataImpl->mStorageBlocks.stageLists[stage].size());
}

uint32_t HardwareProgram::imageBase() const {
  return uniformStore && stage < ProgramUniformsImpl::kStageCount ? uniformStore->mStageBindingSlotCounts[stage] : 0;
}

bool HardwareProgram::bindUniformBuffers(GlContext* ctx, const ProgramUniformStorage& blocks) {
  if (stage >= kUniformStageCount)
    return true;
  for (uint32_t i = 0; i < blocks.uniformBlockCount && i < kMaxUniformBlocks; ++i) {
    const RuntimeUniformBlock* block = blocks.uniformBlocks[i].get();
    if (!block || block->stageSlots[stage] < 0 || block->binding >= kUniformBlockBindingPoints)
      continue;
    const IndexedBufferBinding* point = bindingPoint(ctx, kIndexedBindingTargetUniform, block->binding);
    if (!bindPoint(ctx, point, hardwareStage, uint32_t(block->stageSlots[stage])))
      return false;
  }
  return true;
}

bool HardwareProgram::bindAtomicCounterBuffers(GlContext* ctx, const ProgramUniformStorage& counters,
                                               StageDrawState& state) {
  state.boundAtomicCounterBuffers = 0;
  if (stage >= kUniformStageCount)
    return true;
  const std::vector<uint32_t>& points = counters.stageAtomicBufferLists[stage];
  for (uint32_t i = 0; i < kAtomicCounterSurfaceSlots && i < points.size(); ++i) {
    if (points[i] == kNoAtomicCounterBinding)
      continue;
    if (!bindPoint(ctx, bindingPoint(ctx, kIndexedBindingTargetAtomicCounter, points[i]), hardwareStage, i))
      return false;
    ++state.boundAtomicCounterBuffers;
  }
  return true;
}

bool HardwareProgram::bindStorageBuffers(GlContext* ctx, StageDrawState& state) {
  state.boundStorageBuffers = 0;
  if (!programMetadataImpl || !storageBlockBindings || stage >= kStorageBlockStageCount)
    return true;
  const std::vector<uint32_t>& blocks = programMetadataImpl->mStorageBlocks.stageLists[stage];
  for (uint32_t i = 0; i < kStorageBufferSurfaceSlots && i < blocks.size(); ++i) {
    // A block index the program's bindings do not hold names no point.
    if (blocks[i] >= storageBlockBindings->size())
      return false;
    const uint32_t binding = (*storageBlockBindings)[blocks[i]];
    if (!bindPoint(ctx, bindingPoint(ctx, kIndexedBindingTargetShaderStorage, binding), hardwareStage, i))
      return false;
    ++state.boundStorageBuffers;
  }
  return true;
}

bool HardwareProgram::flushAtomicCounterBindings(GlContext* ctx, const ProgramUniformStorage& counters,
                                                 StageDrawState& state) {
  const uint32_t changes = takeChange(atomicCountersDirty, atomicCounterChanges);
  if (!state.atomicCountersDirty && state.atomicCounterChanges == changes)
    return true;
  state.atomicCountersDirty = 1;
  if (!bindAtomicCounterBuffers(ctx, counters, state))
    return false;
  state.atomicCountersDirty = 0;
  state.atomicCounterChanges = changes;
  return true;
}

bool HardwareProgram::flushStorageBufferBindings(GlContext* ctx, StageDrawState& state) {
  const uint32_t changes = takeChange(storageBuffersDirty, storageBufferChanges);
  if (!state.storageBuffersDirty && state.storageBufferChanges == changes)
    return true;
  state.storageBuffersDirty = 1;
  if (!bindStorageBuffers(ctx, state))
    return false;
  state.storageBuffersDirty = 0;
  state.storageBufferChanges = changes;
  return true;
}

} // namespace qa
