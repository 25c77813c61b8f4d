//===- core/glsl_fe/llvm_codegen/VariableStorage.cpp - Variable storage ---===//
//
// Variables that live in memory: one entry-block alloca per register,
// addressed component by component with one getelementptr, read into or
// addressed for a ComponentVector, and written from lists of component
// values. Expressions indexed by a dynamic path are spilled to a temporary
// of the same shape and read back through that path.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/llvm_codegen/CodeGenerator.h"

#include "core/glsl_fe/link/StageRegisterAllocator.h"
#include "core/glsl_fe/program_metadata/RegisterId.h"
#include "core/glsl_fe/llvm_codegen/ValueTypes.h"
#include "core/glsl_fe/tree/TreeNode.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/Instructions.h>

namespace qa {

namespace {

bool hasOwnArrays(const GlslType &type) { return type.arraySizes.exists() && type.arraySizes.count() != 0; }
bool hasInstanceArrays(const GlslType &type) {
  return type.vertexArraySizes.exists() && type.vertexArraySizes.count() != 0;
}
bool hasMemberList(const GlslType &type) { return type.isStructOrBlock() && type.members; }

bool isTemporaryRegister(uint32_t registerId) {
  return registerId >= registerIdBase(RegisterCategory::Temporary) && registerId <= 0x3FFFFFFFu;
}

bool hasNoArrayDimensions(const __GLSLvariableType &type) {
  return getDimensionCount(type.ownDimensions) == 0 && getDimensionCount(type.outerDimensions) == 0;
}

/// Reads the path entries in order; an entry past the end is i32 0.
class PathCursor {
public:
  PathCursor(const AccessPath *path, llvm::ConstantInt *zero) : path(path), zero(zero) {}
  llvm::Value *next() {
    if (!path || position >= path->indices.size())
      return zero;
    return path->indices[position++];
  }
  void skip() {
    if (path && position < path->indices.size())
      ++position;
  }
  bool atEnd() const { return !path || position >= path->indices.size(); }

private:
  const AccessPath *path;
  llvm::ConstantInt *zero;
  uint32_t position = 0;
};

/// Components held by one element of an array storage type: the product
/// of the element's nested array lengths, 1 for a scalar.
uint32_t componentsPerElement(llvm::Type *element) {
  uint32_t count = 1;
  while (auto *array = llvm::dyn_cast<llvm::ArrayType>(element)) {
    count *= uint32_t(array->getNumElements());
    element = array->getElementType();
  }
  return count;
}

/// The array levels of \p type, outermost first.
uint32_t arrayLevels(llvm::Type *type) {
  uint32_t levels = 0;
  for (; type->isArrayTy(); type = type->getArrayElementType())
    ++levels;
  return levels;
}

} // namespace

VariableStorageEntry *CodeGenerator::getVariableStorage(uint32_t registerId, const RegisterSlotRecord &record) {
  VariableStorageEntry &entry = (*mCurrentVariableStorage)[{registerId, 0}];
  if (entry.storage)
    return &entry;
  llvm::Type *type = storageTypeOfRegister(record);
  llvm::AllocaInst *variable = nullptr;
  if (!type || createEntryVariable(type, &variable) != kCodeGenOk)
    return &entry;
  if (isTemporaryRegister(record.registerId) && hasNoArrayDimensions(record.variableType))
    zeroInitializeAtEntry(variable);
  entry.storage = variable;
  return &entry;
}

llvm::Value *CodeGenerator::componentPointer(llvm::Value *storage, const GlslType &type, const AccessPath *path,
                                             uint32_t component) {
  llvm::SmallVector<llvm::Value *, 6> indices{i32Constants[0]};
  PathCursor cursor(path, i32Constants[0]);
  auto addConstant = [&](llvm::Value *index, uint32_t amount) -> llvm::Value * {
    return amount == 0 ? index : builder.CreateAdd(index, builder.getInt32(amount));
  };
  const GlslType *current = &type;
  if (hasInstanceArrays(*current))
    cursor.skip();
  // Structure levels: only their arrays index the storage, as every member
  // has storage of its own.
  while (hasMemberList(*current) && !cursor.atEnd()) {
    if (hasOwnArrays(*current))
      indices.push_back(cursor.next());
    auto *member = llvm::dyn_cast<llvm::ConstantInt>(cursor.next());
    if (!member || member->getZExtValue() >= current->members->size())
      return nullptr;
    current = (*current->members)[member->getZExtValue()];
  }
  llvm::Type *element = storage->getType()->getPointerElementType();
  for (uint32_t i = 1; i < indices.size(); ++i)
    element = element->isArrayTy() ? element->getArrayElementType() : element;
  // A member of an array of blocks keeps an array level of its own even
  // when it is no array (its register counts the enclosing elements):
  // such a level has one element, addressed by 0.
  const uint32_t vectorLevels = current->isMatrix() ? 2 : current->rows > 1 ? 1 : 0;
  if (!hasOwnArrays(*current))
    for (uint32_t level = arrayLevels(element); level > vectorLevels; --level)
      indices.push_back(i32Constants[0]);
  if (hasOwnArrays(*current)) {
    llvm::Value *index = cursor.next();
    if (component != 0 && element->isArrayTy()) {
      uint32_t perElement = componentsPerElement(element->getArrayElementType());
      index = addConstant(index, component / perElement);
      component %= perElement;
    }
    indices.push_back(index);
  }
  uint32_t rows = current->rows ? current->rows : 1;
  if (current->isMatrix()) {
    llvm::Value *column = cursor.next();
    llvm::Value *row = cursor.next();
    indices.push_back(addConstant(column, component / rows));
    indices.push_back(addConstant(row, component % rows));
  } else if (current->rows > 1) {
    indices.push_back(addConstant(cursor.next(), component % rows));
  }
  if (indices.size() == 1)
    return storage;
  llvm::Type *source = storage->getType()->getPointerElementType();
  if (!llvm::GetElementPtrInst::getIndexedType(source, indices))
    return nullptr;
  return builder.CreateGEP(source, storage, indices);
}

uint32_t CodeGenerator::accessVariableStorage(TreeNode *node, AccessPath *path, ComponentVector &out) {
  SymbolNode *symbol = node ? node->getAsSymbol() : nullptr;
  if (!symbol || !symbol->type)
    return kCodeGenUnsupported;
  // The leading member selections lead to the member's own register.
  uint32_t registerId = uint32_t(symbol->reservedWord);
  const GlslType *current = symbol->type;
  PathCursor cursor(path, i32Constants[0]);
  if (hasInstanceArrays(*current))
    cursor.skip();
  while (hasMemberList(*current) && !cursor.atEnd()) {
    if (hasOwnArrays(*current))
      cursor.skip();
    auto *member = llvm::dyn_cast<llvm::ConstantInt>(cursor.next());
    if (!member || member->getZExtValue() >= current->members->size())
      return kCodeGenUnsupported;
    uint32_t number = uint32_t(member->getZExtValue());
    registerId = resolveRegisterIndex(uint32_t(current->basicType), registerId, number);
    current = (*current->members)[number];
  }
  RegisterSlotRecord record;
  int32_t found = findRegisterSlot(registerId, record);
  if (found != 0)
    return uint32_t(found);
  llvm::Value *storage = getVariableStorage(registerId, record)->storage;
  record.release();
  if (!storage)
    return kCodeGenUnsupported;
  for (uint32_t i = 0; i < out.size(); ++i) {
    llvm::Value *pointer = componentPointer(storage, *symbol->type, path, i);
    if (!pointer)
      return kCodeGenUnsupported;
    out[i] = out.addressRequest ? pointer : builder.CreateLoad(pointer->getType()->getPointerElementType(), pointer);
  }
  return kCodeGenOk;
}

void CodeGenerator::storeComponents(const GlslType &type, const ComponentVector &pointers,
                                    const ComponentVector &values) {
  for (uint32_t i = 0; i < values.size() && i < pointers.size(); ++i) {
    llvm::Value *pointer = pointers[i];
    llvm::Value *value = values[i];
    if (!pointer || !value)
      continue;
    llvm::Type *target = pointer->getType()->getPointerElementType();
    if (value->getType() != target) {
      ValueClass valueClass =
          valueClassOf(uint32_t(componentBasicType(type, i)), precisionClassOf(pointer->getType()));
      switch (valueClass) {
      case ValueClass::Float:
      case ValueClass::Half:
        value = builder.CreateFPCast(value, target);
        break;
      case ValueClass::Int:
        value = builder.CreateSExtOrTrunc(value, target);
        break;
      case ValueClass::Uint:
        value = toUint32(builder, value);
        break;
      case ValueClass::Int16:
      case ValueClass::Uint16:
        value = builder.CreateTrunc(value, target);
        break;
      default:
        value = convertToValueClass(builder, valueClass, value);
        break;
      }
    }
    // A value that still does not fit its pointer (an opaque or boolean
    // value of another width) is not stored rather than stored as garbage.
    if (value && value->getType() == target)
      builder.CreateStore(value, pointer);
  }
}

uint32_t CodeGenerator::evaluateWithAccessPath(TreeNode *node, AccessPath *path, ComponentVector &out) {
  TypedNode *typed = node ? node->getAsTyped() : nullptr;
  if (!typed || !typed->type)
    return kCodeGenUnsupported;
  const GlslType &type = *typed->type;
  ComponentVector evaluated;
  initComponentVector(evaluated, type, 0);
  if (uint32_t status = emitNode(node, nullptr, evaluated))
    return status;
  if (!path || path->isConstant()) {
    llvm::SmallVector<uint32_t, 4> indices;
    if (path)
      for (llvm::Value *index : path->indices)
        indices.push_back(uint32_t(llvm::cast<llvm::ConstantInt>(index)->getZExtValue()));
    uint32_t offset = flatComponentOffset(type, indices.data(), uint32_t(indices.size()));
    for (uint32_t j = 0; j < out.size(); ++j) {
      if (offset + j >= evaluated.size())
        return kCodeGenUnsupported;
      out[j] = evaluated[offset + j];
    }
    return kCodeGenOk;
  }
  // A dynamic path addresses memory: spill the value to a temporary
  // variable of its type and read it back through the path.
  SymbolNode *temporary = createTemporarySymbol(type, 0, nullptr);
  if (!temporary)
    return kCodeGenOutOfObjects;
  ComponentVector pointers;
  initComponentVector(pointers, type, 1);
  uint32_t status = visitSymbol(temporary, nullptr, pointers);
  if (status == kCodeGenOk) {
    storeComponents(type, pointers, evaluated);
    status = accessVariableStorage(temporary, path, out);
  }
  temporary->~SymbolNode();
  return status;
}

} // namespace qa
