//===- core/glsl_fe/llvm_codegen/ResourceSizes.h - Size queries -----------===//
//
// textureSize, imageSize and textureQueryLevels: the resource's size
// through the resource-info intrinsics, or, for texture buffers, through
// the buffer-size table the texture lowering keeps
// ("TextureCorrUniformsTBOSizesI"). CodeGenerator::emitResourceSizeQuery
// evaluates the call's operands and hands them here.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_LLVM_CODEGEN_RESOURCESIZES_H
#define QA_CORE_GLSL_FE_LLVM_CODEGEN_RESOURCESIZES_H

#include "core/glsl_fe/llvm_codegen/OperandSlot.h"

#include <cstdint>

namespace llvm {
class Value;
} // namespace llvm

namespace qa {

class CodeGenerator;
class TreeNode;

/// Operation kinds of the size queries.
constexpr uint32_t kTextureSizeOperation = 186;
constexpr uint32_t kImageSizeOperation = 267;
constexpr uint32_t kTextureQueryLevelsOperation = 278;

/// The four size values of the resource in \p operands[0] (level in
/// \p operands[1] when there are two) into \p out. 0, or 10 when an
/// intrinsic is missing or there is no operand.
uint32_t queryResourceSize(CodeGenerator &generator, uint32_t operation, const OperandSlotList &operands,
                           bool indirect, bool array, bool cubeArrayImage, llvm::Value *out[4]);

/// The size of a layered resource: x, y, the layers divided by the samples
/// per layer, and the level count, as the <4 x i32> "call_inst"; null when
/// an intrinsic is missing.
llvm::Value *queryLayeredResourceInfo(CodeGenerator &generator, llvm::Value *resource, llvm::Value *level);

/// Whether the resource operand \p node is not known at link time: an out
/// or inout parameter, a converted value, or a variable of a storage class
/// that cannot hold a binding.
bool isIndirectResourceOperand(TreeNode *node);
/// isIndirectResourceOperand for sampler and image operands; false for
/// others.
bool isIndirectSamplerOrImage(TreeNode *node);

/// The buffer-size table, made at the head of the entry function on first
/// need; null when it cannot be made.
llvm::Value *bufferSizeTable(CodeGenerator &generator);

} // namespace qa

#endif // QA_CORE_GLSL_FE_LLVM_CODEGEN_RESOURCESIZES_H
