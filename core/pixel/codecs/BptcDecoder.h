// The BPTC block decoders (FormatIds 415-418), following the published
// format to the bit: every unorm mode with its partitions, rotations and
// index selection, and every float mode, signed and unsigned, with its
// transformed endpoints. Reserved modes decode to zero texels.
#pragma once

#include "core/pixel/codecs/BlockCodecTable.h"

#include <cstdint>

namespace qa::pixel {

/// The BlockDecodeFn of FormatIds 415-418: unorm blocks as stored (416
/// decodes as 415 does: its values are sRGB-encoded bytes); float blocks
/// clamped to [0, 1] and rounded to bytes, alpha 255.
void decodeBptcBlock(uint8_t* rgba8, const uint8_t* block, FormatId formatId);

/// The half-precision bit patterns of the 16 texels of a float block (417
/// signed, 418 unsigned), R, G and B per texel in row-major order.
void decodeBptcFloatBlockHalves(uint16_t halves[16][3], const uint8_t* block, bool isSigned);

/// The same texels as floats, RGBA per texel with alpha 1: the exact
/// values of the halves.
void decodeBptcFloatBlock(float* rgba, const uint8_t* block, FormatId formatId);

} // namespace qa::pixel
