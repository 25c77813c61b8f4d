//===- hw/StagePushConstants.h - The push-constant phase of the validators ===//
//
// Every shader stage reads a block of push constants that the hardware loads
// before the stage's threads start. When a stage's constants are dirty the
// validator places the stage's entries (32 bytes each) in the dynamic-state
// heap, each block at a 32-byte aligned address: first the driver's own
// entries the stage asks for and its variant has room for (vertex: clip
// planes, draw parameters; hull: tessellation levels; domain and geometry:
// clip planes; fragment: fog, drawable height, the zero entry), then the
// staging entries, the uniform registers the variant reads followed by the
// CPU-gathered ones. It writes their count and place into the stage's
// push-constant image and appends it. The image names the block by its
// heap offset (buffer 0) or, on platforms that want it, by its address
// (buffer 3 the driver and own entries, buffer 2 the gathered tail,
// registered against the heap's buffer).
//
// When the hardware gathers constants itself, each handled stage first
// gets an area of the gather-table heap and its gather command (the full
// image once after a new table, the short form after that), and its
// push-constant command names that area as buffer 1; a stage whose
// gathered bindings changed is handled again.
//
//===----------------------------------------------------------------------===//
#pragma once

#include <cstdint>

namespace qa {

struct GpuContextState;
struct KernelBuffer;

/// The phase: clears the emitted-stage mask, then sends the push constants
/// of every stage of the shape whose constants bit (vertex 0, hull 1,
/// domain 2, geometry 3, fragment 4), gather bit in the gather form
/// (5, 7, 8, 9, 6) or new-batch bit (38 to 42) is set, in the order vertex,
/// hull, domain, geometry, fragment, and sets each sent stage's mask bit.
/// \p geometry and \p tessellation say whether the shape runs those stages.
/// A stage with no entries still sends its command, with read length 0.
/// The vertex stage is left to the indirect draw while the GPU supplies the
/// draw parameters. True when the vertex stage was sent on a platform that
/// wants the vertex-stage workaround.
bool emitStagePushConstants(GpuContextState& gpu, bool geometry, bool tessellation);

/// Has the GPU write the draw's parameter into the draw-parameter entry at
/// \p offset of the dynamic-state heap \p heap.
struct DrawParameterStore {
  void (*store)(GpuContextState& gpu, KernelBuffer* heap, uint32_t offset, void* context);
  void* context;
};

/// The vertex stage's constants of a draw whose draw parameters the GPU
/// supplies: its gather command (gather form), its entries with \p store
/// asked for the draw-parameter entry, its push-constant command, and its
/// binding-table pointer command again. True on a platform that wants the
/// vertex-stage workaround.
bool emitGpuDrawVertexPushConstants(GpuContextState& gpu, const DrawParameterStore& store);

} // namespace qa
