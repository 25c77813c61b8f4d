// The surface record of a numbered buffer binding point: the buffer
// SurfaceState of the bound range, filled for the size it was last set up
// for, with where that range lies in the GPU block and which stage's
// surface entry holds it. The draw path sets the record up per bound block
// before it emits the stage's binding table; unbinding resets it.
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
  /// The binding-table slot last used.
  uint32_t slot;
  /// Binding offset plus the offset of the store's data in its block.
  uint32_t gpuOffset;
  /// The size surfaceState was filled for.
  int32_t size;
  /// The buffer target index: 7 uniform, 10 atomic counter, 11 storage.
  uint32_t targetIndex;
};

/// A record for a target index that holds no range: no stage, every field
/// zero, the surface state filled for size 0 (a null surface).
void initBindingSurfaceRecord(BindingSurfaceRecord& record, uint32_t targetIndex);

/// Sets the record up for the range [offset, offset + size) of store, to be
/// read by stage through binding-table slot. Size 0 stands for the store's
/// length, or the whole GPU block when the length is 0 too. Refused (false,
/// the record untouched) when that size is below 1, the offset is 2^31 or
/// more, or the range ends past the block (a store without block has
/// none). Otherwise the record takes slot, size, the offset in the block,
/// stage and the store's generation, and its surface state is filled again
/// when the size changed. Writing the stage's surface entry is left to the
/// surface-entry tables of the hardware half, which do not exist yet.
bool setupBufferBindingSurface(BindingSurfaceRecord& record, GlContext* ctx,
                               const resources::BufferStore& store, uint32_t stage, uint32_t slot,
                               uint32_t offset, uint32_t size);

/// Forgets the stage that held the binding.
void resetBindingSurface(BindingSurfaceRecord& record, GlContext* ctx);

/// The program stages (bit s for stage s, vertex to compute) whose blocks
/// a draw sets up: the five graphics stages.
constexpr uint32_t kGraphicsBlockStages = 0x1F;

/// The flag-word bits after which the draw path sets the blocks' surfaces
/// up again: uniform blocks, atomic counters, storage blocks (44, 47, 48).
constexpr uint64_t kBlockSurfaceFlags = (uint64_t(1) << 44) | (uint64_t(1) << 47) | (uint64_t(1) << 48);

/// Sets up, before the binding tables of the current program's stages in
/// stageMask are emitted, the surface record of every numbered point one
/// of their blocks reads: a uniform block through its binding-table slot of
/// the stage, a storage block and an atomic-counter buffer through their
/// binding. A point without buffer, or whose range the buffer's block
/// cannot hold, keeps its record as it was. Nothing without a current
/// program.
void setupProgramBlockSurfaces(GlContext* ctx, uint32_t stageMask);

} // namespace qa
