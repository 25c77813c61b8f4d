//===- tests/core/arb/ArbLoweringTest.cpp - Instructions in IR ------------===//
//
// The IR each assembly instruction becomes, read by slot name where the
// question is which components are written, and run on the CPU against
// the test definitions where it is what value they get. Expected values
// come from the instruction descriptions (the lighting rule, the
// reciprocal square root of a magnitude, the extended swizzle's signed
// selectors), computed here.
//
//===----------------------------------------------------------------------===//
#include "tests/core/arb/ArbCompileFixture.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/Instructions.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

namespace qa {
namespace test {
namespace {

// Marks a component whose result must be NaN. NaN compares unequal to itself, so expectVec4Near
// tests for it separately.
constexpr float kLoweringNaN = std::numeric_limits<float>::quiet_NaN();

/// Runs a fragment program whose parameters are \p params (slot order) and
/// returns result.color.
ArbVec4 runFragmentColour(ArbCompiled &compiled, const ArbCompileInput &input, const std::vector<ArbVec4> &params,
                          ArbTestMachine &machine) {
  // The parameters have to be in the machine before the run, because the program reads them from
  // there.
  placeArbParameters(compiled, input, params, machine);
  // If the program does not run, the result is a value-initialised vector instead of whatever the
  // machine holds.
  if (!compiled.run(machine))
    return {};
  return arbFragmentOutput(0, machine);
}

// Compares component by component and keeps going after a mismatch, so one failure message does
// not hide the others.
void expectVec4Near(const ArbVec4 &actual, const ArbVec4 &expected, const std::string &what) {
  for (uint32_t c = 0; c < 4; ++c) {
    if (std::isnan(expected[c])) {
      EXPECT_TRUE(std::isnan(actual[c])) << what << " component " << c << " = " << actual[c];
      continue;
    }
    // The absolute part covers an expected 0, the relative part large values: for 0.9 to the power
    // -128, about 7.2e5, the tolerance is about 7.2.
    const float tolerance = 1e-6f + 1e-5f * std::fabs(expected[c]);
    EXPECT_NEAR(actual[c], expected[c], tolerance) << what << " component " << c;
  }
}

// Output 11 is read back with arbFragmentOutput(0, ...), as output 0 is in the test of SCS and
// XPD. Its slot in the IR is called o11, the name storedInto() needs.
const ArbDst kColour{arbOutput(11)};

TEST(ArbLowering, ADotProductWithMaskXzStoresOneScalarIntoXAndZOnly) {
  ArbStreamWriter program;
  program.op(kArbOpDP3, {arbTemp(0), "xz"}, {arbSrc(arbParam(0)), arbSrc(arbParam(1))});
  ArbCompiled compiled(arbInputOf(ArbProgramKind::Fragment), program.finish());
  ASSERT_EQ(compiled.result, 0u);
  EXPECT_EQ(compiled.verify(), "");
  const std::vector<llvm::Value *> x = compiled.storedInto("r0.x"), z = compiled.storedInto("r0.z");
  ASSERT_EQ(x.size(), 1u);
  ASSERT_EQ(z.size(), 1u);
  // This compares pointers to IR values, not numbers: the product must be computed once and that
  // same value stored twice.
  EXPECT_EQ(x[0], z[0]);
  EXPECT_TRUE(llvm::isa<llvm::BinaryOperator>(x[0]));
  // A masked-out component must have no store at all. Writing its old value back would give the
  // same numbers but fail here.
  EXPECT_TRUE(compiled.storedInto("r0.y").empty());
  EXPECT_TRUE(compiled.storedInto("r0.w").empty());
}

TEST(ArbLowering, LitFollowsTheLightingRule) {
  struct Case {
    ArbVec4 a;
    ArbVec4 expected;
  };
  // x and w are 1, y is max(a.x, 0), and z is max(a.y, 0) to the power a.w if a.x is positive,
  // else 0. For {0.25, 0.5, 0, 2} z is 0.5 * 0.5 = 0.25; with a.x at 0 the same y and w give 0.
  const Case cases[] = {
      {{-1.0f, 0.5f, 0.0f, 2.0f}, {1.0f, 0.0f, 0.0f, 1.0f}},
      {{0.0f, 0.5f, 0.0f, 2.0f}, {1.0f, 0.0f, 0.0f, 1.0f}},
      // 0 to the power 0 is 1.
      {{0.5f, 0.0f, 0.0f, 0.0f}, {1.0f, 0.5f, 1.0f, 1.0f}},
      {{0.25f, 0.5f, 0.0f, 2.0f}, {1.0f, 0.25f, 0.25f, 1.0f}},
      {{0.25f, -0.5f, 0.0f, 2.0f}, {1.0f, 0.25f, 0.0f, 1.0f}},
      // The exponent is clamped to +-128.
      {{0.5f, 0.9f, 0.0f, 200.0f}, {1.0f, 0.5f, float(std::pow(0.9, 128.0)), 1.0f}},
      {{0.5f, 0.9f, 0.0f, -200.0f}, {1.0f, 0.5f, float(std::pow(0.9, -128.0)), 1.0f}},
  };
  ArbStreamWriter program;
  program.op(kArbOpLIT, {arbOutput(7)}, {arbSrc(arbParam(0))});
  const ArbCompileInput input = arbInputOf(ArbProgramKind::Vertex);
  // One compiled program serves all rows, since the operand is a parameter and not part of the
  // code.
  ArbCompiled compiled(input, program.finish());
  ASSERT_EQ(compiled.result, 0u);
  EXPECT_EQ(compiled.verify(), "");
  for (const Case &c : cases) {
    // A fresh machine for each row keeps the outputs of the row before from passing for this
    // one's.
    ArbTestMachine machine;
    placeArbParameters(compiled, input, {c.a}, machine);
    ASSERT_TRUE(compiled.run(machine));
    expectVec4Near(arbVertexOutput(compiled, 7, machine), c.expected, "LIT");
  }
}

TEST(ArbLowering, ReciprocalSquareRootTakesTheMagnitudeAndLogarithmDoesNot) {
  struct Case {
    uint32_t opcode;
    float a;
    float expected;
  };
  // RSQ of -4 is 1 / sqrt(4) = 0.5, because the sign is dropped first. LG2 keeps the sign, so the
  // same operand gives NaN.
  const Case cases[] = {
      {kArbOpRSQ, -4.0f, 0.5f}, {kArbOpRSQ, 16.0f, 0.25f}, {kArbOpLG2, 8.0f, 3.0f}, {kArbOpLG2, -4.0f, kLoweringNaN},
      {kArbOpRCP, -4.0f, -0.25f}, {kArbOpEX2, -2.0f, 0.25f},
  };
  for (const Case &c : cases) {
    ArbStreamWriter program;
    program.op(c.opcode, kColour, {arbSrc(arbParam(0), "x")});
    const ArbCompileInput input = arbInputOf(ArbProgramKind::Fragment);
    ArbCompiled compiled(input, program.finish());
    ASSERT_EQ(compiled.result, 0u);
    ArbTestMachine machine;
    // The unused components hold 100, so reading the wrong one shows: RSQ would give 0.1. The
    // scalar result is expected in all four components.
    const ArbVec4 colour = runFragmentColour(compiled, input, {{c.a, 100.0f, 100.0f, 100.0f}}, machine);
    expectVec4Near(colour, {c.expected, c.expected, c.expected, c.expected}, "opcode " + std::to_string(c.opcode));
  }
}

TEST(ArbLowering, SinCosineAndCrossProductLeaveTheComponentsTheyDoNotDefine) {
  ArbStreamWriter program;
  // Both temporaries are first filled from parameter 2, so a component that SCS or XPD leaves
  // alone shows up as 9 or 10 in the output.
  program.op(kArbOpMOV, {arbTemp(0)}, {arbSrc(arbParam(2))})
      .op(kArbOpSCS, {arbTemp(0)}, {arbSrc(arbParam(0), "x")})
      .op(kArbOpMOV, {arbTemp(1)}, {arbSrc(arbParam(2))})
      .op(kArbOpXPD, {arbTemp(1)}, {arbSrc(arbParam(0)), arbSrc(arbParam(1))})
      .op(kArbOpMOV, {arbOutput(0)}, {arbSrc(arbTemp(0))})
      .op(kArbOpMOV, {arbOutput(1)}, {arbSrc(arbTemp(1))});
  ArbCompileInput input = arbInputOf(ArbProgramKind::Fragment);
  // The program writes two colours, one for each instruction under test.
  input.drawBufferCount = 2;
  ArbCompiled compiled(input, program.finish());
  ASSERT_EQ(compiled.result, 0u);
  EXPECT_EQ(compiled.verify(), "");
  // Only the copies write z and w of r0 and w of r1.
  EXPECT_EQ(compiled.storedInto("r0.z").size(), 1u);
  EXPECT_EQ(compiled.storedInto("r0.w").size(), 1u);
  // Two stores, one from the copy and one from SCS. The z of r1 below has two for the same reason,
  // while the counts of 1 belong to components the second instruction must not touch.
  EXPECT_EQ(compiled.storedInto("r0.y").size(), 2u);
  EXPECT_EQ(compiled.storedInto("r1.w").size(), 1u);
  EXPECT_EQ(compiled.storedInto("r1.z").size(), 2u);

  ArbTestMachine machine;
  // With these operands the cross product is (12 - 15, 12 - 3, 2.5 - 8) = (-3, 9, -5.5), and w
  // stays 10 from parameter 2.
  placeArbParameters(compiled, input, {{0.5f, 2.0f, 3.0f, 0.0f}, {4.0f, 5.0f, 6.0f, 0.0f}, {7.0f, 8.0f, 9.0f, 10.0f}},
                     machine);
  ASSERT_TRUE(compiled.run(machine));
  expectVec4Near(arbFragmentOutput(0, machine), {std::cos(0.5f), std::sin(0.5f), 9.0f, 10.0f}, "SCS");
  // (0.5, 2, 3) x (4, 5, 6).
  expectVec4Near(arbFragmentOutput(1, machine), {2.0f * 6 - 3.0f * 5, 3.0f * 4 - 0.5f * 6, 0.5f * 5 - 2.0f * 4, 10.0f},
                 "XPD");
}

TEST(ArbLowering, SaturatedFormsClampWhatTheyStore) {
  struct Case {
    uint32_t opcode;
    ArbVec4 a, b;
    ArbVec4 expected;
    /// fsat calls for a full write mask.
    size_t saturations;
  };
  // Unclamped, the LIT row gives (1, 2, 3, 1) and the DST row (1, 2 * 0.25, -3, 0.5). The dot
  // product is 3, clamped once and then shared by all four components, hence a single call.
  const Case cases[] = {
      {kArbOpADD_SAT, {0.75f, -0.5f, 0.25f, 2.0f}, {0.5f, 0.25f, 0.25f, 0.0f}, {1.0f, 0.0f, 0.5f, 1.0f}, 4},
      {kArbOpMOV_SAT, {-1.0f, 0.5f, 1.5f, 1.0f}, {}, {0.0f, 0.5f, 1.0f, 1.0f}, 4},
      // Only y and z of LIT, and not x of DST, are clamped.
      {kArbOpLIT_SAT, {2.0f, 3.0f, 0.0f, 1.0f}, {}, {1.0f, 1.0f, 1.0f, 1.0f}, 2},
      {kArbOpDST_SAT, {0.0f, 2.0f, -3.0f, 0.0f}, {0.0f, 0.25f, 0.0f, 0.5f}, {1.0f, 0.5f, 0.0f, 0.5f}, 3},
      {kArbOpDP3_SAT, {1.0f, 1.0f, 1.0f, 0.0f}, {1.0f, 1.0f, 1.0f, 0.0f}, {1.0f, 1.0f, 1.0f, 1.0f}, 1},
  };
  for (const Case &c : cases) {
    ArbStreamWriter program;
    // This picks the number of source operands to write, so a new row with a two-operand opcode
    // has to be added to the list.
    const bool binary = c.opcode == kArbOpADD_SAT || c.opcode == kArbOpDST_SAT || c.opcode == kArbOpDP3_SAT;
    if (binary)
      program.op(c.opcode, kColour, {arbSrc(arbParam(0)), arbSrc(arbParam(1))});
    else
      program.op(c.opcode, kColour, {arbSrc(arbParam(0))});
    const ArbCompileInput input = arbInputOf(ArbProgramKind::Fragment);
    ArbCompiled compiled(input, program.finish());
    ASSERT_EQ(compiled.result, 0u);
    // The calls are counted in the IR because a needless clamp of a constant 1 would not change
    // any value.
    EXPECT_EQ(compiled.callsOf("orvx.OrvISA.fsat").size(), c.saturations) << c.opcode;
    ArbTestMachine machine;
    expectVec4Near(runFragmentColour(compiled, input, {c.a, c.b}, machine), c.expected,
                   "opcode " + std::to_string(c.opcode));
  }
}

TEST(ArbLowering, TextureInstructionsProjectScaleAndCompareByUnit) {
  // Four state-bound parameter slots come first, so the vector of rectangle scales lands in slot
  // 4.
  constexpr uint32_t kStateBound = 4;
  struct Case {
    const char *what;
    uint32_t opcode, unit, target;
    bool shadow;
    ArbVec4 coordinate;
    /// The coordinates the unit samples at, worked out by hand.
    float s, t, r, bias, reference;
  };
  // In the projected shadow row the reference is divided too: 0.75 / 2 = 0.375. The unprojected
  // rectangle row uses the second scale pair: 64 / 256 = 0.25 and 96 / 128 = 0.75, with w ignored.
  const Case cases[] = {
      {"TEX 2D", kArbOpTEX, 0, kArbTarget2D, false, {0.5f, 0.25f, 0.75f, 4.0f}, 0.5f, 0.25f, 0.75f, 0.0f, 0.0f},
      {"TXP 2D", kArbOpTXP, 1, kArbTarget2D, false, {0.5f, 0.25f, 0.75f, 2.0f}, 0.25f, 0.125f, 0.375f, 0.0f, 0.0f},
      {"TXB 2D", kArbOpTXB, 2, kArbTarget2D, false, {0.5f, 0.25f, 0.75f, 1.5f}, 0.5f, 0.25f, 0.75f, 1.5f, 0.0f},
      // 64 / 640 / 2 and 96 / 480 / 2: scaled, then divided.
      {"TXP RECT", kArbOpTXP, 3, kArbTargetRect, false, {64.0f, 96.0f, 0.5f, 2.0f}, 0.05f, 0.1f, 0.25f, 0.0f, 0.0f},
      {"TEX RECT", kArbOpTEX, 5, kArbTargetRect, false, {64.0f, 96.0f, 0.5f, 2.0f}, 0.25f, 0.75f, 0.5f, 0.0f, 0.0f},
      // A negative w would turn the direction round if it divided.
      {"TXP CUBE", kArbOpTXP, 4, kArbTargetCube, false, {1.0f, 2.0f, -4.0f, -2.0f}, 1.0f, 2.0f, -4.0f, 0.0f, 0.0f},
      {"TEX SHADOW", kArbOpTEX, 6, kArbTargetShadow2D, true, {0.5f, 0.25f, 0.75f, 1.0f}, 0.5f, 0.25f, 0.75f, 0.0f,
       0.75f},
      {"TXP SHADOW", kArbOpTXP, 6, kArbTargetShadow2D, true, {0.5f, 0.25f, 0.75f, 2.0f}, 0.25f, 0.125f, 0.375f, 0.0f,
       0.375f},
      {"TXB SHADOW", kArbOpTXB, 7, kArbTargetShadow2D, true, {0.5f, 0.25f, 0.75f, 3.0f}, 0.5f, 0.25f, 0.75f, 3.0f,
       0.75f},
  };
  for (const Case &c : cases) {
    ArbStreamWriter program;
    program.tex(c.opcode, kColour, arbSrc(arbParam(0)), c.unit, c.target);
    ArbCompileInput input = arbInputOf(ArbProgramKind::Fragment);
    // These two counts must match the layout of params below: slots 0 to 3 are state-bound, and
    // the one second slot is slot 4.
    input.stateBoundSlotCount = kStateBound;
    input.secondSlotCount = 1;
    // Unit 3 reads the first scale pair, unit 5 the second.
    input.textureUnits[3] = {kArbTargetRect, 1, 0, 0};
    input.textureUnits[5] = {kArbTargetRect, 1, 0, 1};
    input.textureUnits[6].shadow = 1;
    input.textureUnits[7].shadow = 1;
    ArbCompiled compiled(input, program.finish());
    ASSERT_EQ(compiled.result, 0u) << c.what;
    EXPECT_EQ(compiled.verify(), "") << c.what;
    // Exactly the bit of the sampled unit may be set, for example 8 for unit 3.
    EXPECT_EQ(compiled.ir()->samplerMask, 1u << c.unit) << c.what;
    EXPECT_EQ(compiled.compiler->counters().textureInstructions, 1u) << c.what;

    std::vector<ArbVec4> params(kStateBound + 1, ArbVec4{});
    params[0] = c.coordinate;
    // 640 x 480 in the first pair, 256 x 128 in the second.
    params[kStateBound] = {1.0f / 640, 1.0f / 480, 1.0f / 256, 1.0f / 128};
    ArbTestMachine machine;
    // Marks unit 4 as a cube for arbTestSample. It has to agree with the table, where unit 4
    // belongs to the cube row.
    machine.cubeUnits = 1u << 4;
    // The expected texel comes from the same toy function that the test sampler calls, fed with
    // the hand-computed coordinates. A mismatch therefore points at the arguments the translated
    // program passed.
    const ArbVec4 expected = arbToyTexel(c.unit, c.target == kArbTargetCube, c.shadow, c.s, c.t, c.r, c.bias,
                                         c.reference);
    expectVec4Near(runFragmentColour(compiled, input, params, machine), expected, c.what);
  }
}

// Both orders give nearly the same number, 64 / 640 / 2 or 64 / 2 / 640, so the order is read from
// the IR instead of from a run.
TEST(ArbLowering, ARectangleCoordinateIsScaledBeforeItIsDivided) {
  ArbStreamWriter program;
  program.tex(kArbOpTXP, kColour, arbSrc(arbParam(0)), 3, kArbTargetRect);
  ArbCompileInput input = arbInputOf(ArbProgramKind::Fragment);
  input.textureUnits[3] = {kArbTargetRect, 1, 0, 0};
  ArbCompiled compiled(input, program.finish());
  ASSERT_EQ(compiled.result, 0u);
  const std::vector<llvm::CallInst *> samples = compiled.callsOf("orvx.OrvISA.sampleptr");
  ASSERT_EQ(samples.size(), 1u);
  // Just s and t are looked at, the two coordinates that the scale pair applies to.
  for (uint32_t c = 0; c < 2; ++c) {
    auto *divide = llvm::dyn_cast<llvm::BinaryOperator>(samples[0]->getArgOperand(c));
    ASSERT_TRUE(divide && divide->getOpcode() == llvm::Instruction::FDiv) << c;
    // The numerator of the division must be the scaling product. Had the division come first, the
    // sample's argument would be the multiplication and the check above would already fail.
    auto *scale = llvm::dyn_cast<llvm::BinaryOperator>(divide->getOperand(0));
    EXPECT_TRUE(scale && scale->getOpcode() == llvm::Instruction::FMul) << c;
  }
}

TEST(ArbLowering, KillDiscardsWhenAnyComponentIsNegative) {
  struct Case {
    ArbVec4 value;
    std::string swizzle;
    bool negate;
    bool discarded;
  };
  // The third row has a negative z, but the swizzle xyww never reads it. Negating zeros gives -0,
  // which is not less than 0, so the fourth row keeps the fragment.
  const Case cases[] = {
      {{0.0f, 1.0f, 2.0f, 3.0f}, "xyzw", false, false},
      {{0.0f, 1.0f, -2.0f, 3.0f}, "xyzw", false, true},
      {{0.0f, 1.0f, -2.0f, 3.0f}, "xyww", false, false},
      {{0.0f, 0.0f, 0.0f, 0.0f}, "xyzw", true, false},
      {{0.0f, 0.0f, 0.0f, 1.0f}, "xyzw", true, true},
  };
  for (const Case &c : cases) {
    ArbStreamWriter program;
    program.kil(arbSrc(arbParam(0), c.swizzle, c.negate));
    const ArbCompileInput input = arbInputOf(ArbProgramKind::Fragment);
    ArbCompiled compiled(input, program.finish());
    ASSERT_EQ(compiled.result, 0u);
    EXPECT_EQ(compiled.callsOf("orvx.OrvISA.discard").size(), 1u);
    ArbTestMachine machine;
    placeArbParameters(compiled, input, {c.value}, machine);
    ASSERT_TRUE(compiled.run(machine));
    // The list must have exactly one entry: the discard call is reached in every case and its
    // condition carries the decision, so a kept fragment records false instead of nothing.
    EXPECT_EQ(machine.discards, std::vector<bool>{c.discarded}) << c.swizzle << " negate " << c.negate;
  }
}

TEST(ArbLowering, TheExtendedSwizzleTakesSignedComponentsAndConstants) {
  ArbStreamWriter program;
  // Selectors 0 and 1 are the constants, 2 to 5 are x to w, and a minus sign negates. On (2, 3, 5,
  // 7) this gives -1, 0, y = 3 and -w = -7.
  program.swz(kArbOpSWZ, kColour, arbSrc(arbParam(0)), {-1, 0, 3, -5});
  const ArbCompileInput input = arbInputOf(ArbProgramKind::Fragment);
  ArbCompiled compiled(input, program.finish());
  ASSERT_EQ(compiled.result, 0u);
  ArbTestMachine machine;
  expectVec4Near(runFragmentColour(compiled, input, {{2.0f, 3.0f, 5.0f, 7.0f}}, machine), {-1.0f, 0.0f, 3.0f, -7.0f},
                 "SWZ");
  // A negative selector multiplies by -1.
  const std::vector<llvm::Value *> w = compiled.storedInto("o11.w");
  ASSERT_EQ(w.size(), 1u);
  // The IR is checked because a negation instruction would give the same -7. The constant has to
  // be the second operand.
  auto *negation = llvm::dyn_cast<llvm::BinaryOperator>(w[0]);
  ASSERT_TRUE(negation && negation->getOpcode() == llvm::Instruction::FMul);
  auto *factor = llvm::dyn_cast<llvm::ConstantFP>(negation->getOperand(1));
  ASSERT_TRUE(factor);
  EXPECT_EQ(factor->getValueAPF().convertToFloat(), -1.0f);
}

TEST(ArbLowering, ASelectorOutsideMinusFiveToFiveEndsTheTranslationWithSix) {
  // 6 and -6 are the nearest values outside the range on either side.
  for (int32_t selector : {7, -6, 6, 1000}) {
    ArbStreamWriter program;
    // A valid MOV comes first and the bad selector is in third place, so the translation has
    // already begun when it fails. No module may be left over even then.
    program.op(kArbOpMOV, kColour, {arbSrc(arbParam(0))}).swz(kArbOpSWZ, kColour, arbSrc(arbParam(0)), {0, 1, selector, 2});
    ArbCompiled compiled(arbInputOf(ArbProgramKind::Fragment), program.finish());
    EXPECT_EQ(compiled.result, 6u) << selector;
    EXPECT_EQ(compiled.compiler->module(), nullptr) << selector;
  }
}

/// A well-formed instruction of \p opcode writing r0 (a0 for ARL) from
/// parameters 0 .. 2, shaped as its place in the opcode list says.
void writeAnyInstruction(ArbStreamWriter &program, uint32_t opcode) {
  const ArbSrc a = arbSrc(arbParam(0)), b = arbSrc(arbParam(1)), c = arbSrc(arbParam(2));
  const ArbDst r0{arbTemp(0)};
  // The range checks below rely on the numeric order of the opcodes: each names just its upper
  // end, and the ones before it have taken the lower values. An opcode added to the enumeration
  // must sit in the range that fits its operands.
  if (opcode == kArbOpARL)
    program.op(opcode, {arbAddress(0), "x"}, {a});
  else if (opcode <= kArbOpSIN_SAT)
    program.op(opcode, r0, {a});
  else if (opcode <= kArbOpPOW_SAT)
    program.op(opcode, r0, {a, b});
  else if (opcode <= kArbOpMAD_SAT)
    program.op(opcode, r0, {a, b, c});
  else if (opcode <= kArbOpSWZ_SAT)
    program.swz(opcode, r0, a, {2, 3, 4, 5});
  else if (opcode <= kArbOpTXB_SAT)
    program.tex(opcode, r0, a, 0, kArbTarget2D);
  else if (opcode == kArbOpKIL)
    program.kil(a);
  else
    program.op(opcode, r0, {a});
}

TEST(ArbLowering, EachKindAcceptsItsOwnInstructions) {
  // The vertex instruction set: no trigonometry, no CMP, LRP, texture or
  // KIL, and no saturating forms.
  const std::set<uint32_t> vertexSet = {kArbOpABS, kArbOpFLR, kArbOpFRC, kArbOpLIT, kArbOpMOV, kArbOpARL, kArbOpEX2,
                                        kArbOpEXP, kArbOpLG2, kArbOpLOG, kArbOpRCP, kArbOpRSQ, kArbOpADD, kArbOpDP3,
                                        kArbOpDP4, kArbOpDPH, kArbOpDST, kArbOpMAX, kArbOpMIN, kArbOpMUL, kArbOpSGE,
                                        kArbOpSLT, kArbOpSUB, kArbOpXPD, kArbOpPOW, kArbOpMAD, kArbOpSWZ};
  // In a fragment program these end the translation with 2. A vertex program with an opcode
  // outside its set is still translated, and that instruction writes nothing.
  const std::set<uint32_t> fragmentRefused = {kArbOpARL, kArbOpEXP, kArbOpLOG, 68, 200};
  // Two numbers are added by hand to the run from 0 to kArbOpKIL. writeAnyInstruction still gives
  // them a shape, so the stream stays well formed.
  std::vector<uint32_t> opcodes = {68, 200};
  for (uint32_t opcode = 0; opcode <= kArbOpKIL; ++opcode)
    opcodes.push_back(opcode);
  for (uint32_t opcode : opcodes) {
    for (ArbProgramKind kind : {ArbProgramKind::Fragment, ArbProgramKind::Vertex}) {
      ArbStreamWriter program;
      writeAnyInstruction(program, opcode);
      // A marker after it: the walk must land on it.
      program.op(kArbOpMOV, {arbTemp(1)}, {arbSrc(arbParam(0))});
      ArbCompiled compiled(arbInputOf(kind), program.finish());
      const bool vertex = kind == ArbProgramKind::Vertex;
      const std::string what = (vertex ? "vertex opcode " : "fragment opcode ") + std::to_string(opcode);
      if (!vertex && fragmentRefused.count(opcode)) {
        EXPECT_EQ(compiled.result, 2u) << what;
        EXPECT_EQ(compiled.compiler->module(), nullptr) << what;
        // There is no module to look into after a refusal, so the checks below are skipped.
        continue;
      }
      ASSERT_EQ(compiled.result, 0u) << what;
      EXPECT_EQ(compiled.verify(), "") << what;
      // The marker is stored once only if the walk consumed exactly the tokens of the instruction
      // before it, which matters most for one that was passed over.
      EXPECT_EQ(compiled.storedInto("r1.x").size(), 1u) << what;
      const bool accepted = !vertex || vertexSet.count(opcode);
      // KIL has no destination and ARL writes a0, so r0 says nothing about either.
      const bool writesR0 = opcode != kArbOpKIL && opcode != kArbOpARL;
      if (writesR0) {
        // An ignored instruction must leave no store behind, not even one of an unchanged value.
        EXPECT_EQ(compiled.storedInto("r0.x").size(), accepted ? 1u : 0u) << what;
      }
      if (opcode == kArbOpARL && vertex) {
        EXPECT_EQ(compiled.storedInto("a0.x").size(), 1u) << what;
      }
    }
  }
}

TEST(ArbLowering, WithoutATokenStreamNothingIsMade) {
  ArbCompileInput input = arbInputOf(ArbProgramKind::Fragment);
  // Creating a compiler without a stream succeeds; the missing stream is reported when the module
  // is built, with 8.
  auto compiler = ArbProgramCompiler::create(ArbProgramKind::Fragment, nullptr);
  ASSERT_TRUE(compiler);
  EXPECT_EQ(compiler->buildModule(input), 8u);
  EXPECT_EQ(compiler->module(), nullptr);
}

} // namespace
} // namespace test
} // namespace qa
