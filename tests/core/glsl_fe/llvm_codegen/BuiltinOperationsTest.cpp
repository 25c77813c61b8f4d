// The built-in operations as values: each case emits one call of
// emitBuiltinOperation on operands read from memory, runs the module
// through the JIT and compares the result slots with a reference computed
// here in C (bit for bit, single precision evaluated step by step as the
// operation states it).
#include "tests/core/glsl_fe/llvm_codegen/BuiltinJit.h"

#include "core/context/Settings.h"
#include "core/glsl_fe/llvm_codegen/OrvIntrinsics.h"
#include "core/glsl_fe/llvm_codegen/ValueTypes.h"

#include <llvm/Support/raw_ostream.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace qa {
namespace {

using test::asFloat;
using test::asInt;
using test::BuiltinJit;
using test::SlotShape;
using test::Word;
using test::word;

// Emits built-in operations by number into probe functions, runs them on the host and compares the
// stored words with references. Most tests hand a table of cases to check(), which puts all of
// them in one module, compiles once and then runs each. Tests that need a quad, a render target,
// constant operands or particular settings drive BuiltinJit themselves, in the same order:
// settings, probes, compile, run. A few never run anything and only inspect the generated module
// or a declaration. The fixture puts the settings back after each test, so a changed setting stays
// local.
constexpr ValueClass F = ValueClass::Float;
constexpr ValueClass D = ValueClass::Double;
constexpr ValueClass I = ValueClass::Int;
constexpr ValueClass U = ValueClass::Uint;
constexpr ValueClass B = ValueClass::Bool;

const float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

/// Keeps each single-precision step rounded on its own, and keeps the
/// compiler from evaluating a library call on a constant.
float f(volatile float v) { return v; }

// One call of an operation, where kind is the number passed to emitBuiltinOperation. Operand
// shapes and input words are separate, because the shapes decide the code emitted and the words
// are only read when the probe runs.
struct Case {
  const char *what;
  uint32_t kind;
  std::vector<SlotShape> operands;
  std::vector<Word> inputs;
  std::vector<ValueClass> results;
  // Components in each result slot, the same for all of them. It need not match the operand width:
  // dot takes two slots of three components and has a count of 1.
  uint32_t count;
  /// Result slot r component j at 4r + j.
  std::vector<Word> expected;
};

/// Operand words of slots of up to four components, slot k from 4k.
std::vector<Word> slots(std::initializer_list<std::vector<Word>> perSlot) {
  std::vector<Word> words;
  for (const std::vector<Word> &slot : perSlot) {
    std::vector<Word> padded(slot);
    // The probes load component j of slot k from word 4k + j, so short slots are filled up with
    // zeros. For example, slots({{word(2.0f)}, {word(10.0f)}}) gives eight words with 10.0 at word
    // 4. BuiltinJit passes 16 words to a probe, which leaves room for four slots, as many as
    // bitfieldInsert uses.
    padded.resize(4, 0);
    words.insert(words.end(), padded.begin(), padded.end());
  }
  return words;
}

// Used for expected results as well as for inputs, so it adds no padding. slots() does that for
// the inputs.
std::vector<Word> floats(std::initializer_list<float> values) {
  std::vector<Word> words;
  for (float v : values)
    words.push_back(word(v));
  return words;
}

// Starts every test from the default settings, because several of them change what code an
// operation emits.
class BuiltinOperationsTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The copy has to be taken before the defaults are assigned, or TearDown would restore the
    // defaults instead of the earlier values.
    saved = settings();
    settings() = defaultSettings();
  }
  // GoogleTest calls this even when an ASSERT ends the test body early, so changed settings do not
  // leak into the next test.
  void TearDown() override { settings() = saved; }

  /// Emits every case into one module, runs it and compares.
  void check(const std::vector<Case> &cases, int32_t productFamily = 0) {
    BuiltinJit jit(productFamily);
    std::vector<int> probes;
    for (const Case &c : cases) {
      // A failed emission returns -1, which is still stored so that probes[n] keeps matching
      // cases[n].
      probes.push_back(jit.addProbe(c.kind, c.operands, c.results, c.count));
      EXPECT_EQ(jit.lastStatus, 0u) << c.what;
    }
    // Compiles once, after the last probe has been added. A failure here leaves check() only, not
    // the test that called it.
    ASSERT_EQ(jit.compile(), "");
    for (size_t n = 0; n < cases.size(); ++n) {
      const Case &c = cases[n];
      SCOPED_TRACE(c.what);
      // The failure was already reported when the probe was added, and no function exists to look
      // up for index -1.
      if (probes[n] < 0)
        continue;
      std::vector<Word> out = jit.run(probes[n], c.inputs);
      for (size_t k = 0; k < c.expected.size(); ++k) {
        // Expected words are packed with count words per slot, while a probe stores its slots four
        // words apart. With modf and a count of 2, k = 2 is component 0 of slot 1, so slot is 2 /
        // 2 = 1 and index is 1 * 4 + 0 = 4.
        uint32_t slot = uint32_t(k / c.count);
        uint32_t index = slot * 4 + uint32_t(k % c.count);
        // Only a double fills its 64-bit word. For other classes the comparison is limited to the
        // low 32 bits, which matches word(), since that zero-extends: word(-1) is 0xFFFFFFFF.
        bool wide = c.results[slot] == D;
        Word got = wide ? out[index] : out[index] & 0xFFFFFFFFu;
        // Words are compared instead of floats, so -0.0 and +0.0 count as different, which the
        // sign and frexp cases rely on. asFloat only makes the message readable and means little
        // for integer or double results.
        EXPECT_EQ(got, c.expected[k]) << "component " << k << ": " << asFloat(got) << " for " << asFloat(c.expected[k]);
      }
    }
  }

  SettingsValues saved;
};

