//===- core/glsl_fe/llvm_codegen/StageFinish.cpp - End of stage -----------===//
//
// The end of a stage's generation: switching between the phase functions of
// a multi-rate fragment shader, closing the entry functions, the phase
// transfer writes, the final output writes and the module updates that
// publish what generation found.
//
// The final writes happen once (the finished flag); the module updates run
// on every finishModule call.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/llvm_codegen/CodeGenerator.h"

#include "core/context/Settings.h"
#include "core/glsl_fe/base/StageCodes.h"
#include "core/glsl_fe/link/inc/p_glsl_regmanager.h"
#include "core/glsl_fe/llvm_codegen/BlockBuilder.h"
#include "core/glsl_fe/llvm_codegen/OrvIntrinsics.h"
#include "core/glsl_fe/llvm_codegen/StageOutputs.h"
#include "core/glsl_fe/llvm_codegen/ValueTypes.h"
#include "core/shader_ir/VxcInterface.h"
#include "core/shader_ir/ShaderIrModule.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>

namespace qa {

namespace {


constexpr uint32_t kGlFloat = 0x1406;

/// Register ids of the outputs the end of the stage writes.
constexpr uint32_t kFirstVaryingId = 145;
constexpr uint32_t kLastVaryingId = 272;
constexpr uint32_t kFirstOutputFamilyId = 406;
constexpr uint32_t kLastOutputFamilyId = 414;
constexpr uint32_t kFirstPhaseTransferId = 415;
constexpr uint32_t kLastPhaseTransferId = 446;

/// Output kinds the final writes treat apart.
constexpr uint8_t kPositionKind = 1;
constexpr uint8_t kDepthKind = 2;
constexpr uint8_t kClipVertexKind = 5;
constexpr uint8_t kReplicatedKind = 8;
/// gl_FragDepth's depth_unchanged layout.
constexpr uint8_t kDepthUnchanged = 7;

/// Bit 0 of the module's flag byte: the half-float denormal mode.
constexpr uint8_t kHalfFloatDenormBit = 0x01;

bool inRange(uint32_t id, uint32_t first, uint32_t last) { return id >= first && id <= last; }

/// Render-core families whose half floats keep denormals unless the
/// setting says otherwise.
bool keepsHalfDenormals(int32_t family) { return family >= 11 && family <= 14; }

/// \p byte with bit \p bit set to \p value.
uint8_t withBit(uint8_t byte, uint32_t bit, bool value) {
  return value ? uint8_t(byte | (1u << bit)) : uint8_t(byte & ~(1u << bit));
}

/// True when the stage is the last vertex-processing stage of the program:
/// its bit of \p stageMask set and no higher one among bits 0 to 3.
bool isLastVertexProcessingStage(uint32_t stageMask, uint8_t stage) {
  if (!(stageMask & (1u << stage)))
    return false;
  return (stageMask & 0xFu & ~((2u << stage) - 1u)) == 0;
}

/// The write mode of one final output entry and the usage flags it sets.
OutputWriteMode finalWriteMode(CodeGenerator &generator, uint8_t stage, uint8_t kind) {
  OutputWriteMode mode = OutputWriteMode::Plain;
  bool vertexLike = stage == kVertexStage || stage == kTessEvaluationStage;
  if (vertexLike && kind >= 23 && kind <= 26) {
    generator.mUsageFlags[kUsageFlagColourOutput] = 1;
    mode = OutputWriteMode::Colour;
  }
  if (stage == kFragmentStage && (kind == 23 || kind == 24)) {
    generator.mUsageFlags[kUsageFlagFragmentColourOutput] = 1;
    generator.mUsageFlags[kUsageFlagUvWrite] = generator.stageUsesFragCoord() ? 1 : 0;
    mode = OutputWriteMode::Colour;
  }
  if (kind == kClipVertexKind) {
    generator.mUsageFlags[kUsageFlagClipVertexOutput] = 1;
    mode = OutputWriteMode::ClipVertex;
  }
  return mode;
}

} // namespace

uint32_t CodeGenerator::switchToPhase(int32_t phase) {
  if (phase < 0 || phase > 1)
    return kCodeGenOk;
  llvm::Function *function = mPhaseEntryFunctions[phase];
  // A phase the shader does not have has no function to make current.
  if (!function)
    return kCodeGenOk;
  if (mCurrentPhase != -1) {
    mPhaseInsertPoints[mCurrentPhase] = builder.saveIP();
    mPhaseAllocaPoints[mCurrentPhase] = allocationAnchor;
  }
  entry = function;
  currentFunction = function;
  codeBB = &function->front();
  endBB = &function->back();
  mCurrentVariableStorage = &mPhaseVariableStorage[phase];
  allocationAnchor = mPhaseAllocaPoints[phase];
  if (stageIr)
    stageIr->entryFunction = function;
  mInputValueCache.clear();
  if (mPhaseInsertPoints[phase].isSet()) {
    builder.restoreIP(mPhaseInsertPoints[phase]);
  } else {
    builder.SetInsertPoint(codeBB);
    mPhaseInsertPoints[phase] = builder.saveIP();
  }
  mCurrentPhase = phase;
  return kCodeGenOk;
}

void CodeGenerator::closeCurrentFunction() {
  if (!entry)
    return;
  if (entry->size() == 2 && codeBB && endBB) {
    // Without control flow the body is one block: the end block and the
    // branch into it go, and the writes follow the body directly.
    auto *branch = llvm::dyn_cast_or_null<llvm::BranchInst>(codeBB->getTerminator());
    if (branch && branch->isUnconditional() && branch->getSuccessor(0) == endBB)
      branch->eraseFromParent();
    endBB->eraseFromParent();
    endBB = nullptr;
    builder.SetInsertPoint(codeBB);
    return;
  }
  if (blocks && endBB)
    blocks->branchIfOpen(endBB);
  if (endBB)
    builder.SetInsertPoint(endBB);
}

void CodeGenerator::closeEntryFunctions() {
  if (mPhaseMask == 0) {
    closeCurrentFunction();
    return;
  }
  for (int32_t phase = 0; phase <= 1; ++phase) {
    if (!(mPhaseMask & (1u << phase)))
      continue;
    switchToPhase(phase);
    closeCurrentFunction();
    writePhaseOutputs(phase);
    if (phase != mHighestPhase)
      builder.CreateRetVoid();
  }
}

void CodeGenerator::writePhaseOutputs(int32_t phase) {
  if (phase != 0)
    return;
  OutputRecordMap collected;
  for (auto &[key, storage] : *mCurrentVariableStorage)
    if (inRange(key.first, kFirstPhaseTransferId, kLastPhaseTransferId))
      collectOutputComponents(*this, key.first, storage.storage, collected);
  if (collected.empty())
    return;
  llvm::Function *phaseOutput = getOrvIntrinsicDeclaration(*llvmModule(), kOrvPhaseOutput, {});
  for (auto &[slot, record] : collected) {
    llvm::Value *bits[4];
    componentsToFloatBits(builder, record, bits);
    for (uint32_t i = 0; i < 4; ++i)
      if (bits[i] && phaseOutput)
        builder.CreateCall(phaseOutput, {bits[i], builder.getInt32(uint32_t(slot) * 4 + i)});
  }
}

bool CodeGenerator::needsExtraGenericCopy(uint8_t kind) const {
  if (kind == 0)
    return false;
  if (!mRegManager)
    return true;
  bool builtinOnly = isLastVertexProcessingStage(mRegManager->stageMask, mStage) &&
                     !(kind >= 3 && kind <= 7) && mRegManager->outputCopyFlags[0] == 0 &&
                     mRegManager->outputCopyFlags[1] != 1;
  return !builtinOnly;
}

void CodeGenerator::writeFinalOutputs() {
  mStageInitFlag = 1;
  closeEntryFunctions();
  if (mStage != kTessControlStage) {
    // A geometry stage writes its outputs at each emission: its end has
    // nothing to read them for, only whether it has any.
    bool geometryOutputs = false;
    OutputRecordMap collected;
    for (auto &[key, storage] : *mCurrentVariableStorage) {
      uint32_t id = key.first;
      bool wanted = inRange(id, kFirstVaryingId, kLastVaryingId) ||
                    (mStage != kGeometryStage && inRange(id, kFirstOutputFamilyId, kLastOutputFamilyId));
      if (wanted && mStage == kGeometryStage)
        geometryOutputs = true;
      else if (wanted)
        collectOutputComponents(*this, id, storage.storage, collected);
    }
    bool positionSeen = false;
    for (auto &[slot, record] : collected) {
      if (record.kind == kReplicatedKind)
        for (uint32_t i = 1; i < 4; ++i)
          record.components[i] = record.components[0];
      if (mStage == kFragmentStage && record.kind == kDepthKind && fragDepthLayout() == kDepthUnchanged)
        continue;
      OutputWriteMode mode = finalWriteMode(*this, mStage, record.kind);
      if (mStage == kVertexStage && record.kind == kPositionKind)
        positionSeen = true;
      bool vertexProcessing = mStage == kVertexStage || mStage == kTessEvaluationStage || mStage == kGeometryStage;
      if (vertexProcessing && needsExtraGenericCopy(record.kind)) {
        OutputRecord copy = record;
        copy.kind = 0;
        emitOutputWrite(*this, copy, OutputWriteMode::Plain);
      }
      emitOutputWrite(*this, record, mode);
    }
    bool needsDefault = (mStage == kVertexStage && !positionSeen) ||
                        (mStage == kTessEvaluationStage && collected.empty()) ||
                        (mStage == kGeometryStage && !geometryOutputs);
    if (needsDefault) {
      OutputRecord position;
      llvm::Type *floatType = builder.getFloatTy();
      const double values[4] = {0.0, 0.0, 0.0, 1.0};
      for (uint32_t i = 0; i < 4; ++i) {
        position.components[i] = llvm::ConstantFP::get(floatType, values[i]);
        position.glTypes[i] = kGlFloat;
      }
      position.slot = 0;
      position.kind = kPositionKind;
      emitOutputWrite(*this, position, OutputWriteMode::Plain);
      if (mStage == kGeometryStage) {
        emitStreamVertex(0);
        ComponentVector none;
        emitEndPrimitive(nullptr, nullptr, none);
      }
    }
  }
  builder.CreateRetVoid();
}

ShaderIrHandle *CodeGenerator::finishModule() {
  if (!stageIr)
    return mIrHandle;
  int32_t denormSetting = settings().OGL_setHalfFloatDenormMode;
  if (keepsHalfDenormals(renderCoreFamily()) || denormSetting != -1)
    stageIr->optionByte = denormSetting != 0 ? uint8_t(stageIr->optionByte | kHalfFloatDenormBit)
                                             : uint8_t(stageIr->optionByte & ~kHalfFloatDenormBit);
  if (!mStageInitFlag)
    writeFinalOutputs();
  if (mStage == kGeometryStage) {
    uint32_t mask = computeClipDistanceMask(*stageIr);
    if (mask != 0) {
      if (mClipDistanceMask == 0)
        mClipDistanceMask = mask;
      if (llvm::GlobalVariable *global = llvmModule()->getGlobalVariable("GsOutputClipDistanceMask"))
        global->setInitializer(builder.getInt32(mClipDistanceMask));
    }
  }
  stageIr->updateSamplerFlags();
  uint8_t &stageFlags = stageIr->stageFlags[0];
  switch (mStage) {
  case kVertexStage:
    stageIr->setVertexStageFlags(mUsageFlags[kUsageFlagColourOutput], mUsageFlags[kUsageFlagClipVertexOutput]);
    break;
  case kTessControlStage:
    stageFlags = uint8_t((stageFlags & ~1u) | 6u);
    stageIr->setHullValues(uint32_t(mTcsPatchSize), uint32_t(mTcsOutputVertices));
    break;
  case kTessEvaluationStage:
  case kGeometryStage:
    stageFlags = withBit(stageFlags, 0, mUsageFlags[kUsageFlagColourOutput]);
    stageFlags = withBit(stageFlags, 1, mUsageFlags[kUsageFlagClipVertexOutput]);
    if (mStage == kTessEvaluationStage)
      stageIr->setTessEvalLayout(mTesLayout);
    break;
  case kFragmentStage:
    stageIr->setFragmentStageFlags(mFragCoordLayout[1], false, mUsageFlags[kUsageFlagRenderTargetHelper],
                                   mUsageFlags[kUsageFlagFragmentColourOutput], mUsesInvertY,
                                   mUsageFlags[kUsageFlagSampleMaskInput], mUsageFlags[kUsageFlagPerSample],
                                   mUsageFlags[kUsageFlagSampleMaskOutput], mUsageFlags[kUsageFlagUvWrite],
                                   mUsageFlags[kUsageFlagOneDimensionalArray]);
    break;
  case kComputeStage:
    stageFlags = withBit(stageFlags, 0, mUsesNumWorkGroups);
    break;
  default:
    break;
  }
  return mIrHandle;
}

bool CodeGenerator::stageUsesFragCoord() const { return stageMetadata && stageMetadata->fragmentLayout.fragCoordUsed; }

uint8_t CodeGenerator::fragDepthLayout() const { return stageMetadata ? stageMetadata->fragmentLayout.depthLayout : 0; }

int32_t CodeGenerator::renderCoreFamily() const {
  return contextWord ? int32_t(contextWord->platform.eRenderCoreFamily) : 0;
}

} // namespace qa
