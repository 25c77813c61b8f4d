// glGetUniform{f,i,ui,d}v and glGetnUniform*: the entry points' checks, the
// readers over a program's run-time uniform storage and the conversions of
// each stored value kind to each query type. Every conversion is written
// so that no input (NaN, infinities, values past the target's range) meets
// an out-of-range cast.
#include "core/glsl/UniformGetters.h"

#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/ObjectKinds.h"
#include "core/dispatch/Implementations.h"
#include "core/glsl/ProgramObject.h"
#include "core/glsl/ProgramUniformStorage.h"
#include "core/glsl/ShaderLookup.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace qa {
namespace {

constexpr double kTwoTo31 = 2147483648.0;
constexpr double kTwoTo63 = 9223372036854775808.0;
// Halfway between the largest float and 2^128: the nearest rounding of a
// magnitude at or past it is infinity.
constexpr double kFloatOverflowThreshold = 340282356779733661637539395458142568448.0;

float wordAsFloat(uint32_t word) {
  float value;
  std::memcpy(&value, &word, sizeof value);
  return value;
}

// A double already rounded or truncated to an integral value, or NaN.
uint32_t lowWordOfInt64(double integral) {
  if (std::isnan(integral) || std::fabs(integral) >= kTwoTo63)
    return 0;
  return uint32_t(uint64_t(int64_t(integral)));
}

// One query type's conversion of each stored value kind; the integer kind
// is read as signed wherever the query needs a number.
template <typename Out>
struct QueryConversion;

template <>
struct QueryConversion<GLfloat> {
  static GLfloat fromFloat(float v) { return v; }
  static GLfloat fromInteger(uint32_t w) { return GLfloat(int32_t(w)); }
  static GLfloat fromDouble(double v) { return doubleToFloatQuery(v); }
  static GLfloat fromBoolean(bool b) { return b ? 1.0f : 0.0f; }
};

template <>
struct QueryConversion<GLint> {
  static GLint fromFloat(float v) { return floatToIntQuery(v); }
  static GLint fromInteger(uint32_t w) { return int32_t(w); }
  static GLint fromDouble(double v) { return doubleToIntQuery(v); }
  static GLint fromBoolean(bool b) { return b ? 1 : 0; }
};

template <>
struct QueryConversion<GLuint> {
  static GLuint fromFloat(float v) { return floatToUintQuery(v); }
  static GLuint fromInteger(uint32_t w) { return w; }
  static GLuint fromDouble(double v) { return doubleToUintQuery(v); }
  static GLuint fromBoolean(bool b) { return b ? 1u : 0u; }
};

template <>
struct QueryConversion<GLdouble> {
  static GLdouble fromFloat(float v) { return v; }
  static GLdouble fromInteger(uint32_t w) { return int32_t(w); }
  static GLdouble fromDouble(double v) { return v; }
  static GLdouble fromBoolean(bool b) { return b ? 1.0 : 0.0; }
};

template <typename Out>
void storeValue(void* params, uint64_t index, Out value) {
  std::memcpy(static_cast<uint8_t*>(params) + index * sizeof(Out), &value, sizeof value);
}

// Row r of column c of the element whose slots start at \p slots.
template <typename Out>
Out convertComponent(const UniformValueSlot* slots, uint8_t kind, uint32_t c, uint32_t r) {
  using Convert = QueryConversion<Out>;
  if (kind == UniformValueKind::Double)
    return Convert::fromDouble(slotDouble(slots[2 * c + r / 2], r % 2));
  const uint32_t word = slots[c].value[r];
  switch (kind) {
  case UniformValueKind::Float:
    return Convert::fromFloat(wordAsFloat(word));
  case UniformValueKind::Boolean:
    return Convert::fromBoolean(word != 0);
  default:
    return Convert::fromInteger(word);
  }
}

// The value slots of an element: one per column, two for doubles.
uint64_t slotsOfElement(const UniformLocationEntry& entry, uint8_t kind) {
  return uint64_t(entry.columns) * (kind == UniformValueKind::Double ? 2 : 1);
}

// Whether the element's values lie inside its slots and the storage.
bool elementInsideStorage(const ProgramUniformStorage& storage, const UniformLocationEntry& entry, uint8_t kind) {
  constexpr uint32_t kComponents = 4;
  return entry.rows <= kComponents && entry.columns <= kComponents &&
         entry.valueSlotIndex + slotsOfElement(entry, kind) <= storage.valueSlots.size();
}

template <typename Out>
GLenum readElement(const ProgramUniformStorage& storage, const UniformLocationEntry& entry, uint64_t sizeLimit,
                   void* params) {
  const uint64_t first = entry.valueSlotIndex;
  if (first >= storage.valueSlots.size())
    return GL_INVALID_OPERATION;
  const UniformValueSlot* slots = &storage.valueSlots[first];
  const uint8_t kind = slots[0].kind;
  const bool unitKind = kind == UniformValueKind::Sampler || kind == UniformValueKind::Image;
  if (!unitKind && !elementInsideStorage(storage, entry, kind))
    return GL_INVALID_OPERATION;
  const uint64_t count = unitKind ? 1 : uint64_t(entry.rows) * entry.columns;
  if (count * sizeof(Out) > sizeLimit)
    return GL_INVALID_OPERATION;
  if (!params)
    return GL_NO_ERROR;

  if (unitKind) {
    storeValue(params, 0, QueryConversion<Out>::fromInteger(slots[0].value[0]));
    return GL_NO_ERROR;
  }
  // An atomic counter has no value of its own in the slots: it reads as
  // zeros rather than as whatever the slots hold.
  if (kind == UniformValueKind::AtomicCounter) {
    std::memset(params, 0, count * sizeof(Out));
    return GL_NO_ERROR;
  }
  for (uint32_t c = 0; c < entry.columns; ++c)
    for (uint32_t r = 0; r < entry.rows; ++r)
      storeValue(params, uint64_t(c) * entry.rows + r, convertComponent<Out>(slots, kind, c, r));
  return GL_NO_ERROR;
}

template <typename Out>
GLenum readAs(const ProgramUniformStorage& storage, GLint location, uint64_t sizeLimit, void* params) {
  const UniformLocationEntry* entry = nullptr;
  if (uint32_t(location) >= storage.locations.size() || !(entry = storage.locations[uint32_t(location)].get()))
    return GL_INVALID_OPERATION;
  const bool isFirstElement = entry->arrayElement == 0;
  if (!isFirstElement && entry->valueSlotIndex == 0)
    return GL_INVALID_VALUE;
  return readElement<Out>(storage, *entry, sizeLimit, params);
}

void recordReadResult(GlContext* ctx, GLenum error) {
  if (error != GL_NO_ERROR)
    recordGlError(ctx, error);
}

void readUniform(ProgramObject& program, GlContext* ctx, GLint location, uint64_t sizeLimit, UniformQueryType type,
                 void* params) {
  if (!program.uniformStorage) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  recordReadResult(ctx, readUniformValues(*program.uniformStorage, location, sizeLimit, type, params));
}

// The checks every getter makes before its reader runs; the program whose
// storage is ready, or null with the error recorded. \p bufSize is
// checked only for the bounded forms.
HeldProgram programForQuery(GlContext*& ctx, GLuint name, bool bounded, GLsizei bufSize) {
  ctx = getLiveCurrentContext();
  if (!ctx)
    return HeldProgram();
  if ((ctx->flags & kContextFlagInsideBeginEnd) || (bounded && bufSize < 0)) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return HeldProgram();
  }
  HeldProgram program = findProgramForCall(ctx, name);
  if (!program)
    return HeldProgram();
  if (!program->linked) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return HeldProgram();
  }
  if (!program->uniformStorageReady)
    ensureUniformStorage(*program, ctx);
  return program;
}

