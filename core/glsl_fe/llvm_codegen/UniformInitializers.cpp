//===- core/glsl_fe/llvm_codegen/UniformInitializers.cpp - Uniform defaults ===//
//
// A uniform declared with a constant initializer gets that value as its
// default in the program's uniform store. The front end hands the
// declaration over as an assignment to the uniform; no IR is emitted for
// it. The initializer is evaluated into constants and written one scalar
// component at a time through the register manager, member by member for
// structures, element by element for arrays.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/llvm_codegen/CodeGenerator.h"

#include "core/glsl_fe/link/inc/p_glsl_regmanager.h"
#include "core/glsl_fe/tree/TreeNode.h"

#include <llvm/IR/Constants.h>

#include <cstring>

namespace qa {

namespace {

/// The store's type codes.
constexpr uint32_t kUniformFloat = 0x1406;
constexpr uint32_t kUniformDouble = 0x140a;
constexpr uint32_t kUniformInteger = 0x1405;
constexpr uint32_t kUniformBool = 0x1407;

/// The raw data of one component: its type code and bytes.
struct DefaultComponent {
  uint32_t typeCode = 0;
  uint8_t bytes[8] = {};
};

/// The type code and data of constant \p value; false for a value that is
/// missing, not a constant or of no storable type.
bool defaultComponentOf(llvm::Value *value, DefaultComponent &out) {
  if (auto *floating = llvm::dyn_cast_or_null<llvm::ConstantFP>(value)) {
    llvm::Type *type = floating->getType();
    if (type->isFloatTy() || type->isHalfTy()) {
      // A half constant is widened exactly: the store keeps 32-bit floats.
      bool lost = false;
      llvm::APFloat widened = floating->getValueAPF();
      widened.convert(llvm::APFloat::IEEEsingle(), llvm::APFloat::rmNearestTiesToEven, &lost);
      float bits = widened.convertToFloat();
      out.typeCode = kUniformFloat;
      std::memcpy(out.bytes, &bits, sizeof bits);
      return true;
    }
    if (type->isDoubleTy()) {
      double bits = floating->getValueAPF().convertToDouble();
      out.typeCode = kUniformDouble;
      std::memcpy(out.bytes, &bits, sizeof bits);
      return true;
    }
    return false;
  }
  auto *integer = llvm::dyn_cast_or_null<llvm::ConstantInt>(value);
  if (!integer)
    return false;
  uint32_t width = integer->getType()->getBitWidth();
  if (width == 1) {
    out.typeCode = kUniformBool;
    out.bytes[0] = uint8_t(integer->getZExtValue());
    return true;
  }
  if (width == 16 || width == 32 || width == 64) {
    uint32_t low = uint32_t(integer->getZExtValue());
    out.typeCode = kUniformInteger;
    std::memcpy(out.bytes, &low, sizeof low);
    return true;
  }
  return false;
}

/// The product of \p type's own array sizes, 1 without arrays, 0 when one
/// is unsized.
uint32_t ownElementCount(const GlslType &type) { return type.isArray() ? type.getArrayElementCount() : 1; }

} // namespace

uint32_t CodeGenerator::applyUniformInitializer(TreeNode *declaration) {
  BinaryNode *assignment = declaration ? declaration->getAsBinary() : nullptr;
  if (!assignment || !assignment->type || !assignment->left || !assignment->right)
    return kCodeGenUnsupported;
  SymbolNode *uniform = assignment->left->getAsSymbol();
  if (!uniform)
    return kCodeGenUnsupported;
  ComponentVector values;
  initComponentVector(values, *assignment->type, 0);
  if (uint32_t status = emitNode(assignment->right, nullptr, values))
    return status;
  const GlslType *types[1] = {assignment->type};
  uint32_t counter = 0;
  return writeUniformInitializerMembers(getSymbolId(*uniform), values, nullptr, types, 1, 0, counter);
}

uint32_t CodeGenerator::writeUniformInitializerMembers(uint32_t registerId, const ComponentVector &values,
                                                       const GlslType *parent, const GlslType *const *types,
                                                       uint32_t typeCount, uint32_t elementBase,
                                                       uint32_t &counter) {
  if (typeCount == 0)
    return kCodeGenUnsupported;
  for (uint32_t k = 0; k < typeCount; ++k) {
    const GlslType &type = *types[k];
    uint32_t id = registerId;
    if (parent && parent->isStructOrBlock())
      id = resolveRegisterIndex(uint32_t(parent->basicType), registerId, k);
    if (!type.isStructOrBlock()) {
      if (uint32_t status = writeUniformInitializerLeaf(id, type, values, elementBase, counter))
        return status;
      continue;
    }
    uint32_t elements = ownElementCount(type);
    uint32_t memberCount = type.members ? type.members->size() : 0;
    for (uint32_t e = 0; e < elements; ++e) {
      uint32_t status = writeUniformInitializerMembers(id, values, &type, type.members ? type.members->begin() : nullptr,
                                                       memberCount, elements * elementBase + e, counter);
      if (status)
        return status;
    }
  }
  return kCodeGenOk;
}

uint32_t CodeGenerator::writeUniformInitializerLeaf(uint32_t registerId, const GlslType &type,
                                                    const ComponentVector &values, uint32_t elementBase,
                                                    uint32_t &counter) {
  const uint32_t components = uint32_t(type.rows) * type.columns;
  const uint32_t elements = ownElementCount(type);
  if (elements == 0)
    return kCodeGenUnsupported;
  for (uint32_t a = 0; a < elements; ++a) {
    for (uint32_t i = 0; i < components; ++i) {
      uint32_t at = counter + i;
      DefaultComponent data;
      if (at >= values.size() || !defaultComponentOf(values[at], data))
        return kCodeGenUnsupportedValueType;
      if (!mRegManager)
        return kCodeGenNoRegister;
      if (int32_t status = mRegManager->setUniformDefault(registerId, data.typeCode, data.bytes, 1,
                                                          a * components + i, elementBase * elements))
        return uint32_t(status);
    }
    counter += components;
  }
  return kCodeGenOk;
}

} // namespace qa
