//===- core/glsl_fe/llvm_codegen/SymbolReferences.cpp - Symbol references -===//
//
// Every variable reference of the tree reaches the generator here: whole
// structures are split into their members, clip-distance writes are
// recorded, opaque handles become binding numbers (a rectangle or buffer
// sampler also storing its unit's driver size uniform), registers the hardware
// provides go to the register reads, and everything with a memory home
// goes to variable storage.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/llvm_codegen/CodeGenerator.h"

#include "core/glsl_fe/link/StageRegisterAllocator.h"
#include "core/glsl_fe/link/inc/p_glsl_regmanager.h"
#include "core/glsl_fe/llvm_codegen/OrvIntrinsics.h"
#include "core/glsl_fe/llvm_codegen/ResourceSizes.h"
#include "core/glsl_fe/llvm_codegen/ScopeStack.h"
#include "core/glsl_fe/llvm_codegen/StageInputs.h"
#include "core/glsl_fe/llvm_codegen/StageOutputs.h"
#include "core/glsl_fe/llvm_codegen/ValueTypes.h"
#include "core/glsl_fe/tree/TreeNode.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/Module.h>

#include <algorithm>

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
  // A parameter whose argument the callee uses in place is that argument,
  // evaluated with the parameter's path: a variable (itself perhaps a
  // parameter of an outer call) or any other expression (t[1], s.t).
  if (hasSymbolSubstitution(*symbol)) {
    TreeNode *argument = symbolSubstitutions.find(uint32_t(symbol->uniqueId))->second;
    if (argument && argument->getAsSymbol())
      return lowerSubstitutedSymbol(*symbol, path, out);
    return argument ? emitNode(argument, path, out) : uint32_t(kCodeGenUnsupported);
  }
  MemberPathStep step = walkMemberPath(*symbol->type, uint32_t(symbol->reservedWord), path);
  // A whole structure, or one whole element of an array of them (the path
  // ends at its element index), is reached member by member.
  const uint32_t pathEntries = path ? uint32_t(path->indices.size()) : 0;
  const bool wholeElement = hasOwnArrays(*step.type) && step.consumed + 1 == pathEntries;
  if (hasMemberList(*step.type) && (step.consumed >= pathEntries || wholeElement))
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
  // Shared variables live in the work group's memory, reached like a
  // buffer, so that every invocation of the group sees one copy.
  bool registerRead = step.type->storageQualifier == uint8_t(StorageQualifier::LastFragData) || constantBuffer ||
                      record.usageKind == SlotLayoutKind::Shared || typeCode == BaseTypeCode::AtomicCounter ||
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
  // A failed correction leaves its table entry unwritten; the reference
  // itself stands. Only samplers have driver uniforms.
  auto *constant = llvm::dyn_cast<llvm::ConstantInt>(value);
  uint32_t element = constant ? uint32_t(constant->getZExtValue()) - uint32_t(record.firstWord) : 0;
  storeTextureCorrectionUniforms(record, element);
  return kCodeGenOk;
}

SymbolNode *CodeGenerator::getRegisterVariable(const GlslType &type, uint32_t registerId) {
  RegisterSlotRecord slot;
  if (findRegisterSlot(registerId, slot) != 0)
    return nullptr;
  return createTemporarySymbol(type, registerId, nullptr);
}