// References wrap intermediate steps in f() wherever rounding matters. Removing such a call may
// let the host compiler fuse or fold steps and change the last bit, and the comparison has no
// tolerance.
TEST_F(BuiltinOperationsTest, FloatingFunctionsMatchTheirDefinitions) {
  // a * a is 1 + 2^-11 + 2^-24, which single precision rounds to 1 + 2^-11:
  // fused, the sum would be 2^-24 instead of 0.
  const float a = 1.0f + 0x1.0p-12f;
  const float c = -(1.0f + 0x1.0p-11f);
  // Some expected values worked out: mod(-1, 3) is -1 - 3 * floor(-1/3) = 2, taking the sign of
  // the divisor. reflect of (1, -1) about (0, 1) has a dot product of -1, giving (1, -1) + 2 * (0,
  // 1) = (1, 1). In the refract case with eta 2 the dot product is 0.8, so k = 1 - 4 * (1 - 0.64)
  // = -0.44 and the result is zero. smoothstep at 0.25 is 0.0625 * 2.5 = 0.15625.
  const std::vector<Case> cases = {
      {"exp uses 1.44269504", 120, {{F, 1}}, slots({{word(0.7f)}}), {F}, 1,
       floats({exp2f(f(float(1.44269504) * 0.7f))})},
      {"exp2", 121, {{F, 1}}, slots({{word(-1.5f)}}), {F}, 1, floats({exp2f(f(-1.5f))})},
      {"log uses 0.69314718056", 130, {{F, 1}}, slots({{word(3.0f)}}), {F}, 1,
       floats({f(log2f(f(3.0f)) * float(0.69314718056))})},
      {"log2", 131, {{F, 1}}, slots({{word(10.0f)}}), {F}, 1, floats({log2f(f(10.0f))})},
      {"sqrt", 145, {{F, 1}}, slots({{word(2.0f)}}), {F}, 1, floats({sqrtf(f(2.0f))})},
      {"inversesqrt", 128, {{F, 1}}, slots({{word(3.0f)}}), {F}, 1, floats({f(1.0f / sqrtf(f(3.0f)))})},
      {"degrees", 110, {{F, 1}}, slots({{word(1.25f)}}), {F}, 1, floats({f(1.25f * float(57.29577951308232))})},
      {"radians", 139, {{F, 1}}, slots({{word(90.0f)}}), {F}, 1, floats({f(90.0f * float(0.017453292519943295))})},
      {"pow", 133, {{F, 1}, {F, 1}}, slots({{word(2.0f)}, {word(10.0f)}}), {F}, 1, floats({1024.0f})},
      {"tan is sin over cos", 148, {{F, 1}}, slots({{word(0.5f)}}), {F}, 1, floats({f(sinf(f(0.5f)) / cosf(f(0.5f)))})},
      {"ceil", 105, {{F, 2}}, slots({floats({-1.5f, 1.25f})}), {F}, 2, floats({-1.0f, 2.0f})},
      {"floor", 124, {{F, 2}}, slots({floats({-1.5f, 1.25f})}), {F}, 2, floats({-2.0f, 1.0f})},
      {"fract", 123, {{F, 2}}, slots({floats({-1.25f, 2.75f})}), {F}, 2, floats({0.75f, 0.75f})},
      {"trunc", 191, {{F, 2}}, slots({floats({-1.75f, 1.75f})}), {F}, 2, floats({-1.0f, 1.0f})},
      {"round rounds half to even", 192, {{F, 3}}, slots({floats({2.5f, -2.5f, 3.5f})}), {F}, 3,
       floats({2.0f, -2.0f, 4.0f})},
      {"roundEven", 193, {{F, 2}}, slots({floats({2.5f, 0.5f})}), {F}, 2, floats({2.0f, 0.0f})},
      {"mod", 137, {{F, 2}, {F, 2}}, slots({floats({5.5f, -1.0f}), floats({2.0f, 3.0f})}), {F}, 2,
       floats({1.5f, 2.0f})},
      {"modf returns the fraction and the whole part", 194, {{F, 2}}, slots({floats({-2.75f, 3.5f})}), {F, F}, 2,
       floats({-0.75f, 0.5f, -2.0f, 3.0f})},
      {"fma rounds the product first", 198, {{F, 1}, {F, 1}, {F, 1}}, slots({{word(a)}, {word(a)}, {word(c)}}), {F},
       1, floats({f(f(a * a) + c)})},
      {"atan(0, 0) is pi/2 in single precision", 104, {{F, 1}, {F, 1}}, slots({{word(0.0f)}, {word(0.0f)}}), {F}, 1,
       floats({float(1.5707963705062866)})},
      {"min and max of floats", 135, {{F, 2}, {F, 2}}, slots({floats({1.0f, -3.0f}), floats({2.0f, -4.0f})}), {F}, 2,
       floats({1.0f, -4.0f})},
      {"max of floats", 134, {{F, 2}, {F, 2}}, slots({floats({1.0f, -3.0f}), floats({2.0f, -4.0f})}), {F}, 2,
       floats({2.0f, -3.0f})},
      {"clamp", 106, {{F, 3}, {F, 3}, {F, 3}},
       slots({floats({-1.0f, 0.5f, 7.0f}), floats({0.0f, 0.0f, 0.0f}), floats({1.0f, 1.0f, 1.0f})}), {F}, 3,
       floats({0.0f, 0.5f, 1.0f})},
      {"saturate", 107, {{F, 2}}, slots({floats({1.5f, -0.25f})}), {F}, 2, floats({1.0f, 0.0f})},
      {"sign of -0.0 is +0.0", 142, {{F, 4}}, slots({floats({-0.0f, -3.0f, 2.0f, 0.0f})}), {F}, 4,
       floats({0.0f, -1.0f, 1.0f, 0.0f})},
      {"mix", 136, {{F, 1}, {F, 1}, {F, 1}}, slots({{word(2.0f)}, {word(4.0f)}, {word(0.25f)}}), {F}, 1,
       floats({f(f(2.0f * f(1.0f - 0.25f)) + f(4.0f * 0.25f))})},
      {"mix with a bvec selects y where true", 136, {{F, 2}, {F, 2}, {B, 2}},
       slots({floats({1.0f, 2.0f}), floats({10.0f, 20.0f}), {word(true), word(false)}}), {F}, 2,
       floats({10.0f, 2.0f})},
      {"step at the edge is 1", 147, {{F, 2}, {F, 2}}, slots({floats({0.5f, 1.0f}), floats({0.5f, 0.75f})}), {F}, 2,
       floats({1.0f, 0.0f})},
      {"smoothstep", 146, {{F, 2}, {F, 2}, {F, 2}},
       slots({floats({0.0f, 0.0f}), floats({1.0f, 1.0f}), floats({0.25f, 2.0f})}), {F}, 2,
       floats({f(f(0.25f * 0.25f) * f(3.0f - f(0.25f * 2.0f))), 1.0f})},
      {"noise is zero", 138, {{F, 2}}, slots({floats({3.0f, 4.0f})}), {F}, 2, floats({0.0f, 0.0f})},
      {"abs of floats", 100, {{F, 2}}, slots({floats({-2.5f, 1.0f})}), {F}, 2, floats({2.5f, 1.0f})},
      {"dot", 119, {{F, 3}, {F, 3}}, slots({floats({1, 2, 3}), floats({4, 5, 6})}), {F}, 1, floats({32.0f})},
      {"length", 129, {{F, 2}}, slots({floats({3, 4})}), {F}, 1, floats({5.0f})},
      {"distance", 118, {{F, 2}, {F, 2}}, slots({floats({1, 1}), floats({4, 5})}), {F}, 1, floats({5.0f})},
      {"normalize", 132, {{F, 2}}, slots({floats({3, 4})}), {F}, 2, floats({0.6f, 0.8f})},
      {"cross", 109, {{F, 3}, {F, 3}}, slots({floats({1, 2, 3}), floats({4, 5, 6})}), {F}, 3, floats({-3, 6, -3})},
      {"faceforward keeps N when dot(Nref, I) < 0", 122, {{F, 2}, {F, 2}, {F, 2}},
       slots({floats({1, 2}), floats({1, 0}), floats({-1, 0})}), {F}, 2, floats({1, 2})},
      {"faceforward flips N otherwise", 122, {{F, 2}, {F, 2}, {F, 2}},
       slots({floats({1, 2}), floats({1, 0}), floats({1, 0})}), {F}, 2, floats({-1, -2})},
      {"reflect", 140, {{F, 2}, {F, 2}}, slots({floats({1, -1}), floats({0, 1})}), {F}, 2, floats({1, 1})},
      {"refract with k < 0 is zero", 141, {{F, 3}, {F, 3}, {F, 1}},
       slots({floats({0.6f, 0.8f, 0}), floats({0, 1, 0}), {word(2.0f)}}), {F}, 3, floats({0, 0, 0})},
      {"refract with an infinite eta and |dot| != 1 is zero", 141, {{F, 2}, {F, 2}, {F, 1}},
       slots({floats({0.6f, -0.8f}), floats({0, 1}), {word(kInf)}}), {F}, 2, floats({0, 0})},
  };
  check(cases);
}

