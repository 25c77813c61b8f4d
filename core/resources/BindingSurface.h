// The surface record of a numbered buffer binding point: the buffer
// SurfaceState of the bound range, filled for the size it was last set up
// for, with where that range lies in the GPU block and which stage's
// surface entry holds it. The draw path sets the record up per bound block
// before it emits the stage's binding table, which writes the stage's
// entry; unbinding empties that entry again.
#pragma once

#include "hw/BufferSurfaceStates.h"

#include <cstdint>

namespace qa {

struct GlContext;

namespace resources {
struct BufferStore;
}

/// BindingSurfaceRecord::stage while no stage's surface entry holds the
/// binding.
constexpr uint32_t kNoBindingSurfaceStage = 6;

struct BindingSurfaceRecord {
  /// The hardware stage whose surface entry holds the binding, or
  /// kNoBindingSurfaceStage.
  uint32_t stage;
  /// Filled by the target's builder for size.
  uint32_t surfaceState[kSurfaceStateDwords];
  /// The store generation last set up.
  uint32_t generation;
  /// The stage's surface entry last used (an atomic-counter buffer's with
  /// the stage's atomic base added).
  uint32_t slot;
  /// Binding offset plus the offset of the store's data in its block.
  uint32_t gpuOffset;
  /// The size surfaceState was filled for.
  int32_t size;
  /// The buffer target index: 7 uniform, 10 atomic counter, 11 storage.
  uint32_t targetIndex;
  /// The allocation the stage's entry was last written with.
  GpuResource* resource;
};

/// A record for a target index that holds no range: no stage, every field
/// zero, the surface state filled for size 0 (a null surface) by the
/// builder of the target (7 uniform, 10 atomic counter, 11 storage); for
/// any other index the surface state stays zero.
void initBindingSurfaceRecord(BindingSurfaceRecord& record, uint32_t targetIndex);

/// Sets the record up for the range [offset, offset + size) of store, to be
/// read by hardware stage \p stage (vertex, geometry, fragment, hull,
/// domain, compute) through its surface entry \p slot. Size 0 stands for
/// the store's length, or the whole GPU block when the length is 0 too.
/// Refused (false, the record untouched) when that size is below 1, the
/// offset is 2^31 or more, or the range ends past the block (a store
/// without block has none). Otherwise the record takes the entry, size,
/// the offset in the block, stage and the store's generation, its surface
/// state is filled again when the size changed, and the stage's surface
/// entry of the record's target is written: a uniform buffer at buffer
/// slot \p slot, a storage block at storage entry \p slot, an
/// atomic-counter buffer at storage entry \p slot plus the atomic base of
/// the stage's bound program (without one nothing is written).
bool setupBufferBindingSurface(BindingSurfaceRecord& record, GlContext* ctx,
                               const resources::BufferStore& store, uint32_t stage, uint32_t slot,
                               uint32_t offset, uint32_t size);

/// Empties the surface entry the record last wrote (the binding-table slot
/// then names the null surface) while it still names the record's range,
/// and forgets the stage that held it. An entry another point fills by now
/// is left to that point.
void resetBindingSurface(BindingSurfaceRecord& record, GlContext* ctx);

} // namespace qa
