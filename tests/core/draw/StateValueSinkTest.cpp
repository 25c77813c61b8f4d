// The typed writers of the state queries: what each stored kind becomes in
// each output type, the element it is written to, and the two rounding
// rules checked against an oracle that rounds another way.
#include "core/draw/StateValueSink.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

namespace qa {
namespace {

/// Element widths of the output types, in StateValueType order.
constexpr size_t kSinkElementWidths[] = {4, 4, 8, 1, 4, 8};

size_t sinkElementWidth(int32_t type) { return type >= 0 && type <= 4 ? kSinkElementWidths[type] : 8; }

uint64_t floatBits(float value) {
  uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

uint64_t doubleBits(double value) {
  uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

/// A writer's call into a sink of the case's type, and the bits of the
/// output elements it must leave, element after element.
struct SinkCase {
  const char* what;
  int32_t type;
  std::function<void(const StateValueSink&)> write;
  std::vector<uint64_t> elements;
};

constexpr uint8_t kUntouched = 0xCD;

/// Writes the case into a poisoned array and reads each element back in
/// the type's width; the element after the last must stay poisoned.
void checkSinkCase(const SinkCase& c) {
  uint8_t out[18 * 8];
  std::memset(out, kUntouched, sizeof out);
  c.write(StateValueSink{out, c.type});
  const size_t width = sinkElementWidth(c.type);
  for (size_t i = 0; i < c.elements.size(); ++i) {
    uint64_t bits = 0;
    std::memcpy(&bits, out + i * width, width);
    EXPECT_EQ(bits, c.elements[i]) << c.what << ", element " << i;
  }
  for (size_t b = c.elements.size() * width; b < (c.elements.size() + 1) * width; ++b)
    EXPECT_EQ(out[b], kUntouched) << c.what << ": wrote past its elements";
}

const float kColour[4] = {1.0f, -1.0f, 0.5f, 0.0f};
const float kNaN = std::numeric_limits<float>::quiet_NaN();

/// A matrix whose stored element k is k + 0.5 (rule 1 rounds it to k + 1).
const float kHalves[16] = {0.5f, 1.5f, 2.5f, 3.5f, 4.5f, 5.5f, 6.5f, 7.5f,
                           8.5f, 9.5f, 10.5f, 11.5f, 12.5f, 13.5f, 14.5f, 15.5f};
const float kOutOfRange[16] = {3.0e9f, -3.0e9f, kNaN, 1.0e30f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

std::vector<uint64_t> halvesRounded(bool transposed) {
  std::vector<uint64_t> out;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      const int stored = transposed ? c * 4 + r : r * 4 + c;
      out.push_back(uint64_t(stored + 1));
    }
  return out;
}

std::vector<uint64_t> halvesBitsTransposed() {
  std::vector<uint64_t> out;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      out.push_back(floatBits(float(c * 4 + r) + 0.5f));
  return out;
}

template <typename T>
std::function<void(const StateValueSink&)> writes(void (*writer)(const StateValueSink&, const T*, int32_t),
                                                  T value) {
  return [writer, value](const StateValueSink& s) { writer(s, &value, 0); };
}

const SinkCase kSinkCases[] = {
    // Colours: ties go to even, -1 is the negated maximum, and the 64-bit
    // form is the 32-bit answer sign-extended.
    {"colour, int", StateValueInt, [](const StateValueSink& s) { putNormalizedVec4(s, kColour, 0); },
     {0x7FFFFFFF, 0x80000001, 1073741824, 0}},
    {"colour, int64", StateValueInt64, [](const StateValueSink& s) { putNormalizedVec4(s, kColour, 0); },
     {0x7FFFFFFF, 0xFFFFFFFF80000001ull, 1073741824, 0}},
    {"colour, fixed", StateValueFixed, [](const StateValueSink& s) { putNormalizedVec4(s, kColour, 0); },
     {0x10000, 0xFFFF0000, 0x8000, 0}},
    {"colour at index 1, float", StateValueFloat, [](const StateValueSink& s) { putNormalizedVec4(s, kColour, 1); },
     {0xCDCDCDCD, floatBits(1.0f), floatBits(-1.0f), floatBits(0.5f), 0}},
    {"normalised below -1 and NaN, int", StateValueInt,
     [](const StateValueSink& s) {
       const double below = -2.0, nan = std::nan("");
       putNormalizedDouble(s, &below, 0);
       putNormalizedDouble(s, &nan, 1);
     },
     {0x80000001, 0x7FFFFFFF}},
    {"depth 0.1 at full precision, double", StateValueDouble, writes(putNormalizedDouble, 0.1),
     {doubleBits(0.1)}},
    {"depth 0.1, float", StateValueFloat, writes(putNormalizedDouble, 0.1), {floatBits(0.1f)}},
    // Doubles of no fixed range round half away from zero in double
    // precision: 2^30 + 0.5 is no float, so a single-precision sum would
    // lose the half.
    {"double 0.75, int", StateValueInt, writes(putDouble, 0.75), {1}},
    {"double -0.5, int", StateValueInt, writes(putDouble, -0.5), {0xFFFFFFFF}},
    {"double 2^30 + 0.5, int", StateValueInt, writes(putDouble, 1073741824.5), {1073741825}},
    {"double 3e9, int", StateValueInt, writes(putDouble, 3.0e9), {0x7FFFFFFF}},
    {"double 3e9, int64", StateValueInt64, writes(putDouble, 3.0e9), {3000000000ull}},
    {"double -2.5, int64", StateValueInt64, writes(putDouble, -2.5), {0xFFFFFFFFFFFFFFFDull}},
    {"double 0.1, double", StateValueDouble, writes(putDouble, 0.1), {doubleBits(0.1)}},
    {"double 0.1, float", StateValueFloat, writes(putDouble, 0.1), {floatBits(0.1f)}},
    {"double 0.25, boolean", StateValueBoolean, writes(putDouble, 0.25), {GL_TRUE}},
    // Floats round half away from zero.
    {"float 2.5, int", StateValueInt, writes(putFloat, 2.5f), {3}},
    {"float -2.5, int", StateValueInt, writes(putFloat, -2.5f), {0xFFFFFFFD}},
    {"float -2.5, int64", StateValueInt64, writes(putFloat, -2.5f), {0xFFFFFFFFFFFFFFFDull}},
    {"float 1.5, fixed", StateValueFixed, writes(putFloat, 1.5f), {0x18000}},
    {"float 40000, fixed", StateValueFixed, writes(putFloat, 40000.0f), {0x7FFFFFFF}},
    {"float -40000, fixed", StateValueFixed, writes(putFloat, -40000.0f), {0x80000001}},
    {"float NaN, fixed", StateValueFixed, writes(putFloat, kNaN), {0}},
    // Floats the integer range cannot hold saturate; NaN is 0.
    {"float 3e9, int", StateValueInt, writes(putFloat, 3.0e9f), {0x7FFFFFFF}},
    {"float -3e9, int", StateValueInt, writes(putFloat, -3.0e9f), {0x80000000}},
    {"float NaN, int", StateValueInt, writes(putFloat, kNaN), {0}},
    {"float 1e30, int64", StateValueInt64, writes(putFloat, 1.0e30f), {0x7FFFFFFFFFFFFFFFull}},
    {"float -1e30, int64", StateValueInt64, writes(putFloat, -1.0e30f), {0x8000000000000000ull}},
    // Booleans: any non-zero value, NaN included; negative zero is zero.
    {"float NaN, boolean", StateValueBoolean, writes(putFloat, kNaN), {GL_TRUE}},
    {"float -0.0, boolean", StateValueBoolean, writes(putFloat, -0.0f), {GL_FALSE}},
    {"int -7, boolean", StateValueBoolean, writes(putInt, -7), {GL_TRUE}},
    {"boolean byte 1, boolean", StateValueBoolean, writes(putBoolean, uint8_t(1)), {1}},
    {"boolean byte 1, fixed", StateValueFixed, writes(putBoolean, uint8_t(1)), {0x10000}},
    // Fixed point from integers: clamped, else shifted; enums unscaled.
    {"int 40000, fixed", StateValueFixed, writes(putInt, 40000), {0x7FFFFFFF}},
    {"int -32768, fixed", StateValueFixed, writes(putInt, -32768), {0x80000001}},
    {"int -32767, fixed", StateValueFixed, writes(putInt, -32767), {0x80010000}},
    {"int 1, fixed", StateValueFixed, writes(putInt, 1), {0x10000}},
    {"enum GL_LESS, fixed", StateValueFixed, writes(putUnsigned, uint32_t(GL_LESS)), {GL_LESS}},
    {"byte 255, fixed", StateValueFixed, writes(putUnsignedByte, uint8_t(255)), {0xFF0000}},
    // Stencil words and names: the same bits, but the 64-bit forms differ.
    {"stencil all ones, int", StateValueInt, writes(putStencilValue, 0xFFFFFFFFu), {0xFFFFFFFF}},
    {"stencil all ones, int64", StateValueInt64, writes(putStencilValue, 0xFFFFFFFFu), {~0ull}},
    {"stencil all ones, float", StateValueFloat, writes(putStencilValue, 0xFFFFFFFFu), {floatBits(4294967295.0f)}},
    {"stencil all ones, double", StateValueDouble, writes(putStencilValue, 0xFFFFFFFFu),
     {doubleBits(4294967295.0)}},
    {"stencil all ones, fixed", StateValueFixed, writes(putStencilValue, 0xFFFFFFFFu), {0xFFFFFFFF}},
    {"name all ones, int64", StateValueInt64, writes(putUnsigned, 0xFFFFFFFFu), {0xFFFFFFFFull}},
    // 64-bit kinds: the low word to int, rule 3 to fixed.
    {"int64 2^32 + 5, int", StateValueInt, writes(putInt64, int64_t(0x100000005ll)), {5}},
    {"int64 2^32 + 5, fixed", StateValueFixed, writes(putInt64, int64_t(0x100000005ll)), {0x7FFFFFFF}},
    {"unsigned64 2^63, double", StateValueDouble, writes(putUnsigned64, uint64_t(1) << 63),
     {doubleBits(9223372036854775808.0)}},
    {"unsigned64 16, fixed", StateValueFixed, writes(putUnsigned64, uint64_t(16)), {0x100000}},
    // The 16-bit inline kinds.
    {"pattern 0x8000, fixed", StateValueFixed, [](const StateValueSink& s) { putUnsignedShort(s, 0x8000, 0); },
     {0x7FFFFFFF}},
    {"pattern 0xFFFF, int", StateValueInt, [](const StateValueSink& s) { putUnsignedShort(s, 0xFFFF, 0); },
     {0xFFFF}},
    {"repeat -32768, fixed", StateValueFixed, [](const StateValueSink& s) { putSignedShort(s, -32768, 0); },
     {0x80000001}},
    {"repeat -1, int64", StateValueInt64, [](const StateValueSink& s) { putSignedShort(s, -1, 0); }, {~0ull}},
    {"alpha reference 0.5, int", StateValueInt, [](const StateValueSink& s) { putNormalizedFloat(s, 0.5f, 0); },
     {1073741824}},
    {"binary format 0x80000000, int64", StateValueInt64,
     [](const StateValueSink& s) { putUnsignedListEntry(s, 0x80000000u, 0); }, {0x80000000ull}},
    {"binary format 0x80000000, fixed", StateValueFixed,
     [](const StateValueSink& s) { putUnsignedListEntry(s, 0x80000000u, 0); }, {0x80000000ull}},
    // Any type beyond fixed is written as a double.
    {"int -3 to type 9", 9, writes(putInt, -3), {doubleBits(-3.0)}},
    // Matrices in stored and transposed order.
    {"matrix, int", StateValueInt, [](const StateValueSink& s) { putMatrix(s, kHalves, 0); },
     halvesRounded(false)},
    {"matrix transposed, int", StateValueInt, [](const StateValueSink& s) { putMatrixTransposed(s, kHalves, 0); },
     halvesRounded(true)},
    {"matrix transposed, int64", StateValueInt64,
     [](const StateValueSink& s) { putMatrixTransposed(s, kHalves, 0); }, halvesRounded(true)},
    {"matrix bits transposed", StateValueInt, [](const StateValueSink& s) { putMatrixBitsTransposed(s, kHalves); },
     halvesBitsTransposed()},
    {"matrix out of range, int", StateValueInt, [](const StateValueSink& s) { putMatrix(s, kOutOfRange, 0); },
     {0x7FFFFFFF, 0x80000000, 0, 0x7FFFFFFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"matrix out of range, int64", StateValueInt64, [](const StateValueSink& s) { putMatrix(s, kOutOfRange, 0); },
     {3000000000ull, uint64_t(-3000000000ll), 0, 0x7FFFFFFFFFFFFFFFull, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
};

TEST(StateValueSink, EachWriterConvertsItsKindToEveryOutputType) {
  for (const SinkCase& c : kSinkCases)
    checkSinkCase(c);
}

TEST(StateValueSink, MatrixElementsAfterTheIndexAreTheMatrix) {
  float out[20];
  std::memset(out, kUntouched, sizeof out);
  putMatrixTransposed(StateValueSink{out, StateValueFloat}, kHalves, 2);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      EXPECT_EQ(out[2 + r * 4 + c], kHalves[c * 4 + r]) << r << ", " << c;
  uint8_t first[8];
  std::memcpy(first, out, sizeof first);
  for (uint8_t b : first)
    EXPECT_EQ(b, kUntouched);
}

/// Rule 1's oracle: the sum of value and one half is exact in double
/// precision, so rounding it once to single precision is the single
/// precision addition; then truncation.
double roundedHalfAwayInSinglePrecision(float value) {
  const double exact = double(value) + (value < 0 ? -0.5 : 0.5);
  return std::trunc(double(float(exact)));
}

TEST(StateValueSink, FloatsRoundHalfAwayFromZeroInSinglePrecision) {
  // 2^23 + 1 plus a half rounds to the even neighbour in single precision:
  // the answer is 2^23 + 2, where exact arithmetic would give 2^23 + 1.
  const float values[] = {0.5f,       -0.5f,      1.5f,       2.5f,         -2.5f,        0.49999997f,
                          -0.49999997f, 8388609.0f, -8388609.0f, 16777215.0f, 1073741824.0f, 123.456f};
  for (float v : values) {
    const double expected = roundedHalfAwayInSinglePrecision(v);
    int32_t asInt = 0;
    putFloat(StateValueSink{&asInt, StateValueInt}, &v, 0);
    EXPECT_EQ(asInt, int32_t(expected)) << v;
    int64_t asInt64 = 0;
    putFloat(StateValueSink{&asInt64, StateValueInt64}, &v, 0);
    EXPECT_EQ(asInt64, int64_t(expected)) << v;
  }
  int32_t twoPow23PlusOne = 0;
  const float v = 8388609.0f;
  putFloat(StateValueSink{&twoPow23PlusOne, StateValueInt}, &v, 0);
  EXPECT_EQ(twoPow23PlusOne, 8388610);
}

/// Rule 2's oracle: the scaled value rounded by the library's
/// nearest-even rounding instead of the magic-number addition.
int32_t normalizedNearestEven(double value) {
  const double scaled = value < -1.0 ? -2147483647.0 : value < 1.0 ? value * 2147483647.0 : 2147483647.0;
  return int32_t(std::nearbyint(scaled));
}

TEST(StateValueSink, NormalisedValuesRoundToNearestEven) {
  const double values[] = {0.5,  -0.5, 0.25, 1.0, -1.0, 0.999999999, -0.75, 1.5 / 2147483647.0, 2.5 / 2147483647.0,
                           1e-12, 3.0, -3.0, 0.1, 0.7};
  for (double v : values) {
    int32_t asInt = 0;
    putNormalizedDouble(StateValueSink{&asInt, StateValueInt}, &v, 0);
    EXPECT_EQ(asInt, normalizedNearestEven(v)) << v;
    int64_t asInt64 = 0;
    putNormalizedDouble(StateValueSink{&asInt64, StateValueInt64}, &v, 0);
    EXPECT_EQ(asInt64, int64_t(normalizedNearestEven(v))) << v;
  }
}

} // namespace
} // namespace qa
