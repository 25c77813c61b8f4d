// The decoders of the two packed-float texel words: the shared-exponent
// word of GL_RGB9_E5 and the unsigned small floats of GL_R11F_G11F_B10F.
// Every result is exact in single precision.
#pragma once

#include "core/context/BitCast.h"

#include <cmath>
#include <cstdint>

namespace qa {

/// The three components of a shared-exponent word, component 0 from bits
/// 18-26, 1 from bits 9-17, 2 from bits 0-8, each mantissa times
/// 2^(e - 24) for the exponent e in bits 27-31: 0 to 65408, never negative,
/// infinite or NaN.
inline void decodeSharedExponent(uint32_t word, float (&components)[3]) {
  const float scale = float(std::pow(2.0, double(int32_t(word >> 27) - 24)));
  components[2] = float(word & 0x1FF) * scale;
  components[1] = float((word >> 9) & 0x1FF) * scale;
  components[0] = float((word >> 18) & 0x1FF) * scale;
}

/// An unsigned small float of a 5-bit exponent over \p mantissaBits bits
/// (6 for the 11-bit fields, 5 for the 10-bit one): exponent 0 reads 0
/// whatever the mantissa, exponent 31 an infinity or a NaN.
inline float decodeUnsignedSmallFloat(uint32_t field, uint32_t mantissaBits) {
  const uint32_t e = (field >> mantissaBits) & 0x1F;
  const uint32_t f = field & ((1u << mantissaBits) - 1);
  if (e == 0)
    return 0.0f;
  const uint32_t mantissa = f << (23 - mantissaBits);
  return floatFromBits(e == 31 ? 0x7F800000u | mantissa : (e + 112) << 23 | mantissa);
}

} // namespace qa
