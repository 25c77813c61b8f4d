//===- core/glsl_fe/llvm_codegen/SamplePositions.cpp - gl_SamplePosition ---===//
//
// The position of a sample within its pixel, looked up in the standard
// patterns for 1, 2, 4, 8 and 16 samples: the patterns lie one after the
// other, each starting at the index of its own sample count, so the
// pixel's sample count plus the sample index selects the entry. y runs
// through "OGL.InvertY" about the pixel's centre, as the stage's other y
// offsets do.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/llvm_codegen/CodeGenerator.h"

#include "core/glsl_fe/llvm_codegen/OrvIntrinsics.h"

#include <llvm/IR/Constants.h>

namespace qa {

namespace {

constexpr uint32_t kSamplePositionCount = 32;
/// The constant-buffer slot of the sample information.
constexpr int32_t kSampleInfoSlot = 42;
constexpr uint32_t kSampleInfoKind = 1;
constexpr uint32_t kInvertYSelector = 14;

/// Positions in pixels from the pixel's corner.
constexpr float kSamplePositionX[kSamplePositionCount] = {
    0.5f,    0.5f,    0.75f,   0.25f,   0.375f,  0.875f, 0.125f,  0.625f,  0.5625f, 0.4375f, 0.8125f,
    0.3125f, 0.1875f, 0.0625f, 0.6875f, 0.9375f, 0.5625f, 0.4375f, 0.3125f, 0.75f,   0.1875f, 0.625f,
    0.8125f, 0.6875f, 0.375f,  0.5f,    0.25f,   0.125f, 0.0f,    0.9375f, 0.875f,  0.0625f,
};
constexpr float kSamplePositionY[kSamplePositionCount] = {
    0.5f,    0.5f,    0.75f,   0.25f,   0.125f,  0.375f, 0.625f,  0.875f,  0.3125f, 0.6875f, 0.5625f,
    0.1875f, 0.8125f, 0.4375f, 0.9375f, 0.0625f, 0.5625f, 0.3125f, 0.625f,  0.4375f, 0.375f,  0.8125f,
    0.6875f, 0.1875f, 0.875f,  0.0625f, 0.125f,  0.75f,  0.5f,    0.25f,   0.9375f, 0.0f,
};

} // namespace

uint32_t CodeGenerator::emitSamplePosition(llvm::Value *sampleIndex, ComponentVector &out) {
  llvm::Module *module = llvmModule();
  llvm::Value *index = sampleIndex ? toInt32(builder, sampleIndex) : nullptr;
  if (!module || !index || out.size() < 2)
    return kCodeGenUnsupported;
  llvm::Value *resource =
      emitBufferPointer(builder.getInt32(kSampleInfoSlot), kSampleInfoKind, typeCache.i32Type, mDynamicBufferSerial);
  llvm::Function *sampleInfo =
      resource ? getOrvIntrinsicDeclaration(*module, kOrvSampleInfoPointer, {resource->getType()}) : nullptr;
  llvm::Function *invertY = getHelperBySelector(kInvertYSelector, typeCache.floatType);
  if (!sampleInfo || !invertY)
    return kCodeGenUnsupported;
  llvm::Value *sampleCount = builder.CreateExtractElement(builder.CreateCall(sampleInfo, {resource}), uint64_t(0));
  mReadsSampleInfo = 1;
  llvm::Value *entry = builder.CreateAdd(index, sampleCount);
  llvm::Type *vectorType = llvm::FixedVectorType::get(typeCache.floatType, kSamplePositionCount);
  llvm::Value *xs = llvm::UndefValue::get(vectorType);
  llvm::Value *ys = llvm::UndefValue::get(vectorType);
  for (uint32_t i = 0; i < kSamplePositionCount; ++i) {
    xs = builder.CreateInsertElement(xs, llvm::ConstantFP::get(typeCache.floatType, kSamplePositionX[i]), uint64_t(i));
    ys = builder.CreateInsertElement(ys, llvm::ConstantFP::get(typeCache.floatType, kSamplePositionY[i] - 0.5f),
                                     uint64_t(i));
  }
  out[0] = builder.CreateExtractElement(xs, entry);
  llvm::Value *centred = builder.CreateCall(invertY, {builder.CreateExtractElement(ys, entry)});
  mUsesInvertY = 1;
  out[1] = builder.CreateFAdd(centred, llvm::ConstantFP::get(typeCache.floatType, 0.5));
  return kCodeGenOk;
}

} // namespace qa
