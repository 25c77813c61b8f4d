//===- core/glsl_fe/llvm_codegen/PropertyGlobals.cpp - Stage properties ---===//
//
// The back end learns a stage's fixed properties from named i32 constant
// globals of its module; this file writes them per stage and updates
// "CutEncountered" when EndPrimitive is generated.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/llvm_codegen/CodeGenerator.h"

#include "core/shader_ir/ShaderDeclInfo.h"
#include "core/shader_ir/ShaderIrModule.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/GlobalVariable.h>
#include <llvm/IR/Module.h>

namespace qa {

namespace {

/// A property global; with \p initialized false a declaration whose value
/// the back end supplies.
void addProperty(llvm::Module &module, const char *name, int32_t value, bool initialized) {
  llvm::IntegerType *i32 = llvm::Type::getInt32Ty(module.getContext());
  llvm::Constant *initializer = initialized ? llvm::ConstantInt::get(i32, uint64_t(int64_t(value)), true) : nullptr;
  new llvm::GlobalVariable(module, i32, true, llvm::GlobalValue::ExternalLinkage, initializer, name, nullptr,
                           llvm::GlobalValue::NotThreadLocal, 0, false);
}

int32_t oneWhenUnset(int32_t value) { return value == -1 ? 1 : value; }

/// GL primitive of a geometry output layout -> topology property; -1 adds
/// no property.
int32_t outputTopology(uint8_t primitive) {
  switch (primitive) {
  case 0: // points
    return 1;
  case 3: // line_strip
    return 3;
  case 5: // triangle_strip
    return 5;
  default:
    return -1;
  }
}

/// GL primitive of a geometry input layout -> input type property; -1 adds
/// no property.
int32_t inputPrimitiveType(uint8_t primitive) {
  switch (primitive) {
  case 0: // points
    return 0;
  case 1: // lines
    return 1;
  case 4: // triangles
    return 2;
  case 10: // lines_adjacency
    return 3;
  case 12: // triangles_adjacency
    return 4;
  default:
    return -1;
  }
}

/// The stage module's two declaration records, from which the properties
/// take the highest used position of a side, the system-value inputs and
/// the sampler count.
struct StageDeclarations {
  explicit StageDeclarations(const ShaderIrModule &module) {
    buildShaderDeclInfo(module, module.stage, inputs, outputs);
  }
  ShaderDeclInfo inputs;
  ShaderDeclInfo outputs;
};

/// The highest position of \p side with a slot; 0 when none has one.
int32_t highestUsedPosition(const ShaderDeclInfo &side) {
  for (uint32_t position = kDeclSlotCount; position > 0; --position)
    if (side.positionToSlot[position - 1] != kNoSlot)
      return int32_t(position - 1);
  return 0;
}

} // namespace

void addPropertyGlobal(llvm::Module &module, const char *name, int32_t value) {
  addProperty(module, name, value, true);
}

void CodeGenerator::emitTessControlProperties() {
  llvm::Module &module = *llvmModule();
  const StageDeclarations declarations(*stageIr);
  addProperty(module, "TessInputControlPointCount", 0, false);
  addPropertyGlobal(module, "HSOutputControlPointCount", mTcsOutputVertices);
  addPropertyGlobal(module, "MaxNumOfInputSignatureEntries", highestUsedPosition(declarations.inputs) + 1);
  addPropertyGlobal(module, "MaxNumOfOutputSignatureEntries", highestUsedPosition(declarations.outputs) + 1);
  addPropertyGlobal(module, "MaxNumOfPatchConstantSignatureEntries",
                    int32_t(stageIr->highestPatchConstantEntry() + 1));
}

void CodeGenerator::emitTessEvalProperties() {
  llvm::Module &module = *llvmModule();
  const StageDeclarations declarations(*stageIr);
  addPropertyGlobal(module, "TessInputControlPointCount", mTesPatchSize);
  addPropertyGlobal(module, "MaxNumOfInputSignatureEntries", highestUsedPosition(declarations.inputs) + 1);
  addPropertyGlobal(module, "MaxNumOfOutputSignatureEntries", highestUsedPosition(declarations.outputs) + 1);
  addPropertyGlobal(module, "MaxNumOfPatchConstantSignatureEntries",
                    int32_t(stageIr->highestPatchConstantEntry() + 1));
}

void CodeGenerator::emitGeometryProperties() {
  llvm::Module &module = *llvmModule();
  const StageDeclarations declarations(*stageIr);
  int32_t topology = outputTopology(mGsOutputPrimitive);
  if (topology >= 0)
    addPropertyGlobal(module, "GsOutputPrimitiveTopology", topology);
  int32_t inputType = inputPrimitiveType(mGsInputPrimitive);
  if (inputType >= 0)
    addPropertyGlobal(module, "GsInputPrimitiveType", inputType);
  addPropertyGlobal(module, "GsMaxOutputVertices", int32_t(mGsMaxVertices));
  addPropertyGlobal(module, "CutEncountered", mCutEncountered);
  addPropertyGlobal(module, "GsMaxInputAttributeCount", highestUsedPosition(declarations.inputs) + 1);
  addPropertyGlobal(module, "GsMaxSivInputAttributeCount", declarations.inputs.systemCount);
  addPropertyGlobal(module, "SamplerCount", declarations.inputs.samplerEnd + 1);
  addPropertyGlobal(module, "DefaultStreamID", 0);
  addPropertyGlobal(module, "GsInstanceCount", oneWhenUnset(mGsInvocations));
  addPropertyGlobal(module, "GsOutputClipDistanceMask", 0);
}

void CodeGenerator::emitFragmentProperties() {
  const StageDeclarations declarations(*stageIr);
  addPropertyGlobal(*llvmModule(), "SamplerCount", declarations.inputs.samplerEnd);
}

void CodeGenerator::emitComputeProperties() {
  llvm::Module &module = *llvmModule();
  addPropertyGlobal(module, "ThreadGroupSize_X", oneWhenUnset(mCsLocalSize[0]));
  addPropertyGlobal(module, "ThreadGroupSize_Y", oneWhenUnset(mCsLocalSize[1]));
  addPropertyGlobal(module, "ThreadGroupSize_Z", oneWhenUnset(mCsLocalSize[2]));
}

uint32_t CodeGenerator::emitEndPrimitive(TreeNode *, AccessPath *, ComponentVector &) {
  llvm::Function *endPrimitive = mStageIntrinsics[kIntrinsicEndPrimitive];
  if (!mEmitCount || !endPrimitive)
    return kCodeGenUnsupported;
  llvm::Value *count = builder.CreateLoad(typeCache.i32Type, mEmitCount);
  builder.CreateCall(llvm::FunctionCallee(endPrimitive), {count});
  mCutEncountered = 1;
  if (llvm::GlobalVariable *cut = llvmModule()->getGlobalVariable("CutEncountered"))
    cut->setInitializer(builder.getInt32(1));
  return kCodeGenOk;
}

} // namespace qa
