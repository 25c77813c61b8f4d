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

/// computeColorAuxRect over the whole of \p surface: its size (with a
/// storage, its primary state's; without, its tracking's first level,
/// exchanged for a quarter turn) and its main resource. With a storage, a
/// multisampled surface's third clear-target state takes the multisample
/// control format (323 for 2 and 4 samples, 215 for 8, 135 for 16), and
/// all three take the colour aux record's clear colour as stored. A
/// surface without a main resource gets the empty rectangle.
void prepareColorAuxRect(RenderSurfaceFields& surface, ClearRect* out, bool resolve);

} // namespace qa
