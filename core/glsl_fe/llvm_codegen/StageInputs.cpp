//===- core/glsl_fe/llvm_codegen/StageInputs.cpp - Input interpolation ----===//
//
// Interpolation codes, and the interpolateAtSample and interpolateAtOffset
// reads of fragment inputs: barycentrics pulled for the chosen sample or
// snapped offset, then one interpolation per 32-bit component.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/llvm_codegen/StageInputs.h"

#include "core/glsl_fe/llvm_codegen/CodeGenerator.h"
#include "core/glsl_fe/llvm_codegen/OrvIntrinsics.h"
#include "core/glsl_fe/llvm_codegen/ValueTypes.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/Module.h>

#include <algorithm>
#include <cmath>

namespace qa {

namespace {

constexpr uint32_t kFirstVaryingInput = 17;
constexpr uint32_t kLastVaryingInput = 144;
constexpr uint8_t kNoPerspective = 3;
/// The helper selector of "OGL.InvertY".
constexpr uint32_t kInvertYSelector = 14;

/// Table values by sampling (row) and qualifier (column: none, smooth,
/// flat, noperspective, other); the code is the value minus 1, 0 gives 8.
using InterpolationTable = uint8_t[3][5];
constexpr InterpolationTable kTableA = {{1, 3, 2, 5, 0}, {1, 4, 2, 6, 0}, {1, 7, 2, 8, 0}};
constexpr InterpolationTable kTableB = {{3, 3, 3, 5, 3}, {4, 4, 4, 6, 4}, {7, 7, 7, 8, 7}};

uint32_t tableCode(const InterpolationTable &table, uint8_t sampling, uint8_t qualifier) {
  uint8_t value = table[sampling][qualifier];
  return value == 0 ? kInvalidInterpolationCode : uint32_t(value - 1);
}

/// How a usage code chooses its interpolation.
enum class InterpolationRule : uint8_t { Fixed0, Fixed1, Fixed4, TableA, TableB, TableASmoothDefault };

InterpolationRule ruleOfUsage(uint32_t usageCode) {
  switch (usageCode) {
  case 0:
    return InterpolationRule::TableASmoothDefault;
  case 1:
    return InterpolationRule::Fixed4;
  case 2: case 12: case 21: case 23: case 24: case 26: case 27: case 28:
  case 51: case 55: case 56: case 57:
    return InterpolationRule::Fixed1;
  case 8: case 13: case 14: case 18: case 19:
    return InterpolationRule::TableA;
  case 9: case 15: case 20:
    return InterpolationRule::TableB;
  default:
    return usageCode >= 30 && usageCode <= 47 ? InterpolationRule::Fixed1 : InterpolationRule::Fixed0;
  }
}

} // namespace

uint32_t getInterpolationCode(uint32_t registerId, uint8_t qualifier, uint8_t sampling, uint32_t usageCode) {
  if (registerId < kFirstVaryingInput || registerId > kLastVaryingInput || qualifier > 4)
    return kInvalidInterpolationCode;
  if (sampling > 2)
    return 0;
  switch (ruleOfUsage(usageCode)) {
  case InterpolationRule::Fixed0:
    return 0;
  case InterpolationRule::Fixed1:
    return 1;
  case InterpolationRule::Fixed4:
    return 4;
  case InterpolationRule::TableA:
    return tableCode(kTableA, sampling, qualifier);
  case InterpolationRule::TableB:
    return tableCode(kTableB, sampling, qualifier);
  case InterpolationRule::TableASmoothDefault:
    return tableCode(kTableA, sampling, qualifier == 0 ? 1 : qualifier);
  }
  return 0;
}

uint32_t interpolationOffsetCode(float offset) {
  // NaN clamps to the low end, as min/max order it.
  float clamped = std::isnan(offset) ? -0.5f : std::min(std::max(offset, -0.5f), 0.4375f);
  return uint32_t(int32_t(clamped * 16.0f)) & 15u;
}

llvm::Value *CodeGenerator::snappedOffsetCode(llvm::Value *offset) {
  if (auto *constant = llvm::dyn_cast<llvm::ConstantFP>(offset))
    if (constant->getType()->isFloatTy())
      return builder.getInt32(interpolationOffsetCode(constant->getValueAPF().convertToFloat()));
  llvm::Value *value = extendToFloat(builder, offset);
  llvm::Value *clamped = emitClampScalar(value, llvm::ConstantFP::get(typeCache.floatType, -0.5),
                                         llvm::ConstantFP::get(typeCache.floatType, 0.4375), ValueClass::Float);
  if (!clamped)
    return nullptr;
  llvm::Value *sixteenths = builder.CreateFPToSI(
      builder.CreateFMul(clamped, llvm::ConstantFP::get(typeCache.floatType, 16.0)), typeCache.i32Type);
  return builder.CreateAnd(sixteenths, builder.getInt32(15));
}

uint32_t CodeGenerator::interpolateInput(InterpolationMode mode, uint8_t qualifier, llvm::Value *const arguments[2],
                                         llvm::Value *slot, llvm::Value *stride, uint32_t count, llvm::Value **out) {
  llvm::Module *module = llvmModule();
  if (!module || (mode != InterpolationMode::Sample && mode != InterpolationMode::Offset))
    return kCodeGenOk;
  llvm::Value *perspective = builder.getInt1(qualifier != kNoPerspective);
  llvm::Function *barycentrics = nullptr;
  llvm::SmallVector<llvm::Value *, 3> baryArguments;
  if (mode == InterpolationMode::Sample) {
    if (!arguments[0])
      return kCodeGenUnsupported;
    llvm::Value *requested = signExtendToInt32(arguments[0]);
    llvm::Value *resource = emitBufferPointer(builder.getInt32(42), 1, typeCache.floatType, mDynamicBufferSerial);
    llvm::Function *sampleInfo =
        resource ? getOrvIntrinsicDeclaration(*module, kOrvSampleInfoPointer, {resource->getType()}) : nullptr;
    if (!sampleInfo)
      return kCodeGenUnsupported;
    llvm::Value *sampleCount = builder.CreateExtractElement(builder.CreateCall(sampleInfo, {resource}), uint64_t(0));
    mReadsSampleInfo = 1;
    // A sample beyond the pixel's count reads sample 0.
    llvm::Value *beyond = builder.CreateICmpUGT(requested, sampleCount);
    llvm::Value *sample = builder.CreateSelect(beyond, builder.getInt32(0), requested);
    barycentrics = getOrvIntrinsicDeclaration(*module, kOrvPullSampleIndexBarys, {});
    baryArguments = {sample, perspective};
  } else {
    if (!arguments[0] || !arguments[1])
      return kCodeGenUnsupported;
    llvm::Function *invertY = getHelperBySelector(kInvertYSelector, typeCache.floatType);
    if (!invertY)
      return kCodeGenUnsupported;
    llvm::Value *x = snappedOffsetCode(arguments[0]);
    llvm::Value *flipped = builder.CreateCall(invertY, {extendToFloat(builder, arguments[1])});
    mUsesInvertY = 1;
    llvm::Value *y = snappedOffsetCode(flipped);
    if (!x || !y)
      return kCodeGenUnsupported;
    barycentrics = getOrvIntrinsicDeclaration(*module, kOrvPullSnappedBarys, {});
    baryArguments = {x, y, perspective};
  }
  llvm::Function *interpolate = getOrvIntrinsicDeclaration(*module, kOrvInterpolate, {});
  if (!barycentrics || !interpolate)
    return kCodeGenUnsupported;
  llvm::Value *current = slot;
  for (uint32_t i = 0; i < count; ++i) {
    llvm::Value *weights = builder.CreateCall(barycentrics, baryArguments);
    out[i] = builder.CreateCall(interpolate, {current, weights});
    if (i + 1 < count)
      current = builder.CreateAdd(current, stride);
  }
  return kCodeGenOk;
}

} // namespace qa
