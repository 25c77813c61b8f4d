//===- core/glsl_fe/llvm_codegen/StageDeclarations.cpp - Stage intrinsics -===//
//
// The stage initialisation of CodeGenerator: the type cache, then the GPU
// intrinsics of the stage declared once in table order, so that every
// reader and writer of stage registers finds its declaration ready. Also
// the i32 widening shared by the register and storage lowering.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/llvm_codegen/CodeGenerator.h"

#include "core/glsl_fe/llvm_codegen/OrvIntrinsics.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/Module.h>

namespace qa {

namespace {

/// Which overload type a stage intrinsic is declared with.
enum class StageOverload : uint8_t { None, Float4, FloatPointer, Float };

/// Stages that declare an intrinsic (bit s for stage s).
constexpr uint8_t kAllStages = 0x3F;
constexpr uint8_t kTessControlStage = 1u << 1;
constexpr uint8_t kTessEvalStage = 1u << 2;
constexpr uint8_t kGeometryStage = 1u << 3;

struct StageIntrinsicRow {
  StageIntrinsicSlot slot;
  int32_t id;
  StageOverload overload;
  uint8_t stages;
};

constexpr StageIntrinsicRow kStageIntrinsicTable[] = {
    {kIntrinsicShaderInputVec, kOrvShaderInputVec, StageOverload::Float4, kAllStages},
    {kIntrinsicGetBufferPtr, kOrvGetBufferPtr, StageOverload::FloatPointer, kAllStages},
    {kIntrinsicSystemValue, kOrvSystemValue, StageOverload::Float, kAllStages},
    {kIntrinsicRuntimeValue, kOrvRuntimeValue, StageOverload::None, kAllStages},
    {kIntrinsicGsSystemValue, kOrvGsSystemValue, StageOverload::None, kGeometryStage},
    {kIntrinsicOutputGs, kOrvOutputGs, StageOverload::None, kGeometryStage},
    {kIntrinsicGsInputVec, kOrvGsInputVec, StageOverload::None, kGeometryStage},
    {kIntrinsicEndPrimitive, kOrvEndPrimitive, StageOverload::None, kGeometryStage},
    {kIntrinsicSetStream, kOrvSetStream, StageOverload::None, kGeometryStage},
    {kIntrinsicHsInputVec, kOrvHsInputVec, StageOverload::None, kTessControlStage},
    {kIntrinsicHsOutputControlPointInputVec, kOrvHsOutputControlPointInputVec, StageOverload::None,
     kTessControlStage},
    {kIntrinsicHsPatchConstInputVec, kOrvHsPatchConstInputVec, StageOverload::None, kTessControlStage},
    {kIntrinsicOutputTessControlPoint, kOrvOutputTessControlPoint, StageOverload::None, kTessControlStage},
    {kIntrinsicPatchConstantOutput, kOrvPatchConstantOutput, StageOverload::Float, kTessControlStage},
    {kIntrinsicOutputTessFactors, kOrvOutputTessFactors, StageOverload::None, kTessControlStage},
    {kIntrinsicHsControlPointId, kOrvHsControlPointId, StageOverload::None, kTessControlStage},
    {kIntrinsicDsControlPointInputVec, kOrvDsControlPointInputVec, StageOverload::None, kTessEvalStage},
    {kIntrinsicDsPatchConstInputVec, kOrvDsPatchConstInputVec, StageOverload::None, kTessEvalStage},
    {kIntrinsicDsInputTessFactor, kOrvDsInputTessFactor, StageOverload::None, kTessEvalStage},
};
static_assert(sizeof kStageIntrinsicTable / sizeof kStageIntrinsicTable[0] == 19,
              "one row per stage intrinsic slot");

llvm::Type *overloadType(const LlvmTypeCache &types, StageOverload overload) {
  switch (overload) {
  case StageOverload::Float4:
    return types.float4Type;
  case StageOverload::FloatPointer:
    return types.floatPointerType;
  case StageOverload::Float:
    return types.floatType;
  case StageOverload::None:
    break;
  }
  return nullptr;
}

} // namespace

void CodeGenerator::initTypeCache() {
  CodeGenInterface::initTypeCache();
  if (llvm::Module *module = llvmModule()) {
    // The common rows come first in the table, so one pass in table order
    // declares them before the stage's own.
    for (const StageIntrinsicRow &row : kStageIntrinsicTable) {
      if (mStage > 5 || !(row.stages & (1u << mStage)))
        continue;
      llvm::Type *overload = overloadType(typeCache, row.overload);
      mStageIntrinsics[row.slot] = overload ? getOrvIntrinsicDeclaration(*module, row.id, {overload})
                                            : getOrvIntrinsicDeclaration(*module, row.id, {});
    }
  }
  mStageInitFlag = 0;
}

llvm::Value *CodeGenInterface::signExtendToInt32(llvm::Value *value) {
  if (value->getType() == typeCache.i32Type)
    return value;
  if (auto *constant = llvm::dyn_cast<llvm::Constant>(value))
    return llvm::ConstantExpr::getSExt(constant, typeCache.i32Type);
  return builder.CreateSExt(value, typeCache.i32Type);
}

} // namespace qa
