// The surface records of the numbered buffer binding points.
#include "core/resources/BindingSurface.h"

#include "core/context/GlContext.h"
#include "core/draw/DrawState.h"
#include "core/glsl/HardwareProgram.h"
#include "core/glsl/ProgramManager.h"
#include "core/resources/BufferStore.h"
#include "core/resources/BufferUploader.h"
#include "core/resources/IndexedBindingTable.h"
#include "hw/BindingTables.h"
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
constexpr uint32_t kComputeSurfaceStage = 5;

/// The program stage (vertex, tessellation control, tessellation
/// evaluation, geometry, fragment, compute) of each hardware stage
/// (vertex, geometry, fragment, hull, domain, compute).
constexpr uint32_t kProgramStageOfHardware[kNoBindingSurfaceStage] = {0, 3, 4, 1, 2, 5};

/// Where an atomic-counter buffer of hardware stage \p stage starts: after
/// the storage blocks the current program's stage reads, where the link
/// placed its counters. False without a current program for the stage.
bool atomicCounterBase(const GlContext* ctx, uint32_t stage, uint32_t& base) {
  const ProgramManager* manager = ctx ? ctx->programManager : nullptr;
  const HardwareProgram* program =
      manager && stage < kNoBindingSurfaceStage ? manager->boundStages[kProgramStageOfHardware[stage]] : nullptr;
  if (!program)
    return false;
  base = program->atomicCounterBase();
  return true;
}

/// Writes the stage's surface entry of \p record for \p resource (null:
/// an entry without resource), by the record's target.
void writeStageEntry(GlContext* ctx, const BindingSurfaceRecord& record, GpuResource* resource) {
  GpuContextState* gpu = draw::gpuState(ctx);
  if (!gpu)
    return;
  const uint32_t stage = record.stage;
  const bool compute = stage == kComputeSurfaceStage;
  const uint32_t size = uint32_t(record.size);
  switch (record.targetIndex) {
  case kUniformTargetIndex:
    if (compute)
      writeBufferSurfaceEntryWithRange(*gpu, record.surfaceState, record.gpuOffset, resource, record.generation,
                                       record.slot, size);
    else
      writeBufferSurfaceEntry(*gpu, stage, record.surfaceState, record.gpuOffset, resource, record.generation,
                              record.slot, size);
    return;
  case kAtomicCounterTargetIndex: {
    uint32_t base = 0;
    if (!atomicCounterBase(ctx, stage, base))
      return;
    if (compute)
      writeComputeAtomicCounterSurfaceEntry(*gpu, record.surfaceState, record.gpuOffset, resource,
                                            record.generation, record.slot, base);
    else
      writeAtomicCounterSurfaceEntry(*gpu, stage, record.surfaceState, record.gpuOffset, resource,
                                     record.generation, record.slot, base);
    return;
  }
  default:
    if (compute)
      writeComputeStorageBufferSurfaceEntry(*gpu, record.surfaceState, record.gpuOffset, resource,
                                            record.generation, record.slot);
    else
      writeStorageBufferSurfaceEntry(*gpu, stage, record.surfaceState, record.gpuOffset, resource,
                                     record.generation, record.slot);
    return;
  }
}

} // namespace

void initBindingSurfaceRecord(BindingSurfaceRecord& record, uint32_t targetIndex) {
  std::memset(&record, 0, sizeof(record));
  record.stage = kNoBindingSurfaceStage;
  record.targetIndex = targetIndex;
  fillForTarget(record, 0);
}

bool setupBufferBindingSurface(BindingSurfaceRecord& record, GlContext* ctx,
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
  writeStageEntry(ctx, record, store.uploader->resource);
  return true;
}

void resetBindingSurface(BindingSurfaceRecord& record, GlContext* ctx) {
  if (record.stage == kNoBindingSurfaceStage)
    return;
  writeStageEntry(ctx, record, nullptr);
  record.stage = kNoBindingSurfaceStage;
  // The emptied entry may be one a block of the current program now reads
  // through another point: the next draw binds the program's blocks of the
  // kind again.
  switch (record.targetIndex) {
  case kUniformTargetIndex:
    flagUniformBlocksDirty(ctx);
    return;
  case kAtomicCounterTargetIndex:
    flagAtomicCounterBuffersDirty(ctx);
    return;
  default:
    flagBufferBackedBlocksDirty(ctx);
    return;
  }
}

} // namespace qa
