//===- core/glsl_fe/llvm_codegen/BuiltinOperations.h - Built-in functions -===//
//
// The pieces of CodeGenerator::emitBuiltinOperation shared by its two
// files: the operation kinds of the built-in functions, the record of one
// call (operand slots, operation type, the values computed once per call)
// and the two families of emitters, the floating-point, geometric and
// derivative functions (BuiltinOperations.cpp) and the bit, integer,
// packing and colour-space functions (BuiltinIntegerOperations.cpp).
//
// An emitter builds the value of one result component at a time, one group
// of scalar instructions per component; the frame converts each value to
// its result slot's class and stores it there.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_LLVM_CODEGEN_BUILTINOPERATIONS_H
#define QA_CORE_GLSL_FE_LLVM_CODEGEN_BUILTINOPERATIONS_H

#include "core/glsl_fe/llvm_codegen/CodeGenerator.h"
#include "core/glsl_fe/llvm_codegen/ShaderIrBuilder.h"

#include <cstdint>

namespace qa {

/// The OperationKinds of the built-in functions.
enum BuiltinKind : uint32_t {
  kBuiltinAbs = 100,
  kBuiltinAcos = 101,
  kBuiltinAsin = 102,
  kBuiltinAtan = 103,
  kBuiltinAtan2 = 104,
  kBuiltinCeil = 105,
  kBuiltinClamp = 106,
  kBuiltinSaturate = 107,
  kBuiltinCos = 108,
  kBuiltinCross = 109,
  kBuiltinDegrees = 110,
  kBuiltinDFdx = 111,
  kBuiltinDFdy = 112,
  kBuiltinDFdxCoarse = 113,
  kBuiltinDFdyCoarse = 114,
  kBuiltinDFdxFine = 115,
  kBuiltinDFdyFine = 116,
  kBuiltinDistance = 118,
  kBuiltinDot = 119,
  kBuiltinExp = 120,
  kBuiltinExp2 = 121,
  kBuiltinFaceforward = 122,
  kBuiltinFract = 123,
  kBuiltinFloor = 124,
  kBuiltinFwidth = 125,
  kBuiltinFwidthCoarse = 126,
  kBuiltinFwidthFine = 127,
  kBuiltinInverseSqrt = 128,
  kBuiltinLength = 129,
  kBuiltinLog = 130,
  kBuiltinLog2 = 131,
  kBuiltinNormalize = 132,
  kBuiltinPow = 133,
  kBuiltinMax = 134,
  kBuiltinMin = 135,
  kBuiltinMix = 136,
  kBuiltinMod = 137,
  kBuiltinNoise = 138,
  kBuiltinRadians = 139,
  kBuiltinReflect = 140,
  kBuiltinRefract = 141,
  kBuiltinSign = 142,
  kBuiltinSin = 144,
  kBuiltinSqrt = 145,
  kBuiltinSmoothstep = 146,
  kBuiltinStep = 147,
  kBuiltinTan = 148,
  kBuiltinSinh = 149,
  kBuiltinCosh = 150,
  kBuiltinTanh = 151,
  kBuiltinAsinh = 152,
  kBuiltinAcosh = 153,
  kBuiltinAtanh = 154,
  kBuiltinTrunc = 191,
  kBuiltinRound = 192,
  kBuiltinRoundEven = 193,
  kBuiltinModf = 194,
  kBuiltinIsnan = 195,
  kBuiltinIsinf = 196,
  kBuiltinBitsCast = 197,
  kBuiltinFma = 198,
  kBuiltinFrexp = 199,
  kBuiltinLdexp = 200,
  kBuiltinPackUnorm2x16 = 201,
  kBuiltinPackSnorm2x16 = 202,
  kBuiltinPackUnorm4x8 = 203,
  kBuiltinPackSnorm4x8 = 204,
  kBuiltinUnpackUnorm2x16 = 205,
  kBuiltinUnpackSnorm2x16 = 206,
  kBuiltinUnpackUnorm4x8 = 207,
  kBuiltinUnpackSnorm4x8 = 208,
  kBuiltinPackHalf2x16 = 209,
  kBuiltinUnpackHalf2x16 = 210,
  kBuiltinPackDouble2x32 = 211,
  kBuiltinUnpackDouble2x32 = 212,
  kBuiltinUaddCarry = 213,
  kBuiltinUsubBorrow = 214,
  kBuiltinUmulExtended = 215,
  kBuiltinImulExtended = 216,
  kBuiltinBitfieldExtract = 217,
  kBuiltinBitfieldInsert = 218,
  kBuiltinBitfieldReverse = 219,
  kBuiltinBitCount = 220,
  kBuiltinFindLsb = 221,
  kBuiltinFindMsb = 222,
  kBuiltinReadAtSample = 279,
  kBuiltinRgbToYuv = 280,
  kBuiltinYuvToRgb = 281,
};

/// The helper record of the four-component dot product.
constexpr uint32_t kDotProductHelper = 0;

bool isFloatingValueClass(ValueClass c);
bool isSignedValueClass(ValueClass c);
bool isUnsignedValueClass(ValueClass c);

/// One call of emitBuiltinOperation.
struct BuiltinCall {
  BuiltinCall(CodeGenerator &g, uint32_t k, OperandSlotList &slots, uint32_t n, llvm::Type *t)
      : generator(g), b(g.irBuilder()), ir(g.irBuilder()), kind(k), operands(slots), width(n), type(t) {}

