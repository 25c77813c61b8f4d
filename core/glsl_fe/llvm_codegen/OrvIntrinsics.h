//===- core/glsl_fe/llvm_codegen/OrvIntrinsics.h - GPU intrinsic decls ----===//
//
// Declarations of the GPU intrinsics ("orvx.OrvISA." names) in a stage
// module. Ids continue the id space after LLVM's own intrinsics; a request
// returns the module's existing declaration of the same name, so repeated
// requests yield one function. An overloaded intrinsic's name carries one
// suffix per overload type ("." and the type's mangling, e.g. ".p3f32" for
// a float pointer in address space 3).
//
// The catalogue here holds the intrinsics the stage declarations, the
// buffer pointers, the helper texts, the scalar emitters, the input
// interpolation, discard, the barriers, the built-in functions, the
// texture sampling and the image and atomic lowering use; the rest of the
// catalogue joins it with the lowering that calls them.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_LLVM_CODEGEN_ORVINTRINSICS_H
#define QA_CORE_GLSL_FE_LLVM_CODEGEN_ORVINTRINSICS_H

#include <llvm/ADT/ArrayRef.h>

#include <cstdint>
#include <string>

namespace llvm {
class Function;
class Module;
class Type;
} // namespace llvm

namespace qa {

/// Ids of the GPU intrinsics in the catalogue.
enum OrvIntrinsicId : int32_t {
  /// Names no intrinsic.
  kOrvNoIntrinsic = 4184,
  kOrvDsControlPointInputVec = 4185,
  kOrvDsInputTessFactor = 4186,
  kOrvDsPatchConstInputVec = 4187,
  kOrvGsInputVec = 4188,
  kOrvGsSystemValue = 4189,
  kOrvHsControlPointId = 4190,
  kOrvHsOutputControlPointInputVec = 4191,
  kOrvHsPatchConstInputVec = 4192,
  kOrvHsInputVec = 4193,
  kOrvShaderInputVec = 4194,
  kOrvSystemValue = 4195,
  kOrvInputVec = 4197,
  kOrvEndPrimitive = 4198,
  kOrvGetBufferPtr = 4199,
  kOrvGradientX = 4200,
  kOrvGradientXFine = 4201,
  kOrvGradientY = 4202,
  kOrvGradientYFine = 4203,
  kOrvInterpolate = 4210,
  kOrvOutput = 4214,
  kOrvOutputGs = 4215,
  kOrvOutputTessControlPoint = 4219,
  kOrvOutputTessFactors = 4220,
  kOrvPhaseInput = 4221,
  kOrvPhaseOutput = 4222,
  kOrvPatchConstantOutput = 4223,
  kOrvPullSampleIndexBarys = 4226,
  kOrvPullSnappedBarys = 4227,
  kOrvRoundNearestEven = 4228,
  kOrvRenderTargetRead = 4231,
  kOrvRenderTargetReadSampleFreq = 4232,
  kOrvRuntimeValue = 4233,
  kOrvSetStream = 4238,
  kOrvBitfieldInsert = 4251,
  kOrvBitfieldReverse = 4252,
  kOrvCompareExchangeRaw = 4255,
  kOrvCompareExchangeTyped = 4258,
  kOrvDiscard = 4262,
  kOrvDwordAtomicRaw = 4263,
  kOrvDwordAtomicTyped = 4266,
  kOrvFirstBitHigh = 4274,
  kOrvFirstBitLow = 4275,
  kOrvFirstBitSignedHigh = 4276,
  kOrvFsat = 4281,
  kOrvGather4ComparePointer = 4293,
  kOrvGather4OffsetsComparePointer = 4296,
  kOrvGather4OffsetsPointer = 4297,
  kOrvGather4Pointer = 4298,
  kOrvGlobalSync = 4304,
  kOrvSignedBitfieldExtract = 4306,
  kOrvSignedMultiplyHigh = 4307,
  kOrvLoadMcsPointer = 4313,
  kOrvLoadMultisamplePointer = 4315,
  kOrvLoadPointer = 4317,
  kOrvLodPointer = 4324,
  kOrvMax = 4325,
  kOrvMemoryFence = 4326,
  kOrvMin = 4327,
  kOrvResInfoPointer = 4338,
  kOrvSampleBiasComparePointer = 4343,
  kOrvSampleBiasPointer = 4344,
  kOrvSampleComparePointer = 4346,
  kOrvSampleGradientsComparePointer = 4349,
  kOrvSampleGradientsPointer = 4350,
  kOrvSampleLevelComparePointer = 4353,
  kOrvSampleLevelPointer = 4354,
  kOrvSampleInfoPointer = 4356,
  kOrvSamplePointer = 4357,
  kOrvThreadGroupBarrier = 4384,
  kOrvTypedRead = 4385,
  kOrvTypedWrite = 4386,
  kOrvAddWithCarry = 4387,
  kOrvUavSerializeAll = 4388,
  kOrvUnsignedBitfieldExtract = 4390,
  kOrvUnsignedMultiplyHigh = 4394,
  kOrvSubtractWithBorrow = 4395,
};

/// The suffix text of one overload type, without the leading ".".
std::string mangleOverloadType(const llvm::Type *type);
/// The full name of intrinsic \p id with \p overloads.
std::string getOrvIntrinsicName(int32_t id, llvm::ArrayRef<llvm::Type *> overloads);
/// The declaration of intrinsic \p id in \p module, created when missing;
/// null for an id outside the catalogue.
llvm::Function *getOrvIntrinsicDeclaration(llvm::Module &module, int32_t id,
                                           llvm::ArrayRef<llvm::Type *> overloads);

} // namespace qa

#endif // QA_CORE_GLSL_FE_LLVM_CODEGEN_ORVINTRINSICS_H
