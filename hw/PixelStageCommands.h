//===- hw/PixelStageCommands.h - The pixel-stage commands of a draw -------===//
//
// Once the fragment variant is known, every draw validator programs the
// pixel stage: the pixel-dispatch setup with the variant's barycentric
// modes (pixel-centre modes moved to the sample under sample shading), the
// clip command (its non-perspective barycentric enable follows the
// variant), the variant's pixel-shader command copied into the batch and
// patched there for the draw state, its kernels and scratch space
// registered for the batch, a pixel-scoreboard stall whenever the thread
// limit changes, and the pixel-shader extra command (no render-target
// write when no colour channel is writable, except that a pixel-killing
// shader keeps it under an active occlusion query on platforms that want
// the killed pixels left uncounted). Each runs only while its dirty bit is
// set; none clears it.
//
//===----------------------------------------------------------------------===//
#pragma once

namespace qa {

struct GpuContextState;

/// The pixel-stage steps in order: bit 35 the pixel-dispatch setup, bit 31
/// the clip command, bit 34 the pixel-shader command and its stall, bit 36
/// the extra command. Without a selected fragment variant only the clip
/// command can go out.
void emitPixelStageCommands(GpuContextState& gpu);

} // namespace qa