// The derivatives on the four lanes of a quad holding 1.5, 3.5 (to the
// right), 4.5 (below) and 12.5: rows differ by 2 and 8, columns by 3 and
// 9. A coarse derivative is the quad's top row or left column for every
// lane, a fine one the lane's own row or column; dFdy is taken of the
// inverted value (a window's y runs up while rows run down), so its sign
// flips, and fwidth adds the magnitudes.
TEST_F(BuiltinOperationsTest, DerivativesAreDifferencesAcrossTheQuad) {
  // Indexed by lane as runQuad numbers them: bit 0 is the column and bit 1 the row. All values and
  // their differences are exact in single precision, so the results can be compared for equality.
  const float v[4] = {1.5f, 3.5f, 4.5f, 12.5f};
  auto dx = [&](uint32_t lane, bool fine) {
    // lane & 2 is the index of the left lane in the lane's own row. For lane 3 the fine difference
    // is v[3] - v[2] = 8, while the coarse one is v[1] - v[0] = 2.
    const uint32_t row = fine ? lane & 2 : 0;
    return v[row + 1] - v[row];
  };
  auto dy = [&](uint32_t lane, bool fine) {
    // lane & 1 is the index of the top lane in the lane's own column. For lane 3 the fine result
    // is -(12.5 - 3.5) = -9 and the coarse one -(4.5 - 1.5) = -3.
    const uint32_t column = fine ? lane & 1 : 0;
    return -(v[column + 2] - v[column]);
  };
  struct Row {
    const char *what;
    uint32_t kind;
    bool fine;
    // Builds the expected value from the two differences, so one loop serves all rows. On lane 3,
    // fwidthFine expects 8 + 9 = 17 and fwidthCoarse 2 + 3 = 5.
    float (*combine)(float dx, float dy);
  };
  const Row rows[] = {
      {"dFdx", 111, false, [](float x, float) { return x; }},
      {"dFdxCoarse", 113, false, [](float x, float) { return x; }},
      {"dFdxFine", 115, true, [](float x, float) { return x; }},
      {"dFdy of the inverted value", 112, false, [](float, float y) { return y; }},
      {"dFdyCoarse", 114, false, [](float, float y) { return y; }},
      {"dFdyFine", 116, true, [](float, float y) { return y; }},
      {"fwidth", 125, false, [](float x, float y) { return std::fabs(x) + std::fabs(y); }},
      {"fwidthCoarse", 126, false, [](float x, float y) { return std::fabs(x) + std::fabs(y); }},
      {"fwidthFine", 127, true, [](float x, float y) { return std::fabs(x) + std::fabs(y); }},
  };
  BuiltinJit jit;
  std::vector<int> probes;
  for (const Row &row : rows) {
    probes.push_back(jit.addProbe(row.kind, {{F, 1}}, {F}, 1));
    EXPECT_EQ(jit.lastStatus, 0u) << row.what;
  }
  ASSERT_EQ(jit.compile(), "");
  std::array<std::vector<Word>, 4> inputs;
  for (uint32_t lane = 0; lane < 4; ++lane)
    inputs[lane] = slots({{word(v[lane])}});
  for (size_t n = 0; n < probes.size(); ++n) {
    SCOPED_TRACE(rows[n].what);
    if (probes[n] < 0)
      continue;
    // The four lanes have to run together, since a derivative needs the values its neighbours
    // hold.
    const std::array<std::vector<Word>, 4> out = jit.runQuad(probes[n], inputs);
    for (uint32_t lane = 0; lane < 4; ++lane)
      EXPECT_EQ(asFloat(out[lane][0]), rows[n].combine(dx(lane, rows[n].fine), dy(lane, rows[n].fine)))
          << "lane " << lane;
  }
  // A lone lane has no neighbours: every derivative is 0.
  EXPECT_EQ(asFloat(jit.run(probes[0], slots({{word(1.5f)}}))[0]), 0.0f);
}

