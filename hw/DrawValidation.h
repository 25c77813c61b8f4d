//===- hw/DrawValidation.h - The per-draw validator's entry ---------------===//
//
// Before every primitive command the draw emitters run the draw validator
// of the current pipeline shape, which brings the GPU's state up to the
// shadow block's dirty images. The validators of the four shapes are
// installed by the per-draw validation (HardwareContext::validators); a
// shape without one has nothing to emit. The topology is kept for the
// re-validation after a batch restart.
//
//===----------------------------------------------------------------------===//
#pragma once

#include <cstdint>

namespace qa {

struct GpuContextState;

/// Result of a validator that failed: the draw's vertex data could not be
/// had, and the vertex-element and vertex-buffer bits stay set.
constexpr uint32_t kDrawValidationFailed = 1;

/// Saves \p topology, runs the validator of the current pipeline shape and
/// returns its result (0 without one). After a result of 0 the
/// vertex-element and vertex-buffer dirty bits are clear.
uint32_t validateDraw(GpuContextState& gpu, int32_t topology);

/// Marks every hardware image dirty, then validateDraw.
uint32_t validateDrawFull(GpuContextState& gpu, int32_t topology);

} // namespace qa
