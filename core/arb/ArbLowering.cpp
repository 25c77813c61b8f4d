// The IR of each assembly instruction. Every handler reads its own operand
// words, computes the components its destination's write mask enables and
// stores them through the register model (ArbProgramCompiler.cpp).
#include "core/arb/ArbTranslation.h"

#include "core/arb/ArbInstructions.h"
#include "core/glsl_fe/llvm_codegen/OrvIntrinsics.h"
#include "core/shader_ir/ShaderIrModule.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/Intrinsics.h>
#include <llvm/IR/Module.h>

namespace qa {

namespace {

using Values = std::array<llvm::Value *, 4>;
using Sources = std::array<Values, 3>;

// Selects the handler, and with it the operand words that are read. Unary, Binary and Ternary
// share lowerComputed() and differ only in their number of sources.
enum class Shape { Unary, Binary, Ternary, Swizzle, Texture, Kill, AddressLoad };
enum class Kinds { Both, Vertex, Fragment };
enum class SampleForm { None, Plain, Projective, Bias };

using Compute = ArbResult (*)(ArbTranslation &, uint32_t mask, const Sources &);

/// Stores \p value into every component of \p mask.
ArbResult scalar(uint32_t mask, llvm::Value *value) {
  // Components outside the mask keep ArbResult's default. Callers pass a null value when the mask
  // is 0, which the loop then never stores.
  ArbResult result;
  for (uint32_t c = 0; c < 4; ++c)
    if (mask & (1u << c))
      result.values[c] = value;
  return result;
}

/// Computes \p f for each component of \p mask.
template <class F> ArbResult perComponent(uint32_t mask, F f) {
  ArbResult result;
  for (uint32_t c = 0; c < 4; ++c)
    if (mask & (1u << c))
      result.values[c] = f(c);
  return result;
}

llvm::Value *intrinsic(ArbTranslation &t, llvm::Intrinsic::ID id, llvm::Value *value) {
  return t.callFloatIntrinsic(id, {value});
}

/// select(v > 0, v, 0).
llvm::Value *max0(ArbTranslation &t, llvm::Value *v) {
  llvm::IRBuilder<> &b = t.builder();
  // The comparison is ordered, so a NaN fails it and yields 0.
  return b.CreateSelect(b.CreateFCmpOGT(v, t.zero()), v, t.zero());
}

llvm::Value *dot3(ArbTranslation &t, const Values &a, const Values &b) {
  llvm::IRBuilder<> &ir = t.builder();
  // Sums x and y first, then adds z; the order of the additions affects rounding.
  llvm::Value *sum = ir.CreateFAdd(ir.CreateFMul(a[0], b[0]), ir.CreateFMul(a[1], b[1]));
  return ir.CreateFAdd(sum, ir.CreateFMul(a[2], b[2]));
}

//===-- Values per instruction ---------------------------------------------===//

ArbResult computeAbs(ArbTranslation &t, uint32_t mask, const Sources &s) {
  return perComponent(mask, [&](uint32_t c) { return intrinsic(t, llvm::Intrinsic::fabs, s[0][c]); });
}
ArbResult computeFloor(ArbTranslation &t, uint32_t mask, const Sources &s) {
  return perComponent(mask, [&](uint32_t c) { return intrinsic(t, llvm::Intrinsic::floor, s[0][c]); });
}
ArbResult computeFraction(ArbTranslation &t, uint32_t mask, const Sources &s) {
  return perComponent(mask, [&](uint32_t c) {
    // Subtracting the floor keeps the result non-negative for negative input: -1.25 - (-2) = 0.75.
    return t.builder().CreateFSub(s[0][c], intrinsic(t, llvm::Intrinsic::floor, s[0][c]));
  });
}
ArbResult computeMove(ArbTranslation &, uint32_t mask, const Sources &s) {
  // Passes the loaded values on and emits no arithmetic of its own.
  return perComponent(mask, [&](uint32_t c) { return s[0][c]; });
}

// Yields (1, max(x, 0), specular, 1), where specular is max(y, 0) raised to the clamped w if x >
// 0, and 0 otherwise. A source of (0.5, 0.5, _, 2) gives (1, 0.5, 0.25, 1); with x = -1 both
// middle components are 0.
ArbResult computeLit(ArbTranslation &t, uint32_t mask, const Sources &s) {
  llvm::IRBuilder<> &b = t.builder();
  const Values &a = s[0];
  ArbResult result;
  result.values[0] = t.one();
  result.values[3] = t.one();
  result.raw[0] = result.raw[3] = true;
  // z depends on the diffuse value too, so it is computed when either y or z is written.
  if (mask & 0x6) {
    llvm::Value *diffuse = max0(t, a[0]);
    result.values[1] = diffuse;
    if (mask & 0x4) {
      // The specular exponent is clamped to +-128.
      llvm::Value *limit = t.floatConstant(128.0f), *lowest = t.floatConstant(-128.0f);
      // Two selects do the clamping: w = 200 becomes 128 and w = -200 becomes -128. A NaN fails
      // both comparisons and passes through.
      llvm::Value *e = b.CreateSelect(b.CreateFCmpOGT(a[3], limit), limit, a[3]);
      e = b.CreateSelect(b.CreateFCmpOLT(e, lowest), lowest, e);
      llvm::Value *base = max0(t, a[1]);
      // Makes 0 to the power 0 equal 1 whatever the pow call yields there. Both inputs of the
      // select are emitted, so pow is still called.
      llvm::Value *zeroToZero = b.CreateAnd(b.CreateFCmpOEQ(base, t.zero()), b.CreateFCmpOEQ(e, t.zero()));
      llvm::Value *power = b.CreateSelect(zeroToZero, t.one(), t.callFloatIntrinsic(llvm::Intrinsic::pow, {base, e}));
      result.values[2] = b.CreateSelect(b.CreateFCmpOGT(diffuse, t.zero()), power, t.zero());
    }
  }
  return result;
}

ArbResult computeCos(ArbTranslation &t, uint32_t mask, const Sources &s) {
  // Like the other scalar instructions, this reads the first component only and copies one result
  // to every enabled component. The mask test keeps an empty mask from emitting an unused call.
  return scalar(mask, mask ? intrinsic(t, llvm::Intrinsic::cos, s[0][0]) : nullptr);
}
ArbResult computeSin(ArbTranslation &t, uint32_t mask, const Sources &s) {
  return scalar(mask, mask ? intrinsic(t, llvm::Intrinsic::sin, s[0][0]) : nullptr);
}
ArbResult computeExp2(ArbTranslation &t, uint32_t mask, const Sources &s) {
  return scalar(mask, mask ? intrinsic(t, llvm::Intrinsic::exp2, s[0][0]) : nullptr);
}
ArbResult computeLog2(ArbTranslation &t, uint32_t mask, const Sources &s) {
  return scalar(mask, mask ? intrinsic(t, llvm::Intrinsic::log2, s[0][0]) : nullptr);
}
ArbResult computeReciprocal(ArbTranslation &t, uint32_t mask, const Sources &s) {
  return scalar(mask, mask ? t.builder().CreateFDiv(t.one(), s[0][0]) : nullptr);
}
ArbResult computeReciprocalSqrt(ArbTranslation &t, uint32_t mask, const Sources &s) {
  if (!mask)
    return {};
  // Takes the magnitude before the root, so a negative operand gives the result of its positive
  // twin: -4 yields 1 / 2 = 0.5.
  llvm::Value *root = intrinsic(t, llvm::Intrinsic::sqrt, intrinsic(t, llvm::Intrinsic::fabs, s[0][0]));
  return scalar(mask, t.builder().CreateFDiv(t.one(), root));
}

ArbResult computeExp(ArbTranslation &t, uint32_t mask, const Sources &s) {
  llvm::Value *x = s[0][0];
  // The floor splits the operand: x = 2.5 gives 2^2 = 4 in x, the fraction 0.5 in y, the full
  // 2^2.5 (about 5.66) in z and 1 in w. Multiplying x by 2^y gives z again.
  llvm::Value *whole = intrinsic(t, llvm::Intrinsic::floor, x);
  ArbResult result;
  result.values[0] = mask & 1 ? intrinsic(t, llvm::Intrinsic::exp2, whole) : nullptr;
  result.values[1] = mask & 2 ? t.builder().CreateFSub(x, whole) : nullptr;
  result.values[2] = mask & 4 ? intrinsic(t, llvm::Intrinsic::exp2, x) : nullptr;
  result.values[3] = t.one();
  return result;
}

ArbResult computeLog(ArbTranslation &t, uint32_t mask, const Sources &s) {
  // Works on the magnitude, so the sign is dropped. An operand of -10 has a logarithm of about
  // 3.32: x is the exponent 3, y the mantissa 10 / 2^3 = 1.25, z the logarithm itself and w is 1.
  llvm::Value *magnitude = intrinsic(t, llvm::Intrinsic::fabs, s[0][0]);
  llvm::Value *logarithm = intrinsic(t, llvm::Intrinsic::log2, magnitude);
  llvm::Value *exponent = intrinsic(t, llvm::Intrinsic::floor, logarithm);
  ArbResult result;
  result.values[0] = mask & 1 ? exponent : nullptr;
  result.values[1] =
      mask & 2 ? t.builder().CreateFDiv(magnitude, intrinsic(t, llvm::Intrinsic::exp2, exponent)) : nullptr;
  // z and w are filled without a mask test because their values cost no further instruction.
  result.values[2] = logarithm;
  result.values[3] = t.one();
  return result;
}

/// Only x and y: z and w stay as they were.
ArbResult computeSinCos(ArbTranslation &t, uint32_t mask, const Sources &s) {
  ArbResult result;
  // Cosine goes to x and sine to y, both of the operand's first component.
  result.values[0] = mask & 1 ? intrinsic(t, llvm::Intrinsic::cos, s[0][0]) : nullptr;
  result.values[1] = mask & 2 ? intrinsic(t, llvm::Intrinsic::sin, s[0][0]) : nullptr;
  return result;
}

ArbResult computeAdd(ArbTranslation &t, uint32_t mask, const Sources &s) {
  return perComponent(mask, [&](uint32_t c) { return t.builder().CreateFAdd(s[0][c], s[1][c]); });
}
ArbResult computeSub(ArbTranslation &t, uint32_t mask, const Sources &s) {
  return perComponent(mask, [&](uint32_t c) { return t.builder().CreateFSub(s[0][c], s[1][c]); });
}
ArbResult computeMul(ArbTranslation &t, uint32_t mask, const Sources &s) {
  return perComponent(mask, [&](uint32_t c) { return t.builder().CreateFMul(s[0][c], s[1][c]); });
}
ArbResult computeDot3(ArbTranslation &t, uint32_t mask, const Sources &s) {
  return scalar(mask, mask ? dot3(t, s[0], s[1]) : nullptr);
}
ArbResult computeDot4(ArbTranslation &t, uint32_t mask, const Sources &s) {
  return scalar(mask, mask ? t.dot4(s[0], s[1]) : nullptr);
}
ArbResult computeDotHomogeneous(ArbTranslation &t, uint32_t mask, const Sources &s) {
  // Treats the first operand's w as 1: the second operand's w is added unscaled and s[0][3] is
  // never read.
  return scalar(mask, mask ? t.builder().CreateFAdd(dot3(t, s[0], s[1]), s[1][3]) : nullptr);
}
ArbResult computeDistance(ArbTranslation &t, uint32_t mask, const Sources &s) {
  ArbResult result;
  // Each component comes from a different place: 1, the product of both y, the first operand's z
  // and the second's w. With (_, 9, 9, _) and (_, 1/3, _, 1/3) the result is (1, 3, 9, 1/3), a
  // distance of 3 in its four powers.
  result.values[0] = t.one();
  result.raw[0] = true;
  result.values[1] = mask & 2 ? t.builder().CreateFMul(s[0][1], s[1][1]) : nullptr;
  result.values[2] = s[0][2];
  result.values[3] = s[1][3];
  return result;
}
ArbResult computeMax(ArbTranslation &t, uint32_t mask, const Sources &s) {
  llvm::IRBuilder<> &b = t.builder();
  // The second operand wins on equality and whenever either value is a NaN, since the ordered
  // comparison is then false. computeMin() behaves the same way.
  return perComponent(mask, [&](uint32_t c) { return b.CreateSelect(b.CreateFCmpOGT(s[0][c], s[1][c]), s[0][c], s[1][c]); });
}
ArbResult computeMin(ArbTranslation &t, uint32_t mask, const Sources &s) {
  llvm::IRBuilder<> &b = t.builder();
  return perComponent(mask, [&](uint32_t c) { return b.CreateSelect(b.CreateFCmpOLT(s[0][c], s[1][c]), s[0][c], s[1][c]); });
}
ArbResult computeSetGreaterEqual(ArbTranslation &t, uint32_t mask, const Sources &s) {
  llvm::IRBuilder<> &b = t.builder();
  // A NaN on either side gives 0, here and in computeSetLess(), so the two are not exact
  // complements.
  return perComponent(mask, [&](uint32_t c) { return b.CreateSelect(b.CreateFCmpOGE(s[0][c], s[1][c]), t.one(), t.zero()); });
}
ArbResult computeSetLess(ArbTranslation &t, uint32_t mask, const Sources &s) {
  llvm::IRBuilder<> &b = t.builder();
  return perComponent(mask, [&](uint32_t c) { return b.CreateSelect(b.CreateFCmpOLT(s[0][c], s[1][c]), t.one(), t.zero()); });
}
/// x, y and z: w stays as it was.
ArbResult computeCross(ArbTranslation &t, uint32_t mask, const Sources &s) {
  llvm::IRBuilder<> &b = t.builder();
  const Values &a = s[0], &c = s[1];
  // term(i, j) is a[i] * c[j] - a[j] * c[i], and the index pairs below run cyclically. For (1, 0,
  // 0) and (0, 1, 0), term(0, 1) gives z = 1 while x and y are 0. Swapping i and j flips the sign.
  auto term = [&](uint32_t i, uint32_t j) {
    return b.CreateFSub(b.CreateFMul(a[i], c[j]), b.CreateFMul(a[j], c[i]));
  };
  ArbResult result;
  result.values[0] = mask & 1 ? term(1, 2) : nullptr;
  result.values[1] = mask & 2 ? term(2, 0) : nullptr;
  result.values[2] = mask & 4 ? term(0, 1) : nullptr;
  return result;
}
ArbResult computePow(ArbTranslation &t, uint32_t mask, const Sources &s) {
  // Base and exponent are the first components of the two operands.
  return scalar(mask, mask ? t.callFloatIntrinsic(llvm::Intrinsic::pow, {s[0][0], s[1][0]}) : nullptr);
}
ArbResult computeCompare(ArbTranslation &t, uint32_t mask, const Sources &s) {
  llvm::IRBuilder<> &b = t.builder();
  // Only a value strictly below 0 picks the second operand; 0, -0 and NaN pick the third.
  return perComponent(mask, [&](uint32_t c) { return b.CreateSelect(b.CreateFCmpOLT(s[0][c], t.zero()), s[1][c], s[2][c]); });
}
ArbResult computeLerp(ArbTranslation &t, uint32_t mask, const Sources &s) {
  llvm::IRBuilder<> &b = t.builder();
  return perComponent(mask, [&](uint32_t c) {
    // The first operand weights the second, and its complement weights the third: 0.25, 8 and 4
    // give 2 + 3 = 5. The weight is not clamped here.
    return b.CreateFAdd(b.CreateFMul(s[0][c], s[1][c]), b.CreateFMul(b.CreateFSub(t.one(), s[0][c]), s[2][c]));
  });
}
ArbResult computeMultiplyAdd(ArbTranslation &t, uint32_t mask, const Sources &s) {
  llvm::IRBuilder<> &b = t.builder();
  // Emitted as a separate multiplication and addition, not as a fused intrinsic.
  return perComponent(mask, [&](uint32_t c) { return b.CreateFAdd(b.CreateFMul(s[0][c], s[1][c]), s[2][c]); });
}

//===-- The opcode table -----------------------------------------------------===//

struct LoweringRow {
  Shape shape;
  // Null in rows whose shape has its own handler; lowerComputed() calls it without a test, so a
  // Unary, Binary or Ternary row must name a function.
  Compute compute;
  // Read by lowerTexture() only.
  SampleForm form;
  bool saturate;
  // The program kinds that may use the opcode; lowerInstruction() checks this before it picks a
  // handler.
  Kinds kinds;
};

/// The rows of instructions whose handlers compute their own values.
constexpr Compute computeNone = nullptr;

// Indexed directly by opcode, so the rows in ArbLowering.def must follow the opcode numbering. The
// macro pastes its third argument onto "compute", which is how None reaches computeNone.
constexpr LoweringRow kLoweringRows[] = {
#define ARB_LOWERING(Name, ShapeName, ComputeName, FormName, Saturate, KindsName)                                  \
  {Shape::ShapeName, compute##ComputeName, SampleForm::FormName, Saturate != 0, Kinds::KindsName},
#include "core/arb/ArbLowering.def"
};
constexpr uint32_t kLoweringRowCount = sizeof kLoweringRows / sizeof kLoweringRows[0];
// Checks the number of rows, not their order: two swapped rows would still compile.
static_assert(kLoweringRowCount == kArbOpKIL + 1, "one lowering row per opcode");

bool accepts(ArbProgramKind kind, Kinds kinds) {
  if (kinds == Kinds::Both)
    return true;
  // Both is already handled, so comparing the two "is vertex" answers also covers Fragment against
  // Fragment.
  return (kinds == Kinds::Vertex) == (kind == ArbProgramKind::Vertex);
}

//===-- Handlers with operands of their own -------------------------------------===//

constexpr int32_t kLargestSwizzleSelector = 5;

// Each destination component has a selector: 0 and +-1 give the constants 0 and +-1, and +-2 to
// +-5 give source components 0 to 3 with that sign. The selector -3 therefore yields the negated
// y.
uint32_t lowerSwizzle(ArbTranslation &t, const LoweringRow &row) {
  ArbDestinationOperand destination;
  ArbSourceOperand source;
  int32_t selectors[4] = {};
  if (!t.readDestination(destination) || !t.readSource(source))
    return kArbCompileNotMade;
  // All four selector words are read whatever the mask, since the cursor must end behind the whole
  // instruction.
  for (int32_t &selector : selectors) {
    uint32_t word = 0;
    if (!t.readWord(word))
      return kArbCompileNotMade;
    selector = int32_t(word);
    // This range keeps the negation below from overflowing and magnitude - 2 within the four
    // loaded components.
    if (selector < -kLargestSwizzleSelector || selector > kLargestSwizzleSelector)
      return kArbCompileBadSwizzleSelector;
  }
  const Values a = t.loadSource(source);
  ArbResult result = perComponent(destination.mask, [&](uint32_t c) -> llvm::Value * {
    const int32_t selector = selectors[c];
    const int32_t magnitude = selector < 0 ? -selector : selector;
    if (magnitude == 0)
      return t.zero();
    if (magnitude == 1)
      return t.floatConstant(selector < 0 ? -1.0f : 1.0f);
    llvm::Value *value = a[uint32_t(magnitude - 2)];
    return selector < 0 ? t.builder().CreateFMul(value, t.floatConstant(-1.0f)) : value;
  });
  t.storeResult(destination, result, row.saturate);
  return kArbCompileOk;
}

uint32_t lowerKill(ArbTranslation &t, const LoweringRow &) {
  ArbSourceOperand source;
  if (!t.readSource(source))
    return kArbCompileNotMade;
  llvm::IRBuilder<> &b = t.builder();
  const Values v = t.loadSource(source);
  // Starts as the constant false and gathers one "component < 0" test per component that can be
  // negative. A NaN component does not discard.
  llvm::Value *condition = b.getFalse();
  for (llvm::Value *component : v) {
    llvm::Value *negative = b.CreateFCmpOLT(component, t.zero());
    // The builder folds a comparison of two constants, so a component known not to be negative
    // drops out here. For an operand like (x, 1, 1, 1) only the test of x remains.
    if (auto *constant = llvm::dyn_cast<llvm::ConstantInt>(negative); constant && constant->isZero())
      continue;
    // LLVM keeps one object per constant, so comparing pointers is enough to recognize the initial
    // false. The first real test replaces it instead of being combined with it.
    condition = condition == b.getFalse() ? negative : b.CreateOr(condition, negative);
  }
  // Emitted even if the condition is still false; the discard takes effect through its argument,
  // without a branch here.
  t.callOrv(kOrvDiscard, {}, {condition});
  return kArbCompileOk;
}

uint32_t lowerAddressLoad(ArbTranslation &t, const LoweringRow &) {
  ArbDestinationOperand destination;
  ArbSourceOperand source;
  if (!t.readDestination(destination) || !t.readSource(source))
    return kArbCompileNotMade;
  llvm::IRBuilder<> &b = t.builder();
  const Values a = t.loadSource(source);
  // The floor must come before the conversion, which truncates toward zero: -1.5 has to become -2,
  // not -1. Only the source's first component counts, and the value stored is an i32, not a float.
  llvm::Value *address = b.CreateFPToSI(intrinsic(t, llvm::Intrinsic::floor, a[0]), b.getInt32Ty());
  t.storeResult(destination, scalar(destination.mask, address), false);
  return kArbCompileOk;
}

//===-- Texture sampling -----------------------------------------------------------===//

/// |v| as select(v >= -v, v, -v).
llvm::Value *magnitude(llvm::IRBuilder<> &b, llvm::Value *v) {
  llvm::Value *negated = b.CreateFNeg(v);
  return b.CreateSelect(b.CreateFCmpOGE(v, negated), v, negated);
}

llvm::Value *larger(llvm::IRBuilder<> &b, llvm::Value *x, llvm::Value *y) {
  return b.CreateSelect(b.CreateFCmpOGE(x, y), x, y);
}

/// A cube direction divided by its largest component's magnitude.
void projectOntoCubeFace(llvm::IRBuilder<> &b, Values &coordinate) {
  // The signs survive because only the divisor is a magnitude: (2, -4, 1) is divided by 4 and
  // becomes (0.5, -1, 0.25). The fourth component is left alone, as the bias form still needs it.
  llvm::Value *largest = larger(b, larger(b, magnitude(b, coordinate[0]), magnitude(b, coordinate[1])),
                                magnitude(b, coordinate[2]));
  for (uint32_t c = 0; c < 3; ++c)
    coordinate[c] = b.CreateFDiv(coordinate[c], largest);
}

/// Rectangle coordinates are given in texels: scale them by the unit's
/// 1/width, 1/height, which the program keeps in its second slots.
void scaleRectangleCoordinates(ArbTranslation &t, const ArbCompileTextureUnit &unit, Values &coordinate) {
  ArbSourceOperand scale;
  scale.file = kArbFileParameter;
  // Two units share one parameter slot, one pair of factors each, and these slots follow the
  // state-bound ones. A rectangleScaleSlot of 5 reads slot stateBoundSlotCount + 2, components 2
  // and 3.
  scale.index = t.compileInput().stateBoundSlotCount + unit.rectangleScaleSlot / 2;
  const Values factors = t.loadSource(scale);
  const uint32_t first = unit.rectangleScaleSlot % 2 ? 2 : 0;
  // Only x and y are scaled; z must stay as it is because it is the reference value of shadow
  // lookups.
  for (uint32_t c = 0; c < 2; ++c)
    coordinate[c] = t.builder().CreateFMul(coordinate[c], factors[first + c]);
}

/// Samples unit \p unit. The intrinsics take the texture and its sampler
/// state as resource pointers: both name the unit, in the bound spaces'
/// index and as their value, so the back end reaches the unit's binding
/// without a table of its own.
llvm::Value *sample(ArbTranslation &t, SampleForm form, bool shadow, uint32_t unit, const Values &coordinate) {
  llvm::IRBuilder<> &b = t.builder();
  llvm::Type *floatTy = t.floatType();
  auto *texture = llvm::PointerType::get(llvm::FixedVectorType::get(floatTy, 4), kOrvBoundTextureSpace + unit);
  auto *sampler = llvm::PointerType::get(b.getInt32Ty(), kOrvBoundSamplerSpace + unit);
  llvm::Constant *unitValue = b.getInt32(unit);
  llvm::Value *texturePointer = llvm::ConstantExpr::getIntToPtr(unitValue, texture);
  llvm::Value *samplerPointer = llvm::ConstantExpr::getIntToPtr(unitValue, sampler);
  llvm::Value *zeroI = b.getInt32(0);
  const Values &c = coordinate;
  // The overload types follow a fixed order: the result vector, the float type, then the two
  // pointer types, whose address spaces already carry the unit.
  const std::array<llvm::Type *, 4> overloads = {llvm::FixedVectorType::get(floatTy, 4), floatTy, texture, sampler};
  // Completes an argument list: the call's own floats first, then both resource pointers and three
  // zero integers, which all four intrinsics share.
  auto tail = [&](std::initializer_list<llvm::Value *> floats) {
    std::vector<llvm::Value *> arguments(floats);
    arguments.insert(arguments.end(), {texturePointer, samplerPointer, zeroI, zeroI, zeroI});
    return arguments;
  };
  // The bias is the coordinate's w. In the shadow variants z is passed twice, first as the
  // reference value and again among the coordinates.
  if (form == SampleForm::Bias)
    return shadow ? t.callOrv(kOrvSampleBiasComparePointer, overloads, tail({c[2], c[3], c[0], c[1], c[2], t.zero()}))
                  : t.callOrv(kOrvSampleBiasPointer, overloads, tail({c[3], c[0], c[1], c[2], t.zero(), t.zero()}));
  // Projective lookups come through here as well, because lowerTexture() has already divided their
  // coordinates.
  return shadow ? t.callOrv(kOrvSampleComparePointer, overloads, tail({c[2], c[0], c[1], c[2], t.zero(), t.zero()}))
                : t.callOrv(kOrvSamplePointer, overloads, tail({c[0], c[1], c[2], t.zero(), t.zero()}));
}

uint32_t lowerTexture(ArbTranslation &t, const LoweringRow &row) {
  ArbDestinationOperand destination;
  ArbSourceOperand source;
  uint32_t unit = 0, target = 0;
  if (!t.readDestination(destination) || !t.readSource(source) || !t.readWord(unit) || !t.readWord(target))
    return kArbCompileNotMade;
  llvm::IRBuilder<> &b = t.builder();
  Values coordinate = t.loadSource(source);
  const ArbCompileTextureUnit none;
  // A unit beyond the table gets a default record instead of an access past the end of
  // textureUnits.
  const ArbCompileTextureUnit &record = unit < kArbTextureUnitCount ? t.compileInput().textureUnits[unit] : none;
  // The target decides how the coordinates are prepared, and this happens before the projective
  // division. For rectangles the order doesn't matter to the mathematics, as scaling and division
  // are both factors.
  if (target == kArbTargetRect)
    scaleRectangleCoordinates(t, record, coordinate);
  else if (target == kArbTargetCube)
    projectOntoCubeFace(b, coordinate);
  t.irModule().markSamplerUsed(unit, false);
  // Cube directions were already divided by their largest component, so w plays no part for them.
  // Otherwise (2, 4, 6, 2) becomes (1, 2, 3), and the shadow reference in z is divided along with
  // the rest.
  if (row.form == SampleForm::Projective && target != kArbTargetCube)
    for (uint32_t c = 0; c < 3; ++c)
      coordinate[c] = b.CreateFDiv(coordinate[c], coordinate[3]);
  llvm::Value *texel = sample(t, row.form, record.shadow != 0, unit, coordinate);
  ++t.counters().textureInstructions;
  ArbResult result =
      perComponent(destination.mask, [&](uint32_t c) { return b.CreateExtractElement(texel, uint64_t(c)); });
  t.storeResult(destination, result, row.saturate);
  return kArbCompileOk;
}

// The common path of instructions whose operands are one destination followed by sourceCount
// sources, at most 3.
uint32_t lowerComputed(ArbTranslation &t, const LoweringRow &row, uint32_t sourceCount) {
  ArbDestinationOperand destination;
  if (!t.readDestination(destination))
    return kArbCompileNotMade;
  // The operand words are read in stream order, and completely, before any IR is emitted for them;
  // a short stream ends the instruction without a partial result.
  std::array<ArbSourceOperand, 3> operands;
  for (uint32_t i = 0; i < sourceCount; ++i)
    if (!t.readSource(operands[i]))
      return kArbCompileNotMade;
  Sources sources{};
  // Every source is loaded before the result is stored, so an instruction may use one register as
  // both source and destination, as in a swap of x and y within it.
  for (uint32_t i = 0; i < sourceCount; ++i)
    sources[i] = t.loadSource(operands[i]);
  t.storeResult(destination, row.compute(t, destination.mask, sources), row.saturate);
  return kArbCompileOk;
}

} // namespace

uint32_t ArbTranslation::lowerInstruction(uint32_t word) {
  // Bits 8 to 15 hold the opcode and bits 0 to 7 the instruction's length in words: 0x0305 is
  // opcode 3 with 5 words.
  const uint32_t opcode = (word >> 8) & 0xFF;
  const bool known = opcode < kLoweringRowCount;
  // The range test must come first, as the table is indexed by the opcode right after it.
  if (!known || !accepts(kind(), kLoweringRows[opcode].kinds)) {
    if (kind() == ArbProgramKind::Fragment)
      return kArbCompileBadOpcode;
    // The vertex grammar writes none of these; step over the words the
    // instruction word counts.
    const uint32_t words = word & 0xFF;
    // The length includes the instruction word, which the cursor has already passed: a length of 5
    // skips 4 more, while 0 and 1 skip nothing.
    cursor += words > 1 ? words - 1 : 0;
    return kArbCompileOk;
  }
  const LoweringRow &row = kLoweringRows[opcode];
  switch (row.shape) {
  case Shape::Unary:
    return lowerComputed(*this, row, 1);
  case Shape::Binary:
    return lowerComputed(*this, row, 2);
  case Shape::Ternary:
    return lowerComputed(*this, row, 3);
  case Shape::Swizzle:
    return lowerSwizzle(*this, row);
  case Shape::Texture:
    return lowerTexture(*this, row);
  case Shape::Kill:
    return lowerKill(*this, row);
  case Shape::AddressLoad:
    return lowerAddressLoad(*this, row);
  }
  // Each shape returns from its own case, so a valid row never gets here.
  return kArbCompileOk;
}

} // namespace qa
