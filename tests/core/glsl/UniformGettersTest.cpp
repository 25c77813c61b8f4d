// Reading uniform values back without a driver: the conversions of stored
// floats and doubles to the integer and float queries at their edges, and
// the reader over a hand-laid run-time storage: the all-or-nothing size
// rule, the one value of samplers and images, column order, array
// elements, every value kind against every query type, the location
// errors and the zeros of an atomic counter.
#include "core/glsl/UniformGetters.h"

#include "core/glsl/ProgramUniformStorage.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace qa {
namespace {

// Two kinds of test share these helpers. The conversion tests call the query functions directly on
// tables of edge values. The reader tests fill a ProgramUniformStorage in memory: add() appends
// location entries and value slots, the setters write raw words into those slots, and read()
// passes the storage to readUniformValues with a buffer full of -7. A uniform has to be added
// before it is written, because slots are found through its location entry. A -7 that survives
// shows where the reader did not write.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// Expected from the int queries for NaN, infinities and values outside the int range. It is also
// the true result for -2^31, so those cases cannot be told apart by value.
constexpr int32_t kIntMin = std::numeric_limits<int32_t>::min();

// Slots hold 32-bit words, so a float goes in as its bit pattern and not as a converted number:
// 1.0f becomes 0x3F800000. Copying the bytes keeps this free of aliasing problems.
uint32_t bitsOf(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

TEST(UniformQueryConversion, FloatsToInts) {
  struct Case {
    float value;
    int32_t expected;
  };
  // The fraction is dropped toward zero, so -2.7 gives -2 and not -3. Floats just below 2^31 are
  // 128 apart: 2147483520 is the last one that fits, and the next, 2147483648, is already out of
  // range.
  const Case cases[] = {
      {2.7f, 2},          {-2.7f, -2},         {0.99f, 0},         {-0.0f, 0},
      {3e9f, kIntMin},    {-3e9f, kIntMin},    {kNaN, kIntMin},    {INFINITY, kIntMin},
      {-INFINITY, kIntMin}, {2147483520.0f, 2147483520}, {2147483648.0f, kIntMin}, {-2147483648.0f, kIntMin},
  };
  for (const Case& c : cases)
    EXPECT_EQ(floatToIntQuery(c.value), c.expected) << c.value;
}

TEST(UniformQueryConversion, FloatsToUints) {
  struct Case {
    float value;
    uint32_t expected;
  };
  // The value is cut to a whole number and the low 32 bits of its 64-bit form are kept: -2.7
  // becomes -2, which is 0xFFFFFFFE. Magnitudes past 2^63, about 9.22e18, give 0, as do NaN and
  // infinity.
  const Case cases[] = {
      {-1.0f, 0xFFFFFFFFu}, {2.7f, 2u},         {-2.7f, 0xFFFFFFFEu}, {3e9f, 3000000000u},
      // 5e9 keeps the low 32 bits of 5000000000.
      {5e9f, 705032704u},   {kNaN, 0u},         {9.3e18f, 0u},        {-9.3e18f, 0u},
      {INFINITY, 0u},
  };
  for (const Case& c : cases)
    EXPECT_EQ(floatToUintQuery(c.value), c.expected) << c.value;
}

TEST(UniformQueryConversion, DoublesRoundToNearestHalfAwayFromZero) {
  struct Case {
    double value;
    int32_t asInt;
    uint32_t asUint;
  };
  // Unlike floats, doubles are rounded: -2.5 gives -3, whose low 32 bits are 0xFFFFFFFD. Adding
  // 0.5 and cutting would break two rows: 0.49999999999999994 + 0.5 rounds up to 1.0, and 2^52 + 1
  // plus 0.5 is a tie that lands on 2^52 + 2, giving a low word of 2 instead of 1.
  const Case cases[] = {
      {2.5, 3, 3u},
      {-2.5, -3, 0xFFFFFFFDu},
      {2.4, 2, 2u},
      {-0.0, 0, 0u},
      // Nearest without an intermediate sum: below one half is 0, and an
      // odd integer past 2^52 keeps its last bit.
      {0.49999999999999994, 0, 0u},
      {-0.49999999999999994, 0, 0u},
      {4503599627370497.0, kIntMin, 1u},
      {2147483647.4, 2147483647, 2147483647u},
      // The sum reaches 2^31: out of the int range, not of the 64-bit one.
      {2147483647.5, kIntMin, 0x80000000u},
      {-2147483648.4, kIntMin, 0x80000000u},
      {-2147483649.0, kIntMin, 0x7FFFFFFFu},
      {std::nan(""), kIntMin, 0u},
      {1e19, kIntMin, 0u},
      {-1e19, kIntMin, 0u},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(doubleToIntQuery(c.value), c.asInt) << c.value;
    EXPECT_EQ(doubleToUintQuery(c.value), c.asUint) << c.value;
  }
}

TEST(UniformQueryConversion, DoublesToFloatsRoundToNearest) {
  const float largest = std::numeric_limits<float>::max();
  struct Case {
    double value;
    float expected;
  };
  // The last row is exactly halfway between the largest float, 2^128 - 2^104, and 2^128. The tie
  // goes to the even side, which is 2^128, and that overflows to infinity.
  const Case cases[] = {
      {0.1, 0.1f},
      {-2.5, -2.5f},
      {1e300, INFINITY},
      {-1e300, -INFINITY},
      // Past the largest float but nearer to it than to 2^128.
      {3.4028235e38, largest},
      {-3.4028235e38, -largest},
      {340282356779733661637539395458142568448.0, INFINITY},
  };
  for (const Case& c : cases)
    EXPECT_EQ(doubleToFloatQuery(c.value), c.expected) << c.value;
  // NaN is unequal to itself, so it cannot be a row of the table above.
  EXPECT_TRUE(std::isnan(doubleToFloatQuery(std::nan(""))));
}

// A run-time storage laid out as the storage build lays it: one entry per
// element, one value slot per column (two for doubles), consecutive.
class UniformReader : public ::testing::Test {
protected:
  /// Appends a uniform; its first location.
  GLint add(uint8_t kind, uint32_t rows, uint32_t columns = 1, uint32_t elements = 1) {
    // A location is an index into the table, so the size before the first push is the new
    // uniform's location. Array elements follow one by one: element e is at first + e.
    const GLint first = GLint(storage.locations.size());
    // A slot has room for four 32-bit words, hence four floats or two doubles. A double column
    // gets two slots even when it has only one or two rows; a dmat2x3 takes 2 * 2 = 4.
    const uint32_t slotsPerElement = kind == UniformValueKind::Double ? 2 * columns : columns;
    for (uint32_t e = 0; e < elements; ++e) {
      auto entry = std::make_unique<UniformLocationEntry>();
      entry->firstLocation = uint32_t(first);
      entry->arraySize = elements;
      entry->arrayElement = e;
      entry->rows = rows;
      entry->columns = columns;
      // Taken before this element's slots are pushed, so it names the first of them. For a mat2x3
      // added after a lone vec4 the index is 1 and the count 2.
      entry->valueSlotIndex = uint32_t(storage.valueSlots.size());
      entry->valueSlotCount = slotsPerElement;
      storage.locations.push_back(std::move(entry));
      UniformValueSlot slot;
      slot.kind = kind;
      for (uint32_t s = 0; s < slotsPerElement; ++s)
        storage.valueSlots.push_back(slot);
    }
    // Comes after the pushes because a growing valueSlots vector can move its slots, those of
    // earlier uniforms included. Anything that refers to a slot by address has to be renewed on
    // every add.
    storage.pointEntriesAtValueSlots();
    return first;
  }

  // The index counts from the first slot of the element at this location. Nothing is checked, so
  // the location must come from add(). The reference lasts only until the next add(), which may
  // move the slots.
  UniformValueSlot& slot(GLint location, uint32_t index = 0) {
    return storage.valueSlots[storage.locations[uint32_t(location)]->valueSlotIndex + index];
  }
  // Writes one column; index is the column number and values must not hold more than four floats.
  void setFloats(GLint location, uint32_t index, std::vector<float> values) {
    for (uint32_t i = 0; i < values.size(); ++i)
      slot(location, index).value[i] = bitsOf(values[i]);
  }
  // A double covers two words: half 0 is words 0 and 1, half 1 is words 2 and 3.
  void setDouble(GLint location, uint32_t index, uint32_t half, double value) {
    std::memcpy(&slot(location, index).value[2 * half], &value, sizeof value);
  }

  /// Reads with a buffer of 16 sentinels.
  template <typename T>
  GLenum read(GLint location, uint64_t limit, UniformQueryType type, std::vector<T>& out) {
    // Refilled on every call, so a failed read shows -7 and not the values of an earlier one. For
    // uint32_t the sentinel wraps to 0xFFFFFFF9.
    out.assign(16, T(-7));
    return readUniformValues(storage, location, limit, type, out.data());
  }

  ProgramUniformStorage storage;
};

TEST_F(UniformReader, ABufferTooSmallForTheWholeElementGetsNothing) {
  const GLint vec4 = add(UniformValueKind::Float, 4);
  setFloats(vec4, 0, {1, 2, 3, 4});
  const GLint sampler = add(UniformValueKind::Sampler, 1);
  slot(sampler).value[0] = 5;
  // Its 4 values fill 32 bytes in storage but only 16 when read as floats. The limit is held
  // against the size in the query's type, so 15 is one byte short.
  const GLint dmat2 = add(UniformValueKind::Double, 2, 2);

  struct Case {
    const char* what;
    GLint location;
    uint64_t limit;
    UniformQueryType type;
    GLenum error;
    std::vector<float> expected;
  };
  const std::vector<Case> cases = {
      {"vec4 in 12 bytes", vec4, 12, UniformQueryType::Float, GL_INVALID_OPERATION, {-7, -7, -7, -7, -7}},
      {"vec4 in 16 bytes", vec4, 16, UniformQueryType::Float, GL_NO_ERROR, {1, 2, 3, 4, -7}},
      {"sampler in 4 bytes", sampler, 4, UniformQueryType::Float, GL_NO_ERROR, {5, -7}},
      {"sampler in 3 bytes", sampler, 3, UniformQueryType::Float, GL_INVALID_OPERATION, {-7}},
      {"dmat2 as floats in 15 bytes", dmat2, 15, UniformQueryType::Float, GL_INVALID_OPERATION, {-7}},
  };
  for (const Case& c : cases) {
    std::vector<float> out;
    EXPECT_EQ(read(c.location, c.limit, c.type, out), c.error) << c.what;
    // The expected lists end in a sentinel, so comparing this prefix also catches a write past the
    // last value.
    out.resize(c.expected.size());
    EXPECT_EQ(out, c.expected) << c.what;
  }
}

TEST_F(UniformReader, TheDoubleQueryNeedsEightBytesAValue) {
  const GLint f = add(UniformValueKind::Float, 1);
  setFloats(f, 0, {1.5f});
  std::vector<double> out;
  EXPECT_EQ(read(f, 4, UniformQueryType::Double, out), GLenum(GL_INVALID_OPERATION));
  EXPECT_EQ(out[0], -7.0);
  EXPECT_EQ(read(f, 8, UniformQueryType::Double, out), GLenum(GL_NO_ERROR));
  EXPECT_EQ(out[0], 1.5);
}

TEST_F(UniformReader, MatricesReadColumnAfterColumn) {
  const GLint mat2x3 = add(UniformValueKind::Float, 3, 2);
  // A column of three rows leaves the fourth word of its slot unused. The 99 would turn up between
  // 3 and 4 if the reader copied whole slots.
  setFloats(mat2x3, 0, {1, 2, 3, 99});
  setFloats(mat2x3, 1, {4, 5, 6, 99});
  std::vector<float> out;
  ASSERT_EQ(read(mat2x3, kUnboundedUniformQuery, UniformQueryType::Float, out), GLenum(GL_NO_ERROR));
  out.resize(7);
  EXPECT_EQ(out, (std::vector<float>{1, 2, 3, 4, 5, 6, -7}));

  // dmat2x3: rows 0 and 1 in the first slot of a column, row 2 in the second.
  const GLint dmat = add(UniformValueKind::Double, 3, 2);
  const double values[2][3] = {{1.25, 2.25, 3.25}, {4.25, 5.25, 6.25}};
  // The matrix holds its values as [column][row]. Column 1, row 2 goes to slot 2 * 1 + 2 / 2 = 3,
  // half 0, and holds 6.25.
  for (uint32_t c = 0; c < 2; ++c)
    for (uint32_t r = 0; r < 3; ++r)
      setDouble(dmat, 2 * c + r / 2, r % 2, values[c][r]);
  std::vector<double> doubles;
  ASSERT_EQ(read(dmat, kUnboundedUniformQuery, UniformQueryType::Double, doubles), GLenum(GL_NO_ERROR));
  doubles.resize(7);
  EXPECT_EQ(doubles, (std::vector<double>{1.25, 2.25, 3.25, 4.25, 5.25, 6.25, -7}));
}

TEST_F(UniformReader, AnArrayElementReadsItsOwnValuesOnly) {
  const GLint array = add(UniformValueKind::Float, 2, 1, 3);
  // Element e holds 10e and 10e + 1, so 20 and 21 can only come from element 2.
  for (GLint e = 0; e < 3; ++e)
    setFloats(array + e, 0, {float(10 * e), float(10 * e + 1)});
  std::vector<float> out;
  ASSERT_EQ(read(array + 2, kUnboundedUniformQuery, UniformQueryType::Float, out), GLenum(GL_NO_ERROR));
  out.resize(3);
  EXPECT_EQ(out, (std::vector<float>{20, 21, -7}));
}

TEST_F(UniformReader, EachKindConvertsToEachQueryType) {
  const GLint f27 = add(UniformValueKind::Float, 1);
  setFloats(f27, 0, {2.7f});
  const GLint fm27 = add(UniformValueKind::Float, 1);
  setFloats(fm27, 0, {-2.7f});
  const GLint fNaN = add(UniformValueKind::Float, 1);
  setFloats(fNaN, 0, {kNaN});
  const GLint f3e9 = add(UniformValueKind::Float, 1);
  setFloats(f3e9, 0, {3e9f});
  const GLint minusOne = add(UniformValueKind::Integer, 1);
  slot(minusOne).value[0] = 0xFFFFFFFFu;
  const GLint boolean = add(UniformValueKind::Boolean, 1);
  slot(boolean).value[0] = kBooleanTrue;
  // Left unwritten: the words of a new slot are expected to read as false.
  const GLint falseBool = add(UniformValueKind::Boolean, 1);
  const GLint d25 = add(UniformValueKind::Double, 1);
  setDouble(d25, 0, 0, 2.5);
  const GLint dm25 = add(UniformValueKind::Double, 1);
  setDouble(dm25, 0, 0, -2.5);
  // A handle's low word is what a sampler or image answers.
  const GLint handle = add(UniformValueKind::Sampler, 2);
  // The entry has two rows and a non-zero second word, so a reader that treated the handle as a
  // two-component vector would overwrite the sentinel in i[1].
  slot(handle).value[0] = 2;
  slot(handle).value[1] = 1;
  const GLint image = add(UniformValueKind::Image, 1);
  // The word is taken as signed before it is converted, so the float and double queries give -1
  // and not 4294967295.
  slot(image).value[0] = 0xFFFFFFFFu;

  struct Case {
    const char* what;
    GLint location;
    float asFloat;
    int32_t asInt;
    uint32_t asUint;
    double asDouble;
  };
  // The doubles are written as double(2.7f) because the slot keeps the float nearest to 2.7, and
  // widening it does not bring back the decimal value.
  const Case cases[] = {
      {"float 2.7", f27, 2.7f, 2, 2u, double(2.7f)},
      {"float -2.7", fm27, -2.7f, -2, 0xFFFFFFFEu, double(-2.7f)},
      {"float 3e9", f3e9, 3e9f, kIntMin, 3000000000u, 3e9},
      {"int -1", minusOne, -1.0f, -1, 0xFFFFFFFFu, -1.0},
      {"bool true", boolean, 1.0f, 1, 1u, 1.0},
      {"bool false", falseBool, 0.0f, 0, 0u, 0.0},
      {"double 2.5", d25, 2.5f, 3, 3u, 2.5},
      {"double -2.5", dm25, -2.5f, -3, 0xFFFFFFFDu, -2.5},
      {"sampler handle", handle, 2.0f, 2, 2u, 2.0},
      {"image unit word", image, -1.0f, -1, 0xFFFFFFFFu, -1.0},
  };
  for (const Case& c : cases) {
    std::vector<float> f;
    std::vector<int32_t> i;
    std::vector<uint32_t> u;
    std::vector<double> d;
    ASSERT_EQ(read(c.location, kUnboundedUniformQuery, UniformQueryType::Float, f), GLenum(GL_NO_ERROR)) << c.what;
    ASSERT_EQ(read(c.location, kUnboundedUniformQuery, UniformQueryType::Int, i), GLenum(GL_NO_ERROR)) << c.what;
    ASSERT_EQ(read(c.location, kUnboundedUniformQuery, UniformQueryType::Uint, u), GLenum(GL_NO_ERROR)) << c.what;
    ASSERT_EQ(read(c.location, kUnboundedUniformQuery, UniformQueryType::Double, d), GLenum(GL_NO_ERROR)) << c.what;
    EXPECT_EQ(f[0], c.asFloat) << c.what;
    EXPECT_EQ(i[0], c.asInt) << c.what;
    EXPECT_EQ(u[0], c.asUint) << c.what;
    EXPECT_EQ(d[0], c.asDouble) << c.what;
    EXPECT_EQ(i[1], -7) << c.what << ": one value only";
  }

  std::vector<int32_t> i;
  std::vector<uint32_t> u;
  ASSERT_EQ(read(fNaN, kUnboundedUniformQuery, UniformQueryType::Int, i), GLenum(GL_NO_ERROR));
  ASSERT_EQ(read(fNaN, kUnboundedUniformQuery, UniformQueryType::Uint, u), GLenum(GL_NO_ERROR));
  EXPECT_EQ(i[0], kIntMin);
  EXPECT_EQ(u[0], 0u);
}

TEST_F(UniformReader, AnAtomicCounterReadsZerosOfItsSize) {
  const GLint counter = add(UniformValueKind::AtomicCounter, 1);
  // A non-zero word, so that the zero read below cannot have come from the slot.
  slot(counter).value[0] = 0x12345678u;
  std::vector<uint32_t> out;
  ASSERT_EQ(read(counter, 4, UniformQueryType::Uint, out), GLenum(GL_NO_ERROR));
  EXPECT_EQ(out[0], 0u);
  EXPECT_EQ(out[1], uint32_t(-7));
  // The size rule applies here too: with 3 bytes not even the zero is written.
  EXPECT_EQ(read(counter, 3, UniformQueryType::Uint, out), GLenum(GL_INVALID_OPERATION));
  EXPECT_EQ(out[0], uint32_t(-7));
}

TEST_F(UniformReader, LocationsThatHoldNoValues) {
  // Gives the value array exactly one slot, which the entry with slots past the end depends on.
  add(UniformValueKind::Float, 4);
  const GLint hole = GLint(storage.locations.size());
  storage.locations.emplace_back();
  // An element after the first whose value slots were never given.
  const GLint orphan = GLint(storage.locations.size());
  auto entry = std::make_unique<UniformLocationEntry>();
  entry->arrayElement = 1;
  entry->arraySize = 2;
  entry->rows = 4;
  storage.locations.push_back(std::move(entry));
  // Slots said to lie past the end of the value array.
  const GLint dangling = GLint(storage.locations.size());
  entry = std::make_unique<UniformLocationEntry>();
  entry->rows = 4;
  // Four columns from slot 0 need slots 0 to 3, and only slot 0 exists.
  entry->columns = 4;
  entry->valueSlotIndex = 0;
  storage.locations.push_back(std::move(entry));
  // More rows than a slot has components.
  const GLint tall = GLint(storage.locations.size());
  entry = std::make_unique<UniformLocationEntry>();
  entry->rows = 5;
  storage.locations.push_back(std::move(entry));

  struct Case {
    const char* what;
    GLint location;
    GLenum error;
  };
  // Built after the last push, so the table's size is the first index past its end. The later
  // array element without slots is the one case that answers GL_INVALID_VALUE.
  const Case cases[] = {
      {"location -1", -1, GL_INVALID_OPERATION},
      {"location -2", -2, GL_INVALID_OPERATION},
      {"the table's size", GLint(storage.locations.size()), GL_INVALID_OPERATION},
      {"a null entry", hole, GL_INVALID_OPERATION},
      {"a later element without slots", orphan, GL_INVALID_VALUE},
      {"slots past the value array", dangling, GL_INVALID_OPERATION},
      {"rows past a slot's components", tall, GL_INVALID_OPERATION},
  };
  for (const Case& c : cases) {
    std::vector<float> out;
    EXPECT_EQ(read(c.location, kUnboundedUniformQuery, UniformQueryType::Float, out), c.error) << c.what;
    EXPECT_EQ(out[0], -7.0f) << c.what;
  }
}

} // namespace
} // namespace qa
