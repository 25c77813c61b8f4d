// A texel-at-a-time reference decoder of the ETC1, ETC2 and EAC formats,
// written from the published format definitions with their bit numbering
// (bit 63 is the most significant bit of a block read big-endian), for
// checking the driver's block decoders. It shares nothing with them.
#pragma once

#include <cstdint>

namespace qa::pixel::etc_reference {

struct ReferenceRgba {
  int32_t r;
  int32_t g;
  int32_t b;
  int32_t a;
};

/// Texel (x, y) of an ETC2 RGB block (ETC1 is a subset of it).
ReferenceRgba decodeRgbTexel(const uint8_t block[8], uint32_t x, uint32_t y);

/// Texel (x, y) of a punch-through alpha block.
ReferenceRgba decodePunchthroughTexel(const uint8_t block[8], uint32_t x, uint32_t y);

/// The 11-bit value of texel (x, y) of an R11 EAC block: 0..2047, or
/// -1023..1023 when signed.
int32_t decodeEac11Texel(const uint8_t block[8], uint32_t x, uint32_t y, bool isSigned);

/// The alpha of texel (x, y) of an 8-bit EAC alpha block.
int32_t decodeEacAlphaTexel(const uint8_t block[8], uint32_t x, uint32_t y);

/// Which mode the published mode rules give an RGB block.
enum class ReferenceMode { Individual, Differential, T, H, Planar };
ReferenceMode rgbBlockMode(const uint8_t block[8], bool punchthrough);

}  // namespace qa::pixel::etc_reference
