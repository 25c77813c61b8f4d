// How application values become sampler and texture parameter fields: the
// value forms of the parameter entry points (float, integer, unsigned,
// 16.16 fixed point) read in each of the ways a parameter uses its value,
// and the stored encodings of filters, wraps, comparison functions, the
// fixed-point LOD bias and integer border colours. Texture and sampler
// setters share these; the pname tables that use them are their own.
//
// Application floats and fixed-point words become integers here and
// nowhere else, so that no value an application passes (NaN, infinities,
// values beyond 32 bits) reaches an undefined conversion.
#pragma once

#include "core/context/BitCast.h"

#include <GL/glcorearb.h>

#include <cstdint>

namespace qa {

/// How a parameter entry point passes its values.
enum class ValueForm : uint8_t { Float, Int, Uint, Fixed };

/// What the integer readings give for a value no integer stands for (a
/// NaN, or a float beyond the 32-bit range where an enumerant is read): it
/// equals no GL enumerant and no accepted value, and is below zero.
constexpr int64_t kUnrepresentableValue = INT64_MIN;

/// The one or four values of a parameter call, read by use.
class ParameterValues {
public:
  ParameterValues(ValueForm form, const void* data, bool vector)
      : form_(form), data_(data), vector_(vector) {}

  ValueForm form() const { return form_; }
  /// True for the v forms, which pass a pointer (four values for the
  /// border colour, the crop rectangle and GL_TEXTURE_SWIZZLE_RGBA).
  bool isVector() const { return vector_; }

  /// The value of a float-valued parameter (LOD values, bias, anisotropy,
  /// priority): integers converted, fixed point divided by 65536.
  float real(uint32_t i) const;
  /// An enumerant or boolean: floats truncated toward zero (a NaN or a
  /// float outside the 32-bit range is kUnrepresentableValue), integers
  /// unchanged, fixed-point words unchanged.
  int64_t enumerant(uint32_t i) const;
  /// An integer value (levels as requested, crop rectangle, page-size
  /// index): floats truncated toward zero and saturated to the 32-bit
  /// range (a NaN is kUnrepresentableValue), integers unchanged (unsigned
  /// ones saturated), the integer part of a fixed-point word.
  int64_t integer(uint32_t i) const;
  /// As enumerant, except that fixed-point words give their integer part:
  /// the reading of the values the fixed forms pass as whole numbers.
  int64_t integerPart(uint32_t i) const;
  /// A byte-sized flag: the low byte of a fixed-point word, otherwise of
  /// the enumerant reading; kUnrepresentableValue when that is.
  int64_t lowByte(uint32_t i) const;
  /// A base or max level before rounding: the value as a float (integers
  /// converted, fixed point divided by 65536; a NaN stays a NaN).
  float level(uint32_t i) const;
  /// The 32 bits as passed.
  uint32_t word(uint32_t i) const;

private:
  ValueForm form_;
  const void* data_;
  bool vector_;
};

/// A level rounded to the nearest integer, halves away from zero, after
/// clamping to the signed 32-bit range. The value must not be a NaN.
int32_t roundLevel(float value);

/// The LOD in 8.8 fixed point: clamped to [-16, 15], times 256, truncated
/// toward zero. A NaN gives 0.
int32_t clampLodToFixedPoint(float lod);

/// Signed normalised border colour: each component max(c / (2^31 - 1), -1),
/// divided in double precision, stored as a float.
void convertIntBorderColor(float out[4], const int32_t in[4]);

/// SamplerParams::minFilter of a GL filter; false for a value that is not
/// one of the six.
bool minFilterCode(int64_t value, uint32_t& code);
/// SamplerParams::magFilter of GL_NEAREST or GL_LINEAR.
bool magFilterCode(int64_t value, uint32_t& code);
/// The SamplerWrap code of a GL wrap mode.
bool wrapCode(int64_t value, uint32_t& code);
/// 0 for GL_NEVER to 7 for GL_ALWAYS.
bool compareFuncCode(int64_t value, uint32_t& code);
/// The GL enums of the stored codes, through the same tables (the queries'
/// way back); GL_NONE for a code no table row has.
GLenum minFilterEnum(uint32_t code);
GLenum magFilterEnum(uint32_t code);
GLenum wrapEnum(uint32_t code);
GLenum compareFuncEnum(uint32_t code);
/// SamplerParams::srgbDecode: 1 GL_DECODE_EXT, 0 GL_SKIP_DECODE_EXT.
bool srgbDecodeCode(int64_t value, uint8_t& code);
/// GL_NONE or GL_COMPARE_REF_TO_TEXTURE.
bool isCompareMode(int64_t value);

/// Whether two stored floats differ, a NaN always differing.
inline bool floatChanged(float stored, float value) { return !(stored == value); }

} // namespace qa
