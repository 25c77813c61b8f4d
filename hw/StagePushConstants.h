//===- hw/StagePushConstants.h - The push-constant phase of the validators ===//
//
// Every shader stage reads a block of push constants that the hardware loads
// before the stage's threads start. When a stage's constants are dirty the
// validator copies the stage's entries (32 bytes each: the fragment stage's
// zero entry when its variant asked for one, then the staging entries, the
// uniform registers the variant reads followed by the CPU-gathered ones)
// into the dynamic-state heap at a 32-byte aligned address, writes their
// count and place into the stage's push-constant image and appends it. The
// image names the block by its heap offset (buffer 0) or, on platforms
// that want it, by its address (buffer 3 the stage's own entries, buffer 2
// the gathered tail, registered against the heap's buffer).
//
// Least form: the direct form, without the clip-plane, draw-parameter,
// tessellation-level, fog and height entries.
//
//===----------------------------------------------------------------------===//
#pragma once

namespace qa {

struct GpuContextState;

/// The phase: clears the emitted-stage mask, then sends the push constants
/// of every stage of the shape whose constants bit (vertex 0, hull 1,
/// domain 2, geometry 3, fragment 4, or 38 to 42 after a batch start) is
/// set, in the order vertex, hull, domain, geometry, fragment, and sets
/// each sent stage's mask bit. \p geometry and \p tessellation say whether
/// the shape runs those stages. A stage with no entries still sends its
/// command, with read length 0. With hardware gathering under "OGL_cb2cr"
/// 3 no staging entries are uploaded.
void emitStagePushConstants(GpuContextState& gpu, bool geometry, bool tessellation);

} // namespace qa
