//===- core/glsl_fe/llvm_codegen/StageOutputs.cpp - Stage output writes ---===//
//
// Writes of stage outputs that go through the "OGL.NOS." helpers rather
// than an output intrinsic: the tessellation factors.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/llvm_codegen/CodeGenerator.h"

namespace qa {

namespace {

/// Output kinds of the two tessellation-factor arrays.
constexpr uint32_t kInnerTessFactorKind = 5;
constexpr uint32_t kOuterTessFactorKind = 6;
/// Their helper selectors.
constexpr uint32_t kInnerTessFactorSelector = 21;
constexpr uint32_t kOuterTessFactorSelector = 20;

} // namespace

uint32_t CodeGenerator::writeTessFactor(uint32_t kind, llvm::Value *index, llvm::Value *value) {
  uint32_t selector = 0;
  if (kind == kInnerTessFactorKind)
    selector = kInnerTessFactorSelector;
  else if (kind == kOuterTessFactorKind)
    selector = kOuterTessFactorSelector;
  else
    return 0;
  llvm::IRBuilder<> &builder = irBuilder();
  if (llvm::Function *helper = getHelperBySelector(selector, builder.getFloatTy()))
    builder.CreateCall(helper, {index, value});
  return 0;
}

} // namespace qa