uint32_t CodeGenerator::storeTextureCorrectionUniforms(const RegisterSlotRecord &record, uint32_t row) {
  // The driver-uniform ids of sampler element n: its two rectangle factors
  // at 300 + n, its buffer size at 1836 + n. Both tables keep 192 elements,
  // and 1836 - 300 is a multiple of 192, so either id gives the entry.
  constexpr uint32_t kRectFactorsId = 300;
  constexpr uint32_t kBufferSizeId = 1836;
  constexpr uint32_t kCorrectionEntries = 192;
  if (!record.hasDriverUniforms())
    return kCodeGenOk;
  if (row >= record.driverUniformRowCount())
    return kCodeGenUnsupported;
  if ((!mRectSizeTable || !mBufferSizeTable) && !bufferSizeTable(*this))
    return kCodeGenOutOfObjects;
  const RegisterSlotRecord::DriverUniformRow uniforms = record.driverUniformRow(row);
  if (uniforms.ids->empty())
    return kCodeGenOk;
  const uint32_t n = (uniforms.ids->front() - kRectFactorsId) % kCorrectionEntries;
  llvm::Value *entry = builder.getInt32(n);
  for (size_t i = 0; i < uniforms.ids->size() && i < uniforms.registerIds->size(); ++i) {
    const uint32_t id = (*uniforms.ids)[i] - n;
    const bool rectangle = id == kRectFactorsId;
    if (!rectangle && id != kBufferSizeId)
      return kCodeGenOk;
    const uint32_t registerId = (*uniforms.registerIds)[i];
    GlslType type;
    type.basicType = rectangle ? BasicType::Float : BasicType::Int;
    type.rows = rectangle ? 2 : 1;
    SymbolNode *variable = getRegisterVariable(type, registerId);
    if (!variable)
      return kCodeGenOutOfObjects;
    ComponentVector values;
    resizeComponentVector(values, type.rows);
    if (uint32_t status = visitSymbol(variable, nullptr, values))
      return status;
    llvm::Value *table = rectangle ? mRectSizeTable : mBufferSizeTable;
    llvm::Type *tableType = table->getType()->getPointerElementType();
    llvm::Type *element = rectangle ? builder.getFloatTy() : builder.getInt32Ty();
    for (uint32_t k = 0; k < values.size(); ++k) {
      llvm::Value *address = rectangle ? builder.CreateInBoundsGEP(tableType, table,
                                                                   {builder.getInt32(0), entry, builder.getInt32(k)})
                                       : builder.CreateInBoundsGEP(tableType, table, {builder.getInt32(0), entry});
      builder.CreateStore(convertToVariableType(builder, values[k], element), address);
    }
  }
  return kCodeGenOk;
}

//===----------------------------------------------------------------------===//
// Register reads
//===----------------------------------------------------------------------===//

