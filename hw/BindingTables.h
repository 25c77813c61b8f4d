//===- hw/BindingTables.h - Stage binding tables and their surface entries -===//
//
// Every programmable stage reads its buffers, textures, images and (the
// fragment stage) render targets through a binding table of 32-bit entries,
// each the offset of a 64-byte SurfaceState in the batch's surface-state
// buffer; 0 names the null surface every surface-state buffer starts with.
// The index layout is the same for every stage:
//
//   0-15 buffer slots, 16-47 texture slots (and the extra planes of
//   multi-planar textures at 16 + the plane slot the variant chose), 48-55
//   render targets, 56-79 image and storage slots, 98 the multisample
//   surface of the draw framebuffer's sample count.
//
// The binders store what a slot names in the shadow block and mark the
// slot in the stage's changed-slot masks; the binding-table phase of a
// draw writes the SurfaceStates of the changed slots and publishes the
// table. With the resource streamer the GPU keeps each table and the phase
// sends an edit command with the changed entries and a fresh 512-byte slot
// of the binding-table heap; without it the shadow block keeps a local copy
// of each table, and the phase copies it next to the surface states.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "hw/DrawSurfaceInputs.h"

#include <cstdint>

namespace qa {

class GpuResource;
struct GpuContextState;
struct HardwareContext;

/// The stage numbers of the surface and sampler binders.
enum HardwareStage : uint32_t {
  kHardwareStageVertex = 0,
  kHardwareStageGeometry = 1,
  kHardwareStageFragment = 2,
  kHardwareStageHull = 3,
  kHardwareStageDomain = 4,
  kHardwareStageCompute = 5,
};
constexpr uint32_t kGraphicsHardwareStages = 5;

/// Binding-table indices.
constexpr uint32_t kBindingTableTextureBase = 16;
constexpr uint32_t kBindingTableRenderTargetBase = 48;
constexpr uint32_t kBindingTableImageBase = 56;
constexpr uint32_t kBindingTableMultisampleEntry = 98;
/// Entries of the local in-place table.
constexpr uint32_t kLocalBindingTableEntries = 102;
/// Image and storage entries a stage's binders may fill.
constexpr uint32_t kStorageSurfaceSlots = 40;

/// What a texture entry reads of a texture: its SurfaceState and the
/// decode-skipped one (the same surface in the format's linear twin; equal
/// to the first without a twin), its plane SurfaceStates (null: none) with
/// the multi-planar layout (0 none, 1 to 8), the allocation sampling reads
/// (null: none), and the aux mode and aux allocation of its current plane.
struct TextureBindingFields {
  uint32_t primaryState[16];
  uint32_t decodeSkippedState[16];
  const uint32_t (*planeStates)[16];
  uint32_t planeLayout;
  GpuResource* allocation;
  uint32_t auxMode;
  GpuResource* auxAllocation;
};

/// What a stage's texture slot (a sampler unit) holds.
struct UnitBindingRecord {
  const TextureBindingFields* texture;
  int32_t textureStamp;
  /// 1 when the sampler decodes sRGB, 0 when it skips the decode.
  uint8_t srgbDecode;
};

/// The binding-table dirty bit of graphics stage \p stage (0-4).
uint64_t stageSurfacesDirtyBit(uint32_t stage);

/// With constant gathering on, a buffer the batch being built already
/// reads must not change under it: the resource streamer stores the batch
/// serial and is started again, or without the streamer the batch is
/// submitted first. Nothing happens for a null \p buffer.
void resolveBufferHazard(GpuContextState& gpu, GpuResource* buffer);

/// Stores the SurfaceState of buffer slot \p slot (0-15) of graphics stage
/// \p stage: the 16-dword \p state, the byte \p offset into \p buffer, the
/// caller's \p generation word and the bound \p size. Nothing happens when
/// buffer, offset, generation and size equal what the slot holds; otherwise
/// the slot's bit of the stage's buffer mask and the stage's binding-table
/// bit are set. When the constant gather is on and the current batch
/// already uses the buffer, the batch first waits for it (resource
/// streamer) or is submitted. A null \p buffer unbinds the slot. Slots
/// above 15 and stages above 4 are ignored.
void writeBufferSurfaceEntry(GpuContextState& gpu, uint32_t stage, const uint32_t state[16], uint32_t offset,
                             GpuResource* buffer, uint32_t generation, uint32_t slot, uint32_t size);

/// The storage-table twin (shader storage and atomic-counter buffers:
/// \p slot is the binding plus the stage's base, 0-39): no hazard step, and
/// the comparison leaves out the size.
void writeStorageBufferSurfaceEntry(GpuContextState& gpu, uint32_t stage, const uint32_t state[16],
                                    uint32_t offset, GpuResource* buffer, uint32_t generation, uint32_t slot);

/// Whether a buffer or storage surface entry names \p resource, searched
/// over the graphics stages of the current pipeline shape in the order of
/// its stage list (0 vertex and fragment, 1 with geometry, 2 with hull and
/// domain, 3 with all five), then the compute stage's entries; false for a
/// null \p resource. Only the pointers are compared: \p resource may be
/// gone already.
bool activeStageSurfacesReference(const GpuContextState& gpu, const GpuResource* resource);

/// Points graphics stage \p stage (0-4) at a binding table of its own
/// whose entry \p entry names the SurfaceState at \p surface, without
/// touching the tables the draws publish: with the resource streamer an
/// edit command of that entry and a fresh 512-byte slot of the binding-
/// table heap, otherwise a table of entry + 1 entries (the others the null
/// surface) next to the surface states; then the stage's pointer command.
/// Nothing without room.
void publishStageSurfaceTable(GpuContextState& gpu, uint32_t stage, uint32_t entry, uint32_t surface);

/// The binding-table phase of the draw validators for the stages of
/// \p geometry and \p tessellation: vertex, hull, domain, geometry, then
/// fragment, then the pending pointer commands.
void emitBindingTables(GpuContextState& gpu, bool geometry, bool tessellation);

/// The pending pointer commands alone: each stage of the shape whose push
/// constants went out in this validation gets its unchanged binding-table
/// pointer command; the emitted-stage mask is then cleared. For a
/// validation whose only dirty state is stage constants, where no table
/// changes.
void emitPendingBindingTablePointers(GpuContextState& gpu, bool geometry, bool tessellation);

} // namespace qa