TEST_F(BuiltinOperationsTest, RefractAndAtanOfTwoArgumentsFollowTheirFormulas) {
  // The three probes share one module, so the two-argument atan can be compared with the output of
  // the one-argument atan under the same settings.
  BuiltinJit jit(19);
  int refract = jit.addProbe(141, {{F, 3}, {F, 3}, {F, 1}}, {F}, 3);
  int atan1 = jit.addProbe(103, {{F, 1}}, {F}, 1);
  int atan2 = jit.addProbe(104, {{F, 1}, {F, 1}}, {F}, 1);
  ASSERT_EQ(jit.compile(), "");

  const float eta = 0.5f;
  const float incident[3] = {0.6f, -0.8f, 0.0f};
  const float normal[3] = {0.0f, 1.0f, 0.0f};
  // Sums the products from left to right, rounding after each step, because another order could
  // differ in the last bit. Here d is -0.8.
  float d = f(f(f(f(incident[0] * normal[0]) + f(incident[1] * normal[1])) + f(incident[2] * normal[2])) + 0.0f);
  // k is 1 - 0.5 * (0.5 * (1 - 0.64)) = 0.91. Being positive, it takes the path that computes a
  // refracted vector, not the zero result that the table of cases covers.
  float k = f(1.0f - f(eta * f(eta * f(1.0f - f(d * d)))));
  // q is -0.4 + sqrt(0.91), about 0.554. Subtracting q * normal from eta * incident then gives
  // roughly (0.3, -0.954, 0).
  float q = f(f(eta * d) + sqrtf(k));
  std::vector<Word> out = jit.run(refract, slots({floats({0.6f, -0.8f, 0.0f}), floats({0, 1, 0}), {word(eta)}}));
  for (uint32_t i = 0; i < 3; ++i)
    EXPECT_EQ(asFloat(out[i]), f(f(eta * incident[i]) - f(q * normal[i]))) << i;

  const float pi = float(3.141592653589793);
  // The probe's own atan serves as the reference for the two-argument form. The helper is an
  // approximation, so std::atan could not be matched bit for bit.
  float atanOfMinusOne = asFloat(jit.run(atan1, {word(-1.0f)})[0]);
  float atanOfOne = asFloat(jit.run(atan1, {word(1.0f)})[0]);
  EXPECT_NEAR(atanOfOne, std::atan(1.0), 1e-6);
  // The arguments are y, then x. For (1, -1) the ratio is -1 and x is negative with y positive, so
  // pi is added: -pi/4 + pi = 3pi/4. For (-1, -1) the ratio is 1 and pi is subtracted, giving
  // -3pi/4.
  EXPECT_EQ(asFloat(jit.run(atan2, slots({{word(1.0f)}, {word(-1.0f)}}))[0]), f(pi + atanOfMinusOne));
  EXPECT_EQ(asFloat(jit.run(atan2, slots({{word(-1.0f)}, {word(-1.0f)}}))[0]), f(-pi + atanOfOne));
  // The exact checks only relate one probe to another, so this one ties the result to the true
  // angle. The next covers x = 0, where y / x has no finite value and the answer for a negative y
  // is -pi/2.
  EXPECT_NEAR(asFloat(jit.run(atan2, slots({{word(1.0f)}, {word(-1.0f)}}))[0]), std::atan2(1.0, -1.0), 1e-6);
  EXPECT_NEAR(asFloat(jit.run(atan2, slots({{word(-2.0f)}, {word(0.0f)}}))[0]), -1.5707963705062866, 1e-7);
}

// The helpers are polynomial approximations; each case shows the helper of
// its own function is called.
TEST_F(BuiltinOperationsTest, InverseAndHyperbolicHelpersAreCalled) {
  // Inputs lie inside each function's domain, which is why acosh gets 1.5. The two closest
  // expected values, sinh(0.5) at about 0.5211 and asin(0.5) at about 0.5236, are 0.0025 apart, so
  // a tolerance of 1e-4 still tells a wrong helper from the right one.
  struct Row {
    uint32_t kind;
    float x;
    double expected;
  } rows[] = {
      {101, 0.5f, std::acos(0.5)},  {102, 0.5f, std::asin(0.5)},  {103, 2.0f, std::atan(2.0)},
      {149, 0.5f, std::sinh(0.5)},  {150, 0.5f, std::cosh(0.5)},  {151, 0.5f, std::tanh(0.5)},
      {152, 0.5f, std::asinh(0.5)}, {153, 1.5f, std::acosh(1.5)}, {154, 0.5f, std::atanh(0.5)},
  };
  BuiltinJit jit(19);
  std::vector<int> probes;
  for (const Row &row : rows)
    probes.push_back(jit.addProbe(row.kind, {{F, 1}}, {F}, 1));
  ASSERT_EQ(jit.compile(), "");
  for (size_t n = 0; n < probes.size(); ++n)
    EXPECT_NEAR(asFloat(jit.run(probes[n], {word(rows[n].x)})[0]), rows[n].expected, 1e-4) << rows[n].kind;
}

TEST_F(BuiltinOperationsTest, IntegerClassesCompareSignedOrUnsigned) {
  // The same bits are the lowest signed value and, read as unsigned, 2147483648. Compared with 1,
  // min and max therefore swap their answers between the Int and Uint cases, which shows that the
  // value class picks the comparison.
  const Word minimum = 0x80000000u;
  const std::vector<Case> cases = {
      {"signed min", 135, {{I, 1}, {I, 1}}, slots({{minimum}, {word(1)}}), {I}, 1, {minimum}},
      {"signed max", 134, {{I, 1}, {I, 1}}, slots({{minimum}, {word(1)}}), {I}, 1, {word(1)}},
      {"unsigned min", 135, {{U, 1}, {U, 1}}, slots({{minimum}, {word(1u)}}), {U}, 1, {word(1u)}},
      {"unsigned max", 134, {{U, 1}, {U, 1}}, slots({{minimum}, {word(1u)}}), {U}, 1, {minimum}},
      {"signed clamp", 106, {{I, 1}, {I, 1}, {I, 1}}, slots({{word(-9)}, {word(-2)}, {word(5)}}), {I}, 1,
       {word(-2)}},
      {"abs", 100, {{I, 2}}, slots({{word(-7), word(3)}}), {I}, 2, {word(7), word(3)}},
      {"sign", 142, {{I, 3}}, slots({{word(-5), word(0), word(9)}}), {I}, 3, {word(-1), word(0), word(1)}},
      {"saturate of signed", 107, {{I, 2}}, slots({{word(-3), word(4)}}), {I}, 2, {word(0), word(1)}},
  };
  check(cases);
}

TEST_F(BuiltinOperationsTest, SineAndCosineClampOnFamily18AndBelow) {
  struct Row {
    const char *what;
    int32_t family;
    int32_t mode;
    float expected;
  };
  // Computed at run time through f(), so reference and probe both use the library's sinf instead
  // of a value folded by the compiler.
  const float sine = sinf(f(0.5f));
  const Row rows[] = {
      {"mode 2 on family 18 scales", 18, 2, f(sine * float(0.99997))},
      {"mode 2 on family 19 does not", 19, 2, sine},
      {"mode 0 returns the call", 18, 0, sine},
      {"mode 1 clamps through max and min", 18, 1, sine},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    // Set before the probes are added, because the mode changes the code that is emitted. Changing
    // it after that would leave a finished probe as it is.
    settings().OGL_llvmSineCosineResultClampingMode = row.mode;
    BuiltinJit jit(row.family);
    int probe = jit.addProbe(144, {{F, 1}}, {F}, 1);
    int cosine = jit.addProbe(108, {{F, 1}}, {F}, 1);
    // Modes 0 and 1 give the same value for this input, so the result alone cannot tell them
    // apart. The module is searched for the min and max declarations instead, and both must be
    // there only for mode 1 on family 18 or below.
    bool clampedByIntrinsics = jit.generator.module().getFunction("orvx.OrvISA.min.f32") &&
                               jit.generator.module().getFunction("orvx.OrvISA.max.f32");
    EXPECT_EQ(clampedByIntrinsics, row.mode == 1 && row.family <= 18);
    ASSERT_EQ(jit.compile(), "");
    EXPECT_EQ(asFloat(jit.run(probe, {word(0.5f)})[0]), row.expected);
    // Cosine follows the same rule as sine: it is scaled only in mode 2 on family 18 or below.
    float cosineExpected = row.family <= 18 && row.mode == 2 ? f(cosf(f(0.5f)) * float(0.99997)) : cosf(f(0.5f));
    EXPECT_EQ(asFloat(jit.run(cosine, {word(0.5f)})[0]), cosineExpected);
  }
  // Double results are never clamped.
  BuiltinJit jit(18);
  // The last row left mode 1 in the settings and this generator is for family 18, so clamping is
  // active for floats here and the double probe shows that it is skipped.
  int probe = jit.addProbe(144, {{D, 1}}, {D}, 1);
  ASSERT_EQ(jit.compile(), "");
  // Volatile keeps the compiler from folding std::sin into a constant, as f() does for floats.
  volatile double half = 0.5;
  EXPECT_EQ(test::asDouble(jit.run(probe, {word(0.5)})[0]), std::sin(half));
}

