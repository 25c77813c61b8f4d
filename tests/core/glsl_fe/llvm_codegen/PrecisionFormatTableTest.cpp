// The precision-format table built from settings blocks handed to it, and
// the glGetShaderPrecisionFormat answers it gives with and without the
// context's precision flag.
#include "core/glsl_fe/llvm_codegen/PrecisionFormatTable.h"

#include "core/context/Settings.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

namespace qa {
namespace {

/// Precision codes of the four qualifier columns (none, lowp, mediump,
/// highp) written out from the rows a setting value selects.
struct Columns {
  // Indexed by the qualifier number passed to lookup; 3 is the high code and 1 the low one. In {3,
  // 1, 2, 3} an unqualified type is high and mediump is 2.
  uint8_t code[4];
};
constexpr Columns kAllHigh = {{3, 3, 3, 3}};
constexpr Columns kRowOne = {{3, 1, 2, 3}};
// Here even unqualified and highp types drop to 1, whereas a setting of 0 leaves the unqualified
// column at 3.
constexpr Columns kAllLow = {{1, 1, 1, 1}};

// The defaults have the switch on, which makes every row high, so it must be cleared before a
// precision setting can show. Each call returns a separate copy for a case to alter.
SettingsValues lowPrecisionAllowed() {
  SettingsValues values = defaultSettings();
  values.OGL_disableLowPrecisionVxc = 0;
  return values;
}

// Builds a new table for each case and compares all four qualifier columns of one row. Stage class
// 0 goes with the VS settings, 4 with FS and 5 with CS.
TEST(PrecisionFormatTable, RowsFollowTheSettings) {
  struct Case {
    const char *what;
    SettingsValues values;
    uint32_t stageClass;
    uint32_t typeCode;
    Columns expected;
  };
  SettingsValues seven = lowPrecisionAllowed();
  seven.OGL_floatPrecisionVS = 7;
  SettingsValues minusTwo = lowPrecisionAllowed();
  minusTwo.OGL_integerPrecisionCS = -2;
  SettingsValues zero = lowPrecisionAllowed();
  zero.OGL_floatPrecisionFS = 0;
  SettingsValues two = lowPrecisionAllowed();
  two.OGL_integerPrecisionFS = 2;
  // The vertex setting of 3 gives an all-high row, so a force that leaked out of the fragment
  // stage would be seen at once.
  SettingsValues forced = lowPrecisionAllowed();
  forced.OGL_forceLowPrecisionFS = 1;
  forced.OGL_floatPrecisionVS = 3;
  // Starts from the plain defaults to keep the switch on; with it off, the 0 would give {3, 1, 1,
  // 1}.
  SettingsValues disabled = defaultSettings();
  disabled.OGL_floatPrecisionFS = 0;
  // The cases around 5152 use the settings where only the fragment float row is 0, so the float
  // and integer rows differ and the boundary is visible.
  const Case cases[] = {
      {"defaults: the low-precision switch is set", defaultSettings(), 4, GL_FLOAT, kAllHigh},
      {"defaults, a vertex integer", defaultSettings(), 0, GL_INT, kAllHigh},
      {"set switch wins over a setting", disabled, 4, GL_FLOAT, kAllHigh},
      {"unset settings read as 1", lowPrecisionAllowed(), 0, GL_FLOAT, kRowOne},
      {"7 acts as 3", seven, 0, GL_FLOAT, kAllHigh},
      {"-2 acts as 1", minusTwo, 5, GL_UNSIGNED_INT, kRowOne},
      {"0: every qualifier low", zero, 4, GL_FLOAT, {{3, 1, 1, 1}}},
      {"2: mediump is high", two, 4, GL_INT, {{3, 1, 3, 3}}},
      {"the codes from 5136 take the float row", zero, 4, 5136, {{3, 1, 1, 1}}},
      {"up to 5152", zero, 4, 5152, {{3, 1, 1, 1}}},
      {"5153 takes the integer row", zero, 4, 5153, kRowOne},
      {"forced low fragment floats", forced, 4, GL_FLOAT, kAllLow},
      {"forced low fragment integers", forced, 4, GL_INT, kAllLow},
      {"forcing leaves the vertex rows", forced, 0, GL_FLOAT, kAllHigh},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The flag is derived from the same settings values, so the two arguments can't disagree.
    PrecisionFormatTable table =
        buildPrecisionFormatTable(c.values, c.values.OGL_disableLowPrecisionVxc != 0);
    for (uint32_t qualifier = 0; qualifier < 4; ++qualifier)
      EXPECT_EQ(table.lookup(c.stageClass, c.typeCode, qualifier), c.expected.code[qualifier]) << qualifier;
  }
}

// Checks the return value together with the outputs, over two tables and both states of the
// precision flag.
TEST(PrecisionFormatTable, ShaderPrecisionFormats) {
  struct Case {
    const char *what;
    bool lowPrecision;
    bool precisionFlag;
    GLenum shaderType;
    GLenum precisionType;
    bool answered;
    GLint range[2];
    GLint precision;
  };
  // Codes 1 and 2 give the same float answer, {15, 15} with 10 bits. Integer ranges are base-2
  // logarithms of the limits: 16 bits span -2^15 to 2^15 - 1, which gives {15, 14}.
  const Case cases[] = {
      {"defaults, flag set: lowp vertex float is high", false, true, GL_VERTEX_SHADER, GL_LOW_FLOAT, true,
       {127, 127}, 23},
      {"mediump fragment float of row 1", true, true, GL_FRAGMENT_SHADER, GL_MEDIUM_FLOAT, true, {15, 15}, 10},
      {"lowp fragment float of row 1", true, true, GL_FRAGMENT_SHADER, GL_LOW_FLOAT, true, {15, 15}, 10},
      {"highp fragment float of row 1", true, true, GL_FRAGMENT_SHADER, GL_HIGH_FLOAT, true, {127, 127}, 23},
      {"mediump vertex integer of row 1", true, true, GL_VERTEX_SHADER, GL_MEDIUM_INT, true, {15, 14}, 0},
      {"highp fragment integer", true, true, GL_FRAGMENT_SHADER, GL_HIGH_INT, true, {31, 30}, 0},
      {"no flag: every answer high", true, false, GL_FRAGMENT_SHADER, GL_LOW_FLOAT, true, {127, 127}, 23},
      {"no flag: integers high", true, false, GL_VERTEX_SHADER, GL_LOW_INT, true, {31, 30}, 0},
      {"no flag: geometry answers", false, false, GL_GEOMETRY_SHADER, GL_HIGH_FLOAT, true, {127, 127}, 23},
      {"flag: geometry refused", false, true, GL_GEOMETRY_SHADER, GL_HIGH_FLOAT, false, {-1, -1}, -1},
      {"flag: compute refused", false, true, GL_COMPUTE_SHADER, GL_LOW_INT, false, {-1, -1}, -1},
      {"a type that is no precision type", false, false, GL_VERTEX_SHADER, GL_FLOAT, false, {-1, -1}, -1},
      {"one past the precision types", false, true, GL_VERTEX_SHADER, GL_HIGH_INT + 1, false, {-1, -1}, -1},
  };
  const PrecisionFormatTable high = buildPrecisionFormatTable(defaultSettings(), true);
  const PrecisionFormatTable reduced = buildPrecisionFormatTable(lowPrecisionAllowed(), false);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // No accepted query answers -1, so finding it afterwards shows that a refused query left the
    // outputs untouched.
    int32_t range[2] = {-1, -1};
    int32_t precision = -1;
    EXPECT_EQ(answerShaderPrecisionFormat(c.lowPrecision ? reduced : high, c.precisionFlag, c.shaderType,
                                          c.precisionType, range, &precision),
              c.answered);
    EXPECT_EQ(range[0], c.range[0]);
    EXPECT_EQ(range[1], c.range[1]);
    EXPECT_EQ(precision, c.precision);
  }
}

} // namespace
} // namespace qa
