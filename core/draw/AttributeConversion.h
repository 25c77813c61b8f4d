// The conversions of the colour, normal and texture-coordinate entry
// points from their argument types to the floats the vertex store holds.
// Normalised conversions compute in double precision and round to float
// once; the packed ones compute in single precision.
#pragma once

#include "core/dispatch/GlTypes.h"

#include <algorithm>
#include <cstdint>

namespace qa {

/// The reciprocal of 4294965000, the full-scale value of the direct calls'
/// conversions between [0, 1] and 32-bit unsigned integers. Recorded
/// commands replay with their own factor.
constexpr double kUnsignedIntColorReciprocal = 2.3283076812034557e-10;

constexpr GLenum kPackedUnsigned2_10_10_10 = 0x8368;
constexpr GLenum kPackedSigned2_10_10_10 = 0x8D9F;

/// c / (2^(b-1) - 1), never below -1: the most negative value and the one
/// above it both give -1.
constexpr float signedNormalised(int64_t c, double reciprocal) {
  return float(std::max(double(c) * reciprocal, -1.0));
}
constexpr float unsignedNormalised(uint64_t c, double reciprocal) { return float(double(c) * reciprocal); }

/// A colour or normal component of each integer argument type.
constexpr float normalisedComponent(GLbyte c) { return signedNormalised(c, 1.0 / 127.0); }
constexpr float normalisedComponent(GLubyte c) { return unsignedNormalised(c, 1.0 / 255.0); }
constexpr float normalisedComponent(GLshort c) { return signedNormalised(c, 1.0 / 32767.0); }
constexpr float normalisedComponent(GLushort c) { return unsignedNormalised(c, 1.0 / 65535.0); }
constexpr float normalisedComponent(GLint c) { return signedNormalised(c, 1.0 / 2147483647.0); }
constexpr float normalisedComponent(GLuint c) { return unsignedNormalised(c, kUnsignedIntColorReciprocal); }
constexpr float normalisedComponent(GLfloat c) { return c; }
constexpr float normalisedComponent(GLdouble c) { return float(c); }

/// A texture coordinate or colour index: the value itself, unscaled.
template <typename T> constexpr float plainComponent(T c) { return float(c); }

constexpr bool isPacked2_10_10_10(GLenum type) {
  return type == kPackedUnsigned2_10_10_10 || type == kPackedSigned2_10_10_10;
}

/// Field i (0-2 ten bits from bit 10 i, 3 the top two bits) of a
/// 2_10_10_10 word, sign-extended for the signed type.
constexpr int32_t packedField(uint32_t word, uint32_t i, bool isSigned) {
  const uint32_t width = i < 3 ? 10 : 2;
  const uint32_t raw = (word >> (10 * i)) & ((1u << width) - 1);
  if (!isSigned)
    return int32_t(raw);
  const uint32_t sign = 1u << (width - 1);
  return int32_t(raw ^ sign) - int32_t(sign);
}

/// The four normalised components of a 2_10_10_10 word: unsigned fields
/// divided by their largest value, signed ones mapped as (2v + 1) / max,
/// which never gives 0.
inline void unpackNormalised(uint32_t word, GLenum type, float out[4]) {
  const bool isSigned = type == kPackedSigned2_10_10_10;
  for (uint32_t i = 0; i < 4; ++i) {
    const float largest = i < 3 ? 1023.0f : 3.0f;
    const float v = float(packedField(word, i, isSigned));
    out[i] = isSigned ? (v * 2.0f + 1.0f) / largest : v / largest;
  }
}

/// The four components of a 2_10_10_10 word as integers, unscaled.
inline void unpackPlain(uint32_t word, GLenum type, float out[4]) {
  const bool isSigned = type == kPackedSigned2_10_10_10;
  for (uint32_t i = 0; i < 4; ++i)
    out[i] = float(packedField(word, i, isSigned));
}

} // namespace qa
