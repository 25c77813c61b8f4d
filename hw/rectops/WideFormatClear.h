//===- hw/rectops/WideFormatClear.h - Clears through 64/128-bit views -----===//
//
// A colour clear of a tiled, single-sampled surface of 8, 16 or 32 bits per
// texel can draw through a view of the same memory with 64-bit or 128-bit
// unsigned-integer texels: the view is narrower by the texels one wide
// texel holds, and the clear value reaches the GPU already packed into the
// surface's texel bits and repeated.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "hw/rectops/ColorClear.h"

#include <cstdint>

namespace qa {

/// The clear colour (four 32-bit components, as the surface's format reads
/// them) packed into one 32-bit value of texels of \p hardwareFormat, sRGB
/// encoded first for the sRGB formats; false for a format a wide view
/// cannot stand for.
bool packWideClearColor(const uint32_t (&color)[4], uint32_t hardwareFormat, uint32_t& packed);

/// The four channels of the wide view of \p viewBits (128: the packed value
/// in each; 64: its low and high halves, twice).
void wideClearValue(uint32_t packed, uint32_t viewBits, uint32_t (&out)[4]);

/// The view width (128, 64) entry \p entry can be cleared through, or 0:
/// all channels written, the render-target state without aux mode 1, a
/// tiled resource of type 2 whose format a wide view stands for, at mip
/// level 0, single-sampled, with a base width a multiple of 4 (128) or 2
/// (64) and rectangle edges on the view's boundaries.
uint32_t wideClearViewBits(GpuContextState& gpu, const ColorClearEntry& entry);

/// Clears every entry of \p list through its view of \p viewBits, one
/// pipeline each, with render-target flushes before and after; the
/// render-target state is changed for the clear alone. False when a
/// clear kernel could not be uploaded (that entry is left alone).
bool emitWideFormatClear(GpuContextState& gpu, const RectPipelineLinks& links, const ClearTargetList& list,
                         uint32_t viewBits, const uint32_t (&color)[4]);

} // namespace qa