TEST_F(BuiltinOperationsTest, SineArgumentTruncationAndPowerBaseFollowTheirSettings) {
  // Both settings are on before the generator exists, and each affects only one of the two probes:
  // the truncation affects sine, the non-negative base affects pow.
  settings().OGL_truncateLlvmSineCosineArgument = 1;
  settings().OGL_forceNonNegativePowerBaseInGlslPow = 1;
  BuiltinJit jit(19);
  int sine = jit.addProbe(144, {{F, 1}}, {F}, 1);
  int power = jit.addProbe(133, {{F, 1}, {F, 1}}, {F}, 1);
  ASSERT_EQ(jit.compile(), "");
  const float x = 1000.0f;
  // Takes whole multiples of 314.159... off the argument. For 1000 the product is about 3.183,
  // truncated to 3, and 1000 - 3 * 314.15927 leaves about 57.52. Each step is rounded on its own
  // to match the probe.
  float reduced = f(x - f(truncf(f(x * float(0.0031830989755690098))) * float(314.1592712402344)));
  EXPECT_EQ(asFloat(jit.run(sine, {word(x)})[0]), sinf(reduced));
  // Shows that the reduction changes the result for this x. If the two sines were equal, the check
  // before it would pass without any reduction.
  EXPECT_NE(sinf(reduced), sinf(x));
  // The negative base is raised to 0 first, so pow(-2, 2) gives 0 and not 4. The next check shows
  // that a positive base is left alone.
  EXPECT_EQ(asFloat(jit.run(power, slots({{word(-2.0f)}, {word(2.0f)}}))[0]), 0.0f);
  EXPECT_EQ(asFloat(jit.run(power, slots({{word(3.0f)}, {word(2.0f)}}))[0]), 9.0f);

  settings().OGL_forceNonNegativePowerBaseInGlslPow = 0;
  // A new generator is needed after the setting changes, since the code of the first one is
  // already compiled. Without the setting, pow(-2, 2) is 4.
  BuiltinJit plain(19);
  int plainPower = plain.addProbe(133, {{F, 1}, {F, 1}}, {F}, 1);
  ASSERT_EQ(plain.compile(), "");
  EXPECT_EQ(asFloat(plain.run(plainPower, slots({{word(-2.0f)}, {word(2.0f)}}))[0]), 4.0f);
}

TEST_F(BuiltinOperationsTest, DerivativesOfYUseTheInversionHelperOfTheirPrecision) {
  // Uses the generator directly instead of BuiltinJit, since only the emitted module and the
  // generator's state are examined and nothing is run.
  test::EmittingGenerator generator(4);
  OperandSlotList operands(1);
  llvm::Value *x = generator.variable(generator->types().floatType);
  operands[0].valueClass = F;
  operands[0].values[0] = x;
  OperandSlotList results(1);
  results[0].valueClass = F;
  // Read before the first emission so that the later value of 1 is known to come from the
  // derivative.
  EXPECT_EQ(generator->mUsesInvertY, 0);
  ASSERT_EQ(generator->emitBuiltinOperation(112, operands, 1, results, 1), 0u);
  EXPECT_EQ(generator->mUsesInvertY, 1);
  EXPECT_NE(generator.module().getFunction("OGL.InvertY"), nullptr);
  // Has to come before the half-precision derivative is emitted, which creates this helper. Here
  // it shows that a float derivative does not bring in the half version.
  EXPECT_EQ(generator.module().getFunction("OGL.InvertYHalf"), nullptr);

  OperandSlotList halves(1);
  halves[0].valueClass = ValueClass::Half;
  halves[0].values[0] = generator.variable(generator->types().halfType);
  OperandSlotList halfResults(1);
  halfResults[0].valueClass = ValueClass::Half;
  // A half operand goes through the half helper and its result stays half, so no widening to float
  // shows up in the result type.
  ASSERT_EQ(generator->emitBuiltinOperation(114, halves, 1, halfResults, 1), 0u);
  EXPECT_NE(generator.module().getFunction("OGL.InvertYHalf"), nullptr);
  EXPECT_TRUE(halfResults[0].values[0]->getType()->isHalfTy());
  // Runs after both emissions, so one verification covers the float and the half code.
  EXPECT_EQ(test::closeAndVerify(generator.module()), "");
}

TEST_F(BuiltinOperationsTest, AKindWithoutAnOperationFails) {
  test::EmittingGenerator generator(4);
  OperandSlotList operands(1);
  operands[0].valueClass = F;
  operands[0].values[0] = generator.variable(generator->types().floatType);
  OperandSlotList results(1);
  results[0].valueClass = F;
  // Numbers with no operation behind them, several of them right beside ones tested here: 117 lies
  // between 116 and 118, 143 between 142 and 144, and 282 follows 281. A number that gains an
  // operation has to leave this list.
  for (uint32_t kind : {43u, 117u, 143u, 155u, 223u, 278u, 282u}) {
    // Status 10 reports the failure, and the result slot must stay null. That is also why one
    // results list can be reused for every kind.
    EXPECT_EQ(generator->emitBuiltinOperation(kind, operands, 1, results, 1), 10u) << kind;
    EXPECT_EQ(results[0].values[0], nullptr) << kind;
  }
}

