// Reading uniform values back: the readers behind glGetUniform{f,i,ui,d}v
// and their bounded glGetnUniform* forms, and the conversions between the
// value kinds the run-time storage holds and the four query types.
//
// A reader answers one element of one uniform: every component of it, in
// column order (value c * rows + r is row r of column c), or nothing at
// all when the caller's buffer cannot take the whole element. Sampler and
// image uniforms answer one value, component 0 of their first slot (the
// unit, or the low word of a bindless handle). The values come from the
// program's value slots, so a program that is not current reads back what
// was set on it.
#pragma once

#include <GL/glcorearb.h>

#include <cstdint>

namespace qa {

struct GlContext;
struct ProgramObject;
class ProgramUniformStorage;

/// The size limit of the unbounded queries, in bytes.
constexpr uint64_t kUnboundedUniformQuery = 0x7FFFFFFF;

enum class UniformQueryType : uint8_t { Float, Int, Uint, Double };

//===----------------------------------------------------------------------===//
// Conversions of stored floats and doubles to the integer queries
//===----------------------------------------------------------------------===//

/// Truncated toward zero; NaN and values outside the 32-bit range give
/// INT32_MIN.
int32_t floatToIntQuery(float value);
/// Truncated toward zero to 64 bits, the low 32 bits kept (-1.0 gives
/// 0xFFFFFFFF); NaN and magnitudes of 2^63 or more give 0.
uint32_t floatToUintQuery(float value);
/// Rounded to the nearest integer, halfway cases away from zero, exactly
/// (no intermediate sum); NaN and results outside the 32-bit range give
/// INT32_MIN.
int32_t doubleToIntQuery(double value);
/// The same rounding to 64 bits with the low 32 bits kept; NaN and results
/// of magnitude 2^63 or more give 0.
uint32_t doubleToUintQuery(double value);
/// Rounded to the nearest float; magnitudes past the float range round to
/// the largest float or to infinity as the nearest rounding does.
float doubleToFloatQuery(double value);

//===----------------------------------------------------------------------===//
// Readers
//===----------------------------------------------------------------------===//

/// Writes the values of the element at \p location of \p storage, converted
/// to \p type, into \p params when they fit in \p sizeLimit bytes. Answers
/// GL_NO_ERROR, or the error of the call with nothing written:
/// GL_INVALID_OPERATION for a location outside the table (-1 included), a
/// location no element holds, an element whose slots lie outside the
/// storage, or a buffer too small for the whole element; GL_INVALID_VALUE
/// for an element after the first of its uniform that has no value slots.
/// An atomic counter answers zeros of the element's size.
GLenum readUniformValues(const ProgramUniformStorage& storage, GLint location, uint64_t sizeLimit,
                         UniformQueryType type, void* params);

/// The program object's readers: readUniformValues on its storage with the
/// error recorded on \p ctx. The program is linked and its storage ready.
void readUniformFloats(ProgramObject& program, GlContext* ctx, GLint location, uint64_t sizeLimit, GLfloat* params);
void readUniformInts(ProgramObject& program, GlContext* ctx, GLint location, uint64_t sizeLimit, GLint* params);
void readUniformUints(ProgramObject& program, GlContext* ctx, GLint location, uint64_t sizeLimit, GLuint* params);
void readUniformDoubles(ProgramObject& program, GlContext* ctx, GLint location, uint64_t sizeLimit,
                        GLdouble* params);

} // namespace qa
