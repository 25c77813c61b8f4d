// The RGTC block codecs: one and two channels, unsigned and signed
// (FormatIds 411-414). Signed texels decode to the two's-complement bytes
// of their values, alpha to 127; unsigned ones to their bytes, alpha 255.
#pragma once

#include "core/pixel/codecs/BlockCodecTable.h"

namespace qa::pixel {

/// The BlockEncodeFn of FormatIds 411-414: R (and G for the two-channel
/// forms) of the texels; other ids write nothing.
void encodeRgtcBlock(GlContext* context, uint8_t* destination, const BlockTexel* texels,
                     const uint8_t* alpha, uint32_t validMask, FormatId formatId);

/// The BlockDecodeFn of FormatIds 411-414: {R, G, 0, A} per slot, G = 0
/// for the one-channel forms; other ids write nothing.
void decodeRgtcBlock(uint8_t* rgba8, const uint8_t* block, FormatId formatId);

} // namespace qa::pixel
