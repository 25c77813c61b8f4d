//===- hw/StagePushConstants.h - The push-constant phase of the validators ===//
//
// Every shader stage reads a block of push constants that the hardware loads
// before the stage's threads start. When a stage's constants are dirty the
// validator copies the stage's staging entries (32 bytes each: the uniform
// registers the variant reads, then the CPU-gathered ones) into the
// dynamic-state heap at a 32-byte aligned address and appends the stage's
// push-constant command, which names the block by its heap offset (buffer 0)
// or, on platforms that want it, by its address (buffer 3, registered
// against the heap's buffer).
//
// Least form: the direct form of the vertex and fragment stages, without
// driver entries other than the fragment stage's zero entry.
//
//===----------------------------------------------------------------------===//
#pragma once

namespace qa {

struct GpuContextState;

/// Sends the vertex stage's push constants when its constants bit (0, or 38
/// after a batch start) is set. A stage with no entries still sends its
/// command, with read length 0.
void emitVertexPushConstants(GpuContextState& gpu);
/// The same for the fragment stage (bit 4, or 42), its zero entry, when the
/// variant step asked for one, ahead of its staging entries.
void emitFragmentPushConstants(GpuContextState& gpu);

} // namespace qa
