// The BPTC block encoder (FormatIds 415-418): a fast single-mode encoder.
// Unorm blocks (415 linear, 416 sRGB, encoded alike: the colour-space
// encoding happens before) are written in mode 5 — one subset, 7-bit colour
// and 8-bit alpha ends, separate 2-bit colour and alpha indices; float
// blocks (417 signed, 418 unsigned) in the one-region mode with 10-bit ends
// stored directly and 4-bit indices. The ends are the corners of the
// block's per-channel bounding box; each texel's index is found by walking
// the palette from its first entry while the texel keeps coming closer.
#pragma once

#include "core/pixel/codecs/BlockCodecTable.h"

#include <cstdint>

namespace qa::pixel {

/// The BlockEncodeFn of FormatIds 415-418; the valid mask is not read (all
/// 16 slots join the block). Other ids leave the 16 bytes zero.
void encodeBptcBlock(GlContext* context, uint8_t* destination, const BlockTexel* texels, const uint8_t* alpha,
                     uint32_t validMask, FormatId formatId);

/// The 10-bit field a float end of value v stores: unsigned (418) from its
/// truncated half-precision pattern (1.0 → 494, 65504.0 → 1023; negative
/// values give 0, infinities and NaN 1023); signed (417) as a
/// two's-complement 10-bit field of the magnitude's code (1.0 → 247,
/// 65504.0 → 511, -1.0 → -247).
uint32_t quantizeBptcFloatEndpoint(float v, bool isSigned);

} // namespace qa::pixel
