// The colour-line fit of the 4 x 4 colour block encoders: the line through
// the block's colours along their principal axis, its two ends quantised to
// RGB 5:6:5 and each texel's level on it.
#pragma once

#include "core/pixel/codecs/BlockCodecTable.h"

#include <cstdint>

namespace qa::pixel {

struct ColorVector {
  float x;
  float y;
  float z;
};

struct ColorLineFit {
  /// The 5:6:5 words of the line's low and high ends.
  uint16_t lowWord;
  uint16_t highWord;
  /// Per slot, 0 at the low end to levelCount - 1 at the high end; 0 for
  /// slots outside the mask and for every slot when the words are equal.
  uint8_t levels[16];
};

/// The unit principal axis of the centred colours of the slots in mask
/// (power iteration from the longest of them), or (0, 0, 0) when the
/// colours do not spread or the mask is empty.
ColorVector findPrincipalAxis(const ColorVector* centred, uint32_t mask);

/// Fits R, G, B of the 16 texels in mask with levelCount (3 or 4) levels.
ColorLineFit fitColorLine(const BlockTexel* texels, uint32_t mask, uint32_t levelCount);

} // namespace qa::pixel
