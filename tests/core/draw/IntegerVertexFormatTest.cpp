// The integer vertex format lookup: every type and component count to its
// row of the vertex surface-format table, the row to its hardware code, the
// packed types' conversion codes and the fixed-point workaround.
#include "core/draw/IntegerVertexFormat.h"

#include "core/resources/VertexFetchFormat.h"
#include "device/PlatformRecords.h"

#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstring>

namespace qa {
namespace {

// Checks the vertex format lookup as a chain: a GL type and a component count go to
// integerVertexFormatIndex, and the row it returns goes to vertexSurfaceFormatCode. The lookup
// also fills a conversion record passed by reference, which the tests zero before each call so
// that leftovers cannot hide a missing or stray write. In the tables of expected values, entry n -
// 1 belongs to n components. The workaround table is an input of the lookup and changes the
// outcome for GL_FIXED.
struct TypeCase {
  GLenum type;
  uint32_t rows[4];
  uint16_t codes[4];
};

// Rows and codes as the hardware's table lists them.
const TypeCase kTypes[] = {
    {GL_BYTE, {126, 120, 114, 101}, {0x141, 0x107, 0x194, 0x0C9}},
    {GL_UNSIGNED_BYTE, {125, 119, 113, 99}, {0x140, 0x106, 0x193, 0x0C7}},
    {GL_SHORT, {75, 68, 60, 52}, {0x10B, 0x0CD, 0x19D, 0x081}},
    {GL_UNSIGNED_SHORT, {74, 67, 59, 51}, {0x10A, 0x0CC, 0x19C, 0x080}},
    {GL_INT, {38, 30, 22, 13}, {0x0F2, 0x08C, 0x044, 0x004}},
    {GL_UNSIGNED_INT, {37, 29, 21, 12}, {0x0F1, 0x08B, 0x043, 0x003}},
    {GL_FLOAT, {34, 26, 18, 9}, {0x0D8, 0x085, 0x040, 0x000}},
    {GL_DOUBLE, {4, 3, 2, 1}, {0x08D, 0x005, 0x198, 0x197}},
    {GL_HALF_FLOAT, {71, 64, 63, 48}, {0x10E, 0x0D0, 0x19B, 0x084}},
    {0x8D61 /* GL_HALF_FLOAT_OES */, {71, 64, 63, 48}, {0x10E, 0x0D0, 0x19B, 0x084}},
    {GL_FIXED, {41, 33, 25, 16}, {0x1B2, 0x0A0, 0x050, 0x020}},
    {GL_UNSIGNED_INT64_ARB, {8, 7, 6, 5}, {0x0A1, 0x021, 0x1BD, 0x1BC}},
};

// One row and one code instead of four, because a packed type gives the same answer for every
// component count.
struct PackedCase {
  GLenum type;
  uint32_t row;
  uint16_t code;
  uint32_t conversion;
};

// The last two types share row 36 and code 0x0D7; only the conversion, 14 or 16, tells them apart.
const PackedCase kPacked[] = {
    {GL_UNSIGNED_INT_2_10_10_10_REV, 79, 0x0C2, 0},
    {GL_INT_2_10_10_10_REV, 82, 0x1B3, 0},
    {0x8DF6 /* GL_UNSIGNED_INT_10_10_10_2_OES */, 36, 0x0D7, 14},
    {0x8DF7 /* GL_INT_10_10_10_2_OES */, 36, 0x0D7, 16},
};

// Clears the whole table first, so the fixed-point bit is the only workaround that can be on.
WaTable workarounds(bool fixedAsFloat) {
  WaTable table;
  std::memset(&table, 0, sizeof(table));
  if (fixedAsFloat)
    table.set(WaBit{0x29, 1});
  return table;
}

TEST(IntegerVertexFormat, EveryTypeAndCountHasItsRowAndCode) {
  const WaTable none = workarounds(false);
  for (const TypeCase& c : kTypes)
    for (uint32_t n = 1; n <= 4; ++n) {
      VertexConversionRecord conversion = {};
      const uint32_t row = integerVertexFormatIndex(&none, c.type, n, conversion);
      EXPECT_EQ(row, c.rows[n - 1]) << std::hex << c.type << " x" << n;
      EXPECT_EQ(vertexSurfaceFormatCode(row), c.codes[n - 1]) << std::hex << c.type << " x" << n;
      EXPECT_EQ(conversion.conversionCode, 0u) << std::hex << c.type << " x" << n;
    }
}

TEST(IntegerVertexFormat, PackedTypesHaveOneRowWithTheirConversions) {
  for (const PackedCase& c : kPacked)
    for (uint32_t n = 1; n <= 4; ++n) {
      VertexConversionRecord conversion = {};
      // Passes no workaround table, so the lookup has to accept a null pointer for these types.
      const uint32_t row = integerVertexFormatIndex(nullptr, c.type, n, conversion);
      EXPECT_EQ(row, c.row) << std::hex << c.type;
      EXPECT_EQ(vertexSurfaceFormatCode(row), c.code) << std::hex << c.type;
      EXPECT_EQ(conversion.conversionCode, c.conversion) << std::hex << c.type;
      EXPECT_EQ(conversion.leadingWord, 0u);
    }
}

// With byte 0x29 bit 1 set, GL_FIXED is fetched through the float rows and
// converted by codes 17 to 20; other types do not notice the bit.
TEST(IntegerVertexFormat, FixedPointUnderTheWorkaroundTakesTheFloatRow) {
  const WaTable fixedAsFloat = workarounds(true);
  // The rows of GL_FLOAT in kTypes.
  const uint32_t floatRows[4] = {34, 26, 18, 9};
  for (uint32_t n = 1; n <= 4; ++n) {
    VertexConversionRecord conversion = {};
    EXPECT_EQ(integerVertexFormatIndex(&fixedAsFloat, GL_FIXED, n, conversion), floatRows[n - 1]);
    // Three components, for example, give code 19.
    EXPECT_EQ(conversion.conversionCode, 16u + n);
    VertexConversionRecord other = {};
    // kTypes[2] is the GL_SHORT entry, so reordering that table would break this check.
    EXPECT_EQ(integerVertexFormatIndex(&fixedAsFloat, GL_SHORT, n, other), kTypes[2].rows[n - 1]);
    EXPECT_EQ(other.conversionCode, 0u);
  }
  // The two-component case written out: row 26 with code 18 under the workaround, row 33 with no
  // conversion without it.
  VertexConversionRecord two = {};
  EXPECT_EQ(integerVertexFormatIndex(&fixedAsFloat, GL_FIXED, 2, two), 26u);
  EXPECT_EQ(two.conversionCode, 18u);
  const WaTable none = workarounds(false);
  VertexConversionRecord plain = {};
  EXPECT_EQ(integerVertexFormatIndex(&none, GL_FIXED, 2, plain), 33u);
  EXPECT_EQ(plain.conversionCode, 0u);
}

TEST(IntegerVertexFormat, UnknownTypesGiveRowZeroAndLeaveTheRecord) {
  // The casts give the list a single element type, which the range-based for needs.
  for (GLenum type : {GLenum(GL_UNSIGNED_INT_10F_11F_11F_REV), GLenum(GL_RGBA), GLenum(0)}) {
    VertexConversionRecord conversion = {};
    EXPECT_EQ(integerVertexFormatIndex(nullptr, type, 4, conversion), 0u) << std::hex << type;
    EXPECT_EQ(conversion.leadingWord, 0u);
    EXPECT_EQ(conversion.conversionCode, 0u);
  }
  // GL_FLOAT is a known type, so here the count alone, one past the largest valid 4, leads to row
  // 0.
  VertexConversionRecord conversion = {};
  EXPECT_EQ(integerVertexFormatIndex(nullptr, GL_FLOAT, 5, conversion), 0u) << "five components";
  // A row past the table gives code 0. That code is also the valid one for four floats, row 9, so
  // an unknown format is recognised by row 0 and not by its code.
  EXPECT_EQ(vertexSurfaceFormatCode(500), 0u);
}

} // namespace
} // namespace qa
