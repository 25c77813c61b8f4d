//===- tests/core/glsl_fe/tree/ConstantFoldTest.cpp - Folding of constants -===//
//
// Folding vectors as tables: unary operators and one-argument built-ins
// (with the version gate), binary operators and two-argument built-ins,
// three- and four-argument built-ins. Where a fold is plain IEEE arithmetic
// the expected values come from an independent oracle written here, not from
// literals copied out of the folder.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/tree/ConstantFold.h"

#include "core/glsl_fe/base/PoolAllocator.h"
#include "core/glsl_fe/tree/IntermediateBuilder.h"
#include "core/glsl_fe/tree/TreeNode.h"
#include "core/glsl_fe/types/TypeTable.h"
#include "tests/core/glsl_fe/ParserTestFixture.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace qa {
namespace {

//===-- Entries ----------------------------------------------------------===//

ConstantUnion F(float v) {
  // The choice among these helpers matters, not just the number: F(1) and I(1) carry different
  // tags, sameEntry() rejects a tag mismatch, and the fixture's vector() takes the node's basic
  // type from the first entry's tag.
  ConstantUnion c{};
  c.setFloat(v);
  return c;
}
ConstantUnion I(int32_t v) {
  ConstantUnion c{};
  c.setInt(v);
  return c;
}
ConstantUnion U(uint32_t v) {
  ConstantUnion c{};
  c.setUint(v);
  return c;
}
ConstantUnion B(bool v) {
  ConstantUnion c{};
  c.setBool(v);
  return c;
}
ConstantUnion D(double v) {
  ConstantUnion c{};
  c.setDouble(v);
  return c;
}
ConstantUnion FBits(uint32_t bits) {
  // Sets the float tag first and then overwrites the raw bits, so a NaN with a chosen payload gets
  // into the entry without passing through float arithmetic.
  ConstantUnion c = F(0.0f);
  c.value.u = bits;
  return c;
}

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

std::string describe(const ConstantUnion &c) {
  char text[64];
  switch (ConstantTag(c.tag)) {
  case ConstantTag::Float:
    // Nine significant digits tell any two floats apart, and the hexadecimal form shows NaN
    // payloads too, so two entries that differ never look alike in a failure message.
    std::snprintf(text, sizeof(text), "float %.9g (0x%08x)", c.value.f, c.value.u);
    break;
  case ConstantTag::Int:
    std::snprintf(text, sizeof(text), "int %d", c.value.i);
    break;
  case ConstantTag::Uint:
    std::snprintf(text, sizeof(text), "uint %u (0x%08x)", c.value.u, c.value.u);
    break;
  case ConstantTag::Bool:
    std::snprintf(text, sizeof(text), "bool %d", c.value.b);
    break;
  case ConstantTag::Double:
    std::snprintf(text, sizeof(text), "double %.17g", c.value.d);
    break;
  default:
    std::snprintf(text, sizeof(text), "tag %d", c.tag);
    break;
  }
  return text;
}

/// Same tag and the same value; floats and doubles by bits, or both NaN.
bool sameEntry(const ConstantUnion &a, const ConstantUnion &b) {
  if (a.tag != b.tag)
    return false;
  switch (ConstantTag(a.tag)) {
  case ConstantTag::Float:
    // Comparing bits keeps 0.0 and -0.0 apart, which the negate, abs and sign rows depend on. NaNs
    // are accepted whatever their payload, since NaN == NaN would be false and payloads may
    // differ.
    return a.value.u == b.value.u || (std::isnan(a.value.f) && std::isnan(b.value.f));
  case ConstantTag::Double:
    return a.value.bits == b.value.bits || (std::isnan(a.value.d) && std::isnan(b.value.d));
  case ConstantTag::Bool:
    return a.value.b == b.value.b;
  default:
    // Int and uint entries are both compared through the same 32 bits; the tags were already found
    // equal above.
    return a.value.u == b.value.u;
  }
}

// Compares as many entries as are expected and does not look at how many the node has, so tests
// that care about the width check the type as well. The assertion for null leaves this helper
// alone, not the calling test, which runs on.
void expectEntries(const ConstantNode *node, const std::vector<ConstantUnion> &expected, const std::string &what) {
  ASSERT_NE(node, nullptr) << what;
  for (size_t i = 0; i < expected.size(); ++i)
    EXPECT_TRUE(sameEntry(node->values[i], expected[i]))
        << what << ": entry " << i << " is " << describe(node->values[i]) << ", expected " << describe(expected[i]);
}

size_t countOccurrences(const std::string &text, const std::string &needle) {
  size_t count = 0;
  // The search resumes one character after each hit, so overlapping matches would be counted too.
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
    ++count;
  return count;
}

//===-- Oracles ----------------------------------------------------------===//

/// Float to half by exponent arithmetic, truncating the mantissa.
uint32_t oracleFloatToHalf(float value) {
  uint32_t bits;
  // Copying the bytes reads the bit pattern without breaking the aliasing rules that a pointer
  // cast would violate.
  std::memcpy(&bits, &value, sizeof(bits));
  uint32_t sign = (bits >> 16) & 0x8000u;
  uint32_t field = (bits >> 23) & 0xFFu;
  uint32_t mantissa = bits & 0x7FFFFFu;
  int e = int(field) - 127;
  // Infinity and NaN share this exponent field. The top ten mantissa bits are kept: 0x7FC00000 has
  // mantissa 0x400000, which shifts down to 0x200 and gives the half 0x7E00.
  if (field == 0xFF)
    return sign | 0x7C00u | (mantissa >> 13);
  // The largest half exponent is 15. 65536 is 2^16 and becomes infinity, while 65519 still has
  // exponent 15 and is cut down to 65504 by the branch below.
  if (e > 15)
    return sign | 0x7C00u;
  // Normal halves are biased by 15 instead of 127: 1.0 has e = 0, so the result is 15 << 10 =
  // 0x3C00.
  if (e >= -14)
    return sign | uint32_t((e + 15) << 10) | (mantissa >> 13);
  // Subnormal halves have no hidden leading bit, so it is put back before shifting. For 2^-15 the
  // shift is 14 and 0x800000 becomes 0x200, that is 512 * 2^-24. At e = -24 the shift is 23 and
  // leaves 1, the smallest half.
  if (e >= -24)
    return sign | ((mantissa | 0x800000u) >> (-e - 1));
  // Values below 2^-24, float subnormals included, become a zero that keeps its sign.
  return sign;
}

/// Half to float by scaling the integer mantissa.
float oracleHalfToFloat(uint32_t half) {
  float sign = (half & 0x8000u) ? -1.0f : 1.0f;
  int e = int((half >> 10) & 0x1Fu);
  int m = int(half & 0x3FFu);
  if (e == 31)
    return m ? kNaN : sign * kInf;
  // Multiplying by the sign also covers m = 0, where half 0x8000 must give -0.0 because entries
  // are compared by bits.
  if (e == 0)
    return sign * std::ldexp(float(m), -24);
  // 1024 restores the hidden bit, and 25 is the bias of 15 plus the ten mantissa bits. For 0x3C00,
  // e is 15 and m is 0, so the value is 1024 * 2^-10 = 1.0. Eleven significant bits fit a float
  // exactly.
  return sign * std::ldexp(float(1024 + m), e - 25);
}

uint32_t oraclePackUnorm(float c, float scale) {
  // std::round() sends halves away from zero, so 0.5 at scale 65535 gives 32767.5 and then 32768.
  // A NaN would slip through both comparisons and reach the integer cast, so callers must not pass
  // one.
  float clamped = c < 0.0f ? 0.0f : (c > 1.0f ? 1.0f : c);
  return uint32_t(std::round(scale * clamped));
}

/// bitfieldExtract through 64-bit arithmetic.
int64_t oracleExtract(uint32_t value, uint32_t offset, uint32_t bits, bool isSigned) {
  // A width of 32 is why this is done in 64 bits: shifting a 32-bit value by 32 is undefined in
  // C++.
  uint64_t field = (uint64_t(value) >> offset) & ((uint64_t(1) << bits) - 1);
  // If the field's top bit is set, 2^bits is subtracted: all 32 bits of -1 give 0xFFFFFFFF - 2^32
  // = -1. The test for a width above 0 comes first so that the shift by bits - 1 is never
  // negative.
  if (isSigned && bits > 0 && (field >> (bits - 1)) & 1)
    return int64_t(field) - (int64_t(1) << bits);
  return int64_t(field);
}

//===-- Fixture ----------------------------------------------------------===//

class ConstantFoldTest : public ::testing::Test {
protected:
  // Types, nodes and constant arrays are allocated from the current pool, so it must be
  // initialized, pushed and made current before a test builds anything.
  void SetUp() override {
    pool.initialize(true, 8192, 16);
    ASSERT_TRUE(pool.push());
    setCurrentPoolAllocator(&pool);
  }
  void TearDown() override {
    // The table goes first, while the pool memory behind its types is still there; the pages are
    // released last, once the pool is no longer the current one.
    table.clear();
    setCurrentPoolAllocator(nullptr);
    pool.popAll();
    pool.releasePages();
  }

