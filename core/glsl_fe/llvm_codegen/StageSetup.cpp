//===- core/glsl_fe/llvm_codegen/StageSetup.cpp - Stage set-up ------------===//
//
// CodeGenerator::beginStage and the entry functions of a stage: one "entry"
// function, or for a multi-rate fragment shader one function per phase.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/llvm_codegen/CodeGenerator.h"

#include "core/glsl_fe/base/ObjectInfoLog.h"
#include "core/shader_ir/VxcInterface.h"
#include "core/glsl_fe/link/StageRegisterAllocator.h"
#include "core/glsl_fe/llvm_codegen/BlockBuilder.h"
#include "core/glsl_fe/llvm_codegen/ScopeStack.h"
#include "core/glsl_fe/llvm_codegen/StageOutputs.h"
#include "core/shader_ir/ShaderIrModule.h"

#include <llvm/IR/Function.h>
#include <llvm/IR/Metadata.h>
#include <llvm/IR/Module.h>

#include <new>

namespace qa {

namespace {

constexpr uint8_t kGeometryStage = 3;
constexpr uint8_t kFragmentStage = 4;
constexpr uint8_t kLastStage = 5;
constexpr int32_t kPixelPhase = 0;
constexpr int32_t kSamplePhase = 1;
// Bit of mPhaseMask for the sample phase, equal to 1 << kSamplePhase; the pixel phase uses bit 1
// << kPixelPhase, which is 1. A mask of 3 therefore asks for both entry functions.
constexpr uint32_t kSamplePhaseBit = 2;
/// Module flag bits that stay set while no shader of the stage uses
/// `precise`.
constexpr uint8_t kImpreciseFlagBits = 0x18;

} // namespace

// The order of the steps matters: the type cache and the entry functions need the module, the
// block builder needs the scope stack, and the stage properties read what the register allocator
// recorded during declaration. An early return leaves the members set so far in place.
uint32_t CodeGenerator::beginStage(const PreliminaryPassResults &preliminary, AllocationTraverser *allocationPass,
                                   const LinkLayoutRecord & /*layout*/, uint8_t option) {
  mAllocationPass = allocationPass;
  // Bit 0 of the result signals success, so the other bits must be masked off before the test.
  if (!(createShaderIrModule(kOwningShaderIrHandle, contextWord, mStage, context.get(), &mIrHandle) & 1))
    return kCodeGenOutOfObjects;
  stageIr = mIrHandle->module;
  initTypeCache();
  mPhaseMask = preliminary.phaseMask;
  mHighestPhase = preliminary.highestPhase;
  mLowestPhase = preliminary.lowestPhase;

  // ownedControlFlow keeps the object alive while controlFlow is the plain pointer to it. The
  // stack has to exist before the BlockBuilder, whose constructor is given a reference to it.
  ownedControlFlow.reset(new (std::nothrow) ScopeStack);
  controlFlow = ownedControlFlow.get();
  if (!controlFlow)
    return kCodeGenOutOfObjects;
  ownedBlockBuilder.reset(new (std::nothrow)
                              BlockBuilder(*this, builder, *controlFlow, contextWord ? &contextWord->platform : nullptr));
  blocks = ownedBlockBuilder.get();
  if (!blocks)
    return kCodeGenOutOfObjects;

  // Both branches write the flag bits, so their earlier state does not matter. The mask keeps the
  // remaining bits of optionByte: clearing 0x18 is an AND with 0xE7.
  if (mUsesPrecise)
    stageIr->optionByte &= uint8_t(~kImpreciseFlagBits);
  else
    stageIr->optionByte |= kImpreciseFlagBits;

  // Comes before the alloca of the geometry stage, because the builder needs a block to insert
  // into.
  createEntryFunctions();

  if (mStage > kLastStage)
    return kCodeGenOutOfObjects;
  if (StageRegisterAllocator::create(*mRegManager, mStage, mRegisterAllocator) != kAllocatorOk)
    return kCodeGenOutOfObjects;

  if (mStage == kGeometryStage) {
    mEmitCount = builder.CreateAlloca(typeCache.i32Type, nullptr, "EmitCount");
    // The counter and its zero lead "CodeBB0"; the stage's own allocas
    // follow them.
    allocationAnchor = builder.CreateStore(builder.getInt32(0), mEmitCount);
  }

  // The status is held back rather than returned at once: the module is attached and the
  // properties are emitted also when a family was refused.
  uint32_t result = runDeclarationSteps(option);
  mRegisterAllocator->attachModule(mIrHandle);
  emitStageProperties();
  return result;
}

// Builds the list of families for the stage, then declares them in that order and stops at the
// first nonzero status. Compute, for example, runs five steps: buffer variables, default uniforms,
// stage inputs and outputs, fragment outputs and, last, shared variables.
uint32_t CodeGenerator::runDeclarationSteps(uint8_t option) {
  RegisterFamily steps[6];
  uint32_t count = 0;
  steps[count++] = RegisterFamily::BufferVariables;
  steps[count++] = RegisterFamily::DefaultUniforms;
  steps[count++] = RegisterFamily::StageInOut;
  if (mStage == 2)
    steps[count++] = RegisterFamily::TessEvalPatch;
  if (mStage == 1)
    steps[count++] = RegisterFamily::TessControlPatch;
  // Requested without a stage test, so the allocator gets this family for vertex or compute stages
  // too.
  steps[count++] = RegisterFamily::FragmentOutputs;
  if (mStage == kLastStage)
    steps[count++] = RegisterFamily::SharedVariables;
  for (uint32_t i = 0; i < count; ++i) {
    int32_t status = mRegisterAllocator->declareRegisterFamily(steps[i], option);
    // The one refusal of the shared variables is their size.
    if (status == kAllocatorOutOfResources && steps[i] == RegisterFamily::SharedVariables && mProgramLog)
      mProgramLog->appendLine("GLSL Linker", "", 0, "Compute shader shared memory size exceeds HW limits.");
    if (status)
      return uint32_t(status);
  }
  return kCodeGenOk;
}

void CodeGenerator::emitStageProperties() {
  switch (mStage) {
  case 1:
    emitTessControlProperties();
    break;
  case 2:
    emitTessEvalProperties();
    break;
  case kGeometryStage:
    emitGeometryProperties();
    break;
  case kFragmentStage: {
    // A per-sample phase or a second blend source keeps the back end from
    // blending with two sources, unless the outputs are exempt.
    bool dualSource = mRegisterAllocator->usesDualSourceBlending();
    // The node gets no operands here; its presence is the message. A phase mask of 2 or 3 is
    // enough to add it, even with a single blend source.
    if (!mRegisterAllocator->hasBlendingException() && ((mPhaseMask & kSamplePhaseBit) || dualSource))
      llvmModule()->getOrInsertNamedMetadata("DualSourceBlendingDisabled");
    mUsageFlags[kUsageFlagRenderTargetHelper] = mRegisterAllocator->fragColorDeclared;
    emitFragmentProperties();
    break;
  }
  case kLastStage:
    emitComputeProperties();
    break;
  default:
    break;
  }
}

// A zero mask means one ordinary entry function. Otherwise the sample phase is created before the
// pixel phase, so with a mask of 3 the pixel function is the one created last.
uint32_t CodeGenerator::createEntryFunctions() {
  if (mPhaseMask == 0) {
    createEntryFunction();
    createCodeBlocks();
    return kCodeGenOk;
  }
  if (mPhaseMask & kSamplePhaseBit)
    createPhaseFunction(kSamplePhase);
  if (mPhaseMask & 1)
    createPhaseFunction(kPixelPhase);
  return kCodeGenOk;
}

void CodeGenerator::createPhaseFunction(int32_t phase) {
  llvm::Function *function = createEntryFunction();
  createCodeBlocks();
  function->setName(phase == kSamplePhase ? "sampleEntry" : "fragmentEntry");
  llvm::NamedMDNode *node = llvmModule()->getOrInsertNamedMetadata(phase == kSamplePhase ? "sample_phase"
                                                                                         : "pixel_phase");
  node->addOperand(llvm::MDNode::get(*context, {llvm::ValueAsMetadata::get(function)}));
  mPhaseEntryFunctions[phase] = function;
  // allocationAnchor holds one position at a time, so each phase saves its own copy before another
  // function is created.
  mPhaseAllocaPoints[phase] = allocationAnchor;
  if (stageIr)
    stageIr->multiRate = 1;
}

} // namespace qa
