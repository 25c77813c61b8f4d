//===- core/glsl_fe/llvm_codegen/ConstantBufferWords.cpp - cb0 words, offsets ===//
//
// One 32-bit word of the default constant buffer at a computed position
// (a subroutine uniform's selected index is read so), and the test whether
// a texture built-in call carries the optional texel-offset operand.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/llvm_codegen/CodeGenerator.h"

#include "core/glsl_fe/tree/TreeNode.h"

namespace qa {

namespace {

/// The GetBufferPtr arguments that address constant buffer 0.
constexpr uint32_t kDefaultConstantBuffer = 0;
constexpr uint32_t kConstantBufferKind = 15;

/// The sampler type of a call without operands.
constexpr uint32_t kNoSampler = 7;

/// The texture built-in codes.
constexpr uint32_t kFirstTextureCode = 259;
constexpr uint32_t kLastTextureCode = 284;

} // namespace

uint32_t CodeGenerator::loadConstantBufferWord(uint32_t wordOffset, llvm::Value *index, llvm::Value **out) {
  llvm::Function *getBufferPointer = mStageIntrinsics[kIntrinsicGetBufferPtr];
  if (!getBufferPointer || !index || !out)
    return kCodeGenUnsupported;
  llvm::Value *buffer = builder.CreateCall(
      getBufferPointer, {builder.getInt32(kDefaultConstantBuffer), builder.getInt32(kConstantBufferKind)});
  llvm::Value *position = builder.CreateAdd(builder.getInt32(wordOffset), index);
  llvm::Type *element = buffer->getType()->getPointerElementType();
  llvm::Value *value = builder.CreateLoad(element, builder.CreateGEP(element, buffer, position));
  if (!value->getType()->isIntegerTy(32))
    value = builder.CreateBitCast(value, typeCache.i32Type);
  *out = value;
  return kCodeGenOk;
}

bool hasTexelOffsetOperand(TreeNode *call) {
  AggregateNode *aggregate = call ? call->getAsAggregate() : nullptr;
  if (!aggregate)
    return false;
  const uint32_t n = uint32_t(aggregate->children.size());
  TypedNode *sampler = n ? aggregate->children[0]->getAsTyped() : nullptr;
  const uint32_t s = sampler && sampler->type ? uint32_t(sampler->type->basicType) : kNoSampler;
  switch (aggregate->op) {
  case 259:
  case 262:
  case 265:
  case 268:
  case 274:
    return n == 3;
  case 271:
    return n == 3 && s != uint32_t(BasicType::SamplerCubeArrayShadow);
  case 277:
  case 278:
    return n == 5;
  case 282:
    if (s == uint32_t(BasicType::Sampler2DRect) || s == uint32_t(BasicType::ISampler2DRect) ||
        s == uint32_t(BasicType::USampler2DRect))
      return n == 3 || n == 4;
    return n == 4;
  case 279:
  case 280:
  case 281:
  case 283:
    return false;
  default:
    return aggregate->op >= kFirstTextureCode && aggregate->op <= kLastTextureCode && n == 4;
  }
}

} // namespace qa
