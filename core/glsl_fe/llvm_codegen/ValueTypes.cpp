//===- core/glsl_fe/llvm_codegen/ValueTypes.cpp - Types of values ---------===//
//
// The pure parts of ValueTypes.h.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/llvm_codegen/ValueTypes.h"

#include "core/glsl_fe/llvm_codegen/CodeGenInterface.h"
#include "core/glsl_fe/llvm_codegen/PrecisionFormatTable.h"
#include "core/glsl_fe/llvm_codegen/StageOutputs.h"
#include "core/glsl_fe/tree/TreeNode.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/Instructions.h>

namespace qa {

namespace {

// Classifies GL type codes, maps the classes to LLVM types, and supplies small value conversions,
// atomic lookups and array-index arithmetic. A type code goes through valueClassOfTypeCode,
// optionally narrowed by lowPrecisionValueClass, and typeForValueClass then picks the LLVM type
// from the cache. No state is kept between calls; the conversions emit through the builder passed
// in.
constexpr uint32_t kIntCode = 5124;
constexpr uint32_t kUintCode = 5125;
constexpr uint32_t kFloatCode = 5126;
constexpr uint32_t kBoolCode = 5127;
constexpr uint32_t kDoubleCode = 5130;
constexpr uint32_t kDoubleHalvesCode = 5131;
constexpr uint32_t kFirstSamplerCode = 5135;
constexpr uint32_t kFirstBufferSamplerCode = 5178;
constexpr uint32_t kLastBufferSamplerCode = 5180;
constexpr uint32_t kLastSamplerCode = 5182;
constexpr uint32_t kFirstImageCode = 5184;
constexpr uint32_t kLastImageCode = 5216;
constexpr uint32_t kAtomicCounterCode = 5217;

// No row uses operation 0, which leaves 0 free to mean "not an atomic call" in
// atomicOperationNumber.
struct AtomicRow {
  uint16_t callCode;
  uint8_t operation;
};

/// Image atomics (236 to 251) and buffer and shared atomics (269 to 276).
constexpr AtomicRow kAtomicOperations[] = {
    {236, 11}, {237, 11}, {269, 11}, {238, 14}, {239, 14}, {270, 14}, {240, 12}, {241, 12},
    {271, 12}, {242, 13}, {243, 13}, {272, 13}, {244, 8},  {245, 8},  {273, 8},  {246, 9},
    {247, 9},  {274, 9},  {248, 10}, {249, 10}, {275, 10}, {250, 6},  {251, 6},  {276, 6},
};

/// sampler1DArray, sampler1DArrayShadow, isampler1DArray, usampler1DArray,
/// image1DArray, iimage1DArray, uimage1DArray.
constexpr uint8_t kOneDimensionalArrayTypes[] = {15, 18, 25, 32, 69, 70, 71};

} // namespace

// Signedness is lost here: Int and Uint both give i32, so code that later widens or converts a
// value must still know its class. Resource classes are i32 as well.
llvm::Type *typeForValueClass(const LlvmTypeCache &types, ValueClass valueClass) {
  switch (valueClass) {
  case ValueClass::None:
    return nullptr;
  case ValueClass::Float:
    return types.floatType;
  case ValueClass::Half:
    return types.halfType;
  case ValueClass::Double:
    return types.doubleType;
  case ValueClass::Int16:
  case ValueClass::Uint16:
    return types.i16Type;
  case ValueClass::Bool:
    return types.i1Type;
  case ValueClass::Int:
  case ValueClass::Uint:
  case ValueClass::Sampler:
  case ValueClass::BufferSampler:
  case ValueClass::AtomicCounter:
  case ValueClass::Image:
    return types.i32Type;
  }
  return nullptr;
}

ValueClass valueClassOfTypeCode(uint32_t typeCode) {
  switch (typeCode) {
  case kBoolCode:
    return ValueClass::Bool;
  case kUintCode:
    return ValueClass::Uint;
  case kFloatCode:
    return ValueClass::Float;
  case kIntCode:
    return ValueClass::Int;
  case kDoubleCode:
  case kDoubleHalvesCode:
    return ValueClass::Double;
  case kAtomicCounterCode:
    return ValueClass::AtomicCounter;
  default:
    break;
  }
  // Must precede the sampler test, because 5178 to 5180 lies inside 5135 to 5182; in the other
  // order 5179 would come out as Sampler. Codes 5181 and 5182 are plain samplers again, and 5183
  // falls between the ranges and gives None.
  if (typeCode >= kFirstBufferSamplerCode && typeCode <= kLastBufferSamplerCode)
    return ValueClass::BufferSampler;
  if (typeCode >= kFirstSamplerCode && typeCode <= kLastSamplerCode)
    return ValueClass::Sampler;
  if (typeCode >= kFirstImageCode && typeCode <= kLastImageCode)
    return ValueClass::Image;
  return ValueClass::None;
}

ValueClass lowPrecisionValueClass(uint32_t typeCode, uint8_t precisionClass) {
  ValueClass full = valueClassOfTypeCode(typeCode);
  if (precisionClass == kHighPrecision)
    return full;
  // Only these three classes have a 16-bit form; doubles, bools and resources keep their full
  // class at every precision.
  switch (full) {
  case ValueClass::Float:
    return ValueClass::Half;
  case ValueClass::Int:
    return ValueClass::Int16;
  case ValueClass::Uint:
    return ValueClass::Uint16;
  default:
    return full;
  }
}

llvm::Value *extendToFloat(llvm::IRBuilder<> &builder, llvm::Value *value) {
  if (value->getType()->isFloatTy())
    return value;
  // An extension needs a narrower source, so the value has to be half here; a double is not a
  // valid input.
  return builder.CreateFPExt(value, builder.getFloatTy());
}

llvm::Value *toUint32(llvm::IRBuilder<> &builder, llvm::Value *value) {
  if (value->getType()->isIntegerTy(32))
    return value;
  // Reuses the i32 that was narrowed, upper bits included, instead of emitting an extension. A
  // trunc from i64 to i16 does not qualify and is zero-extended below.
  if (auto *trunc = llvm::dyn_cast<llvm::TruncInst>(value))
    if (trunc->getOperand(0)->getType()->isIntegerTy(32))
      return trunc->getOperand(0);
  // An i16 0xFFFF becomes 65535, not -1.
  return builder.CreateZExt(value, builder.getInt32Ty());
}

void componentsToFloatBits(llvm::IRBuilder<> &builder, const OutputRecord &record, llvm::Value *out[4]) {
  constexpr uint16_t kGlUnsignedInt = 0x1405;
  for (uint32_t i = 0; i < 4; ++i)
    out[i] = toFloatBitsIfNeeded(builder, record.components[i], record.glTypes[i] == kGlUnsignedInt);
}

// For a[i].m the walk goes from the member selection to the indexing to a. Any other binary
// operator ends it, since its result has no single base.
SymbolNode *findBaseSymbol(TreeNode *node) {
  while (node) {
    if (UnaryNode *unary = node->getAsUnary()) {
      node = unary->operand;
      continue;
    }
    BinaryNode *binary = node->getAsBinary();
    if (binary && (binary->op == OpIndexDirect || binary->op == OpIndexIndirect || binary->op == OpIndexStruct)) {
      node = binary->left;
      continue;
    }
    return node->getAsSymbol();
  }
  return nullptr;
}

uint32_t atomicOperationNumber(uint32_t callCode) {
  for (const AtomicRow &row : kAtomicOperations)
    if (row.callCode == callCode)
      return row.operation;
  return 0;
}

// An unknown call code gives the constant 0, not a null pointer.
llvm::ConstantInt *atomicOpCode(llvm::LLVMContext &context, uint32_t callCode) {
  return llvm::ConstantInt::get(llvm::Type::getInt32Ty(context), atomicOperationNumber(callCode));
}

bool isOneDimensionalArrayResource(uint32_t basicType) {
  // The comparison is done at full width, so 271 does not match 15 although their low bytes agree.
  for (uint8_t type : kOneDimensionalArrayTypes)
    if (type == basicType)
      return true;
  return false;
}

bool advanceIndexTuple(llvm::LLVMContext &context, llvm::SmallVectorImpl<llvm::ConstantInt *> &indices,
                       llvm::ArrayRef<uint32_t> dimensions) {
  llvm::IntegerType *i32 = llvm::Type::getInt32Ty(context);
  llvm::ConstantInt *zero = llvm::ConstantInt::get(i32, 0);
  // Lets a caller start with an empty tuple: for dimensions {2, 3} the first call yields {0, 0}
  // and true.
  if (indices.size() != dimensions.size()) {
    indices.assign(dimensions.size(), zero);
    return !indices.empty();
  }
  // In {2, 3}, {0, 2} wraps its last index and carries to {1, 0}; {1, 2} wraps both positions,
  // leaving {0, 0} and returning false.
  for (size_t position = indices.size(); position-- > 0;) {
    uint64_t next = indices[position]->getZExtValue() + 1;
    if (next < dimensions[position]) {
      indices[position] = llvm::ConstantInt::get(i32, next);
      return true;
    }
    indices[position] = zero;
  }
  return false;
}

uint64_t flattenIndexTuple(llvm::ArrayRef<llvm::ConstantInt *> indices, llvm::ArrayRef<uint32_t> dimensions) {
  // Keeps the loop from reading past the dimensions.
  if (dimensions.size() < indices.size())
    return 0;
  // With {1, 2} in {2, 3} the steps are 0 * 2 + 1 = 1, then 1 * 3 + 2 = 5. The first dimension
  // only ever multiplies zero, so its length does not affect the result.
  uint64_t flat = 0;
  for (size_t position = 0; position < indices.size(); ++position)
    flat = flat * dimensions[position] + indices[position]->getZExtValue();
  return flat;
}

} // namespace qa
