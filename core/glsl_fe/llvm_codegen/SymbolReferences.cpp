//===- core/glsl_fe/llvm_codegen/SymbolReferences.cpp - Symbol references -===//
//
// Every variable reference of the tree reaches the generator here: whole
// structures are split into their members, clip-distance writes are
// recorded, opaque handles become binding numbers, registers the hardware
// provides go to the register reads, and everything with a memory home
// goes to variable storage.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/llvm_codegen/CodeGenerator.h"

#include "core/glsl_fe/link/StageRegisterAllocator.h"
#include "core/glsl_fe/llvm_codegen/OrvIntrinsics.h"
#include "core/glsl_fe/llvm_codegen/ValueTypes.h"
#include "core/glsl_fe/tree/TreeNode.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/Module.h>

namespace qa {

namespace {

constexpr uint32_t kConstantBufferFirst = 0x10000000u;
constexpr uint32_t kConstantBufferLast = 0x1FFFFFFFu;
constexpr uint8_t kBindlessSampler = 13;
constexpr uint8_t kBindlessImage = 14;
/// Image array elements are taken modulo the eight image bindings.
constexpr uint32_t kImageIndexMask = 7;

bool hasOwnArrays(const GlslType &type) { return type.arraySizes.exists() && type.arraySizes.count() != 0; }
bool hasInstanceArrays(const GlslType &type) {
  return type.vertexArraySizes.exists() && type.vertexArraySizes.count() != 0;
}
bool hasMemberList(const GlslType &type) { return type.isStructOrBlock() && type.members; }

/// The product of \p type's own array sizes; 0 when one is unsized.
uint32_t ownArrayProduct(const GlslType &type) {
  if (!hasOwnArrays(type))
    return 1;
  uint32_t product = 1;
  for (uint32_t i = 0; i < type.arraySizes.count(); ++i) {
    int32_t size = type.arraySizes[i];
    if (size <= 0)
      return 0;
    product *= uint32_t(size);
  }
  return product;
}

bool isSamplerCode(int16_t code) { return code >= BaseTypeCode::FirstSampler && code <= BaseTypeCode::LastSampler; }
bool isImageCode(int16_t code) { return code >= BaseTypeCode::FirstImage && code <= BaseTypeCode::LastImage; }

/// Storage classes the hardware provides a value for, by stage.
bool isProvidedStorageClass(uint8_t stage, uint32_t storageClass) {
  static constexpr uint32_t kTessControlClasses[] = {2, 3, 6, 7, 10, 15, 34, 39};
  static constexpr uint32_t kOtherClasses[] = {2, 6, 7, 10, 13, 18, 31, 37, 39, 40};
  if (stage == 1) {
    for (uint32_t code : kTessControlClasses)
      if (code == storageClass)
        return true;
    return false;
  }
  for (uint32_t code : kOtherClasses)
    if (code == storageClass)
      return true;
  return false;
}

} // namespace

MemberPathStep CodeGenerator::walkMemberPath(const GlslType &type, uint32_t registerId, const AccessPath *path) {
  MemberPathStep step{&type, registerId, 0};
  uint32_t count = path ? uint32_t(path->indices.size()) : 0;
  if (step.consumed < count && hasInstanceArrays(type))
    ++step.consumed;
  while (hasMemberList(*step.type) && step.consumed < count) {
    uint32_t position = step.consumed;
    if (hasOwnArrays(*step.type))
      ++position;
    if (position >= count)
      break;
    auto *member = llvm::dyn_cast<llvm::ConstantInt>(path->indices[position]);
    if (!member || member->getZExtValue() >= step.type->members->size())
      break;
    uint32_t number = uint32_t(member->getZExtValue());
    step.registerId = resolveRegisterIndex(uint32_t(step.type->basicType), step.registerId, number);
    step.type = (*step.type->members)[number];
    step.consumed = position + 1;
  }
  return step;
}

llvm::Value *CodeGenerator::samplerArrayIndex(const GlslType &type, const AccessPath *path) {
  if (!path || path->indices.empty())
    return nullptr;
  llvm::Value *index = builder.getInt32(0);
  uint32_t position = 0;
  uint32_t count = uint32_t(path->indices.size());
  auto scaleAndAdd = [&](uint32_t product, llvm::Value *entry) {
    llvm::Value *scaled = builder.CreateMul(index, builder.getInt32(product));
    index = builder.CreateAdd(scaled, toUint32(builder, entry));
  };
  const GlslType *current = &type;
  if (hasInstanceArrays(*current))
    ++position;
  while (hasMemberList(*current) && position < count) {
    if (hasOwnArrays(*current) && position < count)
      scaleAndAdd(ownArrayProduct(*current), path->indices[position++]);
    if (position >= count)
      return index;
    auto *member = llvm::dyn_cast<llvm::ConstantInt>(path->indices[position++]);
    if (!member || member->getZExtValue() >= current->members->size())
      return index;
    current = (*current->members)[member->getZExtValue()];
  }
  if (hasOwnArrays(*current) && position < count)
    scaleAndAdd(ownArrayProduct(*current), path->indices[position]);
  return index;
}

uint32_t CodeGenerator::loadStructVariable(SymbolNode *symbol, AccessPath *path, ComponentVector &out) {
  MemberPathStep step = walkMemberPath(*symbol->type, uint32_t(symbol->reservedWord), path);
  const GlslType &structure = *step.type;
  uint32_t count = path ? uint32_t(path->indices.size()) : 0;
  bool oneElement = step.consumed < count;
  uint32_t elements = 1;
  if (!oneElement && hasOwnArrays(structure)) {
    elements = ownArrayProduct(structure);
    uint32_t perElement = countScalarComponents(structure);
    if (elements == 0)
      elements = perElement ? out.size() / perElement : 0;
  }
  uint32_t position = 0;
  for (uint32_t e = 0; e < elements; ++e) {
    for (uint32_t m = 0; m < structure.members->size(); ++m) {
      const GlslType &member = *(*structure.members)[m];
      AccessPath extended = path ? *path : AccessPath();
      if (!oneElement && hasOwnArrays(structure))
        extended.indices.push_back(builder.getInt32(e));
      extended.indices.push_back(builder.getInt32(m));
      ComponentVector part;
      resizeComponentVector(part, countTotalComponents(member));
      part.addressRequest = out.addressRequest;
      if (uint32_t status = visitSymbol(symbol, &extended, part))
        return status;
      for (uint32_t i = 0; i < part.size() && position < out.size(); ++i)
        out[position++] = part[i];
    }
  }
  return kCodeGenOk;
}

uint32_t CodeGenerator::visitSymbol(TreeNode *node, AccessPath *path, ComponentVector &out) {
  SymbolNode *symbol = node ? node->getAsSymbol() : nullptr;
  if (!symbol || !symbol->type)
    return kCodeGenUnsupported;
  MemberPathStep step = walkMemberPath(*symbol->type, uint32_t(symbol->reservedWord), path);
  if (hasMemberList(*step.type) && (!path || step.consumed >= path->indices.size()))
    return loadStructVariable(symbol, path, out);
  if (step.type->storageQualifier == uint8_t(StorageQualifier::ClipDistanceOut) && path &&
      !path->indices.empty())
    if (auto *written = llvm::dyn_cast<llvm::ConstantInt>(path->indices.back()))
      if (written->getZExtValue() < 32)
        mClipDistanceMask |= 1u << written->getZExtValue();
  RegisterSlotRecord record;
  if (int32_t found = findRegisterSlot(step.registerId, record))
    return uint32_t(found);
  const __GLSLvariableType &variable = record.variableType;
  int16_t typeCode = variable.baseTypeCode;
  bool boundHandle = variable.bindlessLayout != kBindlessSampler && variable.bindlessLayout != kBindlessImage;
  if (record.storageClass < 1 || record.storageClass > 3)
    if (boundHandle && (isSamplerCode(typeCode) || isImageCode(typeCode)))
      return emitOpaqueHandle(*step.type, record, path, out);
  bool constantBuffer = record.registerId >= kConstantBufferFirst && record.registerId <= kConstantBufferLast;
  bool registerRead = step.type->storageQualifier == uint8_t(StorageQualifier::LastFragData) || constantBuffer ||
                      typeCode == BaseTypeCode::AtomicCounter ||
                      (!out.addressRequest && isProvidedStorageClass(mStage, record.storageClass));
  if (registerRead)
    return loadVariable(symbol, path, out);
  return accessVariableStorage(symbol, path, out);
}

uint32_t CodeGenerator::loadVariable(SymbolNode *symbol, AccessPath *path, ComponentVector &out) {
  uint8_t qualifier = symbol->type->storageQualifier;
  bool fetch = qualifier == uint8_t(StorageQualifier::LastFragData) || qualifier == uint8_t(StorageQualifier::FragDataInOut);
  if (!fetch)
    return loadRegisterComponents(symbol, path, out);
  // Reading the render target needs to know which one.
  if (!path || path->indices.empty())
    return kCodeGenUnsupported;
  llvm::Module *module = llvmModule();
  llvm::Function *read = module ? getOrvIntrinsicDeclaration(*module, kOrvRenderTargetRead, {}) : nullptr;
  if (!read)
    return kCodeGenUnsupported;
  llvm::Value *target = builder.CreateCall(read, {signExtendToInt32(path->indices.front())});
  if (path->indices.size() > 1) {
    if (out.size() != 0)
      out[0] = builder.CreateExtractElement(target, path->indices.back());
    return kCodeGenOk;
  }
  for (uint32_t j = 0; j < out.size() && j < 4; ++j)
    out[j] = builder.CreateExtractElement(target, uint64_t(j));
  return kCodeGenOk;
}

uint32_t CodeGenerator::emitOpaqueHandle(const GlslType &type, const RegisterSlotRecord &record, AccessPath *path,
                                         ComponentVector &out) {
  llvm::Value *value = builder.getInt32(uint32_t(record.firstWord));
  if (llvm::Value *element = samplerArrayIndex(type, path)) {
    element = signExtendToInt32(element);
    if (isImageCode(record.variableType.baseTypeCode))
      element = builder.CreateAnd(element, builder.getInt32(kImageIndexMask));
    value = builder.CreateAdd(value, element);
  }
  for (uint32_t i = 0; i < out.size() && i < 2; ++i)
    out[i] = value;
  return kCodeGenOk;
}

} // namespace qa
