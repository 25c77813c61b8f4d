// The S3TC block codecs (DXT1 with and without punch-through alpha, DXT3
// with explicit alpha, DXT5 with interpolated alpha, and their sRGB forms:
// FormatIds 400-408). The sRGB forms code the bytes they are given; the
// colour-space encoding happens before the encoder.
#pragma once

#include "core/pixel/codecs/BlockCodecTable.h"

namespace qa::pixel {

/// The BlockEncodeFn of FormatIds 400-408; other ids write nothing.
void encodeS3tcBlock(GlContext* context, uint8_t* destination, const BlockTexel* texels,
                     const uint8_t* alpha, uint32_t validMask, FormatId formatId);

/// The BlockDecodeFn of FormatIds 400-408; other ids write nothing.
void decodeS3tcBlock(uint8_t* rgba8, const uint8_t* block, FormatId formatId);

} // namespace qa::pixel
