//===- core/glsl_fe/llvm_codegen/ComponentLayout.cpp - Values as components ===//
//
// Component counting and location in GlslTypes, value classes and the
// scalar conversions of ComponentLayout.h.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/llvm_codegen/ComponentLayout.h"

#include "core/glsl_fe/link/StageRegisterAllocator.h"
#include "core/glsl_fe/link/inc/MemberRegisterMap.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/Instructions.h>

#include <algorithm>

namespace qa {

namespace {

/// Product of an array size list; 0 when a dimension is unsized, 1 for none.
uint32_t sizeProduct(const ArraySizeList &sizes) {
  uint32_t product = 1;
  for (uint32_t i = 0; i < sizes.count(); ++i) {
    if (sizes[i] < 0)
      return 0;
    product *= uint32_t(sizes[i]);
  }
  return product;
}

bool hasOwnArraySizes(const GlslType &type) { return type.arraySizes.exists() && type.arraySizes.count() != 0; }

bool hasInstanceArraySizes(const GlslType &type) {
  return type.vertexArraySizes.exists() && type.vertexArraySizes.count() != 0;
}

/// True for a trunc instruction whose operand is an i32.
bool isTruncFromI32(llvm::Value *value) {
  auto *trunc = llvm::dyn_cast<llvm::TruncInst>(value);
  return trunc && trunc->getOperand(0)->getType()->isIntegerTy(32);
}

llvm::Value *allOnesOrZeroFloat(llvm::IRBuilder<> &builder, llvm::Value *value) {
  llvm::Type *floatType = builder.getFloatTy();
  llvm::Value *ones = builder.CreateBitCast(builder.getInt32(0xFFFFFFFFu), floatType);
  llvm::Value *zero = builder.CreateBitCast(builder.getInt32(0), floatType);
  return builder.CreateSelect(value, ones, zero);
}

} // namespace

bool AccessPath::isConstant() const {
  return std::all_of(indices.begin(), indices.end(),
                     [](llvm::Value *index) { return llvm::isa<llvm::ConstantInt>(index); });
}

uint32_t countScalarComponents(const GlslType &type) {
  if (!type.isStructOrBlock())
    return uint32_t(type.rows) * type.columns;
  uint32_t sum = 0;
  if (type.members)
    for (const GlslType *member : *type.members)
      sum += countTotalComponents(*member);
  return sum;
}

uint32_t countTotalComponents(const GlslType &type) {
  return countScalarComponents(type) * sizeProduct(type.arraySizes);
}

BasicType componentBasicType(const GlslType &type, uint32_t index) {
  const GlslType *current = &type;
  while (current->isStructOrBlock() && current->members) {
    if (hasInstanceArraySizes(*current)) {
      uint32_t total = countTotalComponents(*current);
      index = total ? index % total : 0;
    }
    if (hasOwnArraySizes(*current)) {
      uint32_t element = countScalarComponents(*current);
      index = element ? index % element : 0;
    }
    const GlslType *next = nullptr;
    for (const GlslType *member : *current->members) {
      uint32_t size = countScalarComponents(*member) * sizeProduct(member->arraySizes);
      if (index < size) {
        next = member;
        break;
      }
      index -= size;
    }
    if (!next)
      break;
    current = next;
  }
  return current->basicType;
}

uint32_t flatComponentOffset(const GlslType &type, const uint32_t *indices, uint32_t count) {
  uint32_t offset = 0;
  uint32_t next = 0;
  if (next < count && hasInstanceArraySizes(type))
    offset = indices[next++] * countTotalComponents(type);
  if (next < count && hasOwnArraySizes(type))
    offset += indices[next++] * countScalarComponents(type);
  if (next < count && type.isStructOrBlock() && type.members) {
    uint32_t member = indices[next++];
    for (uint32_t m = 0; m < member && m < type.members->size(); ++m)
      offset += countTotalComponents(*(*type.members)[m]);
    if (member >= type.members->size())
      return offset;
    return offset + flatComponentOffset(*(*type.members)[member], indices + next, count - next);
  }
  if (type.isMatrix() && next < count)
    offset += indices[next++] * type.rows;
  if (next < count)
    offset += indices[next];
  return offset;
}

void initComponentVector(ComponentVector &vector, const GlslType &type, uint8_t addressRequest) {
  vector.values.assign(countTotalComponents(type), nullptr);
  vector.addressRequest = addressRequest;
}

void resizeComponentVector(ComponentVector &vector, uint32_t n) { vector.values.resize(n, nullptr); }

void transposeComponents(ComponentVector &out, const ComponentVector &in, uint32_t a, uint32_t b) {
  ComponentVector copy;
  const ComponentVector *source = &in;
  if (&out == &in) {
    copy = in;
    source = &copy;
  }
  for (uint32_t i = 0; i < out.size(); ++i)
    out[i] = (*source)[i / a + b * (i % a)];
}

bool hasNonConstant(const ComponentVector &values) {
  return std::any_of(values.values.begin(), values.values.end(),
                     [](llvm::Value *value) { return !llvm::isa<llvm::Constant>(value); });
}

namespace {

uint32_t memberRegister(MemberRegisterMap *map, uint32_t registerId, uint32_t member) {
  const MemberEntry *entry = map ? map->getMember(registerId, member) : nullptr;
  return entry ? entry->registerId : 0;
}

} // namespace

uint32_t resolveRegisterIndex(uint32_t basicType, uint32_t registerId, uint32_t member) {
  if (basicType == uint32_t(BasicType::Structure))
    return memberRegister(getStructMemberMap(), registerId, member);
  if (basicType == uint32_t(BasicType::Block))
    return memberRegister(getBlockMemberMap(), registerId, member);
  return registerId;
}

ValueClass valueClassOf(uint32_t basicType, PrecisionClass precision) {
  bool full = precision == kFullPrecisionClass;
  switch (basicType) {
  case uint32_t(BasicType::Float):
    return full ? ValueClass::Float : ValueClass::Half;
  case uint32_t(BasicType::Int):
    return full ? ValueClass::Int : ValueClass::Int16;
  case uint32_t(BasicType::Uint):
    return full ? ValueClass::Uint : ValueClass::Uint16;
  case uint32_t(BasicType::Bool):
    return ValueClass::Bool;
  case uint32_t(BasicType::Double):
    return ValueClass::Double;
  case uint32_t(BasicType::YuvCscStandard):
    return ValueClass::Uint;
  case uint32_t(BasicType::AtomicUint):
    return ValueClass::AtomicCounter;
  default:
    break;
  }
  if (basicType >= 41 && basicType <= 43)
    return ValueClass::BufferSampler;
  if (basicType >= 7 && basicType <= 50)
    return ValueClass::Sampler;
  if (basicType >= 51 && basicType <= 83)
    return ValueClass::Image;
  return ValueClass::None;
}

PrecisionClass precisionClassOf(const llvm::Type *type) {
  if (type->isPointerTy())
    type = type->getPointerElementType();
  return type->isIntegerTy(16) || type->isHalfTy() ? kLowPrecisionClass : kFullPrecisionClass;
}

PrecisionClass combinePrecisionClasses(PrecisionClass &classA, bool aIsConstant, uint8_t precisionA,
                                       PrecisionClass &classB, bool bIsConstant, uint8_t precisionB) {
  PrecisionClass result;
  if (aIsConstant && bIsConstant) {
    result = std::max(classA, classB);
  } else {
    // A constant written without a precision qualifier takes the precision
    // of the other operand instead of forcing its own.
    PrecisionClass countedA = aIsConstant && precisionA == 0 ? kNoPrecisionClass : classA;
    PrecisionClass countedB = bIsConstant && precisionB == 0 ? kNoPrecisionClass : classB;
    result = std::max(countedA, countedB);
  }
  if (aIsConstant && classA == kNoPrecisionClass)
    classA = result;
  if (bIsConstant && classB == kNoPrecisionClass)
    classB = result;
  return result;
}

llvm::Value *toInt32(llvm::IRBuilder<> &builder, llvm::Value *value) {
  llvm::Type *type = value->getType();
  if (type->isIntegerTy(32))
    return value;
  if (type->isFloatingPointTy())
    return builder.CreateFPToSI(value, builder.getInt32Ty());
  if (type->isIntegerTy(16))
    return builder.CreateSExt(value, builder.getInt32Ty());
  return nullptr;
}

llvm::Value *convertForStore(llvm::IRBuilder<> &builder, llvm::Value *destination, ValueClass valueClass,
                             llvm::Value *value) {
  llvm::Type *element = destination->getType()->getPointerElementType();
  if (value->getType() == element)
    return value;
  if (value->getType()->isIntegerTy(1) || valueClass == ValueClass::Uint) {
    if (value->getType()->isIntegerTy(32))
      return value;
    if (isTruncFromI32(value))
      return llvm::cast<llvm::TruncInst>(value)->getOperand(0);
    return builder.CreateZExt(value, builder.getInt32Ty());
  }
  switch (valueClass) {
  case ValueClass::Float:
    return builder.CreateFPExt(value, builder.getFloatTy());
  case ValueClass::Half:
    return builder.CreateFPTrunc(value, builder.getHalfTy());
  case ValueClass::Int:
    return value->getType()->isIntegerTy(32) ? value : builder.CreateSExt(value, builder.getInt32Ty());
  case ValueClass::Int16:
  case ValueClass::Uint16:
    return builder.CreateTrunc(value, builder.getInt16Ty());
  default:
    return nullptr;
  }
}

llvm::Value *convertToValueClass(llvm::IRBuilder<> &builder, ValueClass valueClass, llvm::Value *value) {
  llvm::Type *type = value->getType();
  switch (valueClass) {
  case ValueClass::Float:
    return type->isFloatTy() ? value : builder.CreateFPExt(value, builder.getFloatTy());
  case ValueClass::Half:
    return type->isHalfTy() ? value : builder.CreateFPTrunc(value, builder.getHalfTy());
  case ValueClass::Int:
    return type->isIntegerTy(32) ? value : builder.CreateSExt(value, builder.getInt32Ty());
  case ValueClass::Uint:
    if (type->isIntegerTy(32))
      return value;
    if (isTruncFromI32(value))
      return llvm::cast<llvm::TruncInst>(value)->getOperand(0);
    return builder.CreateZExt(value, builder.getInt32Ty());
  case ValueClass::Int16:
  case ValueClass::Uint16:
    return type->isIntegerTy(16) ? value : builder.CreateTrunc(value, builder.getInt16Ty());
  case ValueClass::Double:
    return type->isDoubleTy() ? value : nullptr;
  case ValueClass::Bool:
    return type->isIntegerTy(1) ? value : nullptr;
  case ValueClass::Sampler:
  case ValueClass::BufferSampler:
  case ValueClass::AtomicCounter:
  case ValueClass::Image:
    return type->isIntegerTy(32) ? value : nullptr;
  case ValueClass::None:
    break;
  }
  return nullptr;
}

llvm::Value *toFloatBits(llvm::IRBuilder<> &builder, llvm::Value *value, bool isUnsigned) {
  llvm::Type *type = value->getType();
  if (type->isHalfTy())
    return builder.CreateFPExt(value, builder.getFloatTy());
  if (type->isIntegerTy(16)) {
    llvm::Value *wide = isUnsigned ? builder.CreateZExt(value, builder.getInt32Ty())
                                   : builder.CreateSExt(value, builder.getInt32Ty());
    return builder.CreateBitCast(wide, builder.getFloatTy());
  }
  if (type->isIntegerTy(32))
    return builder.CreateBitCast(value, builder.getFloatTy());
  if (type->isIntegerTy(1))
    return allOnesOrZeroFloat(builder, value);
  return nullptr;
}

llvm::Value *toFloatBitsIfNeeded(llvm::IRBuilder<> &builder, llvm::Value *value, bool isUnsigned) {
  if (!value || value->getType()->isFloatTy())
    return value;
  return toFloatBits(builder, value, isUnsigned);
}

void toFloatBits4(llvm::IRBuilder<> &builder, llvm::Value *values[4], bool isUnsigned) {
  for (uint32_t i = 0; i < 4; ++i)
    values[i] = toFloatBitsIfNeeded(builder, values[i], isUnsigned);
}

OutputComponentType toOutputComponents(llvm::IRBuilder<> &builder, llvm::Value *values[4]) {
  // The class index is a table, not "type id - 1": the numbering of LLVM's
  // type ids changed between versions and half comes first now.
  OutputComponentType result{builder.getFloatTy(), 1};
  for (uint32_t i = 0; i < 4; ++i) {
    llvm::Value *value = values[i];
    if (!value)
      continue;
    llvm::Type *type = value->getType();
    if (type->isHalfTy()) {
      result = {type, 0};
    } else if (type->isFloatTy()) {
      result = {type, 1};
    } else if (type->isDoubleTy()) {
      result = {type, 2};
    } else if (type->isIntegerTy(16)) {
      values[i] = builder.CreateBitCast(value, builder.getHalfTy());
      result = {builder.getHalfTy(), 0};
    } else if (type->isIntegerTy(32)) {
      values[i] = builder.CreateBitCast(value, builder.getFloatTy());
      result = {builder.getFloatTy(), 1};
    } else if (type->isIntegerTy(1)) {
      values[i] = allOnesOrZeroFloat(builder, value);
      result = {builder.getFloatTy(), 1};
    }
  }
  return result;
}

} // namespace qa
