// The surface records of the numbered buffer binding points.
#include "core/resources/BindingSurface.h"

#include "core/context/GlContext.h"
#include "core/context/ObjectKinds.h"
#include "core/glsl/HardwareProgram.h"
#include "core/glsl/ProgramManager.h"
#include "core/glsl/ProgramUniformStorage.h"
#include "core/glsl_fe/program_metadata/ProgramMetadata.h"
#include "core/glsl_fe/program_metadata/StorageBlocks.h"
#include "core/resources/BufferObject.h"
#include "core/resources/BufferStore.h"
#include "core/resources/BufferUploader.h"
#include "core/resources/IndexedBindingTable.h"
#include "hw/BufferUploader.h"

#include <cstring>

namespace qa {
namespace {

constexpr uint32_t kUniformTargetIndex = 7;
constexpr uint32_t kAtomicCounterTargetIndex = 10;

/// Fills the record's surface state for size with the builder of its
/// target: uniform buffers in 16-byte elements, atomic counters raw, shader
/// storage raw with the wide Depth.
void fillForTarget(BindingSurfaceRecord& record, uint32_t size) {
  switch (record.targetIndex) {
  case kUniformTargetIndex:
    fillUniformBufferSurfaceState(record.surfaceState, size);
    return;
  case kAtomicCounterTargetIndex:
    fillRawBufferSurfaceState(record.surfaceState, size);
    return;
  default:
    fillRawBufferSurfaceStateWide(record.surfaceState, size);
    return;
  }
}

constexpr uint64_t kLargestOffset = uint64_t(1) << 31;

/// Sets up the record of point index of the context's table slot for
/// hardware stage through binding-table slot; a point without buffer is
/// left alone.
void setupPoint(GlContext* ctx, uint32_t tableSlot, uint32_t index, uint32_t stage, uint32_t slot) {
  const IndexedBindingTable* table = ctx->indexedBufferBindings[tableSlot];
  const IndexedBufferBinding* point = table ? table->getBinding(index) : nullptr;
  if (!point || !point->getBuffer() || !point->getSurfaceRecord())
    return;
  setupBufferBindingSurface(*point->getSurfaceRecord(), ctx, point->getBuffer()->store, stage, slot,
                            uint32_t(point->getOffset()), point->getSize());
}

void setupStageBlocks(GlContext* ctx, const ProgramObject& program, uint32_t stage) {
  const uint32_t hardwareStage = program.stages[stage]->hardwareStage;
  if (const ProgramUniformStorage* storage = program.uniformStorage) {
    for (uint32_t i = 0; i < storage->uniformBlockCount && i < kMaxUniformBlocks; ++i) {
      const RuntimeUniformBlock* block = storage->uniformBlocks[i].get();
      if (block && block->stageSlots[stage] >= 0)
        setupPoint(ctx, kIndexedBindingTargetUniform, block->binding, hardwareStage,
                   uint32_t(block->stageSlots[stage]));
    }
    // The stage's list holds the bindings of the buffers it reads.
    for (uint32_t binding : storage->stageAtomicBufferLists[stage])
      setupPoint(ctx, kIndexedBindingTargetAtomicCounter, binding, hardwareStage, binding);
  }
  const __GLssboManager* blocks = program.storageBlockManager();
  if (!blocks)
    return;
  for (uint32_t block : blocks->stageLists[stage]) {
    if (block < program.storageBlockBindings.size()) {
      const uint32_t binding = program.storageBlockBindings[block];
      setupPoint(ctx, kIndexedBindingTargetShaderStorage, binding, hardwareStage, binding);
    }
  }
}

} // namespace

void initBindingSurfaceRecord(BindingSurfaceRecord& record, uint32_t targetIndex) {
  std::memset(&record, 0, sizeof(record));
  record.stage = kNoBindingSurfaceStage;
  record.targetIndex = targetIndex;
  fillForTarget(record, 0);
}

bool setupBufferBindingSurface(BindingSurfaceRecord& record, GlContext*,
                               const resources::BufferStore& store, uint32_t stage, uint32_t slot,
                               uint32_t offset, uint32_t size) {
  const uint64_t block = store.uploader ? resources::uploader::capacity(*store.uploader) : 0;
  uint64_t resolved = size;
  if (resolved == 0)
    resolved = store.length != 0 ? store.length : block;
  // In 64 bits: an offset and a size that wrap past 2^32 still end past
  // the block.
  if (resolved < 1 || offset >= kLargestOffset || uint64_t(offset) + resolved > block)
    return false;
  record.slot = slot;
  record.gpuOffset = offset + store.uploader->offset;
  record.stage = stage;
  record.generation = store.generation;
  if (int64_t(resolved) != int64_t(record.size)) {
    fillForTarget(record, uint32_t(resolved));
    record.size = int32_t(resolved);
  }
  return true;
}

void resetBindingSurface(BindingSurfaceRecord& record, GlContext*) {
  record.stage = kNoBindingSurfaceStage;
}

void setupProgramBlockSurfaces(GlContext* ctx, uint32_t stageMask) {
  const ProgramObject* program = ctx->programManager ? ctx->programManager->currentProgram : nullptr;
  if (!program)
    return;
  for (uint32_t stage = 0; stage < kProgramStages; ++stage)
    if ((stageMask >> stage & 1) && program->stages[stage])
      setupStageBlocks(ctx, *program, stage);
}

} // namespace qa
