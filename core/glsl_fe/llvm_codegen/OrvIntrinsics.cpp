//===- core/glsl_fe/llvm_codegen/OrvIntrinsics.cpp - GPU intrinsic decls --===//
//
// The catalogue rows, overload mangling and declaration of OrvIntrinsics.h.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/llvm_codegen/OrvIntrinsics.h"

#include <llvm/IR/Attributes.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Module.h>

namespace qa {

namespace {

/// Function attributes of an intrinsic.
enum class AttributeKind : uint8_t { ReadNone = 1, NoUnwind = 2, ReadOnly = 3, NoDuplicate = 4 };

/// Result and parameters of a catalogue row: 0 void, 32 i32, 255 the first
/// overload type.
constexpr uint8_t kVoid = 0;
constexpr uint8_t kI32 = 32;
constexpr uint8_t kOverload0 = 255;

struct IntrinsicRow {
  int32_t id;
  const char *name;
  AttributeKind attributes;
  uint8_t result;
  uint8_t parameterCount;
  uint8_t parameters[2];
};

constexpr IntrinsicRow kCatalogue[] = {
    {kOrvEndPrimitive, "EndPrimitive", AttributeKind::NoUnwind, kVoid, 1, {kI32, 0}},
    {kOrvGetBufferPtr, "GetBufferPtr", AttributeKind::ReadNone, kOverload0, 2, {kI32, kI32}},
};

const IntrinsicRow *findRow(int32_t id) {
  for (const IntrinsicRow &row : kCatalogue)
    if (row.id == id)
      return &row;
  return nullptr;
}

llvm::Type *rowType(llvm::LLVMContext &context, uint8_t code, llvm::ArrayRef<llvm::Type *> overloads) {
  if (code == kOverload0)
    return overloads.empty() ? nullptr : overloads[0];
  if (code == kVoid)
    return llvm::Type::getVoidTy(context);
  return llvm::Type::getIntNTy(context, code);
}

llvm::AttributeList attributesOf(llvm::LLVMContext &context, AttributeKind kind) {
  llvm::AttrBuilder attributes(context);
  attributes.addAttribute(llvm::Attribute::NoUnwind);
  switch (kind) {
  case AttributeKind::ReadNone:
    attributes.addAttribute(llvm::Attribute::ReadNone);
    break;
  case AttributeKind::ReadOnly:
    attributes.addAttribute(llvm::Attribute::ReadOnly);
    break;
  case AttributeKind::NoDuplicate:
    attributes.addAttribute(llvm::Attribute::NoDuplicate);
    break;
  case AttributeKind::NoUnwind:
    break;
  }
  return llvm::AttributeList::get(context, llvm::AttributeList::FunctionIndex, attributes);
}

std::string scalarName(const llvm::Type *type) {
  if (type->isHalfTy())
    return "f16";
  if (type->isFloatTy())
    return "f32";
  if (type->isDoubleTy())
    return "f64";
  if (type->isIntegerTy())
    return "i" + std::to_string(type->getIntegerBitWidth());
  return "Other";
}

} // namespace

std::string mangleOverloadType(const llvm::Type *type) {
  if (auto *pointer = llvm::dyn_cast<llvm::PointerType>(type))
    return "p" + std::to_string(pointer->getAddressSpace()) +
           mangleOverloadType(pointer->getPointerElementType());
  if (auto *array = llvm::dyn_cast<llvm::ArrayType>(type))
    return "a" + std::to_string(array->getNumElements()) + mangleOverloadType(array->getElementType());
  if (auto *structure = llvm::dyn_cast<llvm::StructType>(type))
    return structure->hasName() ? structure->getName().str() : std::string();
  if (auto *function = llvm::dyn_cast<llvm::FunctionType>(type)) {
    std::string text = "f_" + mangleOverloadType(function->getReturnType());
    for (llvm::Type *parameter : function->params())
      text += mangleOverloadType(parameter);
    if (function->isVarArg())
      text += "vararg";
    return text + "f";
  }
  if (auto *vector = llvm::dyn_cast<llvm::FixedVectorType>(type))
    return "v" + std::to_string(vector->getNumElements()) + mangleOverloadType(vector->getElementType());
  return scalarName(type);
}

std::string getOrvIntrinsicName(int32_t id, llvm::ArrayRef<llvm::Type *> overloads) {
  const IntrinsicRow *row = findRow(id);
  if (!row)
    return std::string();
  std::string name = std::string("orvx.OrvISA.") + row->name;
  for (llvm::Type *overload : overloads)
    name += "." + mangleOverloadType(overload);
  return name;
}

llvm::Function *getOrvIntrinsicDeclaration(llvm::Module &module, int32_t id,
                                           llvm::ArrayRef<llvm::Type *> overloads) {
  const IntrinsicRow *row = findRow(id);
  if (!row)
    return nullptr;
  llvm::LLVMContext &context = module.getContext();
  llvm::Type *result = rowType(context, row->result, overloads);
  if (!result)
    return nullptr;
  llvm::Type *parameters[2];
  for (uint32_t i = 0; i < row->parameterCount; ++i)
    parameters[i] = rowType(context, row->parameters[i], overloads);
  llvm::FunctionType *type =
      llvm::FunctionType::get(result, llvm::makeArrayRef(parameters, row->parameterCount), false);
  llvm::FunctionCallee callee =
      module.getOrInsertFunction(getOrvIntrinsicName(id, overloads), type, attributesOf(context, row->attributes));
  return llvm::dyn_cast<llvm::Function>(callee.getCallee());
}

} // namespace qa
