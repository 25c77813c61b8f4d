// The answer of a texture or sampler parameter query, held in its stored
// kind until it is written in the element type of the caller's array. The
// queries find the answer once and hand it to one writer per form, so the
// conversions of a value class are the same for every parameter of it.
#pragma once

#include <GL/glcorearb.h>

#include <cstdint>

namespace qa {

struct SamplerParams;

/// The element type a query writes.
enum class QueryForm : uint8_t {
  Float,        ///< GLfloat
  Int,          ///< GLint
  SignedPure,   ///< GLint, the border colour as its words
  UnsignedPure, ///< GLuint, the border colour as its words
  Fixed,        ///< GLfixed, 16.16
  Unsigned64,   ///< GLuint64
};

/// The value classes, each with its own conversions.
enum class AnswerKind : uint8_t {
  Real,    ///< floats: LODs, bias, anisotropy, priority
  Integer, ///< integers, flags, enums and constants
  Address, ///< a 64-bit memory address
  Border,  ///< the border-colour words, read as floats
};

/// At most nine elements (the format description).
constexpr uint32_t kMaxParameterAnswerCount = 9;

struct ParameterAnswer {
  AnswerKind kind = AnswerKind::Integer;
  uint32_t count = 1;
  /// Integer kind: the fixed form scales by 65536 (else writes it raw).
  bool fixedScaled = false;
  /// Integer kind: a signed value, sign-extended to 64 bits.
  bool isSigned = false;
  float reals[4] = {};
  uint32_t words[kMaxParameterAnswerCount] = {};
  uint64_t address = 0;
};

/// The parameters texture and sampler objects share (filters, wraps, LODs,
/// bias, anisotropy, comparison, border, seamless, sRGB decode, parameter
/// 0x950F); false for any other pname.
bool samplerStateAnswer(const SamplerParams& sampler, GLenum pname, ParameterAnswer& answer);

/// Writes answer.count elements of form at params.
void writeParameterAnswer(const ParameterAnswer& answer, QueryForm form, void* params);

/// Whether the pure-integer forms answer pname (the border colour) by
/// copying its words; the form's other parameters go the common way.
inline bool isPureForm(QueryForm form) {
  return form == QueryForm::SignedPure || form == QueryForm::UnsignedPure;
}

/// The four border-colour words, copied unchanged.
void copyBorderWords(const SamplerParams& sampler, void* params);

} // namespace qa
