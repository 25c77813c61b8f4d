// The driver's one half-float codec: IEEE binary16 units to single
// precision and back, used by the clear packer, the pixel converter's
// kernels and the CPU mipmap texels.
#pragma once

#include "core/context/BitCast.h"

#include <cstdint>

namespace qa {

/// The exact single-precision value of a half: denormals renormalised,
/// exponent 31 an infinity or a NaN whose ten payload bits become the top
/// of the single mantissa, 0x8000 -0.0.
inline float halfToFloat(uint16_t half) {
  const uint32_t sign = uint32_t(half >> 15) << 31;
  const uint32_t exponent = (half >> 10) & 0x1F;
  uint32_t mantissa = half & 0x3FF;
  if (exponent == 31)
    return floatFromBits(sign | 0x7F800000u | mantissa << 13);
  if (exponent != 0)
    return floatFromBits(sign | (exponent + 112) << 23 | mantissa << 13);
  if (mantissa == 0)
    return floatFromBits(sign);
  uint32_t shifts = 0;
  do {
    mantissa <<= 1;
    ++shifts;
  } while (!(mantissa & 0x400));
  return floatFromBits(sign | (113 - shifts) << 23 | (mantissa & 0x3FF) << 13);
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

} // namespace qa
