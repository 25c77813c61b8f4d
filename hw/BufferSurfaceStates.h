//===- hw/BufferSurfaceStates.h - Surface states of bound buffer ranges ---===//
//
// Shaders reach uniform, atomic-counter and shader-storage buffers through
// buffer SurfaceStates. Each builder starts from its buffer template and
// writes the surface type, the surface format, the row pitch and the
// element count of a range; every other field keeps the template's value.
//
// The element count n is stored as n - 1, split over Width (dword 2 bits
// 6:0), Height (dword 2 bits 29:16) and Depth (dword 3 from bit 21), so a
// raw surface with the 6-bit Depth covers at most 2^27 bytes and one with
// the 10-bit Depth 2^31 bytes. A range without elements cannot be written
// that way: it becomes a null surface, which shaders read as zeros. A range
// longer than the fields hold is cut to the longest they hold, so that a
// surface never reaches past the range it was built for.
//
// The surface entries of a stage hold what its binding table names: the
// SurfaceState, the resource, the byte offset into it and a change marker.
// A writer that finds the entry unchanged does nothing; otherwise it marks
// the slot in the stage's changed mask and raises the stage's surfaces
// dirty bit, so that the next draw writes the slot's binding-table entry.
// Uniform buffers live in the stage's 16 buffer entries (written by
// writeBufferSurfaceEntry of hw/BindingTables.h); storage buffers, atomic
// counters and image units share the stage's 40 storage entries, counters
// and images from the stage's own bases on.
//
//===----------------------------------------------------------------------===//
#pragma once

#include <cstdint>

namespace qa {

class GpuResource;
struct GpuContextState;
struct ImageUnitBinding;
struct PixelFormatFields;
struct SurfaceState;

constexpr uint32_t kSurfaceStateDwords = 16;

/// A uniform buffer of size bytes: elements of four 32-bit floats (16
/// bytes), row pitch 15, 10-bit Depth.
void fillUniformBufferSurfaceState(uint32_t (&state)[kSurfaceStateDwords], uint32_t size);

/// A raw buffer of size bytes (atomic counters): 6-bit Depth.
void fillRawBufferSurfaceState(uint32_t (&state)[kSurfaceStateDwords], uint32_t size);

/// A raw buffer of size bytes with the 10-bit Depth (shader storage).
void fillRawBufferSurfaceStateWide(uint32_t (&state)[kSurfaceStateDwords], uint32_t size);

/// The dispatch-indirect buffer of size bytes: raw, 6-bit Depth, from its
/// own template (whose row pitch it keeps).
void fillDispatchIndirectSurfaceState(uint32_t (&state)[kSurfaceStateDwords], uint32_t size);

/// An atomic-counter buffer of graphics stage \p stage: the storage entry
/// \p slot + \p base (the stage's atomic base), compared and stored as
/// writeStorageBufferSurfaceEntry does.
void writeAtomicCounterSurfaceEntry(GpuContextState& gpu, uint32_t stage, const uint32_t state[16], uint32_t offset,
                                    GpuResource* buffer, uint32_t generation, uint32_t slot, uint32_t base);

/// Image unit \p unit at storage entry \p slot + \p base (the stage's
/// image base) of graphics stage \p stage, read through \p state (one of
/// the unit's two copies). The unit's serial is the change marker: an
/// entry holding it is left alone. An invalid unit is stored without a
/// resource, so its binding-table entry becomes the null surface. A null
/// \p unit empties an entry that names a resource.
void writeImageSurfaceEntry(GpuContextState& gpu, uint32_t stage, const ImageUnitBinding* unit, uint32_t slot,
                            uint32_t base, const SurfaceState& state);

/// The compute twins: the same comparisons on the compute stage's tables
/// (hw/ComputeSurfaceTables.h), which mark the compute masks and raise the
/// compute block's surfaces bit. writeBufferSurfaceEntryWithRange is the
/// compute writeBufferSurfaceEntry, hazard step included.
void writeBufferSurfaceEntryWithRange(GpuContextState& gpu, const uint32_t state[16], uint32_t offset,
                                      GpuResource* buffer, uint32_t generation, uint32_t slot, uint32_t size);
void writeComputeStorageBufferSurfaceEntry(GpuContextState& gpu, const uint32_t state[16], uint32_t offset,
                                           GpuResource* buffer, uint32_t generation, uint32_t slot);
void writeComputeAtomicCounterSurfaceEntry(GpuContextState& gpu, const uint32_t state[16], uint32_t offset,
                                           GpuResource* buffer, uint32_t generation, uint32_t slot, uint32_t base);
void writeComputeImageSurfaceEntry(GpuContextState& gpu, const ImageUnitBinding* unit, uint32_t slot, uint32_t base,
                                   const SurfaceState& state);

/// Buffer slot \p slot of hardware stage \p stage (HardwareStage order):
/// writeBufferSurfaceEntry for a graphics stage, its compute twin for the
/// compute stage.
void writeStageBufferSurfaceEntry(GpuContextState& gpu, uint32_t stage, const uint32_t state[16], uint32_t offset,
                                  GpuResource* buffer, uint32_t generation, uint32_t slot, uint32_t size);

/// The dispatch-indirect buffer \p buffer read at \p offset, \p bytes
/// long from there: when buffer or offset differs from what the compute
/// tables hold, the surface is rebuilt for \p bytes and flagged changed.
void writeDispatchIndirectSurface(GpuContextState& gpu, GpuResource* buffer, uint32_t offset, uint32_t bytes);

/// The aux fields of \p state cleared (mode, pitches, base and clear
/// colour): the state reads and writes its surface without aux data.
void clearSurfaceStateAux(SurfaceState& state);

/// What the renderability test reads of an attachment: the descriptor of
/// its storage and of its tracker (null: none), the context's API and the
/// attachment's sample count and multi-planar layout.
struct AttachmentFormatInputs {
  const PixelFormatFields* storageFormat;
  const PixelFormatFields* trackerFormat;
  /// OpenGL ES judges the hardware format, desktop GL its linear twin.
  bool esContext;
  uint32_t samples;
  /// The texture behind the attachment uses the primary multi-planar
  /// layout.
  bool primaryYuvLayout;
};

/// True when the attachment's format can be rendered to: depth and stencil
/// attachments need one of the depth or stencil render formats, colour
/// attachments the format's render capability and, multisampled, its
/// support for the sample count.
bool isAttachmentFormatRenderable(const AttachmentFormatInputs& in, bool depthOrStencil);

/// One rectangle drawn by the internal blit engine: read \p source through
/// \p sourceState, write \p destination through \p destinationState.
struct SurfaceBlitRequest {
  GpuResource* source;
  const SurfaceState* sourceState;
  GpuResource* destination;
  const SurfaceState* destinationState;
  uint32_t width;
  uint32_t height;
  /// 0 nearest.
  uint32_t filter;
  uint32_t kind;
  uint32_t mode;
};

/// The blit engine as the context installs it; false when the blit could
/// not be drawn.
struct SurfaceBlitSink {
  bool (*blit)(void* context, const SurfaceBlitRequest& request);
  void* context;
};

/// Decompresses a surface: draws its full width and height (from \p
/// state) from \p source read through \p state with its aux surface into
/// \p destination written through a copy without it. False when the sink
/// has no engine or the blit failed.
bool resolveSurfaceByBlit(const SurfaceBlitSink& sink, GpuResource* destination, GpuResource* source,
                          const SurfaceState& state);

} // namespace qa