TEST_F(BuiltinOperationsTest, BitAndIntegerFunctionsMatchTheirDefinitions) {
  // Operations with two results list the first slot's words, then the second's: uaddCarry gives
  // sums 1 and 3, then carries 1 and 0. packSnorm4x8 rounds -127, 63.5, 127 and -31.75 to the
  // bytes 81, 40, 7f and e0, lowest first. bitfieldExtract takes 0xf8 from 0xf80, which is -8 when
  // sign-extended and 248 when not. Signed findMSB looks for the highest bit that differs from the
  // sign, so -2 gives 0 and -1 gives -1.
  const std::vector<Case> cases = {
      {"floatBitsToInt", 197, {{F, 1}}, slots({{word(1.0f)}}), {I}, 1, {0x3f800000u}},
      {"intBitsToFloat", 197, {{I, 1}}, slots({{word(0x40000000)}}), {F}, 1, floats({2.0f})},
      {"isnan", 195, {{F, 4}}, slots({floats({kInf, kNaN, 1.0f, -kInf})}), {B}, 4,
       {word(false), word(true), word(false), word(false)}},
      {"isinf", 196, {{F, 4}}, slots({floats({kInf, kNaN, 1.0f, -kInf})}), {B}, 4,
       {word(true), word(false), word(false), word(true)}},
      {"isnan and isinf of doubles", 195, {{D, 2}},
       slots({{word(std::numeric_limits<double>::infinity()), word(std::nan(""))}}), {B}, 2,
       {word(false), word(true)}},
      {"isinf of doubles", 196, {{D, 2}},
       slots({{word(-std::numeric_limits<double>::infinity()), word(std::nan(""))}}), {B}, 2,
       {word(true), word(false)}},
      {"frexp", 199, {{F, 4}}, slots({floats({8.0f, -0.0f, 0.0f, -3.0f})}), {F, I}, 4,
       {word(0.5f), word(-0.0f), word(0.0f), word(-0.75f), word(4), word(0), word(0), word(2)}},
      {"frexp of doubles with an int exponent", 199, {{D, 2}}, slots({{word(8.0), word(-0.0)}}), {D, I}, 2,
       {word(0.5), word(-0.0), word(4), word(0)}},
      {"ldexp", 200, {{F, 4}, {I, 4}},
       slots({floats({1.0f, 1.0f, 3.0f, 1.5f}), {word(-200), word(200), word(2), word(-1)}}), {F}, 4,
       floats({0.0f, 0x1.0p-56f, 12.0f, 0.75f})},
      {"ldexp of doubles", 200, {{D, 2}, {I, 2}}, slots({{word(1.0), word(1.0)}, {word(1000), word(-1100)}}), {D},
       2, {word(std::ldexp(1.0, 1000)), word(0.0)}},
      {"unpackSnorm4x8 clamps -128 / 127", 208, {{U, 1}}, slots({{word(0x80u)}}), {F}, 4, floats({-1, 0, 0, 0})},
      {"unpackUnorm4x8", 207, {{U, 1}}, slots({{word(0x00ff8000u)}}), {F}, 4,
       floats({0.0f, f(128.0f / 255.0f), 1.0f, 0.0f})},
      {"unpackUnorm2x16", 205, {{U, 1}}, slots({{word(0xffff0000u)}}), {F}, 2, floats({0.0f, 1.0f})},
      {"unpackSnorm2x16", 206, {{U, 1}}, slots({{word(0x7fff8001u)}}), {F}, 2, floats({-1.0f, 1.0f})},
      {"packSnorm2x16", 202, {{F, 2}}, slots({floats({1.0f, -1.0f})}), {U}, 1, {0x80017fffu}},
      {"packUnorm2x16", 201, {{F, 2}}, slots({floats({0.0f, 1.0f})}), {U}, 1, {0xffff0000u}},
      {"packUnorm4x8 rounds 127.5 to even", 203, {{F, 4}}, slots({floats({0.5f, 0.5f, 0.5f, 0.5f})}), {U}, 1,
       {0x80808080u}},
      {"packSnorm4x8", 204, {{F, 4}}, slots({floats({-1.0f, 0.5f, 1.0f, -0.25f})}), {U}, 1, {0xe07f4081u}},
      {"packDouble2x32", 211, {{U, 2}}, slots({{word(0u), word(0x3ff00000u)}}), {D}, 1, {word(1.0)}},
      {"unpackDouble2x32", 212, {{D, 1}}, slots({{word(1.0)}}), {U}, 2, {word(0u), word(0x3ff00000u)}},
      {"uaddCarry", 213, {{U, 2}, {U, 2}}, slots({{word(0xffffffffu), word(1u)}, {word(2u), word(2u)}}), {U, U}, 2,
       {word(1u), word(3u), word(1u), word(0u)}},
      {"usubBorrow", 214, {{U, 1}, {U, 1}}, slots({{word(1u)}, {word(2u)}}), {U, U}, 1,
       {word(0xffffffffu), word(1u)}},
      {"umulExtended fills msb then lsb", 215, {{U, 1}, {U, 1}}, slots({{word(0xffffffffu)}, {word(0xffffffffu)}}),
       {U, U}, 1, {word(0xfffffffeu), word(1u)}},
      {"imulExtended", 216, {{I, 1}, {I, 1}}, slots({{word(-2)}, {word(3)}}), {I, I}, 1, {word(-1), word(-6)}},
      {"signed bitfieldExtract", 217, {{I, 1}, {I, 1}, {I, 1}}, slots({{word(0xf80)}, {word(4)}, {word(8)}}), {I},
       1, {word(-8)}},
      {"unsigned bitfieldExtract", 217, {{U, 1}, {I, 1}, {I, 1}}, slots({{word(0xf80u)}, {word(4)}, {word(8)}}),
       {U}, 1, {word(248u)}},
      {"bitfieldExtract of 32 bits is the value", 217, {{I, 1}, {I, 1}, {I, 1}},
       slots({{word(0x12345678)}, {word(7)}, {word(32)}}), {I}, 1, {word(0x12345678)}},
      {"bitfieldInsert", 218, {{U, 1}, {U, 1}, {I, 1}, {I, 1}},
       slots({{word(0xffff0000u)}, {word(0xabu)}, {word(4)}, {word(8)}}), {U}, 1, {word(0xffff0ab0u)}},
      {"bitfieldInsert of 32 bits is the insert", 218, {{U, 1}, {U, 1}, {I, 1}, {I, 1}},
       slots({{word(0xffff0000u)}, {word(0xabcdu)}, {word(9)}, {word(32)}}), {U}, 1, {word(0xabcdu)}},
      {"bitfieldReverse", 219, {{U, 1}}, slots({{word(1u)}}), {U}, 1, {word(0x80000000u)}},
      {"bitCount", 220, {{U, 2}}, slots({{word(0xf0f0u), word(0xffffffffu)}}), {I}, 2, {word(8), word(32)}},
      {"findLSB", 221, {{U, 2}}, slots({{word(8u), word(0u)}}), {I}, 2, {word(3), word(-1)}},
      {"unsigned findMSB", 222, {{U, 3}}, slots({{word(0u), word(0x10u), word(0x80000000u)}}), {I}, 3,
       {word(-1), word(4), word(31)}},
      {"signed findMSB", 222, {{I, 4}}, slots({{word(-1), word(-2), word(5), word(0)}}), {I}, 4,
       {word(-1), word(0), word(2), word(-1)}},
  };
  check(cases);
}

