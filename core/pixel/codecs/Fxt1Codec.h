// The FXT1 block codecs (FormatIds 409 RGB and 410 RGBA): 8 x 4 texels in
// 16 bytes, in one of four modes — CC_HI (two colours, seven levels and a
// transparent index), CC_CHROMA (four colours), CC_MIXED (a two-colour line
// per 4 x 4 half, with or without a transparent index) and CC_ALPHA (three
// colours with alpha, interpolated or not). Slots 0-15 are the left half
// and 16-31 the right half, each row by row.
//
// The encoders fit several modes and keep the one with the least squared
// error; the slower candidates (the k-means clusterings and the seven-level
// line) are tried only when the calling context's
// GL_TEXTURE_COMPRESSION_HINT is GL_NICEST.
#pragma once

#include "core/pixel/codecs/BlockCodecTable.h"

namespace qa::pixel {

/// The BlockEncodeFn of FormatId 409: CC_MIXED, or under GL_NICEST the
/// best of CC_CHROMA, CC_HI and CC_MIXED. alpha is ignored.
void encodeFxt1RgbBlock(GlContext* context, uint8_t* destination, const BlockTexel* texels,
                        const uint8_t* alpha, uint32_t validMask, FormatId formatId);

/// The BlockEncodeFn of FormatId 410: interpolated CC_ALPHA, or under
/// GL_NICEST the better of it and the non-interpolated form.
void encodeFxt1RgbaBlock(GlContext* context, uint8_t* destination, const BlockTexel* texels,
                         const uint8_t* alpha, uint32_t validMask, FormatId formatId);

/// The BlockDecodeFn of FormatIds 409 and 410: 32 RGBA8 texels in slot
/// order. Only the block's mode bits decide its mode.
void decodeFxt1Block(uint8_t* rgba8, const uint8_t* block, FormatId formatId);

} // namespace qa::pixel