  // Going through the table gives one pointer per distinct type, which lets tests compare result
  // types by address.
  GlslType *type(BasicType basic, uint8_t rows = 1, uint8_t columns = 1) {
    GlslType query(basic);
    query.rows = rows;
    query.columns = columns;
    return table.getCanonicalType(query);
  }
  // The number of entries has to fit the type, which is not checked here. Matrices are listed
  // column by column.
  ConstantNode *constant(GlslType *nodeType, std::vector<ConstantUnion> entries) {
    ConstantUnion *values = allocateConstantArray(uint32_t(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i)
      values[i] = entries[i];
    return poolNew<ConstantNode>(makeSourceLocation(3, 0), nodeType, values, true);
  }
  /// A constant whose type follows the first entry's tag and the count.
  ConstantNode *vector(std::vector<ConstantUnion> entries) {
    return constant(type(BasicType(entries[0].tag), uint8_t(entries.size())), entries);
  }
  ConstantNode *unary(uint16_t op, ConstantNode *operand, UnaryFoldGate gate = modernGate()) {
    return foldUnary(*operand, op, &log, gate, makeSourceLocation(4, 0));
  }
  ConstantNode *binary(uint16_t op, ConstantNode *left, ConstantNode *right) {
    return foldBinary(*left, op, *right, &table, &log, makeSourceLocation(5, 0));
  }
  // Takes and returns general nodes, unlike the helpers above, because an argument may be a
  // variable and the result may be a new operation instead of a constant.
  TreeNode *ternary(uint16_t op, TreeNode *a, TreeNode *b, TreeNode *c) {
    return foldThreeArgumentBuiltin(op, a, b, c, &log, makeSourceLocation(6, 0));
  }
  static UnaryFoldGate modernGate() {
    UnaryFoldGate gate;
    // Lies above 5, the highest desktop index in kGateCases, and below 11, its ES row, so tests of
    // the values are not held back by the version.
    gate.versionIndex = 10;
    gate.profile = 1;
    return gate;
  }
  static UnaryFoldGate gateOf(int32_t versionIndex, uint32_t profile) {
    UnaryFoldGate gate;
    gate.versionIndex = versionIndex;
    gate.profile = profile;
    return gate;
  }
  std::string logText() const { return log.c_str(); }

  PoolAllocator pool;
  TypeTable table;
  InfoLog log;
};

//===-- Unary folding ----------------------------------------------------===//

struct UnaryCase {
  const char *name;
  uint16_t op;
  std::vector<ConstantUnion> operand; ///< a scalar or vector of the first tag
  std::vector<ConstantUnion> expected;
  const char *logFragment; ///< expected in the log, or null for an empty log
};

// Packed rows put the first component in the lowest bits. For packSnorm2x16, -3.0 clamps to -1 and
// scales to -32767 = 0x8001, and 0.5 * 32767 = 16383.5 rounds to 0x4000, which gives 0x40008001.
// findMSB of a negative int looks for the highest 0 bit, so -2 gives 0 and -1 gives -1. The 3e9
// row for trunc would fail if the value went through a 32-bit int. An empty expected list means
// that the fold must give null.
const UnaryCase kUnaryCases[] = {
    {"negate int wraps", OpNegate, {I(INT32_MIN), I(5)}, {I(INT32_MIN), I(-5)}, nullptr},
    {"negate float flips the sign of zero", OpNegate, {F(0.0f)}, {F(-0.0f)}, nullptr},
    {"pre-increment int wraps", OpPreIncrement, {I(INT32_MAX)}, {I(INT32_MIN)}, nullptr},
    {"pre-decrement uint wraps", OpPreDecrement, {U(0)}, {U(0xFFFFFFFFu)}, nullptr},
    {"logical not", OpLogicalNot, {B(true)}, {B(false)}, nullptr},
    {"bitwise not uint", OpBitwiseNot, {U(0x0F0F0F0Fu)}, {U(0xF0F0F0F0u)}, nullptr},
    {"bitwise not float", OpBitwiseNot, {F(1.0f)}, {}, "Bitwise not operation not folded into constant, constant type"},
    {"vector logical not", OpVectorLogicalNot, {B(true), B(false)}, {B(false), B(true)}, nullptr},
    {"asin above 1 warns and folds asin(1)", OpAsin, {F(2.0f)}, {F(float(std::asin(1.0)))}, "abs value of asin() argument > 1 "},
    {"asin below -1 folds asin(+1)", OpAsin, {F(-2.0f)}, {F(float(std::asin(1.0)))}, "abs value of asin() argument > 1 "},
    {"log2 of 0 warns and folds 0", OpLog2, {F(0.0f)}, {F(0.0f)}, "log2() argument <= 0 "},
    {"log of 0 warns and folds -inf", OpLog, {F(0.0f)}, {F(-kInf)}, "log() argument <= 0 "},
    {"sqrt of a negative warns and folds NaN", OpSqrt, {F(-1.0f)}, {F(kNaN)}, "sqrt() argument < 0 "},
    {"inversesqrt of 0 warns", OpInversesqrt, {F(0.0f)}, {F(3.4028234663852886e38f)}, "inversesqrt() argument <= 0 "},
    {"inversesqrt of a double 0", OpInversesqrt, {D(0.0)}, {D(3.4028234663852886e38)}, "inversesqrt() argument <= 0 "},
    {"sign of -0.0 and NaN", OpSign, {F(-0.0f), F(kNaN), F(3.0f)}, {F(0.0f), F(-1.0f), F(1.0f)}, nullptr},
    {"sign of int", OpSign, {I(-7), I(0), I(9)}, {I(-1), I(0), I(1)}, nullptr},
    {"abs of INT_MIN stays", OpAbs, {I(INT32_MIN), I(-3)}, {I(INT32_MIN), I(3)}, nullptr},
    {"abs of -0.0 clears the sign", OpAbs, {F(-0.0f)}, {F(0.0f)}, nullptr},
    {"abs of bool fails", OpAbs, {B(true)}, {}, "Unary operation not folded into constant"},
    {"trunc of 3e9 keeps the value", OpTrunc, {F(3.0e9f), F(-2.7f)}, {F(3.0e9f), F(-2.0f)}, nullptr},
    {"fract", OpFract, {F(-1.25f)}, {F(0.75f)}, nullptr},
    {"double floor stays double", OpFloor, {D(-1.5)}, {D(-2.0)}, nullptr},
    {"isnan and isinf", OpIsnan, {F(kNaN), F(kInf)}, {B(true), B(false)}, nullptr},
    {"isinf", OpIsinf, {F(kNaN), F(-kInf)}, {B(false), B(true)}, nullptr},
    {"floatBitsToInt", OpFloatBitsToInt, {F(1.0f)}, {I(0x3F800000)}, nullptr},
    {"intBitsToFloat", OpFloatBitsToInt, {I(0x40000000)}, {F(2.0f)}, nullptr},
    {"uintBitsToFloat through floatBitsToUint", OpFloatBitsToUint, {U(0xBF800000u)}, {F(-1.0f)}, nullptr},
    {"bit encoding of a uint under floatBitsToInt", OpFloatBitsToInt, {U(1)}, {},
     "Bit encoding operation not folded into constant, constant type"},
    {"findMSB of negative ints", OpFindMSB, {I(-2), I(-1), I(0), I(5)}, {I(0), I(-1), I(-1), I(2)}, nullptr},
    {"findMSB of the top uint bit", OpFindMSB, {U(0x80000000u)}, {I(31)}, nullptr},
    {"findLSB", OpFindLSB, {U(0), U(8)}, {I(-1), I(3)}, nullptr},
    {"bitCount", OpBitCount, {I(-1), I(6)}, {I(32), I(2)}, nullptr},
    {"bitfieldReverse keeps int", OpBitfieldReverse, {I(1)}, {I(INT32_MIN)}, nullptr},
    {"bitfieldReverse of uint", OpBitfieldReverse, {U(0x00000003u)}, {U(0xC0000000u)}, nullptr},
    {"packUnorm2x16 rounds 32767.5 up and clamps", OpPackUnorm2x16, {F(0.5f), F(2.0f)}, {U(0xFFFF8000u)}, nullptr},
    {"packUnorm2x16 of NaN is 0", OpPackUnorm2x16, {F(kNaN), F(1.0f)}, {U(0xFFFF0000u)}, nullptr},
    {"packSnorm2x16 clamps", OpPackSnorm2x16, {F(-3.0f), F(0.5f)}, {U(0x40008001u)}, nullptr},
    {"packUnorm4x8", OpPackUnorm4x8, {F(0.0f), F(1.0f), F(0.5f), F(-1.0f)}, {U(0x0080FF00u)}, nullptr},
    {"packSnorm4x8", OpPackSnorm4x8, {F(-1.0f), F(1.0f), F(-0.5f), F(0.0f)}, {U(0x00C07F81u)}, nullptr},
    {"unpackUnorm2x16", OpUnpackUnorm2x16, {U(0xFFFF0000u)}, {F(0.0f), F(1.0f)}, nullptr},
    {"unpackSnorm2x16 clamps -32768", OpUnpackSnorm2x16, {U(0x7FFF8000u)}, {F(-1.0f), F(1.0f)}, nullptr},
    {"unpackUnorm4x8", OpUnpackUnorm4x8, {U(0xFF0000FFu)}, {F(1.0f), F(0.0f), F(0.0f), F(1.0f)}, nullptr},
    {"unpackSnorm4x8", OpUnpackSnorm4x8, {U(0x0080817Fu)}, {F(1.0f), F(-1.0f), F(-1.0f), F(0.0f)}, nullptr},
    {"packHalf2x16 of 1 and -2", OpPackHalf2x16, {F(1.0f), F(-2.0f)}, {U(0xC0003C00u), U(0xC0003C00u)}, nullptr},
    {"packDouble2x32", OpPackDouble2x32, {U(0u), U(0x3FF00000u)}, {D(1.0), D(1.0)}, nullptr},
    {"unpackDouble2x32 never folds", OpUnpackDouble2x32, {D(1.0)}, {}, "ERROR: 0:3: Unary operation not folded into constant"},
    {"dFdx folds to 0", OpDFdx, {F(5.0f)}, {F(0.0f)}, nullptr},
    {"length of a dvec2", OpLength, {D(3.0), D(4.0)}, {D(5.0)}, nullptr},
    {"normalize of a dvec2 gives floats", OpNormalize, {D(3.0), D(4.0)}, {F(0.6f), F(0.8f)}, nullptr},
    {"any", OpAny, {B(false), B(true)}, {B(true)}, nullptr},
    {"all", OpAll, {B(true), B(false)}, {B(false)}, nullptr},
};

TEST_F(ConstantFoldTest, UnaryTable) {
  for (const UnaryCase &c : kUnaryCases) {
    // Needed for each row because a row without a fragment demands an empty log, so a leftover
    // message would fail it.
    log.clear();
    ConstantNode *result = unary(c.op, vector(c.operand));
    // A refused fold has to log the general message even when the row also names a more specific
    // one.
    if (c.expected.empty()) {
      EXPECT_EQ(result, nullptr) << c.name;
      EXPECT_NE(logText().find("Unary operation not folded into constant"), std::string::npos) << c.name;
    } else {
      expectEntries(result, c.expected, c.name);
      if (result) {
        EXPECT_EQ(result->isSourceLiteral, 0) << c.name;
      }
    }
    if (c.logFragment)
      EXPECT_NE(logText().find(c.logFragment), std::string::npos) << c.name << ": " << logText();
    else
      EXPECT_EQ(logText(), "") << c.name;
  }
}

TEST_F(ConstantFoldTest, RoundAndRoundEvenSendHalvesToEven) {
  // Apart from exact halves, the list has neighbours of a half (2.4999998, -0.49999997) and
  // 8388609, which is 2^23 + 1. Adding 0.5 there and flooring would give 8388610, so that shortcut
  // fails this test.
  const float inputs[] = {2.5f, -2.5f, 3.5f, -3.5f, 0.5f, -0.5f, 1.5f, 2.4999998f, -0.49999997f, 8388609.0f, 0.0f};
  for (uint16_t op : {uint16_t(OpRound), uint16_t(OpRoundEven)}) {
    for (float x : inputs) {
      ConstantNode *result = unary(op, vector({F(x)}));
      // nearbyint() follows the current rounding mode, which is to nearest even by default: 2.5
      // gives 2 and 3.5 gives 4. For -0.5 it gives -0.0, and the bitwise comparison requires the
      // folder to keep that sign.
      expectEntries(result, {F(std::nearbyint(x))}, "round of " + std::to_string(x));
    }
  }
  expectEntries(unary(OpRound, vector({D(-3.5)})), {D(-4.0)}, "double round");
}

TEST_F(ConstantFoldTest, PackHalfTruncatesLikeTheOracle) {
  const float inputs[] = {1.0f,     -2.0f,   65504.0f, 65519.0f, 65536.0f, 1.0e9f, -kInf,   kInf,  0.0f,
                          -0.0f,    1.0e-7f, 6.0e-8f,  2.0e-8f,  6.1e-5f,  0.1f,   1.00073242f, 3.0e-5f,
                          -1.0e-6f, 1.0e-40f};
  // Neighbouring inputs form the pairs, so each value except the first and last is tried in both
  // the low and the high half.
  for (size_t i = 0; i + 1 < sizeof(inputs) / sizeof(inputs[0]); ++i) {
    float x = inputs[i], y = inputs[i + 1];
    uint32_t expected = oracleFloatToHalf(x) | (oracleFloatToHalf(y) << 16);
    // The packed word is expected in both entries, one for each operand component.
    expectEntries(unary(OpPackHalf2x16, vector({F(x), F(y)})), {U(expected), U(expected)},
                  "packHalf2x16 of " + std::to_string(x) + ", " + std::to_string(y));
  }
  // The mantissa is truncated, not rounded; a NaN keeps its top payload bits.
  expectEntries(unary(OpPackHalf2x16, vector({F(1.00073242f), FBits(0x7FC00000u)})), {U(0x7E003C00u)},
                "truncation and NaN");
  // 65519 is truncated to the largest half, 0x7BFF, and 65536 overflows to infinity, 0x7C00; the
  // second lands in the high half.
  expectEntries(unary(OpPackHalf2x16, vector({F(65519.0f), F(65536.0f)})), {U(0x7C007BFFu)}, "largest half and overflow");
}

TEST_F(ConstantFoldTest, UnpackHalfConvertsEveryHalfExactly) {
  for (uint32_t low = 0; low < 0x10000u; low += 2) {
    // Two consecutive halves share one packed word, so 32768 folds cover all 65536 patterns. Since
    // low is even, low + 1 never goes beyond 0xFFFF.
    uint32_t packed = low | ((low + 1) << 16);
    ConstantNode *result = unary(OpUnpackHalf2x16, vector({U(packed)}));
    ASSERT_NE(result, nullptr);
    for (uint32_t k = 0; k < 2; ++k) {
      ConstantUnion expected = F(oracleHalfToFloat(low + k));
      // An assertion, not an expectation, so that a systematic error stops at the first pattern
      // instead of printing thousands of lines.
      ASSERT_TRUE(sameEntry(result->values[k], expected))
          << "half 0x" << std::hex << low + k << ": " << describe(result->values[k]) << " vs " << describe(expected);
    }
  }
}

TEST_F(ConstantFoldTest, PackUnormAgreesWithTheOracle) {
  const float inputs[] = {0.0f, 1.0f, 0.5f, 0.25f, 1.0f / 3.0f, 0.7f, 1.0e-6f, 0.99999f, 0.123456f, 2.0f, -0.5f};
  for (size_t i = 0; i + 1 < sizeof(inputs) / sizeof(inputs[0]); ++i) {
    float x = inputs[i], y = inputs[i + 1];
    uint32_t expected = oraclePackUnorm(x, 65535.0f) | (oraclePackUnorm(y, 65535.0f) << 16);
    expectEntries(unary(OpPackUnorm2x16, vector({F(x), F(y)})), {U(expected)}, "packUnorm2x16 " + std::to_string(x));
  }
}

struct GateCase {
  const char *name;
  int32_t versionIndex;
  // Needed beside the index, because index 0 stands both for a shader without "#version" and for
  // 1.10. Profile 3 marks the former, where built-ins fold with warnings, and profile 2 the
  // latter, where they are refused.
  uint32_t profile;
  uint16_t op;
  bool folds;
  size_t warnings; ///< "supported in newer GLSL versions" lines for a vec2 operand
};

const GateCase kGateCases[] = {
    {"no #version: built-ins fold with a warning per component", 0, 3, OpSin, true, 2},
    {"no #version: operators fold silently", 0, 3, OpNegate, true, 0},
    {"#version 110: built-ins do not fold", 0, 2, OpSin, false, 0},
    {"#version 110: operators fold", 0, 2, OpNegate, true, 0},
    {"#version 120: common built-ins fold", 1, 2, OpSin, true, 0},
    {"#version 120: rounding does not", 1, 2, OpTrunc, false, 0},
    {"#version 130: rounding folds", 2, 2, OpTrunc, true, 0},
    {"#version 140: pack does not", 3, 2, OpFindLSB, false, 0},
    {"#version 150: pack folds", 4, 2, OpFindLSB, true, 0},
    {"#version 150: bit encoding does not", 4, 2, OpFloatBitsToInt, false, 0},
    {"#version 330: bit encoding folds", 5, 1, OpFloatBitsToInt, true, 0},
    {"ES 1.00 starts at pack", 11, 0, OpFindLSB, true, 0},
};

TEST_F(ConstantFoldTest, VersionGate) {
  for (const GateCase &c : kGateCases) {
    log.clear();
    // The same float vec2 serves all the operators, findLSB included, because just the presence of
    // a result is checked here and not its values.
    ConstantNode *result = unary(c.op, vector({F(1.0f), F(2.0f)}), gateOf(c.versionIndex, c.profile));
    EXPECT_EQ(result != nullptr, c.folds) << c.name << ": " << logText();
    EXPECT_EQ(countOccurrences(logText(), "supported in newer GLSL versions"), c.warnings) << c.name;
    if (!c.folds) {
      EXPECT_NE(logText().find("ERROR: 0:3: Unary operation not folded into constant"), std::string::npos) << c.name;
    }
  }
}

TEST(ConstantFoldGate, BitEncodingRetriedWhenTheExtensionIsEnabled) {
  // Under 1.50 the chain starts after the bit-encoding folder; the extension
  // brings it back after the common built-ins.
  for (bool enabled : {false, true}) {
    StageCompiler compiler;
    std::string source = "#version 150\n";
    if (enabled)
      source += "#extension GL_ARB_shader_bit_encoding : enable\n";
    ASSERT_TRUE(compiler.parse(source + "void main() {}\n")) << compiler.text;
    // Drops whatever the parse logged, so a failure below prints the messages of the fold alone.
    compiler.log.clear();
    ConstantUnion *entry = allocateConstantArray(1);
    entry->setFloat(1.0f);
    ConstantNode *operand =
        compiler.builder.addConstantUnion(entry, GlslType(BasicType::Float), makeSourceLocation(2, 0), false);
    // Here the gate is derived from the state the parse left in the context, not filled in by
    // hand, so the test also covers the path from the #extension line to the folder.
    UnaryFoldGate gate = makeUnaryFoldGate(compiler.context->getExtensionState());
    ConstantNode *result = foldUnary(*operand, OpFloatBitsToInt, &compiler.log, gate, {});
    EXPECT_EQ(result != nullptr, enabled) << compiler.log.c_str();
    if (result) {
      EXPECT_EQ(result->values[0].tag, uint8_t(ConstantTag::Int));
      EXPECT_EQ(result->values[0].value.i, 0x3F800000);
    }
  }
}

//===-- Binary folding ---------------------------------------------------===//

struct BinaryCase {
  const char *name;
  uint16_t op;
  std::vector<ConstantUnion> left;
  std::vector<ConstantUnion> right;
  std::vector<ConstantUnion> expected; ///< empty: the fold gives null
  const char *logFragment;
};

// Integer division by zero folds to a filler with a warning, while a float follows IEEE and gives
// infinity. INT_MIN / -1 has its own rows because the plain C++ expression overflows. Shift counts
// use their low five bits, so 1 << 33 is 1 << 1 = 2. With NaN, <= and >= behave as the negations
// of > and <, which is why they give true. min returns its left operand unless the right one is
// smaller, so a NaN on the left stays and one on the right is ignored.
const BinaryCase kBinaryCases[] = {
    {"7 / 0", OpDiv, {I(7)}, {I(0)}, {I(int32_t(0xDEADBEEFu))}, "WARNING: 0:5: Divide by zero error during constant folding"},
    {"7u / 0u", OpDiv, {U(7)}, {U(0)}, {U(0xDEADBEEFu)}, "Divide by zero error during constant folding"},
    {"1.0 / 0.0", OpDiv, {F(1.0f)}, {F(0.0f)}, {F(kInf)}, "Divide by zero error during constant folding"},
    {"1.0lf / 2.0lf", OpDiv, {D(1.0)}, {D(2.0)}, {D(0.5)}, nullptr},
    {"INT_MIN / -1", OpDiv, {I(INT32_MIN)}, {I(-1)}, {I(INT32_MIN)}, nullptr},
    {"-7 / 2 truncates", OpDiv, {I(-7)}, {I(2)}, {I(-3)}, nullptr},
    {"INT_MIN % -1", OpRemainder, {I(INT32_MIN)}, {I(-1)}, {I(0)}, nullptr},
    {"-7 % 2 takes the dividend's sign", OpRemainder, {I(-7)}, {I(2)}, {I(-1)}, nullptr},
    {"7u % 0u is tagged int", OpRemainder, {U(7)}, {U(0)}, {I(int32_t(0xDEADBEEFu))}, "Second operand of Modulus is equal zero."},
    {"int overflow wraps", OpAdd, {I(INT32_MAX)}, {I(1)}, {I(INT32_MIN)}, nullptr},
    {"int product wraps", OpMul, {I(0x10000)}, {I(0x10000)}, {I(0)}, nullptr},
    {"uint underflow wraps", OpSub, {U(0)}, {U(1)}, {U(0xFFFFFFFFu)}, nullptr},
    {"-8 >> 1", OpRightShift, {I(-8)}, {I(1)}, {I(-4)}, nullptr},
    {"2147483648u >> 1", OpRightShift, {U(0x80000000u)}, {U(1)}, {U(0x40000000u)}, nullptr},
    {"1 << 33", OpLeftShift, {I(1)}, {I(33)}, {I(2)}, nullptr},
    {"-1 << 31", OpLeftShift, {I(-1)}, {I(31)}, {I(INT32_MIN)}, nullptr},
    {"and, or, xor", OpXor, {U(0xFF00u)}, {U(0x0FF0u)}, {U(0xF0F0u)}, nullptr},
    {"mod(5, 0)", OpMod, {F(5.0f)}, {F(0.0f)}, {F(5.0f)}, nullptr},
    {"mod(-1, 3)", OpMod, {F(-1.0f)}, {F(3.0f)}, {F(2.0f)}, nullptr},
    {"vec3 * 2.0 broadcasts", OpVectorTimesScalar, {F(1.0f), F(2.0f), F(3.0f)}, {F(2.0f)}, {F(2.0f), F(4.0f), F(6.0f)}, nullptr},
    {"2.0 * vec3 broadcasts the left", OpVectorTimesScalar, {F(2.0f)}, {F(1.0f), F(2.0f), F(3.0f)}, {F(2.0f), F(4.0f), F(6.0f)}, nullptr},
    {"NaN < 1", OpLess, {F(kNaN)}, {F(1.0f)}, {B(false)}, nullptr},
    {"NaN > 1", OpGreater, {F(kNaN)}, {F(1.0f)}, {B(false)}, nullptr},
    {"NaN <= 1", OpLessEqual, {F(kNaN)}, {F(1.0f)}, {B(true)}, nullptr},
    {"NaN >= 1", OpGreaterEqual, {F(kNaN)}, {F(1.0f)}, {B(true)}, nullptr},
    {"uint comparison is unsigned", OpLess, {U(1)}, {U(0x80000000u)}, {B(true)}, nullptr},
    {"NaN == NaN", OpEqual, {F(kNaN)}, {F(kNaN)}, {B(false)}, nullptr},
    {"NaN != NaN", OpNotEqual, {F(kNaN), F(1.0f)}, {F(kNaN), F(1.0f)}, {B(true)}, nullptr},
    {"equal vectors", OpEqual, {I(1), I(2)}, {I(1), I(2)}, {B(true)}, nullptr},
    {"lessThanEqual of NaN", OpLessThanEqual, {F(kNaN), F(kNaN)}, {F(1.0f), F(1.0f)}, {B(true), B(true)}, nullptr},
    {"lessThan of NaN", OpLessThan, {F(kNaN), F(0.0f)}, {F(1.0f), F(1.0f)}, {B(false), B(true)}, nullptr},
    {"notEqual of NaN", OpVectorNotEqual, {F(kNaN)}, {F(kNaN)}, {B(true)}, nullptr},
    {"int against float compares as float", OpLessThan, {I(1), F(2.0f)}, {F(1.5f), I(2)}, {B(true), B(false)}, nullptr},
    {"bool against float", OpLessThanEqual, {B(true)}, {F(1.0f)}, {}, "Mismatching arguments of function lessThenEqual()"},
    {"logical xor", OpLogicalXor, {B(true)}, {B(true)}, {B(false)}, nullptr},
    {"logical or", OpLogicalOr, {B(false)}, {B(true)}, {B(true)}, nullptr},
    {"logical and", OpLogicalAnd, {B(true)}, {B(false)}, {B(false)}, nullptr},
    {"step", OpStep, {F(0.5f)}, {F(0.2f), F(0.5f), F(0.9f)}, {F(0.0f), F(1.0f), F(1.0f)}, nullptr},
    {"step of NaN", OpStep, {F(0.5f)}, {F(kNaN)}, {F(1.0f)}, nullptr},
    {"min keeps the left on NaN", OpMin, {F(kNaN), F(3.0f)}, {F(1.0f), F(kNaN)}, {F(kNaN), F(3.0f)}, nullptr},
    {"max of uint is unsigned", OpMax, {U(1)}, {U(0x80000000u)}, {U(0x80000000u)}, nullptr},
    {"min of int and bool", OpMin, {I(1)}, {B(true)}, {}, "Wrong argument format found during constant folding"},
    {"pow", OpPow, {F(2.0f)}, {F(10.0f)}, {F(1024.0f)}, nullptr},
    {"atan(y, x)", OpAtan2, {F(1.0f)}, {F(-1.0f)}, {F(float(std::atan2(1.0, -1.0)))}, nullptr},
    {"cross", OpCross, {F(1.0f), F(0.0f), F(0.0f)}, {F(0.0f), F(1.0f), F(0.0f)}, {F(0.0f), F(0.0f), F(1.0f)}, nullptr},
    {"distance", OpDistance, {F(0.0f), F(0.0f)}, {F(3.0f), F(4.0f)}, {F(5.0f)}, nullptr},
    {"ldexp of a double", OpLdexp, {D(1.0)}, {I(3)}, {D(8.0)}, nullptr},
    {"ldexp of a float", OpLdexp, {F(3.0f)}, {I(-1)}, {F(1.5f)}, nullptr},
    {"frexp", OpFrexp, {F(8.0f)}, {I(0)}, {F(0.5f)}, nullptr},
    {"comma is not folded", OpComma, {F(1.0f)}, {F(2.0f)}, {}, "INTERNAL ERROR: 0:5: Invalid operator for constant folding"},
};

TEST_F(ConstantFoldTest, BinaryTable) {
  for (const BinaryCase &c : kBinaryCases) {
    log.clear();
    ConstantNode *result = binary(c.op, vector(c.left), vector(c.right));
    if (c.expected.empty())
      EXPECT_EQ(result, nullptr) << c.name;
    else
      expectEntries(result, c.expected, c.name);
    if (c.logFragment)
      EXPECT_NE(logText().find(c.logFragment), std::string::npos) << c.name << ": " << logText();
    else
      EXPECT_EQ(logText(), "") << c.name;
  }
}

TEST_F(ConstantFoldTest, BinaryResultTypes) {
  ConstantNode *left = vector({F(2.0f)});
  ConstantNode *right = vector({F(1.0f), F(2.0f), F(3.0f)});
  ConstantNode *broadcast = binary(OpVectorTimesScalar, left, right);
  ASSERT_NE(broadcast, nullptr);
  // The result takes the type of the wider operand even though that one is on the right, while the
  // location still comes from the left.
  EXPECT_EQ(broadcast->type, right->type);
  EXPECT_EQ(broadcast->location.word, left->location.word);
  ConstantNode *comparison = binary(OpLessThan, right, right);
  ASSERT_NE(comparison, nullptr);
  EXPECT_EQ(comparison->type, type(BasicType::Bool));
  // Without a type table no result type can be made, so the fold gives null; the next line
  // requires that it does so silently.
  EXPECT_EQ(foldBinary(*left, OpAdd, *left, nullptr, &log, {}), nullptr);
  EXPECT_TRUE(log.empty());

  ConstantNode *value = vector({F(8.0f), F(0.75f)});
  ConstantNode *exponent = vector({I(0), I(0)});
  ASSERT_NE(binary(OpFrexp, value, exponent), nullptr);
  // frexp returns the mantissas and stores the exponents in its right operand, changing that node
  // in place. 8.0 is 0.5 * 2^4, and 0.75 is already in range, so its exponent is 0.
  EXPECT_EQ(exponent->values[0].value.i, 4);
  EXPECT_EQ(exponent->values[1].value.i, 0);
}

TEST_F(ConstantFoldTest, ProductsUseTheirPrecision) {
  // vec2 * mat3x2: three results, single-precision sums.
  ConstantNode *v = vector({F(1.0f), F(2.0f)});
  // Two rows by three columns, so the columns are (1, 2), (3, 4) and (5, 6). The vector on the
  // left is dotted with each: 1 + 4 = 5, 3 + 8 = 11 and 5 + 12 = 17.
  ConstantNode *m32 = constant(type(BasicType::Float, 2, 3), {F(1), F(2), F(3), F(4), F(5), F(6)});
  ConstantNode *vm = binary(OpVectorTimesMatrix, v, m32);
  expectEntries(vm, {F(5.0f), F(11.0f), F(17.0f)}, "vec2 * mat3x2");
  EXPECT_EQ(vm->type, type(BasicType::Float, 3));

  ConstantNode *v3 = vector({F(1.0f), F(1.0f), F(1.0f)});
  ConstantNode *mv = binary(OpMatrixTimesVector, m32, v3);
  // With a vector of ones each result is a row sum: 1 + 3 + 5 = 9 and 2 + 4 + 6 = 12.
  expectEntries(mv, {F(9.0f), F(12.0f)}, "mat3x2 * vec3");
  EXPECT_EQ(mv->type, type(BasicType::Float, 2));

  // A mat2 product sums in double, so 1e8 + 1 - 1e8 keeps the 1; in single
  // precision it would be lost.
  ConstantNode *a = constant(type(BasicType::Float, 2, 2), {F(1e8f), F(0), F(1), F(0)});
  ConstantNode *b = constant(type(BasicType::Float, 2, 2), {F(1), F(1), F(0), F(0)});
  ConstantNode *ab = binary(OpMatrixTimesMatrix, a, b);
  expectEntries(ab, {F(float(double(1e8f) + 1.0)), F(0.0f), F(0.0f), F(0.0f)}, "mat2 * mat2");

  // dot: single-precision products, double sum.
  float x = 1.0f + 1.0f / 4096.0f;
  ConstantNode *p = vector({F(x), F(1.0f)});
  ConstantNode *q = vector({F(x), F(-1.0f)});
  // With x = 1 + 2^-12, the exact square is 1 + 2^-11 + 2^-24. Storing it in a float drops the
  // last term, so the expected dot product is 2^-11; products formed in double would keep the
  // 2^-24 and fail.
  float product = x * x;
  expectEntries(binary(OpDot, p, q), {F(float(double(product) - 1.0))}, "dot");

  // outerProduct(vec2, vec3): column j is c scaled by r_j.
  ConstantNode *c = vector({F(1.0f), F(2.0f)});
  ConstantNode *r = vector({F(3.0f), F(4.0f), F(5.0f)});
  expectEntries(binary(OpOuterProduct, c, r), {F(3), F(6), F(4), F(8), F(5), F(10)}, "outerProduct");
}

//===-- Three- and four-argument built-ins --------------------------------===//

TEST_F(ConstantFoldTest, ClampRules) {
  // The expected values follow from applying the lower bound first and the upper bound second:
  // clamp(5, 7, 3) goes to 7 and then to 3. A NaN compares false with both bounds and passes
  // through. The warning depends on the bounds alone, so it also appears for a NaN.
  struct Case {
    const char *name;
    ConstantUnion x, lo, hi, expected;
    bool warns;
  } cases[] = {
      {"clamp(5, 7, 3)", I(5), I(7), I(3), I(3), true},
      {"int clamp", I(-5), I(-2), I(4), I(-2), false},
      {"uint bounds above INT_MAX", U(0x80000000u), U(0x90000000u), U(0xA0000000u), U(0x90000000u), false},
      {"float min above max", F(0.5f), F(1.0f), F(0.0f), F(0.0f), true},
      {"NaN with min above max stays NaN", F(kNaN), F(1.0f), F(0.0f), F(kNaN), true},
      {"NaN stays NaN", F(kNaN), F(0.0f), F(1.0f), F(kNaN), false},
      {"double", D(7.5), D(0.0), D(2.0), D(2.0), false},
  };
  for (const Case &c : cases) {
    log.clear();
    TreeNode *result = ternary(OpClamp, vector({c.x}), vector({c.lo}), vector({c.hi}));
    expectEntries(result ? result->getAsConstant() : nullptr, {c.expected}, c.name);
    // Compared with the flag instead of just searched for, so an unwanted warning fails the row as
    // well as a missing one.
    EXPECT_EQ(logText().find("Second argument larger than third argument in clamp() function.") != std::string::npos,
              c.warns)
        << c.name;
  }
  TreeNode *broadcast = ternary(OpClamp, vector({F(2.0f), F(-1.0f), F(0.5f)}), vector({F(0.0f)}), vector({F(1.0f)}));
  expectEntries(broadcast ? broadcast->getAsConstant() : nullptr, {F(1.0f), F(0.0f), F(0.5f)}, "broadcast bounds");
  log.clear();
  // Scalar bounds are spread over a vector, as just shown, but one vec2 bound together with one
  // scalar bound is refused.
  EXPECT_EQ(ternary(OpClamp, vector({F(1.0f), F(2.0f)}), vector({F(0.0f), F(0.0f)}), vector({F(1.0f)})), nullptr);
  EXPECT_NE(logText().find("INTERNAL ERROR: 0:6: Wrong size of clamp() arguments"), std::string::npos);
}

TEST_F(ConstantFoldTest, ClampAroundAVariableBecomesSaturate) {
  GlslType *vec2 = type(BasicType::Float, 2);
  auto *variable = poolNew<SymbolNode>(makeSourceLocation(2, 0), vec2, PoolString::create("v"), 1);
  TreeNode *saturated = ternary(OpClamp, variable, vector({F(0.0f)}), vector({F(1.0f)}));
  ASSERT_NE(saturated, nullptr);
  ASSERT_NE(saturated->getAsUnary(), nullptr);
  EXPECT_EQ(saturated->getAsUnary()->op, OpSaturate);
  // The new node wraps the very variable node that was passed in, not a copy of it.
  EXPECT_EQ(saturated->getAsUnary()->operand, variable);
  EXPECT_EQ(saturated->getAsUnary()->type, vec2);
  // The lower bound must be 0 in all components for the rewrite; the -1.0 in the second one rules
  // it out.
  EXPECT_EQ(ternary(OpClamp, variable, vector({F(0.0f), F(-1.0f)}), vector({F(1.0f), F(1.0f)})), nullptr);
  EXPECT_EQ(ternary(OpMix, variable, vector({F(0.0f)}), vector({F(1.0f)})), nullptr);
  // uaddCarry's third argument is an out parameter, never a constant.
  EXPECT_EQ(ternary(OpUaddCarry, vector({U(1)}), vector({U(2)}), variable), nullptr);
  // None of the refusals above logs anything: a null for an argument that is not constant is an
  // ordinary outcome, not an error.
  EXPECT_TRUE(log.empty());
}

TEST_F(ConstantFoldTest, BitfieldExtractAgreesWithTheOracle) {
  const uint32_t values[] = {0xFFFFFFFFu, 240u, 0x80000001u, 0x12345678u};
  const uint32_t offsets[] = {0, 4, 31};
  const uint32_t widths[] = {0, 1, 4, 17, 32};
  for (uint32_t value : values)
    for (uint32_t offset : offsets)
      for (uint32_t bits : widths) {
        // GLSL leaves the result undefined when the field runs past bit 31, so there is nothing to
        // compare.
        if (offset + bits > 32)
          continue;
        for (bool isSigned : {false, true}) {
          ConstantNode *a = isSigned ? vector({I(int32_t(value))}) : vector({U(value)});
          TreeNode *result = ternary(OpBitfieldExtract, a, vector({I(int32_t(offset))}), vector({I(int32_t(bits))}));
          int64_t expected = oracleExtract(value, offset, bits, isSigned);
          expectEntries(result ? result->getAsConstant() : nullptr,
                        {isSigned ? I(int32_t(expected)) : U(uint32_t(expected))},
                        "bitfieldExtract(" + std::to_string(value) + ", " + std::to_string(offset) + ", " +
                            std::to_string(bits) + (isSigned ? ") int" : ") uint"));
        }
      }
  // These two values are fixed by hand, independent of the oracle. The first covers the full
  // width, where a 32-bit mask computation would shift by 32.
  TreeNode *minusOne = ternary(OpBitfieldExtract, vector({I(-1)}), vector({I(0)}), vector({I(32)}));
  expectEntries(minusOne ? minusOne->getAsConstant() : nullptr, {I(-1)}, "bitfieldExtract(-1, 0, 32)");
  // 240 is 0xF0, so bits 4 to 7 are 1111; the field's top bit is its sign and the result is -1,
  // not 15.
  TreeNode *signedField = ternary(OpBitfieldExtract, vector({I(240)}), vector({I(4)}), vector({I(4)}));
  expectEntries(signedField ? signedField->getAsConstant() : nullptr, {I(-1)}, "bitfieldExtract(240, 4, 4)");
}

TEST_F(ConstantFoldTest, OtherThreeArgumentBuiltins) {
  // Passes a null on, so a fold that fails is reported by expectEntries() and not dereferenced.
  auto folded = [](TreeNode *node) { return node ? node->getAsConstant() : nullptr; };
  // A true selector takes the component of the second argument and false keeps the first: 3 from
  // (3, 4), then 2 from (1, 2).
  expectEntries(folded(ternary(OpMix, vector({I(1), I(2)}), vector({I(3), I(4)}), vector({B(true), B(false)}))),
                {I(3), I(2)}, "mix with a bool selector");
  expectEntries(folded(ternary(OpMix, vector({F(0.0f)}), vector({F(10.0f)}), vector({F(0.25f)}))), {F(2.5f)}, "mix");

  log.clear();
  // Reversed edges warn and fold to 0, although the bare formula would give t = (0.5 - 1) / (0 -
  // 1) = 0.5.
  expectEntries(folded(ternary(OpSmoothstep, vector({F(1.0f)}), vector({F(0.0f)}), vector({F(0.5f)}))), {F(0.0f)},
                "smoothstep with reversed edges");
  EXPECT_NE(logText().find("First argument not smaller than second argument in smoothStep() function."),
            std::string::npos);
  expectEntries(folded(ternary(OpSmoothstep, vector({F(0.0f)}), vector({F(1.0f)}), vector({F(0.5f), F(2.0f)}))),
                {F(0.5f), F(1.0f)}, "smoothstep");

  // Total internal reflection folds to a zero vector.
  expectEntries(folded(ternary(OpRefract, vector({F(0.70710678f), F(-0.70710678f)}), vector({F(0.0f), F(1.0f)}),
                               vector({F(1.5f)}))),
                {F(0.0f), F(0.0f)}, "refract with total internal reflection");
  // The third and second arguments have a dot product of 1, which is not negative, so the first
  // argument comes back negated.
  expectEntries(folded(ternary(OpFaceforward, vector({F(1.0f), F(2.0f)}), vector({F(1.0f), F(0.0f)}),
                               vector({F(1.0f), F(0.0f)}))),
                {F(-1.0f), F(-2.0f)}, "faceforward");

  // fma rounds the product before the sum: the fused result would be 2^-24.
  float a = 1.0f + 1.0f / 4096.0f;
  float c = -(1.0f + 1.0f / 2048.0f);
  // volatile forces the product to be rounded to a float and stored, which stops the compiler from
  // fusing the multiplication with the addition that follows.
  volatile float product = a * a;
  expectEntries(folded(ternary(OpFma, vector({F(a)}), vector({F(a)}), vector({F(c)}))), {F(product + c)}, "fma");
  // Guards the test's own inputs: if the separate and the fused result were equal, the check above
  // could not tell the two methods apart.
  EXPECT_NE(float(product + c), std::fma(a, a, c));

  log.clear();
  EXPECT_EQ(ternary(OpMix, vector({F(1.0f), F(2.0f)}), vector({F(1.0f)}), vector({F(1.0f)})), nullptr);
  EXPECT_NE(logText().find("Wrong size of mix() arguments"), std::string::npos);
  log.clear();
  EXPECT_EQ(ternary(OpInterpolateAtOffset, vector({F(1.0f)}), vector({F(1.0f)}), vector({F(1.0f)})), nullptr);
  EXPECT_NE(logText().find("UNIMPLEMENTED"), std::string::npos);
}

TEST_F(ConstantFoldTest, BitfieldInsert) {
  // The middle row clears 8 bits from bit 4 on, the mask 0xFF0, which turns 0xFFFFFFFF into
  // 0xFFFFF00F. Widths 32 and 0 are the edges: the first needs a mask that a 32-bit shift cannot
  // form, the second must leave the base untouched.
  struct Case {
    const char *name;
    ConstantUnion base, insert, offset, bits, expected;
  } cases[] = {
      {"all 32 bits", U(0), U(0xFFFFFFFFu), I(0), I(32), U(0xFFFFFFFFu)},
      {"into the sign bit", I(0), I(1), I(31), I(1), I(INT32_MIN)},
      {"middle field", U(0xFFFFFFFFu), U(0), I(4), I(8), U(0xFFFFF00Fu)},
      {"no bits", U(0x1234u), U(0xFFFFu), I(3), I(0), U(0x1234u)},
  };
  for (const Case &c : cases) {
    ConstantNode *result = foldFourArgumentBuiltin(OpBitfieldInsert, vector({c.base}), vector({c.insert}),
                                                   vector({c.offset}), vector({c.bits}), &log, {});
    expectEntries(result, {c.expected}, c.name);
  }
  EXPECT_TRUE(log.empty());
  // The base and the inserted value must have the same size; a vec2 base with a scalar insert
  // gives null and an error.
  EXPECT_EQ(foldFourArgumentBuiltin(OpBitfieldInsert, vector({U(0), U(0)}), vector({U(1)}), vector({I(0)}),
                                    vector({I(1)}), &log, {}),
            nullptr);
  EXPECT_NE(logText().find("Wrong size of bitfieldInsert() arguments"), std::string::npos);
}

//===-- Constant conversion edges ----------------------------------------===//

TEST_F(ConstantFoldTest, FloatToIntegerConversionsAreDefined) {
  IntermediateBuilder builder(&log);
  // The builder uses the fixture's table, so the types of the converted nodes come from the same
  // pool as the operands.
  builder.setTypeTable(&table);
  struct Case {
    const char *name;
    ConstantUnion in;
    // The basic type converted to, as a number: 2 goes with the int results, 3 with uint and 4
    // with bool.
    uint32_t target;
    ConstantUnion expected;
  } cases[] = {
      {"uint(-1.0)", F(-1.0f), 3, U(0xFFFFFFFFu)},
      {"uint(NaN)", F(kNaN), 3, U(0)},
      {"int(NaN)", F(kNaN), 2, I(INT32_MIN)},
      {"int(3e9)", F(3.0e9f), 2, I(INT32_MIN)},
      {"int(-3.7)", F(-3.7f), 2, I(-3)},
      {"bool(NaN)", F(kNaN), 4, B(true)},
  };
  // In C++, converting a NaN or an out-of-range float to an integer is undefined, so the folder
  // has to fix the results itself. The rows pin them: INT_MIN for int, 0 for a NaN as uint, and
  // wrapping for uint(-1.0).
  for (const Case &c : cases)
    expectEntries(builder.foldConversion(c.target, *vector({c.in})), {c.expected}, c.name);
}

} // namespace
} // namespace qa