/// A render target of one pixel and four samples; sample s holds
/// (target, s, 0.5, 1).
class SampledTarget : public gpu::KernelImage {
public:
  explicit SampledTarget(float target) : target(target) {}
  gpu::ImageShape shape() const override {
    gpu::ImageShape s;
    // Only the sample count is filled in, and it has to agree with the limit that read() applies
    // to its sample argument.
    s.samples = 4;
    return s;
  }
  bool read(uint32_t level, uint32_t x, uint32_t y, uint32_t z, uint32_t sample, uint32_t texel[4]) const override {
    // Accepts only level 0 of the single pixel at the origin. A probe that computes a wrong
    // coordinate or sample gets a refusal instead of plausible data.
    if (level || x || y || z || sample >= 4)
      return false;
    // The first two components name the target and the sample, so a test can tell from the texel
    // alone which of them was read.
    const float values[4] = {target, float(sample), 0.5f, 1.0f};
    // Copies the bits of the four floats (4 * 4 = 16 bytes) without converting them, since a texel
    // is handed over as raw 32-bit words.
    std::memcpy(texel, values, 16);
    return true;
  }
  // Refuses every write, as the operation under test only reads.
  bool write(uint32_t, uint32_t, uint32_t, uint32_t, const uint32_t *) override { return false; }

private:
  float target;
};

// Offers two render targets and nothing else: buffers come back empty and samplers are refused.
class RenderTargets : public gpu::KernelAccess {
public:
  gpu::BufferRange buffer(uint32_t) override { return {}; }
  gpu::KernelImage *image(uint32_t entry) override {
    // Target 3 is found at entry 48 + 3 = 51 and target 2 at 50. Every other entry has no image,
    // so an index used without the offset of 48 finds nothing.
    return entry == 48 + 3 ? &third : entry == 48 + 2 ? &second : nullptr;
  }
  bool sampler(uint32_t, gpu::SamplerDescription &) override { return false; }
  // Each image holds its own index as its value, which is what the test compares. image() returns
  // pointers to these members, so this object has to outlive the run.
  SampledTarget second{2.0f}, third{3.0f};
};

// readAtFragmentSample(index, sample) reads render target `index` (its
// binding-table entry 48 + index) at the fragment's pixel, that sample.
TEST_F(BuiltinOperationsTest, ReadAtFragmentSampleReadsThatSampleOfTheRenderTarget) {
  BuiltinJit jit;
  const int probe = jit.addProbe(279, {{U, 1}, {I, 1}}, {F}, 4);
  ASSERT_EQ(jit.lastStatus, 0u);
  ASSERT_EQ(jit.compile(), "");
  RenderTargets targets;
  struct Case {
    uint32_t target;
    int32_t sample;
  };
  // Target and sample differ in every case, so swapping the two operands would be noticed: {3, 1}
  // would become target 1, which has no image. Both targets are read through the same compiled
  // probe.
  for (const Case &c : {Case{3, 1}, Case{2, 3}, Case{3, 0}}) {
    // runWith places the lane at pixel 0, 0, the only one SampledTarget answers for, and reports a
    // problem from the run as a test failure of its own.
    const std::vector<Word> out = jit.runWith(targets, probe, slots({{word(c.target)}, {word(c.sample)}}));
    EXPECT_EQ(asFloat(out[0]), float(c.target));
    EXPECT_EQ(asFloat(out[1]), float(c.sample));
    EXPECT_EQ(asFloat(out[2]), 0.5f);
    EXPECT_EQ(asFloat(out[3]), 1.0f);
  }
}

TEST_F(BuiltinOperationsTest, HalfPackingFoldsOnConstants) {
  BuiltinJit jit;
  // The operands are built into the probe as constants, which lets the conversion fold while the
  // code is generated.
  int pack = jit.addConstantProbe(209, {{F, 2}}, slots({floats({1.0f, -2.0f})}), {U}, 1);
  ASSERT_GE(pack, 0);
  // lastResults holds the slots of the latest probe only, so this check has to come before the
  // next one is added. A constant here means that no conversion is left to do at run time.
  EXPECT_TRUE(llvm::isa<llvm::Constant>(jit.lastResults[0].values[0]));
  // Does the reverse of the pack. The low 16 bits, 0x3c00, are 1.0 in half precision and the high
  // 16 bits, 0xc000, are -2.0, so the first component comes from the low half.
  int unpack = jit.addConstantProbe(210, {{U, 1}}, slots({{word(0xc0003c00u)}}), {F}, 2);
  ASSERT_GE(unpack, 0);
  ASSERT_EQ(jit.compile(), "");
  // No inputs are needed, as the operands are part of the probe. It still stores its results, so
  // running it shows that the folded values are right.
  EXPECT_EQ(jit.run(pack, {})[0], 0xc0003c00u);
  std::vector<Word> out = jit.run(unpack, {});
  EXPECT_EQ(asFloat(out[0]), 1.0f);
  EXPECT_EQ(asFloat(out[1]), -2.0f);
}

TEST_F(BuiltinOperationsTest, ColourSpaceConversionsFollowBt601AndBt709) {
  // Kr and Kb of each standard, its luma and chroma scales and its luma
  // offset: 0 and 2 limited range, 1 full range.
  struct Standard {
    // Green has no field of its own, since the three weights add up to 1: for the first standard
    // it is 1 - 0.299 - 0.114 = 0.587.
    double kr, kb, lumaScale, chromaScale, offset;
  } standards[3] = {{0.299, 0.114, 219.0 / 255.0, 224.0 / 255.0, 0.0625},
                    {0.299, 0.114, 1.0, 1.0, 0.0},
                    {0.2126, 0.0722, 219.0 / 255.0, 224.0 / 255.0, 0.0625}};
  BuiltinJit jit;
  // Both probes take the colour in the first operand and the number of the standard in the second,
  // so one compiled module covers all three standards.
  int toYuv = jit.addProbe(280, {{F, 3}, {U, 1}}, {F}, 3);
  int toRgb = jit.addProbe(281, {{F, 3}, {U, 1}}, {F}, 3);
  ASSERT_EQ(jit.compile(), "");
  const double rgb[3] = {0.8, 0.3, 0.1};
  for (uint32_t s = 0; s < 3; ++s) {
    SCOPED_TRACE(s);
    const Standard &st = standards[s];
    double luma = st.kr * rgb[0] + (1.0 - st.kr - st.kb) * rgb[1] + st.kb * rgb[2];
    // The order is luma, blue difference, red difference. Dividing by 2 * (1 - kb) or 2 * (1 - kr)
    // brings a difference into -0.5 to 0.5, and adding 0.5 centres it. For standard 0 the unscaled
    // luma is 0.4267, so the first two values are about 0.429 and 0.338.
    double expected[3] = {st.lumaScale * luma + st.offset,
                          st.chromaScale * (rgb[2] - luma) / (2.0 * (1.0 - st.kb)) + 0.5,
                          st.chromaScale * (rgb[0] - luma) / (2.0 * (1.0 - st.kr)) + 0.5};
    std::vector<Word> yuv =
        jit.run(toYuv, slots({floats({float(rgb[0]), float(rgb[1]), float(rgb[2])}), {word(s)}}));
    for (uint32_t k = 0; k < 3; ++k)
      EXPECT_NEAR(asFloat(yuv[k]), expected[k], 2e-6) << k;
    // Feeds the words of the first conversion straight into the second, so this checks that the
    // two undo each other. The tolerance is twice as wide because the rounding errors of both
    // conversions add up.
    std::vector<Word> back = jit.run(toRgb, slots({{yuv[0], yuv[1], yuv[2]}, {word(s)}}));
    for (uint32_t k = 0; k < 3; ++k)
      EXPECT_NEAR(asFloat(back[k]), rgb[k], 4e-6) << k;
  }
}

