//===- core/glsl_fe/llvm_codegen/OrvIntrinsics.cpp - GPU intrinsic decls --===//
//
// Signature decoding, type building, overload mangling and declaration of
// the GPU intrinsics of OrvIntrinsics.h, over the encoded tables of
// OrvIntrinsicTables.h.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/llvm_codegen/OrvIntrinsics.h"

#include "core/glsl_fe/llvm_codegen/OrvIntrinsicTables.h"

#include <llvm/ADT/SmallString.h>
#include <llvm/CodeGen/ValueTypes.h>
#include <llvm/IR/Attributes.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Module.h>
#include <llvm/Support/raw_ostream.h>

namespace qa {

namespace {

constexpr uint8_t kArgumentNumberShift = 2;

bool isCatalogueIndex(uint32_t index) { return index >= 1 && index <= kOrvIntrinsicCount; }

/// Reads the code that a code takes after it (argument information or an
/// address space): 0 when the sequence has ended, since a one-word
/// signature cannot hold a final 0 nibble.
uint32_t readFollowingCode(uint32_t &position, llvm::ArrayRef<uint8_t> codes) {
  return position < codes.size() ? codes[position++] : 0;
}

void append(llvm::SmallVectorImpl<SignatureDescriptor> &out, SignatureKind kind, uint32_t operand = 0) {
  out.push_back({kind, operand});
}

/// The element counts of the vector codes 2 to 32 wide.
constexpr uint32_t kVectorCounts[] = {2, 4, 8, 16, 32};
/// The widths of the integer codes.
constexpr uint32_t kIntegerWidths[] = {1, 8, 16, 32, 64};

llvm::Type *overloadAt(llvm::ArrayRef<llvm::Type *> overloads, uint32_t info) {
  uint32_t number = info >> kArgumentNumberShift;
  return number < overloads.size() ? overloads[number] : nullptr;
}

/// \p type (an integer or a vector of integers) with its integers twice
/// as wide, or half as wide when \p halve; null for other types.
llvm::Type *scaledInteger(llvm::Type *type, bool halve) {
  llvm::Type *element = type->getScalarType();
  auto *integer = llvm::dyn_cast<llvm::IntegerType>(element);
  if (!integer)
    return nullptr;
  uint32_t width = halve ? integer->getBitWidth() / 2 : integer->getBitWidth() * 2;
  if (width == 0)
    return nullptr;
  llvm::Type *scaled = llvm::IntegerType::get(type->getContext(), width);
  if (auto *vector = llvm::dyn_cast<llvm::FixedVectorType>(type))
    return llvm::FixedVectorType::get(scaled, vector->getNumElements());
  return scaled;
}

llvm::Type *buildArgumentType(const SignatureDescriptor &descriptor, llvm::ArrayRef<SignatureDescriptor> &cursor,
                              llvm::ArrayRef<llvm::Type *> overloads, llvm::LLVMContext &context) {
  llvm::Type *overload = overloadAt(overloads, descriptor.operand);
  if (!overload)
    return nullptr;
  auto *vector = llvm::dyn_cast<llvm::FixedVectorType>(overload);
  switch (descriptor.kind) {
  case SignatureKind::Argument:
    return overload;
  case SignatureKind::ExtendArgument:
    return scaledInteger(overload, false);
  case SignatureKind::TruncateArgument:
    return scaledInteger(overload, true);
  case SignatureKind::HalfVectorArgument:
    return vector && vector->getNumElements() % 2 == 0
               ? llvm::FixedVectorType::get(vector->getElementType(), vector->getNumElements() / 2)
               : nullptr;
  case SignatureKind::SameVectorWidthArgument: {
    llvm::Type *element = buildDescriptorType(cursor, overloads, context);
    return element && vector ? llvm::FixedVectorType::get(element, vector->getNumElements()) : nullptr;
  }
  case SignatureKind::PointerToArgument:
    return llvm::PointerType::get(overload, 0);
  default:
    return nullptr;
  }
}

/// Writes the mangling of \p type; nested types write theirs in place.
void appendMangledType(llvm::raw_ostream &out, const llvm::Type *type) {
  if (auto *pointer = llvm::dyn_cast<llvm::PointerType>(type)) {
    out << 'p' << pointer->getAddressSpace();
    return appendMangledType(out, pointer->getPointerElementType());
  }
  if (auto *array = llvm::dyn_cast<llvm::ArrayType>(type)) {
    out << 'a' << array->getNumElements();
    return appendMangledType(out, array->getElementType());
  }
  if (auto *structure = llvm::dyn_cast<llvm::StructType>(type)) {
    if (structure->hasName())
      out << structure->getName();
    return;
  }
  if (auto *function = llvm::dyn_cast<llvm::FunctionType>(type)) {
    out << "f_";
    appendMangledType(out, function->getReturnType());
    for (llvm::Type *parameter : function->params())
      appendMangledType(out, parameter);
    if (function->isVarArg())
      out << "vararg";
    out << 'f';
    return;
  }
  if (auto *vector = llvm::dyn_cast<llvm::FixedVectorType>(type)) {
    out << 'v' << vector->getNumElements();
    return appendMangledType(out, vector->getElementType());
  }
  out << llvm::EVT::getEVT(const_cast<llvm::Type *>(type), true).getEVTString();
}

/// Appends the full name of intrinsic \p index with \p overloads.
void appendName(llvm::SmallVectorImpl<char> &name, uint32_t index, llvm::ArrayRef<llvm::Type *> overloads) {
  llvm::raw_svector_ostream out(name);
  out << OrvIntrinsicNameTable[index];
  for (llvm::Type *overload : overloads) {
    out << '.';
    appendMangledType(out, overload);
  }
}

llvm::AttributeList attributesOf(llvm::LLVMContext &context, uint8_t kind) {
  llvm::Attribute::AttrKind kinds[2] = {llvm::Attribute::NoUnwind, llvm::Attribute::None};
  switch (OrvAttributeKind(kind)) {
  case OrvAttributeKind::ReadNone:
    kinds[1] = llvm::Attribute::ReadNone;
    break;
  case OrvAttributeKind::ReadOnly:
    kinds[1] = llvm::Attribute::ReadOnly;
    break;
  case OrvAttributeKind::NoDuplicate:
    kinds[1] = llvm::Attribute::NoDuplicate;
    break;
  case OrvAttributeKind::NoUnwind:
    break;
  }
  uint32_t count = kinds[1] == llvm::Attribute::None ? 1 : 2;
  return llvm::AttributeList::get(context, llvm::AttributeList::FunctionIndex, llvm::makeArrayRef(kinds, count));
}

} // namespace

void decodeSignatureCode(uint32_t &position, llvm::ArrayRef<uint8_t> codes,
                         llvm::SmallVectorImpl<SignatureDescriptor> &out) {
  if (position >= codes.size()) {
    append(out, SignatureKind::Void);
    return;
  }
  uint8_t code = codes[position++];
  switch (code) {
  case kCodeVoid:
    return append(out, SignatureKind::Void);
  case kCodeI1:
  case kCodeI8:
  case kCodeI16:
  case kCodeI32:
  case kCodeI64:
    return append(out, SignatureKind::Integer, kIntegerWidths[code - kCodeI1]);
  case kCodeHalf:
    return append(out, SignatureKind::Half);
  case kCodeFloat:
    return append(out, SignatureKind::Float);
  case kCodeDouble:
    return append(out, SignatureKind::Double);
  case kCodeVector2:
  case kCodeVector4:
  case kCodeVector8:
  case kCodeVector16:
  case kCodeVector32:
  case kCodeVector64:
  case kCodeVector1: {
    uint32_t count = code == kCodeVector64 ? 64 : code == kCodeVector1 ? 1 : kVectorCounts[code - kCodeVector2];
    append(out, SignatureKind::Vector, count);
    return decodeSignatureCode(position, codes, out);
  }
  case kCodePointer:
    append(out, SignatureKind::Pointer, 0);
    return decodeSignatureCode(position, codes, out);
  case kCodeAddressSpacePointer:
    append(out, SignatureKind::Pointer, readFollowingCode(position, codes));
    return decodeSignatureCode(position, codes, out);
  case kCodeArgument:
    return append(out, SignatureKind::Argument, readFollowingCode(position, codes));
  case kCodeMmx:
    return append(out, SignatureKind::Mmx);
  case kCodeMetadata:
    return append(out, SignatureKind::Metadata);
  case kCodeEmptyStruct:
    return append(out, SignatureKind::Struct, 0);
  case kCodeStruct2:
  case kCodeStruct3:
  case kCodeStruct4:
  case kCodeStruct5: {
    uint32_t members = 2u + (code - kCodeStruct2);
    append(out, SignatureKind::Struct, members);
    for (uint32_t i = 0; i < members; ++i)
      decodeSignatureCode(position, codes, out);
    return;
  }
  case kCodeExtendArgument:
    return append(out, SignatureKind::ExtendArgument, readFollowingCode(position, codes));
  case kCodeTruncateArgument:
    return append(out, SignatureKind::TruncateArgument, readFollowingCode(position, codes));
  case kCodeVarArg:
    return append(out, SignatureKind::VarArg);
  case kCodeHalfVectorArgument:
    return append(out, SignatureKind::HalfVectorArgument, readFollowingCode(position, codes));
  case kCodeSameVectorWidthArgument:
    append(out, SignatureKind::SameVectorWidthArgument, readFollowingCode(position, codes));
    return decodeSignatureCode(position, codes, out);
  case kCodePointerToArgument:
    return append(out, SignatureKind::PointerToArgument, readFollowingCode(position, codes));
  default:
    // No code reaches here from the tables; a stray code reads as void.
    return append(out, SignatureKind::Void);
  }
}

void readOrvIntrinsicSignature(uint32_t index, llvm::SmallVectorImpl<SignatureDescriptor> &out) {
  if (!isCatalogueIndex(index))
    return;
  uint32_t word = OrvIntrinsicSignatureTable[index - 1];
  llvm::SmallVector<uint8_t, 8> nibbles;
  llvm::ArrayRef<uint8_t> codes;
  uint32_t position = 0;
  if (word & kOrvLongSignatureFlag) {
    codes = llvm::makeArrayRef(OrvIntrinsicLongSignatureTable, OrvIntrinsicLongSignatureTableSize);
    position = word & ~kOrvLongSignatureFlag;
  } else {
    do {
      nibbles.push_back(uint8_t(word & 0xF));
      word >>= 4;
    } while (word != 0);
    codes = nibbles;
  }
  decodeSignatureCode(position, codes, out);
  while (position < codes.size() && codes[position] != kCodeVoid)
    decodeSignatureCode(position, codes, out);
}

llvm::Type *buildDescriptorType(llvm::ArrayRef<SignatureDescriptor> &cursor, llvm::ArrayRef<llvm::Type *> overloads,
                                llvm::LLVMContext &context) {
  if (cursor.empty())
    return nullptr;
  SignatureDescriptor descriptor = cursor.front();
  cursor = cursor.drop_front();
  switch (descriptor.kind) {
  case SignatureKind::Void:
  case SignatureKind::VarArg:
    return llvm::Type::getVoidTy(context);
  case SignatureKind::Mmx:
    return llvm::Type::getX86_MMXTy(context);
  case SignatureKind::Metadata:
    return llvm::Type::getMetadataTy(context);
  case SignatureKind::Half:
    return llvm::Type::getHalfTy(context);
  case SignatureKind::Float:
    return llvm::Type::getFloatTy(context);
  case SignatureKind::Double:
    return llvm::Type::getDoubleTy(context);
  case SignatureKind::Integer:
    return llvm::IntegerType::get(context, descriptor.operand);
  case SignatureKind::Vector: {
    llvm::Type *element = buildDescriptorType(cursor, overloads, context);
    return element ? llvm::FixedVectorType::get(element, descriptor.operand) : nullptr;
  }
  case SignatureKind::Pointer: {
    llvm::Type *pointee = buildDescriptorType(cursor, overloads, context);
    return pointee ? llvm::PointerType::get(pointee, descriptor.operand) : nullptr;
  }
  case SignatureKind::Struct: {
    llvm::Type *members[5] = {};
    if (descriptor.operand > 5)
      return nullptr;
    for (uint32_t i = 0; i < descriptor.operand; ++i)
      if (!(members[i] = buildDescriptorType(cursor, overloads, context)))
        return nullptr;
    return llvm::StructType::get(context, llvm::makeArrayRef(members, descriptor.operand));
  }
  default:
    return buildArgumentType(descriptor, cursor, overloads, context);
  }
}

std::string mangleOverloadType(const llvm::Type *type) {
  llvm::SmallString<32> text;
  llvm::raw_svector_ostream out(text);
  appendMangledType(out, type);
  return out.str().str();
}

std::string getOrvIntrinsicName(int32_t idOrIndex, llvm::ArrayRef<llvm::Type *> overloads) {
  int32_t index = idOrIndex >= kOrvFirstIntrinsic ? idOrIndex - kOrvNoIntrinsic : idOrIndex;
  if (index < 0 || !isCatalogueIndex(uint32_t(index)))
    return std::string();
  llvm::SmallString<64> name;
  appendName(name, uint32_t(index), overloads);
  return name.str().str();
}

llvm::FunctionType *getOrvIntrinsicType(llvm::LLVMContext &context, uint32_t index,
                                        llvm::ArrayRef<llvm::Type *> overloads) {
  if (!isCatalogueIndex(index))
    return nullptr;
  llvm::SmallVector<SignatureDescriptor, 8> descriptors;
  readOrvIntrinsicSignature(index, descriptors);
  llvm::ArrayRef<SignatureDescriptor> cursor = descriptors;
  llvm::Type *result = buildDescriptorType(cursor, overloads, context);
  if (!result)
    return nullptr;
  llvm::SmallVector<llvm::Type *, 8> parameters;
  while (!cursor.empty()) {
    llvm::Type *parameter = buildDescriptorType(cursor, overloads, context);
    if (!parameter)
      return nullptr;
    parameters.push_back(parameter);
  }
  bool variadic = !parameters.empty() && parameters.back()->isVoidTy();
  if (variadic)
    parameters.pop_back();
  return llvm::FunctionType::get(result, parameters, variadic);
}

llvm::Function *getOrvIntrinsicDeclaration(llvm::Module &module, int32_t id,
                                           llvm::ArrayRef<llvm::Type *> overloads) {
  if (id < kOrvFirstIntrinsic || id > kOrvLastIntrinsic)
    return nullptr;
  uint32_t index = uint32_t(id - kOrvNoIntrinsic);
  llvm::LLVMContext &context = module.getContext();
  llvm::FunctionType *type = getOrvIntrinsicType(context, index, overloads);
  if (!type)
    return nullptr;
  llvm::SmallString<64> name;
  appendName(name, index, overloads);
  // A declared intrinsic is answered without making its attribute set,
  // which only a new declaration needs.
  if (llvm::Function *existing = module.getFunction(name))
    return existing->getFunctionType() == type ? existing : nullptr;
  llvm::FunctionCallee callee =
      module.getOrInsertFunction(name, type, attributesOf(context, OrvIntrinsicAttributeTable[index - 1]));
  return llvm::dyn_cast<llvm::Function>(callee.getCallee());
}

} // namespace qa
