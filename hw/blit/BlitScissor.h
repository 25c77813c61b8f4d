//===- hw/blit/BlitScissor.h - The scissor of an internal blit ------------===//
//
// A blit with a scissor places its clamped rectangle in the dynamic-state
// heap and points the raster unit at it; the next application draw sends
// its own scissor pointer again, because the blit leaves that state dirty.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "hw/blit/BlitFrame.h"

#include <cstdint>

namespace qa {

struct GpuContextState;

/// The scissor-rectangle record's alignment in the dynamic-state heap.
constexpr uint32_t kBlitScissorAlignment = 32;

/// Places \p record in \p gpu's dynamic-state heap and writes the scissor
/// pointer command with its offset. False, with nothing written to the
/// batch, when the heap or the batch has no room (the engine's room test
/// comes first, so a blit never sees that).
bool emitBlitScissor(GpuContextState& gpu, const BlitScissorRecord& record);

} // namespace qa
