//===- core/glsl_fe/llvm_codegen/BuiltinOperations.cpp - Built-in functions ===//
//
// CodeGenerator::emitBuiltinOperation: the frame that computes a built-in
// function's result component by component, and the floating-point,
// common, geometric and derivative functions; sine and cosine with the
// result clamping of older product families.
//
// The constants are exactly these decimal values: exp and log scale by
// 1.44269504 and 0.69314718056 (not the fully rounded log2(e) and ln(2));
// atan(y, 0) is +-pi/2 rounded to single precision; the quadrant
// correction adds pi in double precision. Each is rounded to the operation
// type when it is made.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/llvm_codegen/BuiltinOperations.h"

#include "core/context/Settings.h"
#include "core/shader_ir/VxcInterface.h"
#include "core/glsl_fe/llvm_codegen/OrvIntrinsics.h"
#include "core/glsl_fe/llvm_codegen/StageOutputs.h"
#include "core/glsl_fe/llvm_codegen/ValueTypes.h"

#include <llvm/IR/Constants.h>

#include <algorithm>
#include <limits>

namespace qa {

namespace {

// exp(x) is built as exp2(kLog2E * x) and log(x) as log2(x) * kLn2, so both need only the base-2
// intrinsics.
constexpr double kLog2E = 1.44269504;
constexpr double kLn2 = 0.69314718056;
constexpr double kHalfPiSingle = 1.5707963705062866;
constexpr double kPi = 3.141592653589793;
constexpr double kDegreesPerRadian = 57.29577951308232;
constexpr double kRadiansPerDegree = 0.017453292519943295;
/// 1 / (100 pi) and 100 pi, as float constants.
constexpr double kInverseHundredPi = 0.0031830989755690098;
constexpr double kHundredPi = 314.1592712402344;
/// 0.99997 rounded to single precision.
constexpr double kSineCosineScale = 0.999970018863678;
/// The y-inversion helper ("OGL.InvertY", "OGL.InvertYHalf").
constexpr uint32_t kInvertYSelector = 14;

// Decides which kinds prepareFloatingCall accepts. The tests are numeric ranges of BuiltinKind:
// 100 to 154 without the unassigned 117 and 143, 191 to 194, and 198. A kind added inside a range
// is accepted here at once, and until it gets a case of its own it ends in emitElementary's null
// and is reported as unsupported.
bool isFloatingFamilyKind(uint32_t kind) {
  return (kind >= kBuiltinAbs && kind <= kBuiltinAtanh && kind != 117 && kind != 143) ||
         (kind >= kBuiltinTrunc && kind <= kBuiltinModf) || kind == kBuiltinFma;
}

bool isDerivativeY(uint32_t kind) {
  return kind == kBuiltinDFdy || kind == kBuiltinDFdyCoarse || kind == kBuiltinDFdyFine;
}

/// Whether the frame stores \p value into component \p i of \p slot,
/// converted to the slot's class; a floating value never becomes an
/// integer class or the other way round.
bool storeResult(llvm::IRBuilder<> &b, OperandSlot &slot, uint32_t i, llvm::Value *value) {
  if (value->getType()->isFloatingPointTy() != isFloatingValueClass(slot.valueClass))
    return false;
  // The slot is written only after the conversion has succeeded, so a refused value leaves the
  // component as it was.
  llvm::Value *converted = convertToValueClass(b, slot.valueClass, value);
  if (!converted)
    return false;
  slot.values[i] = converted;
  return true;
}

/// The helper of \p kind called with \p arguments; null without a helper.
llvm::Value *callHelper(BuiltinCall &c, uint32_t kind, llvm::ArrayRef<llvm::Value *> arguments) {
  llvm::Function *helper = c.generator.getHelperForOperation(kind, c.type);
  return helper ? c.b.CreateCall(helper, arguments) : nullptr;
}

/// atan(y, x) from the one-argument helper: +-pi/2 where x is 0, and pi
/// with the sign of y added where x is negative.
llvm::Value *emitAtan2(BuiltinCall &c, uint32_t i) {
  llvm::IRBuilder<> &b = c.b;
  llvm::Value *y = c.operandOrZero(0, i);
  llvm::Value *x = c.operandOrZero(1, i);
  llvm::Value *zero = c.floating(0.0);
  // The sign is +1 for y = 0, and also for -0.0, which compares equal to zero.
  llvm::Value *s = b.CreateSelect(b.CreateFCmpOGE(y, zero), c.floating(1.0), c.floating(-1.0));
  // The division is emitted for x = 0 as well; the select on x below then discards the helper's
  // result.
  llvm::Value *a = callHelper(c, kBuiltinAtan, {b.CreateFDiv(y, x)});
  if (!a)
    return nullptr;
  llvm::Value *r = b.CreateSelect(b.CreateFCmpONE(x, zero), a, b.CreateFMul(s, c.floating(kHalfPiSingle)));
  // The one-argument helper cannot tell opposite quadrants apart, so half a turn is added where x
  // is negative. For y = 1, x = -1 it gives atan(-1) = -pi/4, and adding +pi yields 3pi/4; for y =
  // -1, x = -1 it gives pi/4, and adding -pi yields -3pi/4.
  llvm::Value *quadrant = b.CreateSelect(b.CreateFCmpOLT(x, zero), s, zero);
  return b.CreateFAdd(b.CreateFMul(quadrant, c.floating(kPi)), r);
}

/// The sine or cosine argument, reduced when the setting asks for it.
llvm::Value *sineCosineArgument(BuiltinCall &c, uint32_t i) {
  llvm::Value *a = c.operandOrZero(0, i);
  if (settings().OGL_truncateLlvmSineCosineArgument == 1)
    a = c.generator.reduceSinCosArgument(a);
  return a;
}

// Operand 0's class alone chooses the comparison, so both operands are expected in the same class.
llvm::Value *emitMinMax(BuiltinCall &c, uint32_t i) {
  llvm::Value *x = c.operand(0, i);
  llvm::Value *y = c.operand(1, i);
  ValueClass valueClass = c.classOf(0);
  bool maximum = c.kind == kBuiltinMax;
  if (isFloatingValueClass(valueClass))
    return maximum ? c.ir.createOrvMax(x, y) : c.ir.createOrvMin(x, y);
  // One GPU intrinsic cannot order both signed and unsigned integers.
  using P = llvm::CmpInst::Predicate;
  // Signedness changes the answer for equal bits: max(0xFFFFFFFF, 1) is 1 when read as signed,
  // since -1 is smaller, and 0xFFFFFFFF when unsigned. Any class that is neither floating nor
  // signed takes the unsigned predicates.
  bool isSigned = isSignedValueClass(valueClass);
  P predicate = maximum ? (isSigned ? P::ICMP_SGT : P::ICMP_UGT) : (isSigned ? P::ICMP_SLT : P::ICMP_ULT);
  return c.b.CreateSelect(c.b.CreateICmp(predicate, x, y), x, y);
}

llvm::Value *emitSign(BuiltinCall &c, uint32_t i) {
  llvm::IRBuilder<> &b = c.b;
  llvm::Value *x = c.operand(0, i);
  if (isFloatingValueClass(c.classOf(0))) {
    llvm::Value *zero = c.floating(0.0);
    // The first select separates 1 from 0 and the second overrides it with -1 for negative input.
    // Both comparisons are ordered, so a NaN fails each of them and gives 0.
    llvm::Value *p = b.CreateSelect(b.CreateFCmpOGT(x, zero), c.floating(1.0), zero);
    return b.CreateSelect(b.CreateFCmpOLT(x, zero), c.floating(-1.0), p);
  }
  llvm::Value *zero = c.integer(0);
  llvm::Value *p = b.CreateSelect(b.CreateICmpSGT(x, zero), c.integer(1), zero);
  return b.CreateSelect(b.CreateICmpSLT(x, zero), c.integer(-1), p);
}

// Works on all four components whatever the operand width: missing ones read as zero on both
// sides, so their difference is 0 and adds nothing to the sum. The differences are passed to the
// dot helper twice to get the sum of squares.
llvm::Value *emitDistance(BuiltinCall &c) {
  llvm::Value *d[4];
  for (uint32_t k = 0; k < 4; ++k)
    d[k] = c.b.CreateFSub(c.operandOrZero(0, k), c.operandOrZero(1, k));
  llvm::Value *dot = callHelper(c, kBuiltinDot, {d[0], d[1], d[2], d[3], d[0], d[1], d[2], d[3]});
  return dot ? c.ir.callLlvm(llvm::Intrinsic::sqrt, dot) : nullptr;
}

llvm::Value *emitCross(BuiltinCall &c, uint32_t i) {
  // Component i is a[first] * b[second] - a[second] * b[first]; for i = 0 that is a[1] * b[2] -
  // a[2] * b[1].
  constexpr uint32_t kFirst[3] = {1, 2, 0};
  constexpr uint32_t kSecond[3] = {2, 0, 1};
  // The index tables have three entries, so a request for a fourth component must fail before they
  // are read.
  if (i >= 3) {
    c.failed = true;
    return nullptr;
  }
  uint32_t a = kFirst[i];
  uint32_t s = kSecond[i];
  llvm::IRBuilder<> &b = c.b;
  return b.CreateFSub(b.CreateFMul(c.operand(0, a), c.operand(1, s)), b.CreateFMul(c.operand(0, s), c.operand(1, a)));
}

// Builds one component of eta * I - q * N from the eta, k and q that prepareFloatingCall computed;
// it must not run before them.
llvm::Value *emitRefract(BuiltinCall &c, uint32_t i) {
  llvm::IRBuilder<> &b = c.b;
  llvm::Value *zero = c.floating(0.0);
  llvm::Value *r = b.CreateFSub(b.CreateFMul(c.eta, c.operand(0, i)), b.CreateFMul(c.q, c.operand(1, i)));
  // A negative k means total internal reflection, for which the result is zero. The select also
  // drops r, which then contains the square root of a negative number.
  llvm::Value *r1 = b.CreateSelect(b.CreateFCmpOLT(c.k, zero), zero, r);
  // Matters only for an infinite eta. If |dot| exceeds 1, even by rounding, 1 - dot * dot is
  // negative and k becomes +infinity, which the test for k < 0 does not catch; this select forces
  // zero there too.
  llvm::Value *r2 = b.CreateSelect(b.CreateFCmpONE(c.ir.createFabs(c.dot), c.floating(1.0)), zero, r1);
  llvm::Value *infinity = c.floating(std::numeric_limits<double>::infinity());
  return b.CreateSelect(b.CreateFCmpOEQ(c.ir.createFabs(c.eta), infinity), r2, r1);
}

/// dFdx, dFdy and fwidth in their three forms.
llvm::Value *emitDerivative(BuiltinCall &c, uint32_t i) {
  ShaderIrBuilder &ir = c.ir;
  llvm::Value *x = c.operand(0, i);
  bool fine = c.kind == kBuiltinDFdxFine || c.kind == kBuiltinDFdyFine || c.kind == kBuiltinFwidthFine;
  // The fine gradients exist for float only.
  if (fine)
    x = extendToFloat(c.b, x);
  auto gradientX = [&](llvm::Value *v) { return fine ? ir.createGradientXFine(v) : ir.createGradientX(v); };
  auto gradientY = [&](llvm::Value *v) { return fine ? ir.createGradientYFine(v) : ir.createGradientY(v); };
  if (isDerivativeY(c.kind)) {
    // The y derivative passes its operand through the inversion helper first, and the flag records
    // on the generator that the helper is in use. The helper is looked up by x's type after the
    // extension above, so the fine forms ask for the float one.
    c.generator.mUsesInvertY = 1;
    llvm::Function *invert = c.generator.getHelperBySelector(kInvertYSelector, x->getType());
    if (!invert)
      return nullptr;
    return gradientY(c.b.CreateCall(invert, {x}));
  }
  if (c.kind == kBuiltinDFdx || c.kind == kBuiltinDFdxCoarse || c.kind == kBuiltinDFdxFine)
    return gradientX(x);
  // What remains is fwidth, |dx| + |dy|. The absolute value discards the sign of the y gradient,
  // so the inversion helper is not called here.
  llvm::Value *dx = gradientX(x);
  llvm::Value *dy = gradientY(x);
  if (!dx || !dy)
    return nullptr;
  return c.b.CreateFAdd(ir.createFabs(dx), ir.createFabs(dy));
}

/// The functions of one floating operand that map to one call or a short
/// expression of it.
llvm::Value *emitElementary(BuiltinCall &c, uint32_t i) {
  llvm::IRBuilder<> &b = c.b;
  ShaderIrBuilder &ir = c.ir;
  switch (c.kind) {
  case kBuiltinExp:
    return ir.callLlvm(llvm::Intrinsic::exp2, b.CreateFMul(c.floating(kLog2E), c.operand(0, i)));
  case kBuiltinExp2:
    return ir.callLlvm(llvm::Intrinsic::exp2, c.operand(0, i));
  case kBuiltinLog:
    return b.CreateFMul(ir.callLlvm(llvm::Intrinsic::log2, c.operand(0, i)), c.floating(kLn2));
  case kBuiltinLog2:
    return ir.callLlvm(llvm::Intrinsic::log2, c.operand(0, i));
  case kBuiltinSqrt:
    return ir.callLlvm(llvm::Intrinsic::sqrt, c.operand(0, i));
  case kBuiltinInverseSqrt:
    return b.CreateFDiv(c.floating(1.0), ir.callLlvm(llvm::Intrinsic::sqrt, c.operand(0, i)));
  case kBuiltinDegrees:
    return b.CreateFMul(c.operand(0, i), c.floating(kDegreesPerRadian));
  case kBuiltinRadians:
    return b.CreateFMul(c.operand(0, i), c.floating(kRadiansPerDegree));
  case kBuiltinCeil: {
    llvm::Value *x = c.operand(0, i);
    // Doubles take a separate path for ceil, as they do for round below, instead of the intrinsic
    // used for the narrower types.
    return x->getType()->isDoubleTy() ? ir.callCeilF64(x) : ir.callLlvm(llvm::Intrinsic::ceil, x);
  }
  case kBuiltinFloor:
    return ir.createFloor(c.operand(0, i));
  case kBuiltinFract: {
    llvm::Value *x = c.operand(0, i);
    // Subtracting the floor keeps the result non-negative for negative input: fract(-0.25) is
    // -0.25 - (-1) = 0.75.
    llvm::Value *whole = ir.createFloor(x);
    return whole ? b.CreateFSub(x, whole) : nullptr;
  }
  case kBuiltinTrunc:
    return ir.createTrunc(c.operand(0, i));
  // round shares roundEven's rule, so ties go to the even neighbour: 2.5 becomes 2 and 3.5 becomes
  // 4.
  case kBuiltinRound:
  case kBuiltinRoundEven: {
    llvm::Value *x = c.operand(0, i);
    return x->getType()->isDoubleTy() ? ir.callRoundEvenF64(x) : ir.callOrv(kOrvRoundNearestEven, {}, {x});
  }
  // Null makes emitFloatingComponent return false, and the call is then reported as unsupported.
  default:
    return nullptr;
  }
}

} // namespace

// Bool and None belong to none of these three predicates, so code that tests only one of them must
// decide what the other classes mean.
bool isFloatingValueClass(ValueClass c) {
  return c == ValueClass::Float || c == ValueClass::Half || c == ValueClass::Double;
}
bool isSignedValueClass(ValueClass c) { return c == ValueClass::Int || c == ValueClass::Int16; }
bool isUnsignedValueClass(ValueClass c) { return c == ValueClass::Uint || c == ValueClass::Uint16; }

// Returning a zero instead of null lets emitters build their expression without testing each
// operand. The price is that the result looks valid, so the caller has to check failed before
// using it; emitBuiltinOperation does so after the preparation and after each component.
llvm::Value *BuiltinCall::operand(uint32_t slot, uint32_t i) {
  if (slot < operands.size() && i < kOperandSlotComponents && operands[slot].values[i])
    return operands[slot].values[i];
  failed = true;
  return defaultValueOrNull(nullptr, type);
}

// For functions that accept fewer components than they read: a missing one is ordinary here and
// does not set failed.
llvm::Value *BuiltinCall::operandOrZero(uint32_t slot, uint32_t i) const {
  llvm::Value *value = slot < operands.size() && i < kOperandSlotComponents ? operands[slot].values[i] : nullptr;
  return defaultValueOrNull(value, type);
}

ValueClass BuiltinCall::classOf(uint32_t slot) const {
  return slot < operands.size() ? operands[slot].valueClass : ValueClass::None;
}

llvm::Constant *BuiltinCall::floating(double value) const { return llvm::ConstantFP::get(type, value); }

llvm::Constant *BuiltinCall::integer(int64_t value) const {
  // The operation type must be an integer type, or the cast asserts. The value is sign-extended,
  // so -1 is all ones at any width.
  return llvm::ConstantInt::getSigned(llvm::cast<llvm::IntegerType>(type), value);
}

// Failure is recorded in failed as well as returned as null, so a caller that only stores the
// result still ends the call.
llvm::Value *BuiltinCall::dotOf(llvm::Value *const first[4], llvm::Value *const second[4]) {
  llvm::Value *value = emitMergedComponentCall(generator, kBuiltinDot, width, type, first, second);
  if (!value)
    failed = true;
  return value;
}

// Emits the values shared by all components once, ahead of the component loop, so that normalize,
// for example, does not repeat its dot product and square root per component. Operand counts are
// checked here because the slots are indexed directly below.
bool prepareFloatingCall(BuiltinCall &c) {
  if (!isFloatingFamilyKind(c.kind))
    return false;
  llvm::IRBuilder<> &b = c.b;
  switch (c.kind) {
  case kBuiltinFaceforward:
    if (c.operands.size() < 3)
      return false;
    // The sign test uses the incident vector and the reference normal, slots 1 and 2; slot 0 is
    // the vector that emitFloatingComponent keeps or flips.
    c.dot = c.dotOf(c.operands[1].values, c.operands[2].values);
    break;
  case kBuiltinNormalize:
    c.dot = c.dotOf(c.operands[0].values, c.operands[0].values);
    c.length = c.dot ? c.ir.callLlvm(llvm::Intrinsic::sqrt, c.dot) : nullptr;
    break;
  case kBuiltinReflect:
    if (c.operands.size() < 2)
      return false;
    c.dot = c.dotOf(c.operands[0].values, c.operands[1].values);
    break;
  case kBuiltinRefract: {
    if (c.operands.size() < 3)
      return false;
    c.dot = c.dotOf(c.operands[0].values, c.operands[1].values);
    // eta is a scalar, so component 0 serves all result components.
    c.eta = c.operand(2, 0);
    // The function still returns true here; dotOf has set failed, which is what stops the call.
    if (!c.dot)
      break;
    llvm::Value *one = c.floating(1.0);
    // k = 1 - eta * eta * (1 - dot * dot). With eta = 1.5 and dot = -0.6 the inner term is 0.64
    // and k = 1 - 1.44 = -0.44, so emitRefract returns zero. With eta = 1 and dot = -1, k is 1 and
    // q is 0, and the incident vector passes unchanged.
    llvm::Value *cosine = b.CreateFSub(one, b.CreateFMul(c.dot, c.dot));
    c.k = b.CreateFSub(one, b.CreateFMul(c.eta, b.CreateFMul(c.eta, cosine)));
    // The root is taken before the sign of k is known; emitRefract discards it where k is
    // negative.
    c.q = b.CreateFAdd(b.CreateFMul(c.eta, c.dot), c.ir.callLlvm(llvm::Intrinsic::sqrt, c.k));
    break;
  }
  default:
    break;
  }
  return true;
}

// Builds component i into out.v, and for modf also into out.w, and returns false when no value
// could be made. prepareFloatingCall must have run on the same call first, since normalize,
// faceforward, reflect and refract read its stored values.
bool emitFloatingComponent(BuiltinCall &c, uint32_t i, BuiltinComponent &out) {
  llvm::IRBuilder<> &b = c.b;
  ShaderIrBuilder &ir = c.ir;
  switch (c.kind) {
  case kBuiltinAbs: {
    llvm::Value *x = c.operand(0, i);
    // The integer form negates by multiplying with -1, which wraps: the most negative value of the
    // type stays itself.
    if (isFloatingValueClass(c.classOf(0)))
      out.v = ir.createFabs(x);
    else
      out.v = b.CreateSelect(b.CreateICmpSGE(x, c.integer(0)), x, b.CreateMul(x, c.integer(-1)));
    break;
  }
  case kBuiltinAcos:
  case kBuiltinAsin:
  case kBuiltinAtan:
  case kBuiltinSinh:
  case kBuiltinCosh:
  case kBuiltinTanh:
  case kBuiltinAsinh:
  case kBuiltinAcosh:
  case kBuiltinAtanh:
    out.v = callHelper(c, c.kind, {c.operandOrZero(0, i)});
    break;
  case kBuiltinAtan2:
    out.v = emitAtan2(c, i);
    break;
  case kBuiltinSin:
    out.v = c.generator.emitSin(sineCosineArgument(c, i));
    break;
  case kBuiltinCos:
    out.v = c.generator.emitCos(sineCosineArgument(c, i));
    break;
  case kBuiltinTan: {
    llvm::Value *a = sineCosineArgument(c, i);
    // Sine and cosine are made directly rather than through emitSin and emitCos, so the product
    // family's result clamping does not touch the quotient.
    out.v = b.CreateFDiv(ir.createSin(a), ir.createCos(a));
    break;
  }
  case kBuiltinPow: {
    llvm::Value *base = c.operand(0, i);
    if (settings().OGL_forceNonNegativePowerBaseInGlslPow)
      base = b.CreateSelect(b.CreateFCmpOGT(base, c.floating(0.0)), base, c.floating(0.0));
    out.v = ir.callLlvm(llvm::Intrinsic::pow, {base, c.operand(1, i)});
    break;
  }
  case kBuiltinMod: {
    llvm::Value *x = c.operand(0, i);
    llvm::Value *y = c.operand(1, i);
    // Rounding the quotient down gives the result the sign of y: mod(-1, 3) has floor(-1/3) = -1,
    // so it is -1 + 3 = 2.
    llvm::Value *whole = ir.createFloor(b.CreateFDiv(x, y));
    out.v = whole ? b.CreateFSub(x, b.CreateFMul(y, whole)) : nullptr;
    break;
  }
  case kBuiltinModf: {
    llvm::Value *x = c.operand(0, i);
    // Truncation goes toward zero, so both parts keep the sign of x: -1.25 splits into -1 and
    // -0.25. The whole part goes to result slot 1, and the frame rejects the call if that slot is
    // absent.
    llvm::Value *whole = ir.createTrunc(x);
    if (whole) {
      out.v = b.CreateFSub(x, whole);
      out.w = whole;
    }
    break;
  }
  case kBuiltinMin:
  case kBuiltinMax:
    out.v = emitMinMax(c, i);
    break;
  case kBuiltinClamp:
    out.v = c.generator.emitClampScalar(c.operand(0, i), c.operand(1, i), c.operand(2, i), c.classOf(0));
    break;
  case kBuiltinSaturate:
    out.v = c.generator.emitUnaryScalar(kBuiltinSaturate, c.classOf(0), c.operand(0, i));
    break;
  case kBuiltinSign:
    out.v = emitSign(c, i);
    break;
  case kBuiltinMix: {
    llvm::Value *x = c.operand(0, i);
    llvm::Value *y = c.operand(1, i);
    llvm::Value *a = c.operand(2, i);
    // With a boolean selector each component is picked whole, true taking y, so the value not
    // chosen cannot affect the result as it could in the weighted sum.
    if (c.classOf(2) == ValueClass::Bool)
      out.v = b.CreateSelect(a, y, x);
    else
      out.v = b.CreateFAdd(b.CreateFMul(x, b.CreateFSub(c.floating(1.0), a)), b.CreateFMul(y, a));
    break;
  }
  case kBuiltinStep:
    // Slot 0 is the edge and slot 1 the value; a value equal to the edge gives 1.
    out.v = b.CreateSelect(b.CreateFCmpOLT(c.operand(1, i), c.operand(0, i)), c.floating(0.0), c.floating(1.0));
    break;
  case kBuiltinSmoothstep: {
    llvm::Value *e0 = c.operand(0, i);
    // The position between the edges is clamped to 0..1 and then shaped by t * t * (3 - 2t). For
    // edges 0 and 4 and x = 1, t is 0.25 and the result is 0.0625 * 2.5 = 0.15625.
    llvm::Value *ratio = b.CreateFDiv(b.CreateFSub(c.operand(2, i), e0), b.CreateFSub(c.operand(1, i), e0));
    llvm::Value *t = c.generator.emitClampScalar(ratio, c.floating(0.0), c.floating(1.0), c.classOf(0));
    if (t)
      out.v = b.CreateFMul(b.CreateFMul(t, t), b.CreateFSub(c.floating(3.0), b.CreateFMul(t, c.floating(2.0))));
    break;
  }
  case kBuiltinFma:
    // Two separately rounded instructions: the product is rounded first.
    out.v = b.CreateFAdd(b.CreateFMul(c.operand(0, i), c.operand(1, i)), c.operand(2, i));
    break;
  case kBuiltinNoise:
    out.v = c.floating(0.0);
    break;
  case kBuiltinDot:
    // A single operand is dotted with itself. Reading slot 0 without a check relies on
    // emitBuiltinOperation having refused an empty operand list.
    out.v = c.dotOf(c.operands[0].values, c.operands.size() > 1 ? c.operands[1].values : c.operands[0].values);
    break;
  case kBuiltinLength: {
    llvm::Value *dot = c.dotOf(c.operands[0].values, c.operands[0].values);
    out.v = dot ? ir.callLlvm(llvm::Intrinsic::sqrt, dot) : nullptr;
    break;
  }
  case kBuiltinDistance:
    out.v = emitDistance(c);
    break;
  case kBuiltinNormalize:
    out.v = c.length ? b.CreateFDiv(c.operand(0, i), c.length) : nullptr;
    break;
  case kBuiltinCross:
    out.v = emitCross(c, i);
    break;
  case kBuiltinFaceforward: {
    llvm::Value *n = c.operand(0, i);
    // Only a strictly negative dot product keeps the vector; zero flips it.
    out.v = c.dot ? b.CreateSelect(b.CreateFCmpOLT(c.dot, c.floating(0.0)), n, b.CreateFMul(n, c.floating(-1.0)))
                  : nullptr;
    break;
  }
  case kBuiltinReflect:
    // I - 2 * dot * N: for I = (1, -1) and N = (0, 1) the dot product is -1, so y becomes -1 + 2 =
    // 1 and x stays 1.
    out.v = c.dot ? b.CreateFSub(c.operand(0, i), b.CreateFMul(b.CreateFMul(c.floating(2.0), c.dot), c.operand(1, i)))
                  : nullptr;
    break;
  case kBuiltinRefract:
    out.v = c.k ? emitRefract(c, i) : nullptr;
    break;
  case kBuiltinDFdx:
  case kBuiltinDFdy:
  case kBuiltinDFdxCoarse:
  case kBuiltinDFdyCoarse:
  case kBuiltinDFdxFine:
  case kBuiltinDFdyFine:
  case kBuiltinFwidth:
  case kBuiltinFwidthCoarse:
  case kBuiltinFwidthFine:
    out.v = emitDerivative(c, i);
    break;
  default:
    out.v = emitElementary(c, i);
    break;
  }
  return out.v != nullptr;
}

// Removes whole multiples of 100 pi, which is 50 full periods, so sine and cosine keep their value
// apart from rounding while the argument becomes small. Truncation keeps the sign of x. For x =
// 1000 the quotient is about 3.18, three multiples are removed and about 57.52 remains.
llvm::Value *CodeGenerator::reduceSinCosArgument(llvm::Value *x) {
  // The constants are float values, whatever the argument's type.
  llvm::Type *type = x->getType();
  llvm::Value *turns = builder.CreateFMul(x, llvm::ConstantFP::get(type, double(float(kInverseHundredPi))));
  llvm::Value *whole = ShaderIrBuilder(builder).createTrunc(turns);
  if (!whole)
    return nullptr;
  return builder.CreateFSub(x, builder.CreateFMul(whole, llvm::ConstantFP::get(type, double(float(kHundredPi)))));
}

namespace {

/// A sine or cosine result as the product family's hardware needs it.
llvm::Value *clampSineCosine(llvm::IRBuilder<> &b, const VxcInterface *platform, llvm::Value *r) {
  // Without a platform the family counts as 0. Results of families after PRODUCT_VARDOCK, and half
  // or double results of any family, pass through unchanged.
  int32_t family = platform ? int32_t(platform->platform.eProductFamily) : 0;
  if (!r || family > PRODUCT_VARDOCK || !r->getType()->isFloatTy())
    return r;
  switch (settings().OGL_llvmSineCosineResultClampingMode) {
  case 0:
    return r;
  case 1: {
    ShaderIrBuilder ir(b);
    llvm::Value *low = ir.createOrvMax(r, llvm::ConstantFP::get(r->getType(), -1.0));
    return low ? ir.createOrvMin(low, llvm::ConstantFP::get(r->getType(), 1.0)) : nullptr;
  }
  default:
    // Any mode other than 0 and 1 scales instead of clamping. This shifts all results slightly,
    // but a small overshoot such as 1.00002 comes out as about 0.99999.
    return b.CreateFMul(r, llvm::ConstantFP::get(r->getType(), kSineCosineScale));
  }
}

} // namespace

// A null argument, as reduceSinCosArgument may return, is passed on as null so that the component
// is reported as failed.
llvm::Value *CodeGenerator::emitSin(llvm::Value *x) {
  return x ? clampSineCosine(builder, contextWord, ShaderIrBuilder(builder).createSin(x)) : nullptr;
}

llvm::Value *CodeGenerator::emitCos(llvm::Value *x) {
  return x ? clampSineCosine(builder, contextWord, ShaderIrBuilder(builder).createCos(x)) : nullptr;
}

// Resolves the operation type, lets the kind's family prepare its shared values, then builds and
// stores one component at a time. An error can come after earlier components have been stored and
// instructions emitted, so results are meaningful only when kCodeGenOk is returned.
uint32_t CodeGenerator::emitBuiltinOperation(uint32_t kind, OperandSlotList &operands, uint32_t width,
                                             OperandSlotList &results, uint32_t resultCount) {
  if (operands.empty())
    return kCodeGenUnsupported;
  llvm::Type *operandType = nullptr;
  llvm::Type *resultType = nullptr;
  getOperationTypes(kind, operands, &operandType, &resultType);
  // Only noise has no type rule; its zeros are float.
  BuiltinCall call(*this, kind, operands, width, operandType ? operandType : typeCache.floatType);
  call.outClass = results.size() > 1 ? results[1].valueClass : ValueClass::None;
  bool integerFamily = isIntegerFamilyKind(kind);
  bool known = integerFamily ? prepareIntegerCall(call) : prepareFloatingCall(call);
  // Both tests are needed: known covers an unhandled kind or too few operands, failed a missing
  // component or helper found while preparing.
  if (!known || call.failed)
    return kCodeGenUnsupported;
  // A slot holds kOperandSlotComponents values, so a larger request is cut to that size to keep
  // storeResult inside the array.
  uint32_t count = std::min(resultCount, kOperandSlotComponents);
  for (uint32_t i = 0; i < count; ++i) {
    BuiltinComponent component;
    bool built = integerFamily ? emitIntegerComponent(call, i, component) : emitFloatingComponent(call, i, component);
    // failed is checked even when a value was built, because operand() substitutes zeros and the
    // component would otherwise be stored as if it were real.
    if (!built || call.failed || results.empty() || !storeResult(builder, results[0], i, component.v))
      return kCodeGenUnsupported;
    if (component.w && (results.size() < 2 || !storeResult(builder, results[1], i, component.w)))
      return kCodeGenUnsupported;
  }
  return kCodeGenOk;
}

} // namespace qa