namespace {

constexpr uint32_t kAtomicCounterCode = uint32_t(uint16_t(BaseTypeCode::AtomicCounter));

/// The product of the instance array sizes of \p type; 0 when one is
/// unsized.
uint32_t instanceArrayProduct(const GlslType &type) {
  uint32_t product = 1;
  for (uint32_t i = 0; i < type.vertexArraySizes.count(); ++i) {
    int32_t size = type.vertexArraySizes[i];
    if (size <= 0)
      return 0;
    product *= uint32_t(size);
  }
  return product;
}

/// Components of one element of \p type.
uint32_t elementComponents(const GlslType &type) {
  return hasMemberList(type) ? countScalarComponents(type) : uint32_t(type.rows) * type.columns;
}

/// Reads whose value comes from a constant buffer rather than a register.
bool isConstantBufferRead(const RegisterSlotRecord &record) {
  bool category = record.registerId >= kConstantBufferFirst && record.registerId <= kConstantBufferLast;
  return category || record.usageKind == 9 || record.usageKind == 2 ||
         uint32_t(uint16_t(record.variableType.baseTypeCode)) == kAtomicCounterCode;
}

/// Built-in ids read as system values in \p stage.
bool isSystemValueInput(uint32_t builtin, uint8_t stage) {
  bool tessellation = stage == 1 || stage == 2;
  switch (builtin) {
  case 1: case 21: case 28: case 30:
    return stage == 3 || stage == 4;
  case 8:
    return !tessellation;
  case 20:
    return !tessellation && stage != 4;
  case 12: case 45: case 46:
    return true;
  case 26:
    return stage != 4;
  case 27:
    return stage == 1 || stage == 3;
  default:
    return false;
  }
}

/// The vertex-index mode of a stage input: 1 reads the input patch size.
uint32_t tessellationKindOf(uint8_t qualifier) {
  switch (StorageQualifier(qualifier)) {
  case StorageQualifier::TessLevelOuterIn:
    return 4;
  case StorageQualifier::TessLevelInnerIn:
    return 3;
  case StorageQualifier::PatchVerticesIn:
    return 1;
  case StorageQualifier::TessLevelOuterOut:
    return 6;
  case StorageQualifier::TessLevelInnerOut:
    return 5;
  case StorageQualifier::ClipDistanceOut:
    return 2;
  default:
    return 0;
  }
}

uint32_t pathSize(const AccessPath *path) { return path ? uint32_t(path->indices.size()) : 0; }

/// Reads \p elements parts of \p perElement components, the element number
/// appended to the path of each.
uint32_t loadRegisterElements(CodeGenerator &generator, SymbolNode *symbol, AccessPath *path, uint32_t elements,
                              uint32_t perElement, ComponentVector &out) {
  for (uint32_t e = 0; e < elements; ++e) {
    AccessPath extended = path ? *path : AccessPath();
    extended.indices.push_back(generator.irBuilder().getInt32(e));
    ComponentVector part;
    resizeComponentVector(part, perElement);
    part.addressRequest = out.addressRequest;
    if (uint32_t status = generator.loadVariable(symbol, &extended, part))
      return status;
    for (uint32_t i = 0; i < perElement && e * perElement + i < out.size(); ++i)
      out[e * perElement + i] = part[i];
  }
  return kCodeGenOk;
}

/// Stores \p values, one per scalar of \p level in order, below \p storage
/// at \p indices.
void storeScalars(llvm::IRBuilder<> &builder, llvm::Value *storage, llvm::Type *level,
                  llvm::SmallVectorImpl<llvm::Value *> &indices, const ComponentVector &values, uint32_t &flat) {
  if (auto *array = llvm::dyn_cast<llvm::ArrayType>(level)) {
    for (uint64_t i = 0; i < array->getNumElements(); ++i) {
      indices.push_back(builder.getInt32(uint32_t(i)));
      storeScalars(builder, storage, array->getElementType(), indices, values, flat);
      indices.pop_back();
    }
    return;
  }
  if (flat < values.size() && values[flat]) {
    llvm::Type *whole = storage->getType()->getPointerElementType();
    llvm::Value *address = indices.size() > 1 ? builder.CreateInBoundsGEP(whole, storage, indices) : storage;
    builder.CreateStore(convertToVariableType(builder, values[flat], level), address);
  }
  ++flat;
}

/// The index that the array levels of the structures enclosing the leaf
/// of \p path contribute to a shared variable's register index: each
/// level's element entry, scaled by the levels inside it, then multiplied
/// by the leaf's size in components, as every member of a structure array
/// has storage of its own for all of the array's elements. 0 when no
/// enclosing structure is an array.
llvm::Value *enclosingStructureIndex(CodeGenerator &generator, const GlslType &variable, const AccessPath *path,
                                     const MemberPathStep &step, const RegisterSlotRecord &record,
                                     uint32_t perSlot) {
  llvm::IRBuilder<> &builder = generator.irBuilder();
  llvm::Value *index = builder.getInt32(0);
  bool arrayed = false;
  const GlslType *type = &variable;
  uint32_t position = hasInstanceArrays(variable) ? 1 : 0;
  while (hasMemberList(*type) && position < step.consumed) {
    if (hasOwnArrays(*type)) {
      index = builder.CreateAdd(builder.CreateMul(index, builder.getInt32(ownArrayProduct(*type))),
                                toUint32(builder, path->indices[position++]));
      arrayed = true;
    }
    auto *member = llvm::dyn_cast<llvm::ConstantInt>(path->indices[position++]);
    type = (*type->members)[member->getZExtValue()];
  }
  if (!arrayed)
    return index;
  const __GLSLvariableType &leaf = record.variableType;
  uint32_t size = perSlot * (leaf.rowMajor ? leaf.rows : leaf.columns) * ownArrayProduct(*step.type);
  return builder.CreateMul(index, builder.getInt32(size));
}

/// The components between the element VEIs \p first and \p second of a
/// uniform: the distance between their places in the constant buffer.
int64_t veiDistance(uint32_t first, uint32_t second) {
  constexpr uint32_t kVeiPlaceMask = 0x00FFFFFFu;
  return int64_t(second & kVeiPlaceMask) - int64_t(first & kVeiPlaceMask);
}

/// The offset, in constant-buffer components, that the array levels of the
/// structures enclosing the leaf of \p path add to a uniform member's
/// place: each level's element entry times that level's stride. A member
/// of an array of structures is one register for every element, its
/// uniform record holding one VEI per vector of every element in element
/// order, so a level's stride is the distance from the first VEI to the
/// first one of the level's second element. 0 when no enclosing
/// structure is an array or the record does not tell.
llvm::Value *constantBufferStructureOffset(CodeGenerator &generator, const GlslType &variable,
                                          const AccessPath *path, const MemberPathStep &step) {
  llvm::IRBuilder<> &builder = generator.irBuilder();
  struct Level {
    uint32_t elements;
    llvm::Value *entry;
  };
  llvm::SmallVector<Level, 4> levels;
  const GlslType *type = &variable;
  uint32_t position = hasInstanceArrays(variable) ? 1 : 0;
  while (hasMemberList(*type) && position < step.consumed) {
    if (hasOwnArrays(*type))
      levels.push_back({ownArrayProduct(*type), path->indices[position++]});
    auto *member = llvm::dyn_cast<llvm::ConstantInt>(path->indices[position++]);
    type = (*type->members)[member->getZExtValue()];
  }
  llvm::Value *offset = builder.getInt32(0);
  const RegisterRecord *found =
      generator.mRegManager ? generator.mRegManager->findRegister(step.registerId) : nullptr;
  if (levels.empty() || !found || found->category != uint8_t(RegisterCategory::Uniform))
    return offset;
  const std::vector<uint32_t> &veis = static_cast<const GlslVariable *>(found)->elementVeis;
  uint64_t outerElements = 1;
  for (const Level &level : levels)
    outerElements *= level.elements;
  if (outerElements == 0 || veis.size() % outerElements != 0)
    return offset;
  uint64_t inner = veis.size() / outerElements;
  for (auto level = levels.rbegin(); level != levels.rend(); ++level) {
    if (level->elements > 1) {
      int64_t stride = veiDistance(veis[0], veis[inner]);
      llvm::Value *scaled = builder.CreateMul(toUint32(builder, level->entry), builder.getInt32(uint32_t(stride)));
      offset = builder.CreateAdd(offset, scaled);
    }
    inner *= level->elements;
  }
  return offset;
}

/// A structure array on the way to a leaf: the path entry indexing it and
/// its element count.
struct StructureLevel {
  uint32_t position;
  uint32_t elements;
};

/// The structure arrays enclosing the leaf of \p path, outermost first, in
/// \p levels; answers the product of their element counts (1 with none, 0
/// when one is unsized).
uint64_t enclosingStructureLevels(const GlslType &variable, const AccessPath *path, const MemberPathStep &step,
                                  llvm::SmallVectorImpl<StructureLevel> &levels) {
  uint64_t elements = 1;
  const GlslType *type = &variable;
  uint32_t position = hasInstanceArrays(variable) ? 1 : 0;
  while (hasMemberList(*type) && position < step.consumed) {
    if (hasOwnArrays(*type)) {
      levels.push_back({position++, ownArrayProduct(*type)});
      elements *= levels.back().elements;
    }
    auto *member = llvm::dyn_cast<llvm::ConstantInt>(path->indices[position++]);
    if (!member)
      return 0;
    type = (*type->members)[member->getZExtValue()];
  }
  return elements;
}

/// Copies the register a dynamically indexed read addresses into its
/// variable storage, once, at the head of the function, so that every
/// later read (in any construct) finds it there.
uint32_t promoteToVariableStorage(CodeGenerator &generator, SymbolNode *symbol, const MemberPathStep &step,
                                  const AccessPath *path, const RegisterSlotRecord &record) {
  VariableStorageEntry *entry = generator.getVariableStorage(step.registerId, record);
  if (!entry->storage)
    return kCodeGenUnsupported;
  if (entry->state == kStorageHoldsValue)
    return kCodeGenOk;
  // The register holds the leaf of every element of the structure arrays
  // enclosing it: each is read through a path whose array entries are
  // constants, so that no read of the copy is dynamic itself.
  llvm::SmallVector<StructureLevel, 4> levels;
  uint64_t elements = enclosingStructureLevels(*symbol->type, path, step, levels);
  const uint32_t perElement = countTotalComponents(*step.type);
  if (elements == 0 || elements * perElement > UINT32_MAX)
    return kCodeGenUnsupported;
  ComponentVector whole;
  resizeComponentVector(whole, uint32_t(elements * perElement));
  llvm::IRBuilder<> &builder = generator.irBuilder();
  llvm::IRBuilderBase::InsertPoint saved = generator.enterAllocationPoint();
  uint32_t status = kCodeGenOk;
  for (uint64_t e = 0; e < elements && status == kCodeGenOk; ++e) {
    AccessPath leading;
    for (uint32_t i = 0; i < step.consumed && i < pathSize(path); ++i)
      leading.indices.push_back(path->indices[i]);
    uint64_t rest = e;
    for (auto level = levels.rbegin(); level != levels.rend(); ++level) {
      leading.indices[level->position] = builder.getInt32(uint32_t(rest % level->elements));
      rest /= level->elements;
    }
    ComponentVector part;
    resizeComponentVector(part, perElement);
    status = generator.loadRegisterComponents(symbol, &leading, part);
    for (uint32_t i = 0; status == kCodeGenOk && i < perElement; ++i)
      whole[uint32_t(e * perElement + i)] = part[i];
  }
  if (status == kCodeGenOk) {
    llvm::SmallVector<llvm::Value *, 6> indices{builder.getInt32(0)};
    uint32_t flat = 0;
    storeScalars(builder, entry->storage, entry->storage->getType()->getPointerElementType(), indices, whole, flat);
    entry->state = kStorageHoldsValue;
  }
  builder.restoreIP(saved);
  return status;
}

} // namespace

