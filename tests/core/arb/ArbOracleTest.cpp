//===- tests/core/arb/ArbOracleTest.cpp - Translated programs vs. reference //
//
// The numeric oracle: a corpus of vertex and fragment programs, written as
// token streams, is translated, compiled for the CPU against the test
// definitions of the GPU intrinsics and run on seeded inputs beside the
// reference interpreter (ArbReferenceInterpreter.h). Every output
// component the interpreter writes, and every discard, must agree.
//
//===----------------------------------------------------------------------===//
#include "tests/core/arb/ArbCompileFixture.h"
#include "tests/core/arb/ArbReferenceInterpreter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace qa {
namespace test {
namespace {

/// Seeded inputs, the same on every host.
class OracleInputs {
public:
  // Multiplying the seed by a large odd constant spreads the small seeds 1 to 6 over the 32-bit
  // range, so neighbouring runs do not start from neighbouring states. Unsigned arithmetic wraps
  // modulo 2^32 by definition, which is what makes the sequence repeat on every host.
  explicit OracleInputs(uint32_t seed) : state(seed * 2654435761u + 12345u) {}
  float next(float lowest, float highest) {
    // Each call advances the sequence by one step, so the order in which a caller draws its values
    // is part of the test data: inserting a draw changes all later ones in that run.
    state = state * 1664525u + 1013904223u;
    // The low 8 bits are dropped, as they are the least random in this kind of generator. The
    // remaining 24 bits convert to float exactly, and dividing by 2^24 gives a fraction in [0, 1).
    // With a range of -2 to 2, a state whose upper bits are 0x800000 yields 0.5 and so the value
    // 0.
    return lowest + (highest - lowest) * float(state >> 8) / float(1u << 24);
  }

private:
  uint32_t state;
};

// One corpus entry. The entries are filled by position, so the member order must match the braces
// in oracleCorpus; the flags with defaults stand last so that most entries can leave them out.
struct OracleProgram {
  const char *name;
  ArbProgramKind kind;
  uint32_t constantMode;
  std::function<void(ArbStreamWriter &)> write;
  /// Attribute indices the program reads.
  std::vector<uint32_t> attributes;
  // Bounds for the random parameters and attributes alike. They steer which cases an instruction
  // meets, such as negative operands or results beyond 1.
  float lowest, highest;
  /// Output indices whose written components are compared.
  std::vector<uint32_t> outputs;
  /// Attribute 16's x becomes an address register value (1 .. 2.9).
  bool addressInput = false;
  /// Parameter 0 scales texture coordinates up to texels.
  bool texelScale = false;
};

// Number of parameters given to the reference for each run. It must exceed kOracleStateBound,
// because slot 12 is written with the rectangle scales after the random fill.
constexpr uint32_t kOracleParams = 16;
/// The rectangle scales sit in the slot after the state-bound ones.
constexpr uint32_t kOracleStateBound = 12;
/// Units of the texture programs: 2D, 2D, rectangle, cube, shadow,
/// rectangle reading the second scale pair.
constexpr uint32_t kOracleRect = 2, kOracleCube = 3, kOracleShadow = 4, kOracleSecondRect = 5;
// All four sizes differ, so swapping width with height, or one unit's pair with the other's,
// changes the coordinates that are sampled.
constexpr float kRectWidth = 640.0f, kRectHeight = 480.0f, kSecondWidth = 64.0f, kSecondHeight = 32.0f;

/// Fragment input slots of texcoord n and the primary colour; vertex input
/// slots of the position, texcoord n (8 + n) and generic attributes 16-26.
uint32_t oracleInputSlot(ArbProgramKind kind, uint32_t attribute) {
  // Texcoord 0 lands in slot 7 and texcoord 1 in slot 8; only attribute 9, the primary colour,
  // breaks the pattern with slot 2.
  if (kind == ArbProgramKind::Fragment)
    return attribute == 9 ? 2 : 7 + attribute;
  // Vertex attributes 8 to 15 move down by one, so attribute 8 uses slot 7. The attributes the
  // vertex programs read, 0 and 16, keep their own numbers.
  if (attribute >= 8 && attribute < 16)
    return attribute - 1;
  return attribute;
}

/// Vertex output slots of the position, front primary colour and texcoords.
uint32_t oracleVertexOutputSlot(uint32_t index) { return index == 19 ? 0 : index == 3 ? 2 : index; }

// The negation covers the whole operand and goes with the swizzle into a single source. SWZ, by
// contrast, carries a sign for each component in its selector list.
ArbSrc oracleParam(uint32_t slot, const std::string &swizzle = "xyzw", bool negate = false) {
  return arbSrc(arbParam(slot), swizzle, negate);
}
ArbSrc oracleTemp(uint32_t index, const std::string &swizzle = "xyzw", bool negate = false) {
  return arbSrc(arbTemp(index), swizzle, negate);
}
ArbSrc oracleAttrib(uint32_t index, const std::string &swizzle = "xyzw", bool negate = false) {
  return arbSrc(arbAttrib(index), swizzle, negate);
}
ArbDst oracleTo(ArbReg reg, const std::string &mask = "xyzw") { return {reg, mask}; }

// Builds one long dependency chain, so an early wrong result spreads to several outputs. Temporary
// 2 is rewritten in x and z only and must keep y and w from the SUB; temporary 3 is assembled from
// three masked dot products. SGE and SLT supply the 0 or 1 values that CMP then picks between by
// the sign of temporary 2. FRC gets a negated parameter to cover negative fractions: 1.25 becomes
// -1.25, whose floor is -2, giving 0.75. Output 2 leaves z unwritten.
void writeFragmentArithmetic(ArbStreamWriter &p) {
  p.op(kArbOpMUL, oracleTo(arbTemp(0)), {oracleAttrib(0), oracleParam(0)})
      .op(kArbOpMAD, oracleTo(arbTemp(1)), {oracleAttrib(1, "wzyx"), oracleParam(1, "xyzw", true), oracleTemp(0)})
      .op(kArbOpSUB, oracleTo(arbTemp(2)), {oracleTemp(1), oracleParam(2, "x")})
      .op(kArbOpADD, oracleTo(arbTemp(2), "xz"), {oracleTemp(2), oracleAttrib(0, "yyyy")})
      .op(kArbOpDP3, oracleTo(arbTemp(3), "x"), {oracleTemp(2), oracleParam(3)})
      .op(kArbOpDP4, oracleTo(arbTemp(3), "y"), {oracleAttrib(1), oracleParam(4, "xyzw", true)})
      .op(kArbOpDPH, oracleTo(arbTemp(3), "zw"), {oracleTemp(2), oracleParam(5)})
      .op(kArbOpMAX, oracleTo(arbTemp(4)), {oracleTemp(3), oracleAttrib(0)})
      .op(kArbOpMIN, oracleTo(arbTemp(5)), {oracleTemp(4), oracleParam(6)})
      .op(kArbOpSGE, oracleTo(arbTemp(6)), {oracleTemp(5), oracleAttrib(1)})
      .op(kArbOpSLT, oracleTo(arbTemp(7)), {oracleTemp(5), oracleAttrib(1, "zxyw")})
      .op(kArbOpCMP, oracleTo(arbTemp(8)), {oracleTemp(2), oracleTemp(6), oracleTemp(7)})
      .op(kArbOpLRP, oracleTo(arbTemp(9)), {oracleParam(7), oracleTemp(8), oracleTemp(5)})
      .op(kArbOpABS, oracleTo(arbTemp(10)), {oracleTemp(1)})
      .op(kArbOpFLR, oracleTo(arbTemp(11)), {oracleTemp(10)})
      .op(kArbOpFRC, oracleTo(arbTemp(12)), {oracleParam(8, "xyzw", true)})
      .op(kArbOpADD, oracleTo(arbTemp(13)), {oracleTemp(9), oracleTemp(11)})
      .op(kArbOpADD, oracleTo(arbOutput(11)), {oracleTemp(13), oracleTemp(12)})
      .op(kArbOpMOV, oracleTo(arbOutput(1)), {oracleTemp(3)})
      .op(kArbOpMOV, oracleTo(arbOutput(2), "xyw"), {oracleTemp(8, "wzyx")})
      .op(kArbOpMOV, oracleTo(arbOutput(3)), {oracleTemp(2)});
}

// Runs with inputs from 0.1 to 2, which keeps RCP, LG2 and the POW base away from zero and
// negative numbers. RSQ is the exception, as its operand is negated. The MOVs into temporaries 3
// and 6 matter: SCS defines only x and y, and XPD only x, y and z, so the other components need a
// value beforehand if the later full-width MOVs are to read something defined.
void writeFragmentScalar(ArbStreamWriter &p) {
  p.op(kArbOpRCP, oracleTo(arbTemp(0), "x"), {oracleAttrib(0, "x")})
      .op(kArbOpRSQ, oracleTo(arbTemp(0), "y"), {oracleAttrib(0, "y", true)})
      .op(kArbOpEX2, oracleTo(arbTemp(0), "z"), {oracleAttrib(0, "z")})
      .op(kArbOpLG2, oracleTo(arbTemp(0), "w"), {oracleAttrib(0, "w")})
      .op(kArbOpPOW, oracleTo(arbTemp(1)), {oracleAttrib(1, "x"), oracleParam(0, "y")})
      .op(kArbOpCOS, oracleTo(arbTemp(2), "x"), {oracleParam(1, "x")})
      .op(kArbOpSIN, oracleTo(arbTemp(2), "yw"), {oracleParam(1, "y")})
      .op(kArbOpMOV, oracleTo(arbTemp(3)), {oracleParam(3)})
      .op(kArbOpSCS, oracleTo(arbTemp(3)), {oracleParam(2, "z")})
      .op(kArbOpLIT, oracleTo(arbTemp(4)), {oracleAttrib(1)})
      .op(kArbOpDST, oracleTo(arbTemp(5)), {oracleAttrib(0), oracleAttrib(1)})
      .op(kArbOpMOV, oracleTo(arbTemp(6)), {oracleParam(4)})
      .op(kArbOpXPD, oracleTo(arbTemp(6)), {oracleAttrib(0), oracleParam(5, "xyzw", true)})
      .op(kArbOpMOV, oracleTo(arbOutput(11)), {oracleTemp(0)})
      .op(kArbOpMOV, oracleTo(arbOutput(1)), {oracleTemp(1)})
      .op(kArbOpMOV, oracleTo(arbOutput(2), "xyw"), {oracleTemp(2)})
      .op(kArbOpMOV, oracleTo(arbOutput(3)), {oracleTemp(3)})
      .op(kArbOpMOV, oracleTo(arbOutput(4)), {oracleTemp(4)})
      .op(kArbOpMOV, oracleTo(arbOutput(5)), {oracleTemp(5)})
      .op(kArbOpMOV, oracleTo(arbOutput(6)), {oracleTemp(6)});
}

// The range of -1.5 to 1.5 pushes raw results below 0 and above 1, so both ends of the clamp are
// exercised. Temporary 0 is filled by three saturated instructions with separate masks, then
// copied out by a plain MOV, which shows whether the clamp was applied at each write.
void writeFragmentSaturated(ArbStreamWriter &p) {
  p.op(kArbOpADD_SAT, oracleTo(arbOutput(11)), {oracleAttrib(0), oracleParam(0)})
      .op(kArbOpMAD_SAT, oracleTo(arbOutput(1)), {oracleAttrib(0), oracleParam(1), oracleAttrib(1, "x", true)})
      .op(kArbOpLIT_SAT, oracleTo(arbOutput(2)), {oracleParam(2)})
      .op(kArbOpDP3_SAT, oracleTo(arbOutput(3), "xw"), {oracleAttrib(1), oracleParam(3)})
      .op(kArbOpRCP_SAT, oracleTo(arbTemp(0), "x"), {oracleParam(4, "x")})
      .op(kArbOpFRC_SAT, oracleTo(arbTemp(0), "yz"), {oracleAttrib(0)})
      .op(kArbOpCMP_SAT, oracleTo(arbTemp(0), "w"), {oracleAttrib(1), oracleParam(5), oracleParam(6)})
      .op(kArbOpMOV, oracleTo(arbOutput(4)), {oracleTemp(0)})
      .op(kArbOpLRP_SAT, oracleTo(arbOutput(5)), {oracleParam(7), oracleAttrib(0), oracleParam(8)})
      .swz(kArbOpSWZ_SAT, oracleTo(arbOutput(6)), oracleAttrib(1), {-2, 5, 1, -4})
      .op(kArbOpDST_SAT, oracleTo(arbOutput(7)), {oracleAttrib(0), oracleAttrib(1)});
}

// Together the three selector lists use every magnitude from 0 to 5, with and without signs. The
// second also reads a source that is already reversed and negated, so the order in which the two
// swizzles and signs combine affects the result. The third writes y and z only.
void writeFragmentSwizzles(ArbStreamWriter &p) {
  p.swz(kArbOpSWZ, oracleTo(arbOutput(11)), oracleAttrib(0), {2, -3, 0, 1})
      .swz(kArbOpSWZ, oracleTo(arbOutput(1)), oracleParam(0, "wzyx", true), {-5, 4, -1, 3})
      .swz(kArbOpSWZ, oracleTo(arbOutput(2), "yz"), oracleAttrib(1), {5, 5, -2, 0})
      .op(kArbOpMOV, oracleTo(arbOutput(3)), {oracleAttrib(9, "zxwy", true)});
}

// Temporary 0 holds texel coordinates for the rectangle units. Parameter 0 is 320, 240, 1, 1 here,
// so an attribute x of 1.5 becomes 480, and the 1/640 scale brings it back to 0.75. The shadow
// unit is sampled twice, once saturated and once with bias, and the sum goes to output 7, so an
// error in either shows there.
void writeFragmentTextures(ArbStreamWriter &p) {
  p.tex(kArbOpTEX, oracleTo(arbOutput(11)), oracleAttrib(0), 0, kArbTarget2D)
      .tex(kArbOpTXP, oracleTo(arbOutput(1)), oracleAttrib(1), 1, kArbTarget2D)
      .tex(kArbOpTXB, oracleTo(arbOutput(2)), oracleAttrib(0, "zyxw"), 0, kArbTarget2D)
      .op(kArbOpMUL, oracleTo(arbTemp(0)), {oracleAttrib(1), oracleParam(0)})
      .tex(kArbOpTEX, oracleTo(arbOutput(3)), oracleTemp(0), kOracleRect, kArbTargetRect)
      .tex(kArbOpTXP, oracleTo(arbOutput(4)), oracleTemp(0), kOracleSecondRect, kArbTargetRect)
      .tex(kArbOpTEX, oracleTo(arbOutput(5)), oracleAttrib(1, "xyzw", true), kOracleCube, kArbTargetCube)
      .tex(kArbOpTXP, oracleTo(arbOutput(6), "xzw"), oracleAttrib(0), kOracleCube, kArbTargetCube)
      .tex(kArbOpTEX_SAT, oracleTo(arbTemp(1)), oracleAttrib(0), kOracleShadow, kArbTargetShadow2D)
      .tex(kArbOpTXB, oracleTo(arbTemp(2)), oracleAttrib(1), kOracleShadow, kArbTargetShadow2D)
      .op(kArbOpADD, oracleTo(arbOutput(7)), {oracleTemp(1), oracleTemp(2)});
}

// KIL discards when any tested component is below zero. Values run from -0.25 to 2, so about one
// in nine is negative, which leaves room for both killed and surviving runs. The second test
// swizzles xyzx, so a negative w in parameter 0 must not discard.
void writeFragmentKill(ArbStreamWriter &p) {
  p.kil(oracleAttrib(0))
      .kil(oracleParam(0, "xyzx"))
      .op(kArbOpMOV, oracleTo(arbOutput(11)), {oracleAttrib(1)});
}

// Inputs span negative and positive values. Where a logarithm or power needs a positive operand,
// the program goes through temporary 3, which holds absolute values, whereas EXP, LOG, RCP and RSQ
// see the signed input. The position is built by four DP4s, one per component, as in a matrix
// transform. Several outputs are shared by two instructions with complementary masks, such as XPD
// and POW in output 12, so a write that ignores its mask destroys the other's result. MIN reads
// and partly overwrites temporary 6.
void writeVertexArithmetic(ArbStreamWriter &p) {
  p.op(kArbOpMOV, oracleTo(arbTemp(0)), {oracleAttrib(16)})
      .op(kArbOpMUL, oracleTo(arbTemp(1)), {oracleTemp(0), oracleParam(0)})
      .op(kArbOpMAD, oracleTo(arbTemp(2)), {oracleAttrib(0), oracleParam(1), oracleTemp(1)})
      .op(kArbOpDP4, oracleTo(arbOutput(19), "x"), {oracleTemp(2), oracleParam(2)})
      .op(kArbOpDP4, oracleTo(arbOutput(19), "y"), {oracleTemp(2), oracleParam(3)})
      .op(kArbOpDP4, oracleTo(arbOutput(19), "z"), {oracleTemp(2), oracleParam(4)})
      .op(kArbOpDP4, oracleTo(arbOutput(19), "w"), {oracleTemp(2), oracleParam(5)})
      .op(kArbOpEXP, oracleTo(arbOutput(7)), {oracleTemp(0, "x")})
      .op(kArbOpLOG, oracleTo(arbOutput(8)), {oracleTemp(0, "y")})
      .op(kArbOpABS, oracleTo(arbTemp(3)), {oracleTemp(0)})
      .op(kArbOpLG2, oracleTo(arbTemp(4), "x"), {oracleTemp(3, "z")})
      .op(kArbOpEX2, oracleTo(arbTemp(4), "y"), {oracleTemp(0, "w")})
      .op(kArbOpRCP, oracleTo(arbTemp(4), "z"), {oracleTemp(0, "x")})
      .op(kArbOpRSQ, oracleTo(arbTemp(4), "w"), {oracleTemp(0, "y")})
      .op(kArbOpMOV, oracleTo(arbOutput(9)), {oracleTemp(4)})
      .op(kArbOpFLR, oracleTo(arbTemp(5), "xy"), {oracleTemp(1)})
      .op(kArbOpFRC, oracleTo(arbTemp(5), "zw"), {oracleTemp(1)})
      .op(kArbOpDPH, oracleTo(arbOutput(10), "x"), {oracleTemp(5), oracleParam(6)})
      .op(kArbOpDST, oracleTo(arbOutput(10), "yzw"), {oracleTemp(0), oracleParam(7)})
      .op(kArbOpMAX, oracleTo(arbTemp(6)), {oracleTemp(1), oracleParam(8, "xyzw", true)})
      .op(kArbOpMIN, oracleTo(arbTemp(6), "xw"), {oracleTemp(6), oracleTemp(0)})
      .op(kArbOpSGE, oracleTo(arbTemp(7)), {oracleTemp(6), oracleTemp(2)})
      .op(kArbOpSLT, oracleTo(arbTemp(8)), {oracleTemp(6), oracleTemp(2, "yzwx")})
      .op(kArbOpSUB, oracleTo(arbOutput(11)), {oracleTemp(7), oracleTemp(8)})
      .op(kArbOpXPD, oracleTo(arbOutput(12), "xyz"), {oracleTemp(2), oracleTemp(1)})
      .op(kArbOpPOW, oracleTo(arbOutput(12), "w"), {oracleTemp(3, "x"), oracleParam(9, "z")})
      .op(kArbOpLIT, oracleTo(arbOutput(13)), {oracleTemp(0)})
      .swz(kArbOpSWZ, oracleTo(arbOutput(14)), oracleTemp(2), {-4, 1, 3, -1})
      .op(kArbOpADD, oracleTo(arbOutput(3)), {oracleTemp(0), oracleParam(10)});
}

// ARL has to come first, since the later instructions index parameters through the address
// register. The indexed reads vary in place: alone, as a swizzled second operand, as the first
// operand of MAD and inside a dot product. The DP4 replicates its scalar into all four position
// components.
void writeVertexRelative(ArbStreamWriter &p) {
  p.op(kArbOpARL, oracleTo(arbAddress(0), "x"), {oracleAttrib(16, "x")})
      .op(kArbOpMOV, oracleTo(arbTemp(0)), {arbRelative(4, -1)})
      .op(kArbOpADD, oracleTo(arbTemp(1)), {oracleTemp(0), arbRelative(0, 2, "wzyx")})
      .op(kArbOpMOV, oracleTo(arbOutput(7)), {oracleTemp(1)})
      .op(kArbOpMAD, oracleTo(arbOutput(8)), {arbRelative(6, 0), oracleParam(1), oracleAttrib(0)})
      .op(kArbOpDP4, oracleTo(arbOutput(19), "xyzw"), {oracleAttrib(0), arbRelative(9, 1)});
}

// Built once on first use and shared afterwards. Both arithmetic programs appear twice with the
// same writer, once per constant mode, so the same expectations cover push constants and the
// constant buffer. To add a program, list the attributes it reads and the outputs it writes: an
// attribute left out is neither randomised nor placed, and an output left out is not compared.
const std::vector<OracleProgram> &oracleCorpus() {
  static const std::vector<OracleProgram> corpus = {
      {"fragment arithmetic", ArbProgramKind::Fragment, kArbPushConstants, writeFragmentArithmetic, {0, 1}, -2.0f,
       2.0f, {11, 1, 2, 3}},
      {"fragment arithmetic from the buffer", ArbProgramKind::Fragment, kArbConstantBuffer, writeFragmentArithmetic,
       {0, 1}, -2.0f, 2.0f, {11, 1, 2, 3}},
      {"fragment scalar instructions", ArbProgramKind::Fragment, kArbPushConstants, writeFragmentScalar, {0, 1}, 0.1f,
       2.0f, {11, 1, 2, 3, 4, 5, 6}},
      {"fragment saturated forms", ArbProgramKind::Fragment, kArbPushConstants, writeFragmentSaturated, {0, 1}, -1.5f,
       1.5f, {11, 1, 2, 3, 4, 5, 6, 7}},
      {"fragment swizzles", ArbProgramKind::Fragment, kArbPushConstants, writeFragmentSwizzles, {0, 1, 9}, -2.0f, 2.0f,
       {11, 1, 2, 3}},
      {"fragment textures", ArbProgramKind::Fragment, kArbPushConstants, writeFragmentTextures, {0, 1}, 0.1f, 2.0f,
       {11, 1, 2, 3, 4, 5, 6, 7}, false, true},
      {"fragment kill", ArbProgramKind::Fragment, kArbPushConstants, writeFragmentKill, {0, 1}, -0.25f, 2.0f, {11}},
      {"vertex arithmetic", ArbProgramKind::Vertex, kArbPushConstants, writeVertexArithmetic, {0, 16}, -2.0f, 2.0f,
       {19, 7, 8, 9, 10, 11, 12, 13, 14, 3}},
      {"vertex arithmetic from the buffer", ArbProgramKind::Vertex, kArbConstantBuffer, writeVertexArithmetic, {0, 16},
       -2.0f, 2.0f, {19, 7, 8, 9, 10, 11, 12, 13, 14, 3}},
      {"vertex relative addressing", ArbProgramKind::Vertex, kArbConstantBuffer, writeVertexRelative, {0, 16}, -2.0f,
       2.0f, {19, 7, 8}, true},
  };
  return corpus;
}

bool oracleAgrees(float actual, float expected) {
  // NaN compares false with everything, so it is settled first: both sides must be NaN or neither.
  if (std::isnan(expected) || std::isnan(actual))
    return std::isnan(expected) && std::isnan(actual);
  // An infinity must match exactly, sign included. Without this branch, subtracting equal
  // infinities would give NaN and the tolerance test would reject them.
  if (std::isinf(expected))
    return actual == expected;
  // The absolute part covers values near zero, the relative part larger ones. For an expected 0
  // the allowance is 0.00001; for 100 it is about 0.00201. An infinite actual value against a
  // finite expected one fails here.
  return std::fabs(actual - expected) <= 1e-5f + 2e-5f * std::fabs(expected);
}

// Describes to the translator the same units that setUpReferenceUnits describes to the
// interpreter; a change in one needs the matching change in the other. The two rectangle entries
// differ only in their last value, 0 against 1, which selects the scale pair. Units 0 and 1 keep
// what arbInputOf provides.
ArbCompileInput oracleInput(const OracleProgram &program) {
  ArbCompileInput input = arbInputOf(program.kind, program.constantMode, 64);
  input.stateBoundSlotCount = kOracleStateBound;
  input.secondSlotCount = 1;
  input.drawBufferCount = 1;
  input.textureUnits[kOracleRect] = {kArbTargetRect, 1, 0, 0};
  input.textureUnits[kOracleCube] = {kArbTargetCube, 1, 0, 0};
  input.textureUnits[kOracleShadow] = {kArbTarget2D, 1, 1, 0};
  input.textureUnits[kOracleSecondRect] = {kArbTargetRect, 1, 0, 1};
  return input;
}

// The interpreter takes rectangle sizes directly, while the compiled program receives their
// reciprocals in parameter slot 12. Both come from the same constants, so they cannot drift apart.
void setUpReferenceUnits(ArbReferenceState &state) {
  state.units[kOracleRect] = {kArbTargetRect, false, kRectWidth, kRectHeight};
  state.units[kOracleSecondRect] = {kArbTargetRect, false, kSecondWidth, kSecondHeight};
  state.units[kOracleCube].target = kArbTargetCube;
  state.units[kOracleShadow].shadow = true;
}

// Each program is translated once and then run six times. Within a run, the reference state is
// filled first and the machine's inputs are copied from it, so both sides start from identical
// numbers; then both execute and their outputs and discards are compared.
TEST(ArbOracle, TranslatedProgramsComputeWhatTheInstructionsDescribe) {
  for (const OracleProgram &program : oracleCorpus()) {
    ArbStreamWriter writer;
    program.write(writer);
    const std::vector<uint32_t> tokens = writer.finish();
    const ArbCompileInput input = oracleInput(program);
    ArbCompiled compiled(input, tokens);
    // Fatal on purpose: nothing can be run without a successful translation. It ends the whole
    // test, so the remaining programs of the corpus are not tried.
    ASSERT_EQ(compiled.result, 0u) << program.name;
    ASSERT_EQ(compiled.verify(), "") << program.name;
    const bool fragment = program.kind == ArbProgramKind::Fragment;
    for (uint32_t run = 0; run < 6; ++run) {
      // Seeds depend on the run alone, so a failure can be reproduced from the program name and
      // run number in its message. Parameters are drawn before attributes.
      OracleInputs random(run + 1);
      ArbReferenceState state;
      state.params.resize(kOracleParams);
      for (ArbVec4 &param : state.params)
        for (float &v : param)
          v = random.next(program.lowest, program.highest);
      // The rectangles' scales are 1 / size.
      if (program.texelScale)
        state.params[0] = {kRectWidth / 2, kRectHeight / 2, 1.0f, 1.0f};
      // Has to follow the random fill, which also covers slot 12. The x and y components belong to
      // the first rectangle, z and w to the second.
      state.params[kOracleStateBound] = {1 / kRectWidth, 1 / kRectHeight, 1 / kSecondWidth, 1 / kSecondHeight};
      for (uint32_t attribute : program.attributes)
        for (float &v : state.attribs[attribute])
          v = random.next(program.lowest, program.highest);
      // Replaces the random x drawn just above, keeping the index in a small known range. The
      // values are 1, 1.65 and 2.3, which ARL floors to 1, 1 and 2, so a fractional part that is
      // not dropped or is rounded up shows.
      if (program.addressInput)
        state.attribs[16][0] = 1.0f + 0.65f * float(run % 3);
      setUpReferenceUnits(state);

      ArbTestMachine machine;
      // A bit mask by unit number: unit 3 gives the value 8.
      machine.cubeUnits = 1u << kOracleCube;
      placeArbParameters(compiled, input, state.params, machine);
      for (uint32_t attribute : program.attributes)
        placeArbInput(compiled, oracleInputSlot(program.kind, attribute), state.attribs[attribute], machine);
      ASSERT_TRUE(compiled.run(machine)) << program.name;
      // The interpreter leaves its results in the state it was given; outputs, written flags and
      // the kill flag are read from there below.
      ASSERT_TRUE(ArbReferenceInterpreter(state).run(tokens)) << program.name;

      const std::string what = std::string(program.name) + ", run " + std::to_string(run);
      for (uint32_t index : program.outputs) {
        // Index 11 is the fragment colour and maps to output 0; other fragment indices are used
        // unchanged. Vertex outputs go through the slot mapping instead.
        const ArbVec4 actual = fragment ? arbFragmentOutput(index == 11 ? 0 : index, machine)
                                        : arbVertexOutput(compiled, oracleVertexOutputSlot(index), machine);
        // Components that the program never wrote have no defined expected value and are skipped,
        // such as z of output 2 in the fragment arithmetic program.
        for (uint32_t c = 0; c < 4; ++c) {
          if (!state.written[index][c])
            continue;
          // Only vertex output 3 is adjusted below. The program adds two values of up to 2 there,
          // so an interpreter result of 3.2 is expected as 1.
          float expected = state.outputs[index][c];
          // Vertex colours reach the rasteriser clamped.
          if (!fragment && index == 3)
            expected = std::min(std::max(expected, 0.0f), 1.0f);
          EXPECT_TRUE(oracleAgrees(actual[c], expected))
              << what << ": output " << index << " component " << c << " is " << actual[c] << ", expected "
              << expected;
        }
      }
      // The machine keeps a list of discard conditions while the reference has a single flag, so
      // one true entry counts as a discard and an empty list as none. The check also runs for
      // vertex programs, where both sides must report false.
      bool discarded = false;
      for (bool condition : machine.discards)
        discarded |= condition;
      EXPECT_EQ(discarded, state.killed) << what;
    }
  }
}

} // namespace
} // namespace test
} // namespace qa
