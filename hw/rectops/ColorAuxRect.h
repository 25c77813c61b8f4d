//===- hw/rectops/ColorAuxRect.h - The rectangle of a colour aux pass -----===//
//
// A colour fast clear or resolve draws one rectangle over the aux surface,
// not over the pixels: its size counts aux units, which depend on the
// sample count, the bits per pixel and the tiling of the main surface.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "hw/blit/surface/AuxRecords.h"

#include <cstdint>

namespace qa {

struct HvqResourceInfo;

/// The rectangle {0, x1, 0, y1} in aux units of a \p width x \p height
/// surface whose main resource is \p main: a fast clear, or a resolve when
/// \p resolve. Multisampled surfaces of 2, 4, 8 and 16 samples and
/// single-sampled ones in tiling classes 0 and 1 have one; any other
/// surface gets the empty rectangle (all zeros).
void computeColorAuxRect(const HvqResourceInfo& main, uint32_t width, uint32_t height, bool resolve, ClearRect* out);

} // namespace qa
