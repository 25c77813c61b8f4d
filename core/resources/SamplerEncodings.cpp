// Value readings of the parameter entry points and the stored encodings.
#include "core/resources/SamplerEncodings.h"

#include "core/resources/TextureObject.h"

#include <cmath>
#include <cstring>

namespace qa {
namespace {

constexpr double kInt32Min = -2147483648.0;
constexpr double kInt32Max = 2147483647.0;

/// A float truncated toward zero when it is an integer of 32 bits after
/// truncation; kUnrepresentableValue otherwise.
int64_t truncatedOrUnrepresentable(float value) {
  double truncated = std::trunc(double(value));
  if (!(truncated >= kInt32Min && truncated <= kInt32Max))
    return kUnrepresentableValue;
  return int64_t(truncated);
}

/// A float truncated toward zero and saturated to 32 bits; a NaN is
/// kUnrepresentableValue.
int64_t truncatedSaturated(float value) {
  if (std::isnan(value))
    return kUnrepresentableValue;
  double truncated = std::trunc(double(value));
  if (truncated < kInt32Min)
    return int64_t(kInt32Min);
  if (truncated > kInt32Max)
    return int64_t(kInt32Max);
  return int64_t(truncated);
}

int32_t fixedIntegerPart(uint32_t word) {
  // An arithmetic shift: negative fixed-point values keep their sign.
  return int32_t(word) >> 16;
}

float fixedToFloat(uint32_t word) { return float(double(int32_t(word)) / 65536.0); }

struct EnumCode {
  GLenum value;
  uint32_t code;
};

constexpr EnumCode kMinFilters[] = {
    {GL_NEAREST, FilterNearest},
    {GL_LINEAR, FilterLinear},
    {GL_NEAREST_MIPMAP_NEAREST, FilterNearestMipmapNearest},
    {GL_LINEAR_MIPMAP_NEAREST, FilterLinearMipmapNearest},
    {GL_NEAREST_MIPMAP_LINEAR, FilterNearestMipmapLinear},
    {GL_LINEAR_MIPMAP_LINEAR, FilterLinearMipmapLinear},
};

constexpr EnumCode kMagFilters[] = {
    {GL_NEAREST, FilterNearest},
    {GL_LINEAR, FilterLinear},
};

/// GL_CLAMP, which the core-profile header does not have.
constexpr GLenum kGlClampValue = 0x2900;

constexpr EnumCode kWraps[] = {
    {kGlClampValue, WrapClamp},
    {GL_REPEAT, WrapRepeat},
    {GL_CLAMP_TO_EDGE, WrapClampToEdge},
    {GL_CLAMP_TO_BORDER, WrapClampToBorder},
    {GL_MIRRORED_REPEAT, WrapMirroredRepeat},
    {GL_MIRROR_CLAMP_TO_EDGE, WrapMirrorClampToEdge},
};

constexpr EnumCode kCompareFuncs[] = {
    {GL_NEVER, 0},   {GL_LESS, 1},     {GL_EQUAL, 2},  {GL_LEQUAL, 3},
    {GL_GREATER, 4}, {GL_NOTEQUAL, 5}, {GL_GEQUAL, 6}, {GL_ALWAYS, 7},
};

template <size_t N> bool lookUp(const EnumCode (&table)[N], int64_t value, uint32_t& code) {
  for (const EnumCode& row : table) {
    if (int64_t(row.value) == value) {
      code = row.code;
      return true;
    }
  }
  return false;
}

template <size_t N> GLenum enumOf(const EnumCode (&table)[N], uint32_t code) {
  for (const EnumCode& row : table)
    if (row.code == code)
      return row.value;
  return GL_NONE;
}

} // namespace

float ParameterValues::real(uint32_t i) const {
  switch (form_) {
  case ValueForm::Float:
    return static_cast<const GLfloat*>(data_)[i];
  case ValueForm::Int:
    return float(static_cast<const GLint*>(data_)[i]);
  case ValueForm::Uint:
    return float(static_cast<const GLuint*>(data_)[i]);
  case ValueForm::Fixed:
    return fixedToFloat(word(i));
  }
  return 0.0f;
}

int64_t ParameterValues::enumerant(uint32_t i) const {
  switch (form_) {
  case ValueForm::Float:
    return truncatedOrUnrepresentable(static_cast<const GLfloat*>(data_)[i]);
  case ValueForm::Int:
  case ValueForm::Fixed:
    return static_cast<const GLint*>(data_)[i];
  case ValueForm::Uint:
    return static_cast<const GLuint*>(data_)[i];
  }
  return kUnrepresentableValue;
}

int64_t ParameterValues::integer(uint32_t i) const {
  switch (form_) {
  case ValueForm::Float:
    return truncatedSaturated(static_cast<const GLfloat*>(data_)[i]);
  case ValueForm::Int:
    return static_cast<const GLint*>(data_)[i];
  case ValueForm::Uint: {
    GLuint value = static_cast<const GLuint*>(data_)[i];
    return value > uint32_t(INT32_MAX) ? int64_t(INT32_MAX) : int64_t(value);
  }
  case ValueForm::Fixed:
    return fixedIntegerPart(word(i));
  }
  return kUnrepresentableValue;
}

int64_t ParameterValues::integerPart(uint32_t i) const {
  return form_ == ValueForm::Fixed ? int64_t(fixedIntegerPart(word(i))) : enumerant(i);
}

int64_t ParameterValues::lowByte(uint32_t i) const {
  if (form_ == ValueForm::Fixed)
    return word(i) & 0xffu;
  int64_t value = enumerant(i);
  return value == kUnrepresentableValue ? value : (value & 0xff);
}

float ParameterValues::level(uint32_t i) const { return real(i); }

uint32_t ParameterValues::word(uint32_t i) const { return static_cast<const uint32_t*>(data_)[i]; }

int32_t roundLevel(float value) {
  double clamped = double(value);
  if (clamped < kInt32Min)
    clamped = kInt32Min;
  if (clamped > kInt32Max)
    clamped = kInt32Max;
  // std::round rounds halves away from zero; the clamped range keeps the
  // result inside 32 bits.
  return int32_t(std::round(clamped));
}

int32_t clampLodToFixedPoint(float lod) {
  if (std::isnan(lod))
    return 0;
  float clamped = lod < -16.0f ? -16.0f : lod;
  clamped = clamped > 15.0f ? 15.0f : clamped;
  return int32_t(clamped * 256.0f);
}

void convertIntBorderColor(float out[4], const int32_t in[4]) {
  for (int i = 0; i < 4; ++i) {
    double value = double(in[i]) / 2147483647.0;
    out[i] = float(value < -1.0 ? -1.0 : value);
  }
}

bool minFilterCode(int64_t value, uint32_t& code) { return lookUp(kMinFilters, value, code); }

bool magFilterCode(int64_t value, uint32_t& code) { return lookUp(kMagFilters, value, code); }

bool wrapCode(int64_t value, uint32_t& code) { return lookUp(kWraps, value, code); }

bool compareFuncCode(int64_t value, uint32_t& code) { return lookUp(kCompareFuncs, value, code); }

GLenum minFilterEnum(uint32_t code) { return enumOf(kMinFilters, code); }

GLenum magFilterEnum(uint32_t code) { return enumOf(kMagFilters, code); }

GLenum wrapEnum(uint32_t code) { return enumOf(kWraps, code); }

GLenum compareFuncEnum(uint32_t code) { return enumOf(kCompareFuncs, code); }

bool srgbDecodeCode(int64_t value, uint8_t& code) {
  if (value != GL_DECODE_EXT && value != GL_SKIP_DECODE_EXT)
    return false;
  code = value == GL_DECODE_EXT ? 1 : 0;
  return true;
}

bool isCompareMode(int64_t value) { return value == GL_NONE || value == GL_COMPARE_REF_TO_TEXTURE; }

} // namespace qa