template <typename Out>
void getUniform(GLuint name, GLint location, bool bounded, GLsizei bufSize, Out* params,
                void (*reader)(ProgramObject&, GlContext*, GLint, uint64_t, Out*)) {
  GlContext* ctx = nullptr;
  HeldProgram program = programForQuery(ctx, name, bounded, bufSize);
  if (program)
    reader(*program, ctx, location, bounded ? uint64_t(bufSize) : kUnboundedUniformQuery, params);
}

} // namespace

int32_t floatToIntQuery(float value) {
  const double wide = value;
  if (!(wide > -kTwoTo31 - 1.0 && wide < kTwoTo31))
    return std::numeric_limits<int32_t>::min();
  return int32_t(wide);
}

uint32_t floatToUintQuery(float value) { return lowWordOfInt64(std::trunc(double(value))); }

int32_t doubleToIntQuery(double value) {
  // std::round is exact: adding 0.5 first rounds the sum itself, which
  // misrounds 0.49999999999999994 and odd integers from 2^52 up.
  const double nearest = std::round(value);
  if (!(nearest > -kTwoTo31 - 1.0 && nearest < kTwoTo31))
    return std::numeric_limits<int32_t>::min();
  return int32_t(nearest);
}

uint32_t doubleToUintQuery(double value) { return lowWordOfInt64(std::round(value)); }

