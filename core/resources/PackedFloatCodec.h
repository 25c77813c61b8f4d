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
  // 2^(e - 24) for e of 0 to 31 is a normal single built from its
  // exponent bits, and each 9-bit mantissa times it is exact.
  const float scale = floatFromBits(((word >> 27) + 103) << 23);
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

/// The unsigned small float of a single-precision value, 5 exponent bits
/// over \p mantissaBits, the dropped mantissa bits truncated: NaN the
/// NaN of mantissa 1, +infinity infinity, every negative value (-0.0 and
/// -infinity included) 0, 65536 and more the largest finite value, below
/// the smallest denormal 0.
inline uint32_t encodeUnsignedSmallFloat(float value, uint32_t mantissaBits) {
  // Every case is computed and one selected, without branches, so that a
  // loop over many values vectorises.
  const uint32_t bits = floatBits(value);
  const uint32_t e = (bits >> 23) & 0xFF;
  const uint32_t mantissa = bits & 0x7FFFFF;
  const uint32_t infinity = 31u << mantissaBits;
  const uint32_t normal = (e - 112) << mantissaBits | mantissa >> (23 - mantissaBits);
  // Below 2^-14 the field is the value in units of 2^-(14 + mantissaBits),
  // truncated. The product is exact and taken of the magnitude when it is
  // that small (of 0 otherwise), so it always converts safely.
  const float small = floatFromBits(e < 113 ? bits & 0x7FFFFFFFu : 0u);
  const uint32_t denormal = uint32_t(int32_t(small * floatFromBits((141 + mantissaBits) << 23)));
  const uint32_t magnitude = e == 255 ? (mantissa ? infinity | 1 : infinity)
                             : e > 142 ? infinity - 1
                             : e >= 113 ? normal
                                        : denormal;
  return (bits >> 31) && !(e == 255 && mantissa) ? 0 : magnitude;
}

/// The shared-exponent word of three values: \p first in bits 18-26,
/// \p second in bits 9-17, \p third in bits 0-8, under the exponent of
/// the largest. Each value is limited to [0, 65408] first (NaN and
/// +infinity to 65408); the largest value's exponent, at least -16, sets
/// the step, one exponent up when its mantissa rounds out of 9 bits, and
/// every mantissa rounds half up.
inline uint32_t packRgb9e5(float first, float second, float third) {
  const auto limit = [](float x) { return 0.0f > x ? 0.0f : x < 65408.0f ? x : 65408.0f; };
  const float v[3] = {limit(first), limit(second), limit(third)};
  const float largest = v[0] > v[1] ? (v[0] > v[2] ? v[0] : v[2]) : (v[1] > v[2] ? v[1] : v[2]);
  int32_t e = int32_t((floatBits(largest) >> 23) & 0xFF) - 127;
  if (e < -16)
    e = -16;
  // The step 2^(e - 8) (e from -16 to 15) is a normal single built from
  // its exponent bits; dividing by it is multiplying by its exact inverse.
  double inverse = double(floatFromBits(uint32_t(8 - e + 127) << 23));
  int32_t exponent = e + 16;
  if (uint32_t(std::floor(double(largest) * inverse + 0.5)) == 512) {
    inverse *= 0.5;
    exponent = e + 17;
  }
  const auto field = [inverse](float x) { return uint32_t(std::floor(double(x) * inverse + 0.5)); };
  return uint32_t(exponent) << 27 | field(v[0]) << 18 | field(v[1]) << 9 | field(v[2]);
}

} // namespace qa