uint32_t CodeGenerator::loadRegisterComponents(SymbolNode *symbol, AccessPath *path, ComponentVector &out) {
  MemberPathStep step = walkMemberPath(*symbol->type, uint32_t(symbol->reservedWord), path);
  const GlslType &leaf = *step.type;
  uint32_t requested = out.size();
  // The path: the block-instance index when the variable has instance
  // arrays, the member selections, then the leaf's own array index, its
  // column or component and its row.
  const GlslType &variable = *symbol->type;
  llvm::Value *instanceIndex = hasInstanceArrays(variable) && pathSize(path) > 0 ? path->indices[0] : nullptr;
  uint32_t position = step.consumed;
  // Aggregates are read part by part.
  uint32_t perElement = elementComponents(leaf);
  uint32_t arrayProduct = ownArrayProduct(leaf);
  if (!instanceIndex && hasInstanceArrays(variable) && perElement != 0 && requested > arrayProduct * perElement)
    return loadRegisterElements(*this, symbol, path, instanceArrayProduct(variable), perElement * arrayProduct,
                                out);
  if (perElement != 0 && hasOwnArrays(leaf) && requested > perElement)
    return loadRegisterElements(*this, symbol, path, arrayProduct ? arrayProduct : requested / perElement,
                                perElement, out);
  if (leaf.columns > 1 && leaf.rows < requested)
    return loadRegisterElements(*this, symbol, path, leaf.columns, leaf.rows, out);

  RegisterSlotRecord record;
  if (int32_t found = findRegisterSlot(step.registerId, record))
    return uint32_t(found);
  llvm::Type *element = typeForValueClass(typeCache, valueClassOfRegister(record));
  bool constantBuffer = isConstantBufferRead(record);
  bool dynamic = path && !path->isConstant();
  if (dynamic && !constantBuffer && !instanceIndex) {
    if (uint32_t status = promoteToVariableStorage(*this, symbol, step, path, record))
      return status;
    return accessVariableStorage(symbol, path, out);
  }

  // The register index of the requested part and the step between its
  // components.
  llvm::Value *arrayIndex = nullptr, *columnIndex = nullptr, *rowIndex = nullptr;
  if (hasOwnArrays(leaf) && position < pathSize(path))
    arrayIndex = path->indices[position++];
  if (position < pathSize(path))
    columnIndex = path->indices[position++];
  if (leaf.columns > 1 && position < pathSize(path))
    rowIndex = path->indices[position++];
  uint32_t stride = 1;
  llvm::Value *index = nullptr;
  if (uint32_t(uint16_t(record.variableType.baseTypeCode)) == kAtomicCounterCode) {
    index = builder.getInt32(uint32_t(record.variableType.offset < 0 ? 0 : record.variableType.offset));
    if (arrayIndex)
      index = builder.CreateAdd(index, builder.CreateShl(toInt32(builder, arrayIndex), builder.getInt32(2)));
  } else {
    uint32_t perSlot = getComponentsPerSlot(*this, step.registerId, record);
    llvm::Value *base = builder.getInt32(0);
    if (record.usageKind == SlotLayoutKind::Shared)
      base = enclosingStructureIndex(*this, variable, path, step, record, perSlot);
    else if (record.usageKind == SlotLayoutKind::ConstantBufferUniform)
      base = constantBufferStructureOffset(*this, variable, path, step);
    index = computeDynamicInputIndex(*this, base, arrayIndex, columnIndex, rowIndex, record, perSlot, stride);
    index = builder.CreateAdd(toUint32(builder, index), builder.getInt32(getInputSlotOffset(*this, record)));
  }
  llvm::Value *strideValue = builder.getInt32(stride);

  // Reads made outside every construct are remembered for the function.
  bool cacheable = llvm::isa<llvm::ConstantInt>(index) && !dynamic && !instanceIndex && !out.addressRequest &&
                   (!path || path->interpolation == InterpolationMode::None);
  llvm::SmallVector<StorageKey, 4> keys;
  if (cacheable) {
    uint32_t base = uint32_t(llvm::cast<llvm::ConstantInt>(index)->getZExtValue());
    bool hit = true;
    for (uint32_t j = 0; j < requested; ++j) {
      keys.push_back({step.registerId, base * 4 + j});
      auto cached = mInputValueCache.find(keys.back());
      hit = hit && cached != mInputValueCache.end();
      if (hit)
        out[j] = cached->second;
    }
    if (hit)
      return kCodeGenOk;
  }

  uint8_t counts[4] = {uint8_t(requested > 0), uint8_t(requested > 1), uint8_t(requested > 2),
                       uint8_t(requested > 3)};
  llvm::SmallVector<llvm::Value *, 16> values(requested, nullptr);
  uint32_t status = kCodeGenOk;
  switch (record.storageClass) {
  case 40:
    status = readPhaseInput(*this, record, index, strideValue, counts, values.data());
    break;
  case 7:
    for (uint32_t j = 0; j < requested; ++j)
      values[j] = readRuntimeValue(*this, uint32_t(uint16_t(record.variableType.baseTypeCode)), index, j,
                                   strideValue);
    break;
  case 2: case 3: case 10: case 13: case 15: case 18: case 31: case 34: case 37:
    if (isSystemValueInput(record.usageCode, mStage)) {
      uint32_t start = 0;
      if (auto *constant = llvm::dyn_cast_or_null<llvm::ConstantInt>(columnIndex))
        start = uint32_t(constant->getZExtValue());
      status = readSystemValue(*this, record.usageCode, instanceIndex, start, counts, values.data());
    } else if (mStage == 4) {
      llvm::Value *const none[2] = {nullptr, nullptr};
      status = readInputAttribute(*this, record, path ? path->interpolation : InterpolationMode::None,
                                  path ? path->interpolationArguments : none, index, strideValue, requested,
                                  values.data());
    } else if (mStage == 5) {
      uint32_t first = uint32_t(llvm::cast<llvm::ConstantInt>(index)->getZExtValue());
      status = emitComputeSystemValue(*this, record, first, requested, values.data());
    } else {
      status = readStageInput(*this, record, tessellationKindOf(leaf.storageQualifier), instanceIndex, index,
                              strideValue, requested, values.data());
    }
    break;
  default: {
    if (!constantBuffer)
      return kCodeGenUnsupported;
    llvm::Value *base = loadUniformComponent(*this, record, instanceIndex);
    if (!base)
      return kCodeGenUnsupported;
    llvm::Type *pointee = base->getType()->getPointerElementType();
    bool isVolatile = (record.variableType.memoryQualifiers & 3u) != 0;
    for (uint32_t j = 0; j < requested; ++j) {
      llvm::Value *offset = builder.CreateAdd(index, builder.CreateMul(builder.getInt32(j), strideValue));
      llvm::Value *address = builder.CreateGEP(pointee, base, offset);
      out[j] = out.addressRequest ? address : builder.CreateLoad(pointee, address, isVolatile);
    }
    if (!out.addressRequest)
      for (uint32_t j = 0; j < requested; ++j)
        if (element)
          out[j] = convertToVariableType(builder, out[j], element);
    return kCodeGenOk;
  }
  }
  if (status != kCodeGenOk)
    return status;
  for (uint32_t j = 0; j < requested; ++j) {
    if (!values[j])
      return kCodeGenUnsupported;
    out[j] = element ? convertToVariableType(builder, values[j], element) : values[j];
  }
  if (cacheable && constructStack() && constructStack()->empty())
    for (uint32_t j = 0; j < requested; ++j)
      mInputValueCache[keys[j]] = out[j];
  return kCodeGenOk;
}

} // namespace qa
