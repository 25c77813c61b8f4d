//===- core/draw/IndirectDrawParameters.h - Draw parameters the GPU reads ==//
//
// An indirect draw whose vertex program reads its draw parameters cannot
// know the first (or base) vertex on the CPU: the GPU loads it from the
// indirect command into a register. For each such draw the vertex stage's
// constants are sent again, with the GPU storing that register into the
// draw-parameter entry before the push constants are loaded; the draw
// validators leave the vertex constants to this path meanwhile.
//
//===----------------------------------------------------------------------===//
#pragma once

namespace qa {
struct GpuContextState;
}

namespace qa::draw {

/// The draw's vertex constants with the draw-parameter entry written by
/// the GPU from the base-vertex register (indexed draws) or the start-vertex
/// register; nothing unless the GPU supplies the draw parameters.
void emitIndirectDrawParameters(GpuContextState& gpu);

} // namespace qa::draw
