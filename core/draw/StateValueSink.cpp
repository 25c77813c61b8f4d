// The typed writers of the state queries and the four conversion rules.
//
// Rule 1 adds in single precision and rule 2 rounds through the double
// magic number; both depend on each operation being rounded as written,
// so this file is compiled without floating-point contraction.
#include "core/draw/StateValueSink.h"

#include <GL/glcorearb.h>

#include <cstring>
#include <limits>

namespace qa {
namespace {

// Turns one stored state value into the type the caller's sink asks for and writes it at a given
// element of the sink's array. Each stored kind has a put function that works out its answers and
// passes them to one of two switches on the sink's type: writeFloating, which takes the integer
// conversions as callbacks, or writeInteger, which takes every answer ready made. Vectors and
// matrices loop over the same writers, with direct copies where no conversion is needed. Nothing
// is kept between calls, and the array's size is not checked, so the caller must provide room.
constexpr int32_t kFixedMax = 0x7FFFFFFF;
constexpr int32_t kFixedMin = -0x7FFFFFFF; // 0x80000001
constexpr double kFixedLimit = 32767.65535;
constexpr int32_t kNormalizedMax = 2147483647;
/// 1.5 x 2^52: adding it leaves the value rounded to an integer (ties to
/// even) in the low bits of the sum's pattern.
constexpr double kRoundingMagic = 6755399441055744.0;

// The index counts elements of T, not bytes: element 3 is byte 12 of a GLint array but byte 24 of
// a GLdouble one.
template <typename T> T* element(const StateValueSink& sink, int32_t index) {
  return static_cast<T*>(sink.output) + index;
}

template <typename Int> Int truncateSaturated(float sum) {
  // NaN must go first: it fails both range comparisons below and would reach the cast, which is
  // undefined for it.
  if (sum != sum)
    return 0;
  // Both bounds are powers of two, so they are exact floats.
  constexpr float top = float(std::numeric_limits<Int>::max());
  // The largest Int rounds up to a power of two as a float (2^31 for 32 bits), so equality must
  // saturate too: casting 2^31 itself would overflow.
  if (sum >= top)
    return std::numeric_limits<Int>::max();
  // The lowest Int is exact as a float and can be cast, so only sums strictly below it saturate.
  if (sum < float(std::numeric_limits<Int>::min()))
    return std::numeric_limits<Int>::min();
  return Int(sum);
}

template <typename Int> Int roundHalfAway(float value) {
  const float half = value < 0.0f ? -0.5f : 0.5f;
  // The sum is itself rounded to a float: 2.5 gives 3 and -2.5 gives -3, but 0.49999997 also gives
  // 1, because its sum rounds up to 1.0.
  const float sum = value + half;
  return truncateSaturated<Int>(sum);
}

GLboolean toBoolean(double value) { return value != 0.0 ? GL_TRUE : GL_FALSE; }

/// The output types every floating stored kind shares; \p asInt and
/// \p asInt64 give the integer answers, which differ by kind.
template <typename IntFn, typename Int64Fn>
void writeFloating(const StateValueSink& sink, double value, float narrowed, int32_t index, IntFn asInt,
                   Int64Fn asInt64) {
  // Only the callback of the chosen integer type runs. The boolean and double answers use the
  // unnarrowed value, so a double too small for a float still reads as true.
  switch (sink.type) {
  case StateValueInt:
    *element<GLint>(sink, index) = asInt();
    return;
  case StateValueFloat:
    *element<GLfloat>(sink, index) = narrowed;
    return;
  case StateValueInt64:
    *element<GLint64>(sink, index) = asInt64();
    return;
  case StateValueBoolean:
    *element<GLboolean>(sink, index) = toBoolean(value);
    return;
  case StateValueFixed:
    *element<int32_t>(sink, index) = toFixed(value);
    return;
  default:
    *element<GLdouble>(sink, index) = value;
    return;
  }
}

void writeRounded(const StateValueSink& sink, float value, int32_t index) {
  writeFloating(
      sink, double(value), value, index, [&] { return roundFloatToInt(value); },
      [&] { return roundFloatToInt64(value); });
}

void writeNormalized(const StateValueSink& sink, double value, float narrowed, int32_t index) {
  writeFloating(
      sink, value, narrowed, index, [&] { return normalizedToInt(value); },
      [&] { return int64_t(normalizedToInt(value)); });
}

/// Integer kinds: everything but the integer, 64-bit and fixed columns is
/// the value as \p wide.
void writeInteger(const StateValueSink& sink, int32_t asInt, int64_t asInt64, double wide, int32_t asFixed,
                  int32_t index) {
  // The float answer is narrowed from the double, so a 64-bit integer above 2^53 may already have
  // lost low bits before that second rounding.
  switch (sink.type) {
  case StateValueInt:
    *element<GLint>(sink, index) = asInt;
    return;
  case StateValueFloat:
    *element<GLfloat>(sink, index) = float(wide);
    return;
  case StateValueInt64:
    *element<GLint64>(sink, index) = asInt64;
    return;
  case StateValueBoolean:
    *element<GLboolean>(sink, index) = toBoolean(wide);
    return;
  case StateValueFixed:
    *element<int32_t>(sink, index) = asFixed;
    return;
  default:
    *element<GLdouble>(sink, index) = wide;
    return;
  }
}

int32_t lowBits(uint64_t value) { return int32_t(uint32_t(value)); }

} // namespace

int32_t roundFloatToInt(float value) { return roundHalfAway<int32_t>(value); }
int64_t roundFloatToInt64(float value) { return roundHalfAway<int64_t>(value); }

int32_t normalizedToInt(double value) {
  // The top is the starting value because 1.0, anything larger and NaN all fail both tests below
  // and keep it.
  double scaled = kNormalizedMax;
  if (value < -1.0)
    scaled = -kNormalizedMax;
  else if (value < 1.0)
    scaled = value * 2147483647.0;
  // The sum lies between 2^52 and 2^53, where doubles are one apart, so the addition rounds to an
  // integer under the default rounding mode. An input of 0.5 scales to 1073741823.5 and becomes
  // 1073741824.
  const double sum = scaled + kRoundingMagic;
  uint64_t bits = 0;
  std::memcpy(&bits, &sum, sizeof bits);
  // The constant's low 32 bits are zero, so the sum's low word is the integer in two's complement:
  // -1 leaves 0xFFFFFFFF there.
  return lowBits(bits);
}

int32_t toFixed(double value) {
  if (value > kFixedLimit)
    return kFixedMax;
  if (value < -kFixedLimit)
    return kFixedMin;
  if (value != value)
    return 0;
  // The limits keep the product near 2147461061 at most in magnitude, so the cast cannot overflow.
  // 1.5 gives 98304.
  return int32_t(value * 65536.0);
}

int32_t intToFixed(int32_t value) {
  if (value > 32767)
    return kFixedMax;
  if (value < -32767)
    return kFixedMin;
  // The shift is done unsigned so that a negative value is not shifted as a signed one; -1 becomes
  // 0xFFFF0000, which is -65536.
  return int32_t(uint32_t(value) << 16);
}

void putInt(const StateValueSink& sink, const int32_t* value, int32_t index) {
  writeInteger(sink, *value, *value, double(*value), intToFixed(*value), index);
}

void putUnsigned(const StateValueSink& sink, const uint32_t* value, int32_t index) {
  writeInteger(sink, int32_t(*value), int64_t(*value), double(*value), int32_t(*value), index);
}

void putStencilValue(const StateValueSink& sink, const uint32_t* value, int32_t index) {
  // The float and double answers stay unsigned: an all-ones word reads -1 as an integer but
  // 4294967295 as a double.
  writeInteger(sink, int32_t(*value), int64_t(int32_t(*value)), double(*value), int32_t(*value), index);
}

void putInt64(const StateValueSink& sink, const int64_t* value, int32_t index) {
  // The int answer keeps the low 32 bits and does not saturate, so 4294967297 reads 1, while the
  // fixed answer clamps.
  writeInteger(sink, lowBits(uint64_t(*value)), *value, double(*value), toFixed(double(*value)), index);
}

void putUnsigned64(const StateValueSink& sink, const uint64_t* value, int32_t index) {
  writeInteger(sink, lowBits(*value), int64_t(*value), double(*value), toFixed(double(*value)), index);
}

void putUnsignedByte(const StateValueSink& sink, const uint8_t* value, int32_t index) {
  // No clamp is needed for fixed: the largest byte, 255, shifts to 16711680.
  writeInteger(sink, *value, *value, double(*value), int32_t(uint32_t(*value) << 16), index);
}

void putBoolean(const StateValueSink& sink, const uint8_t* value, int32_t index) {
  if (sink.type == StateValueBoolean) {
    *element<GLboolean>(sink, index) = *value;
    return;
  }
  putUnsignedByte(sink, value, index);
}

// The value is not treated as normalised: 0.5 reads 1 as an integer here, but 1073741824 through
// putNormalizedFloat.
void putFloat(const StateValueSink& sink, const float* value, int32_t index) { writeRounded(sink, *value, index); }

void putNormalizedDouble(const StateValueSink& sink, const double* value, int32_t index) {
  writeNormalized(sink, *value, float(*value), index);
}

namespace {

template <typename Int> Int roundDoubleHalfAway(double value) {
  const double sum = value + (value < 0.0 ? -0.5 : 0.5);
  if (sum != sum)
    return 0;
  // For 64 bits this bound rounds up to 2^63, so the comparison must include equality; for 32 bits
  // it is exactly 2147483647.
  constexpr double top = double(std::numeric_limits<Int>::max());
  if (sum >= top)
    return std::numeric_limits<Int>::max();
  if (sum < double(std::numeric_limits<Int>::min()))
    return std::numeric_limits<Int>::min();
  return Int(sum);
}

} // namespace

void putDouble(const StateValueSink& sink, const double* value, int32_t index) {
  const double v = *value;
  writeFloating(
      sink, v, float(v), index, [&] { return roundDoubleHalfAway<int32_t>(v); },
      [&] { return roundDoubleHalfAway<int64_t>(v); });
}

namespace {

/// A vector's components; floats are copied at once, the commonest ask of
/// the driver's own save-and-restore passes.
void writeNormalizedVector(const StateValueSink& sink, const float* value, int32_t index, int32_t count) {
  if (sink.type == StateValueFloat) {
    std::memcpy(element<GLfloat>(sink, index), value, sizeof(float) * size_t(count));
    return;
  }
  for (int32_t i = 0; i < count; ++i)
    writeNormalized(sink, double(value[i]), value[i], index + i);
}

} // namespace

void putNormalizedVec3(const StateValueSink& sink, const float* value, int32_t index) {
  writeNormalizedVector(sink, value, index, 3);
}

void putNormalizedVec4(const StateValueSink& sink, const float* value, int32_t index) {
  writeNormalizedVector(sink, value, index, 4);
}

namespace {

/// Stored element of output element \p i.
int32_t transposedElement(int32_t i) { return (i % 4) * 4 + i / 4; }

void roundMatrix(const StateValueSink& sink, const float* matrix, int32_t index, bool transposed) {
  if (sink.type == StateValueInt) {
    // The array helpers write from their first element, so the index is applied here.
    GLint* out = element<GLint>(sink, index);
    return transposed ? roundMatrixToIntTransposed(out, matrix) : roundMatrixToInt(out, matrix);
  }
  if (sink.type == StateValueInt64) {
    GLint64* out = element<GLint64>(sink, index);
    return transposed ? roundMatrixToInt64Transposed(out, matrix) : roundMatrixToInt64(out, matrix);
  }
  // Floats in stored order are the matrix itself: the commonest ask.
  if (sink.type == StateValueFloat && !transposed) {
    std::memcpy(element<GLfloat>(sink, index), matrix, 16 * sizeof(float));
    return;
  }
  // What remains is boolean, fixed and double output in either order, and transposed floats.
  for (int32_t i = 0; i < 16; ++i)
    writeRounded(sink, matrix[transposed ? transposedElement(i) : i], index + i);
}

} // namespace

void putMatrix(const StateValueSink& sink, const float* matrix, int32_t index) {
  roundMatrix(sink, matrix, index, false);
}

void putMatrixTransposed(const StateValueSink& sink, const float* matrix, int32_t index) {
  roundMatrix(sink, matrix, index, true);
}

// Writes sixteen 4-byte words without looking at the sink's type; 1.0 arrives as 0x3F800000. The
// output must not overlap the matrix, since element 1 would be overwritten before element 4 reads
// it.
void putMatrixBitsTransposed(const StateValueSink& sink, const float* matrix) {
  uint32_t* out = static_cast<uint32_t*>(sink.output);
  for (int32_t i = 0; i < 16; ++i)
    std::memcpy(&out[i], &matrix[transposedElement(i)], sizeof out[i]);
}

void roundMatrixToInt(int32_t* out, const float* matrix) {
  for (int32_t i = 0; i < 16; ++i)
    out[i] = roundFloatToInt(matrix[i]);
}

void roundMatrixToIntTransposed(int32_t* out, const float* matrix) {
  for (int32_t i = 0; i < 16; ++i)
    out[i] = roundFloatToInt(matrix[transposedElement(i)]);
}

void roundMatrixToInt64(int64_t* out, const float* matrix) {
  for (int32_t i = 0; i < 16; ++i)
    out[i] = roundFloatToInt64(matrix[i]);
}

void roundMatrixToInt64Transposed(int64_t* out, const float* matrix) {
  for (int32_t i = 0; i < 16; ++i)
    out[i] = roundFloatToInt64(matrix[transposedElement(i)]);
}

void putUnsignedShort(const StateValueSink& sink, uint16_t value, int32_t index) {
  // From 0x8000 up the shift would set the sign bit and read as negative; 0x7FFF still fits as
  // 0x7FFF0000.
  const int32_t fixed = value >= 0x8000 ? kFixedMax : int32_t(uint32_t(value) << 16);
  writeInteger(sink, value, value, double(value), fixed, index);
}

void putSignedShort(const StateValueSink& sink, int16_t value, int32_t index) {
  // Shifting -32768 would give 0x80000000, one below the lowest value the other fixed conversions
  // clamp to.
  const int32_t fixed = value == -32768 ? kFixedMin : int32_t(uint32_t(int32_t(value)) << 16);
  writeInteger(sink, value, value, double(value), fixed, index);
}

void putNormalizedFloat(const StateValueSink& sink, float value, int32_t index) {
  writeNormalized(sink, double(value), value, index);
}

void putUnsignedListEntry(const StateValueSink& sink, uint32_t value, int32_t index) {
  writeInteger(sink, int32_t(value), int64_t(value), double(value), int32_t(value), index);
}

} // namespace qa
