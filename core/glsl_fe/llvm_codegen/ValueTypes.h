//===- core/glsl_fe/llvm_codegen/ValueTypes.h - Types of values -----------===//
//
// How a value class becomes an LLVM type, how a register's basic type
// becomes a value class (at full precision, or with the 16-bit classes of
// the low-precision variant), and the small shared conversions and lookups
// of the variable, built-in, image and atomic lowering. The generator-side
// operations that need the stage (register classes and storage types, the
// operation types) are members of CodeGenerator; what is here is pure or
// emits through the builder it is given, which folds constants.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_LLVM_CODEGEN_VALUETYPES_H
#define QA_CORE_GLSL_FE_LLVM_CODEGEN_VALUETYPES_H

#include "core/glsl_fe/llvm_codegen/ComponentLayout.h"

#include <llvm/ADT/ArrayRef.h>
#include <llvm/ADT/SmallVector.h>
#include <llvm/IR/IRBuilder.h>

#include <cstdint>

namespace qa {

class SymbolNode;
class TreeNode;
struct LlvmTypeCache;
struct OutputRecord;

/// float, half, double, i32 (classes 4, 5 and 8 to 11), i16 (6, 7), i1
/// (12); null for class 0 and classes above 12.
llvm::Type *typeForValueClass(const LlvmTypeCache &types, ValueClass valueClass);

/// The class of GL type code \p typeCode at full precision; None for codes
/// without one.
ValueClass valueClassOfTypeCode(uint32_t typeCode);
/// The class of \p typeCode when the low-precision variant is active and
/// the precision-format table answered \p precisionClass (3 high) for it:
/// float, int and uint below high precision take the 16-bit classes.
ValueClass lowPrecisionValueClass(uint32_t typeCode, uint8_t precisionClass);

/// When the 16-bit types of the low-precision variant are used.
struct LowPrecisionGate {
  /// The platform's render-core family value.
  int32_t renderCoreFamily = 0;
  /// The context's decision for "OGL_disableLowPrecisionVxc" (1 off).
  int32_t contextDisables = 1;
  /// The first byte of the stage data handed to the generator.
  uint8_t stageDisables = 0;

  bool active() const { return renderCoreFamily > 10 && contextDisables == 0 && stageDisables == 0; }
};

/// The value unchanged when it is float, else extended to float.
llvm::Value *extendToFloat(llvm::IRBuilder<> &builder, llvm::Value *value);
/// The value unchanged when it is i32; the i32 operand of a trunc;
/// otherwise zero-extended.
llvm::Value *toUint32(llvm::IRBuilder<> &builder, llvm::Value *value);

/// The four components of output \p record as float bit patterns for the
/// output intrinsics (toFloatBitsIfNeeded), unsigned where the component's
/// GL type is GL_UNSIGNED_INT; an unwritten component stays null.
void componentsToFloatBits(llvm::IRBuilder<> &builder, const OutputRecord &record, llvm::Value *out[4]);

/// The symbol at the base of the l-value \p node: unary nodes are
/// stripped to their operand, indexing and member selection to their left
/// operand; null when the base is not a symbol.
SymbolNode *findBaseSymbol(TreeNode *node);

/// The hardware atomic-operation number of atomic built-in call code
/// \p callCode; 0 outside the atomic calls.
uint32_t atomicOperationNumber(uint32_t callCode);
/// atomicOperationNumber as an i32 constant.
llvm::ConstantInt *atomicOpCode(llvm::LLVMContext &context, uint32_t callCode);

/// The one-dimensional array samplers and images.
bool isOneDimensionalArrayResource(uint32_t basicType);

/// Steps the index tuple \p indices (i32 constants) to the next element of
/// an array of \p dimensions in row-major order: the last index is
/// incremented and carries leftwards, wrapped positions becoming 0. False
/// once the whole tuple wrapped, or when there is no index. A tuple whose
/// length is not the dimension count is rebuilt as the first element (all
/// zeros), which is the answer.
bool advanceIndexTuple(llvm::LLVMContext &context, llvm::SmallVectorImpl<llvm::ConstantInt *> &indices,
                       llvm::ArrayRef<uint32_t> dimensions);
/// The row-major flat number of \p indices in \p dimensions; 0 when there
/// are fewer dimensions than indices.
uint64_t flattenIndexTuple(llvm::ArrayRef<llvm::ConstantInt *> indices, llvm::ArrayRef<uint32_t> dimensions);

} // namespace qa

#endif // QA_CORE_GLSL_FE_LLVM_CODEGEN_VALUETYPES_H