  /// Component \p i of operand slot \p slot; a zero of T, with the call
  /// marked as failed, when the slot or the component is missing.
  llvm::Value *operand(uint32_t slot, uint32_t i);
  /// Component \p i of operand slot \p slot, a zero of T when missing.
  llvm::Value *operandOrZero(uint32_t slot, uint32_t i) const;
  ValueClass classOf(uint32_t slot) const;
  llvm::Constant *floating(double value) const;
  llvm::Constant *integer(int64_t value) const;
  /// The DP4 helper over the first \p width components of two slots.
  llvm::Value *dotOf(llvm::Value *const first[4], llvm::Value *const second[4]);

  CodeGenerator &generator;
  llvm::IRBuilder<> &b;
  ShaderIrBuilder ir;
  uint32_t kind;
  OperandSlotList &operands;
  uint32_t width;
  /// The operation type T.
  llvm::Type *type;
  /// The class of result slot 1 (the out argument); None without one.
  ValueClass outClass = ValueClass::None;
  /// An operand, helper or intrinsic was missing.
  bool failed = false;
  /// Values computed once per call: the dot product, normalize's length,
  /// refract's eta, k and q, or the elements of a whole result.
  llvm::Value *dot = nullptr;
  llvm::Value *length = nullptr;
  llvm::Value *eta = nullptr;
  llvm::Value *k = nullptr;
  llvm::Value *q = nullptr;
  llvm::Value *elements[kOperandSlotComponents] = {};
};

/// The value of one result component: v for result slot 0, w (null when
/// none) for result slot 1.
struct BuiltinComponent {
  llvm::Value *v = nullptr;
  llvm::Value *w = nullptr;
};

/// Whether \p kind is one of the bit, integer, packing and colour-space
/// functions.
bool isIntegerFamilyKind(uint32_t kind);

/// The once-per-call values and the components of the floating family;
/// false for a kind outside it.
bool prepareFloatingCall(BuiltinCall &call);
bool emitFloatingComponent(BuiltinCall &call, uint32_t i, BuiltinComponent &out);
/// The same for the integer family.
bool prepareIntegerCall(BuiltinCall &call);
bool emitIntegerComponent(BuiltinCall &call, uint32_t i, BuiltinComponent &out);

} // namespace qa

#endif // QA_CORE_GLSL_FE_LLVM_CODEGEN_BUILTINOPERATIONS_H
