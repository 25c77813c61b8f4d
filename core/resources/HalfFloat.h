// The driver's one half-float codec: IEEE binary16 units to single
// precision and back, used by the clear packer, the pixel converter's
// kernels and the CPU mipmap texels.
#pragma once

#include "core/context/BitCast.h"

#include <cstdint>

namespace qa {

/// The exact single-precision value of a half: denormals renormalised,
/// exponent 31 an infinity or a NaN whose ten payload bits become the top
/// of the single mantissa, 0x8000 -0.0. Written as selections without
/// branches or loops so that a loop over many halves vectorises.
inline float halfToFloat(uint16_t half) {
  const uint32_t sign = uint32_t(half & 0x8000) << 16;
  const uint32_t exponent = half & 0x7C00u;
  // Exponent and mantissa moved into place, the exponent rebiased by 112
  // (by 224 for exponent 31, which then lands on 255).
  const uint32_t moved = (uint32_t(half & 0x7FFF) << 13) + (exponent == 0x7C00u ? 224u << 23 : 112u << 23);
  // A denormal is its mantissa times 2^-24, a product that is exact. The
  // choice is a mask so that the compiler keeps the product unconditional.
  const uint32_t denormal = floatBits(float(half & 0x3FF) * 5.9604644775390625e-8f);
  const uint32_t isDenormal = 0u - uint32_t(exponent == 0);
  return floatFromBits(sign | (denormal & isDenormal) | (moved & ~isDenormal));
}

/// A single-precision value as a half, the mantissa truncated: below the
/// half denormal range a zero of the sign, a finite magnitude of 65536 or
/// more the largest finite half of the sign, every NaN 0x7C01 with its
/// sign.
inline uint16_t floatToHalfTruncating(float value) {
  const uint32_t bits = floatBits(value);
  const uint16_t sign = uint16_t((bits >> 16) & 0x8000);
  const uint32_t e = (bits >> 23) & 0xFF;
  const uint32_t mantissa = bits & 0x7FFFFF;
  if (e == 255)
    return uint16_t(sign | (mantissa ? 0x7C01 : 0x7C00));
  if (e > 142)
    return uint16_t(sign | 0x7BFF);
  if (e >= 113)
    return uint16_t(sign | ((e - 112) << 10) | (mantissa >> 13));
  if (e >= 102)
    return uint16_t(sign | (((mantissa | 0x800000u) >> (113 - e)) >> 13));
  return sign;
}

/// A single-precision value as a pixel transfer stores it in a half: as
/// floatToHalfTruncating, except that a finite magnitude of 65536 or more,
/// beyond the largest half, is an infinity of the sign.
inline uint16_t floatToHalfOverflowingToInfinity(float value) {
  const uint32_t bits = floatBits(value);
  const uint32_t e = (bits >> 23) & 0xFF;
  if (e != 255 && e > 142)
    return uint16_t(((bits >> 16) & 0x8000) | 0x7C00);
  return floatToHalfTruncating(value);
}

} // namespace qa