float doubleToFloatQuery(double value) {
  const float sign = std::signbit(value) ? -1.0f : 1.0f;
  if (std::isnan(value))
    return std::copysign(std::numeric_limits<float>::quiet_NaN(), sign);
  const double magnitude = std::fabs(value);
  if (magnitude >= kFloatOverflowThreshold)
    return std::copysign(std::numeric_limits<float>::infinity(), sign);
  if (magnitude > double(std::numeric_limits<float>::max()))
    return std::copysign(std::numeric_limits<float>::max(), sign);
  return float(value);
}

GLenum readUniformValues(const ProgramUniformStorage& storage, GLint location, uint64_t sizeLimit,
                         UniformQueryType type, void* params) {
  switch (type) {
  case UniformQueryType::Float:
    return readAs<GLfloat>(storage, location, sizeLimit, params);
  case UniformQueryType::Int:
    return readAs<GLint>(storage, location, sizeLimit, params);
  case UniformQueryType::Uint:
    return readAs<GLuint>(storage, location, sizeLimit, params);
  case UniformQueryType::Double:
    return readAs<GLdouble>(storage, location, sizeLimit, params);
  }
  return GL_INVALID_OPERATION;
}

void readUniformFloats(ProgramObject& program, GlContext* ctx, GLint location, uint64_t sizeLimit, GLfloat* params) {
  readUniform(program, ctx, location, sizeLimit, UniformQueryType::Float, params);
}

void readUniformInts(ProgramObject& program, GlContext* ctx, GLint location, uint64_t sizeLimit, GLint* params) {
  readUniform(program, ctx, location, sizeLimit, UniformQueryType::Int, params);
}

void readUniformUints(ProgramObject& program, GlContext* ctx, GLint location, uint64_t sizeLimit, GLuint* params) {
  readUniform(program, ctx, location, sizeLimit, UniformQueryType::Uint, params);
}

void readUniformDoubles(ProgramObject& program, GlContext* ctx, GLint location, uint64_t sizeLimit,
                        GLdouble* params) {
  readUniform(program, ctx, location, sizeLimit, UniformQueryType::Double, params);
}

void APIENTRY glGetUniformfv(GLuint program, GLint location, GLfloat* params) {
  getUniform(program, location, false, 0, params, readUniformFloats);
}

void APIENTRY glGetUniformiv(GLuint program, GLint location, GLint* params) {
  getUniform(program, location, false, 0, params, readUniformInts);
}

void APIENTRY glGetUniformuiv(GLuint program, GLint location, GLuint* params) {
  getUniform(program, location, false, 0, params, readUniformUints);
}

void APIENTRY glGetUniformdv(GLuint program, GLint location, GLdouble* params) {
  getUniform(program, location, false, 0, params, readUniformDoubles);
}

void APIENTRY glGetnUniformfv(GLuint program, GLint location, GLsizei bufSize, GLfloat* params) {
  getUniform(program, location, true, bufSize, params, readUniformFloats);
}

void APIENTRY glGetnUniformiv(GLuint program, GLint location, GLsizei bufSize, GLint* params) {
  getUniform(program, location, true, bufSize, params, readUniformInts);
}

void APIENTRY glGetnUniformuiv(GLuint program, GLint location, GLsizei bufSize, GLuint* params) {
  getUniform(program, location, true, bufSize, params, readUniformUints);
}

void APIENTRY glGetnUniformdvARB(GLuint program, GLint location, GLsizei bufSize, GLdouble* params) {
  getUniform(program, location, true, bufSize, params, readUniformDoubles);
}

} // namespace qa
