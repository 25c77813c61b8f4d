// The surface records of the numbered buffer binding points.
#include "core/resources/BindingSurface.h"

#include "core/resources/BufferStore.h"
#include "core/resources/BufferUploader.h"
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

} // namespace qa