TEST(BuiltinIntrinsics, DeclarationsHaveTheirCatalogueNamesSignaturesAndAttributes) {
  llvm::LLVMContext context;
  // An empty module is enough, since declarations are looked up by number without any generator.
  llvm::Module module("catalogue", context);
  llvm::Type *f32 = llvm::Type::getFloatTy(context);
  llvm::Type *f16 = llvm::Type::getHalfTy(context);
  llvm::Type *i32 = llvm::Type::getInt32Ty(context);
  llvm::Type *v2i32 = llvm::FixedVectorType::get(i32, 2);
  // Overload types become suffixes of the name in the order given: uaddc with a vector of two i32
  // and an i32 ends in .v2i32.i32. Rows with an empty list carry no suffix.
  struct Row {
    int32_t id;
    std::vector<llvm::Type *> overloads;
    const char *name;
    const char *signature;
    bool readOnly;
  } rows[] = {
      {4200, {f16}, "orvx.OrvISA.GradientX.f16", "half (half)", false},
      {4201, {}, "orvx.OrvISA.GradientXfine", "float (float)", false},
      {4202, {f32}, "orvx.OrvISA.GradientY.f32", "float (float)", false},
      {4203, {}, "orvx.OrvISA.GradientYfine", "float (float)", false},
      {4228, {}, "orvx.OrvISA.ROUNDNE", "float (float)", false},
      {4232, {}, "orvx.OrvISA.RenderTargetReadSampleFreq", "<4 x float> (i32, i32)", true},
      {4251, {}, "orvx.OrvISA.bfi", "i32 (i32, i32, i32, i32)", false},
      {4252, {}, "orvx.OrvISA.bfrev", "i32 (i32)", false},
      {4274, {}, "orvx.OrvISA.firstbitHi", "i32 (i32)", false},
      {4275, {}, "orvx.OrvISA.firstbitLo", "i32 (i32)", false},
      {4276, {}, "orvx.OrvISA.firstbitShi", "i32 (i32)", false},
      {4306, {}, "orvx.OrvISA.ibfe", "i32 (i32, i32, i32)", false},
      {4307, {i32}, "orvx.OrvISA.imulH.i32", "i32 (i32, i32)", false},
      {4387, {v2i32, i32}, "orvx.OrvISA.uaddc.v2i32.i32", "<2 x i32> (i32, i32)", false},
      {4390, {}, "orvx.OrvISA.ubfe", "i32 (i32, i32, i32)", false},
      {4394, {i32}, "orvx.OrvISA.umulH.i32", "i32 (i32, i32)", false},
      {4395, {v2i32, i32}, "orvx.OrvISA.usubb.v2i32.i32", "<2 x i32> (i32, i32)", false},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    llvm::Function *declaration = getOrvIntrinsicDeclaration(module, row.id, row.overloads);
    ASSERT_NE(declaration, nullptr);
    EXPECT_EQ(declaration->getName().str(), row.name);
    std::string type;
    llvm::raw_string_ostream text(type);
    declaration->getFunctionType()->print(text);
    // str() also flushes the stream, so the printed type is complete when it is compared.
    EXPECT_EQ(text.str(), row.signature);
    EXPECT_TRUE(declaration->hasFnAttribute(llvm::Attribute::NoUnwind));
    // Each declaration carries exactly one of the two memory attributes. The render target read is
    // the only row that reads memory; marking it as reading none would let LLVM treat it as a
    // plain function of its operands.
    EXPECT_EQ(declaration->hasFnAttribute(llvm::Attribute::ReadOnly), row.readOnly);
    EXPECT_EQ(declaration->hasFnAttribute(llvm::Attribute::ReadNone), !row.readOnly);
  }
  // An overloaded row without its overload types has no declaration.
  EXPECT_EQ(getOrvIntrinsicDeclaration(module, 4387, {v2i32}), nullptr);
}

TEST(SlotPrecision, WideningAndNarrowingMoveBetweenTheSixteenAndThirtyTwoBitClasses) {
  // Gives the class expected after widening and after narrowing. Double, Bool and Sampler have no
  // 16-bit counterpart in this table and stay as they are in both directions.
  struct Row {
    ValueClass from;
    ValueClass widened;
    ValueClass narrowed;
  } rows[] = {
      {ValueClass::Half, F, ValueClass::Half},     {F, F, ValueClass::Half},
      {ValueClass::Int16, I, ValueClass::Int16},   {I, I, ValueClass::Int16},
      {ValueClass::Uint16, U, ValueClass::Uint16}, {U, U, ValueClass::Uint16},
      {D, D, D},                                   {B, B, B},
      {ValueClass::Sampler, ValueClass::Sampler, ValueClass::Sampler},
  };
  test::EmittingGenerator generator;
  for (const Row &row : rows) {
    for (bool widen : {true, false}) {
      SCOPED_TRACE(std::to_string(int(row.from)) + (widen ? " widened" : " narrowed"));
      llvm::Type *type = typeForValueClass(generator->types(), row.from);
      OperandSlot slot;
      slot.valueClass = row.from;
      // Fills two of the four components, so that the null check at the end can show that empty
      // ones are left alone.
      slot.values[0] = generator.variable(type);
      slot.values[1] = generator.variable(type);
      // changeSlotPrecision edits the slot in place, so the original values have to be copied
      // first for the comparison.
      OperandSlot before = slot;
      generator->changeSlotPrecision(slot, widen);
      ValueClass expected = widen ? row.widened : row.narrowed;
      EXPECT_EQ(slot.valueClass, expected);
      for (uint32_t j = 0; j < 2; ++j) {
        // When the class does not change, the very same values must remain, which rules out a
        // needless cast. Otherwise only the new type is checked, since the conversion produces new
        // values.
        if (expected == row.from)
          EXPECT_EQ(slot.values[j], before.values[j]);
        else
          EXPECT_EQ(slot.values[j]->getType(), typeForValueClass(generator->types(), expected));
      }
      EXPECT_EQ(slot.values[2], nullptr);
    }
  }
  // Verifies all the conversions at once, as every row and direction was emitted into the same
  // module.
  EXPECT_EQ(test::closeAndVerify(generator.module()), "");
}

} // namespace
} // namespace qa
