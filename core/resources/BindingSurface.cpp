// The surface records of the numbered buffer binding points.
#include "core/resources/BindingSurface.h"

#include "core/context/GlContext.h"
#include "core/draw/DrawGpuState.h"
#include "core/draw/DrawState.h"
#include "core/glsl/HardwareProgram.h"
#include "core/glsl/ProgramManager.h"
#include "core/resources/BufferStore.h"
#include "core/resources/BufferUploader.h"
#include "hw/BindingTables.h"
#include "hw/BufferUploader.h"
#include "hw/GpuContextState.h"

#include <cstring>

namespace qa {
namespace {

constexpr uint32_t kUniformTargetIndex = 7;
constexpr uint32_t kAtomicCounterTargetIndex = 10;
constexpr uint32_t kShaderStorageTargetIndex = 11;

/// Fills the record's surface state for size with the builder of its
/// target: uniform buffers in 16-byte elements, atomic counters raw, shader
/// storage raw with the wide Depth. No other target has a buffer surface:
/// its state is left as it was.
void fillForTarget(BindingSurfaceRecord& record, uint32_t size) {
  switch (record.targetIndex) {
  case kUniformTargetIndex:
    fillUniformBufferSurfaceState(record.surfaceState, size);
    return;
  case kAtomicCounterTargetIndex:
    fillRawBufferSurfaceState(record.surfaceState, size);
    return;
  case kShaderStorageTargetIndex:
    fillRawBufferSurfaceStateWide(record.surfaceState, size);
    return;
  default:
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

/// The stage's surface entry the record last wrote; null past the tables.
const SurfaceCacheEntry* stageEntry(const GpuContextState& gpu, const BindingSurfaceRecord& record) {
  const HardwareContext& hw = gpu.hardware;
  const bool uniform = record.targetIndex == kUniformTargetIndex;
  const uint32_t slot = record.slot;
  if (record.stage == kComputeSurfaceStage) {
    const ComputeSurfaceTables& tables = hw.computeSurfaces;
    if (uniform)
      return slot < kComputeUniformEntries ? &tables.uniformEntries[slot] : nullptr;
    return slot < kStorageSurfaceSlots ? &tables.storageEntries[slot] : nullptr;
  }
  if (!hw.shadow || record.stage >= kGraphicsHardwareStages)
    return nullptr;
  if (uniform)
    return slot < kCachedSurfacesPerStage ? &hw.shadow->surfaceCache[record.stage][slot] : nullptr;
  return slot < kStorageSurfaceSlots ? &hw.shadow->storageSurfaces[record.stage][slot] : nullptr;
}

/// Writes the stage's surface entry of \p record for \p resource (null:
/// an entry without resource), by the record's target. The record's slot
/// is the entry itself, an atomic-counter buffer's base included.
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
  case kAtomicCounterTargetIndex:
    if (compute)
      writeComputeAtomicCounterSurfaceEntry(*gpu, record.surfaceState, record.gpuOffset, resource,
                                            record.generation, record.slot, 0);
    else
      writeAtomicCounterSurfaceEntry(*gpu, stage, record.surfaceState, record.gpuOffset, resource,
                                     record.generation, record.slot, 0);
    return;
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
  uint32_t base = 0;
  const bool placed = record.targetIndex != kAtomicCounterTargetIndex || atomicCounterBase(ctx, stage, base);
  record.slot = slot + base;
  record.gpuOffset = offset + store.uploader->offset;
  record.stage = stage;
  record.generation = store.generation;
  if (int64_t(resolved) != int64_t(record.size)) {
    fillForTarget(record, uint32_t(resolved));
    record.size = int32_t(resolved);
  }
  record.resource = store.uploader->resource;
  if (placed)
    writeStageEntry(ctx, record, record.resource);
  return true;
}

void resetBindingSurface(BindingSurfaceRecord& record, GlContext* ctx) {
  if (record.stage == kNoBindingSurfaceStage)
    return;
  // Another point may fill the entry by now (the program changed, or a
  // block reads another point): only the record's own range is taken out.
  const GpuContextState* gpu = draw::gpuState(ctx);
  const SurfaceCacheEntry* entry = gpu ? stageEntry(*gpu, record) : nullptr;
  if (entry && entry->resource && entry->resource == record.resource && entry->offset == record.gpuOffset)
    writeStageEntry(ctx, record, nullptr);
  record.stage = kNoBindingSurfaceStage;
  record.resource = nullptr;
}

} // namespace qa
