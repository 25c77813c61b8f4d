//===- core/glsl_fe/link/PreWalkAllocations.cpp - Registers before the walk ===//
//
// What the allocation pass declares before it walks a stage, and the
// register services it gives the IR generator afterwards.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/link/inc/p_traverser_allocate.h"

#include "core/glsl_fe/base/ObjectInfoLog.h"
#include "core/glsl_fe/link/inc/MemberRegisterMap.h"
#include "core/glsl_fe/link/inc/p_glsl_regmanager.h"
#include "core/glsl_fe/link/inc/p_traverser_preliminary.h"
#include "core/glsl_fe/program_metadata/ShaderMetadata.h"
#include "core/glsl_fe/types/GlslType.h"
#include "core/glsl_fe/types/Symbol.h"

#include <string>

namespace qa {

namespace {

// Declares the registers a stage needs before its tree is walked, working from the global symbols
// rather than from the tree. begin() runs the steps in a fixed order: subroutine preparation,
// shared and std140 blocks, block names for the metadata, subroutine defaults, and last the inputs
// or outputs of a separable stage. Register ids are stored in registersBySymbol under the symbol's
// unique id, and resultCode tells the later steps whether to go on. The remaining methods hand out
// unnamed registers and look up the register of a structure or block member.
constexpr const char kTraverserCategory[] = "Traverser";
constexpr const char kSourceFile[] = "core/glsl_fe/link/inc/p_traverser_allocate";

// Blocks of another layout fail this test, so allocateFixedLayoutBlocks passes them over and
// enters no register for them.
bool hasFixedLayout(const GlslType &type) {
  return type.qualifiers.memoryLayout == uint8_t(LayoutValue::Shared) ||
         type.qualifiers.memoryLayout == uint8_t(LayoutValue::Std140);
}

/// A vertex stage's inputs are its attributes.
bool isInputQualifier(uint8_t qualifier) {
  return qualifier == uint8_t(StorageQualifier::Attribute) || qualifier == uint8_t(StorageQualifier::VaryingIn) ||
         qualifier == uint8_t(StorageQualifier::CentroidVaryingIn) ||
         qualifier == uint8_t(StorageQualifier::SampleIn);
}

bool isOutputQualifier(uint8_t qualifier) {
  return qualifier == uint8_t(StorageQualifier::VaryingOut) ||
         qualifier == uint8_t(StorageQualifier::CentroidVaryingOut) ||
         qualifier == uint8_t(StorageQualifier::SampleOut);
}

/// Scalars, vectors and matrices of the numeric and bool types,
/// structures and blocks.
bool isInterfaceBasicType(BasicType basic) {
  // The range test leans on the numeric order of BasicType, so inserting an enumerator among the
  // first codes changes which globals are declared for a separable stage.
  return (uint8_t(basic) >= 1 && uint8_t(basic) <= 6) || basic == BasicType::Structure ||
         basic == BasicType::Block;
}

} // namespace

void AllocationTraverser::begin(TreeNode *) {
  std::string message;
  // Runs first so that a failed preparation ends the pass before any register is declared. The log
  // is optional, but resultCode is set with or without it.
  if (!subroutines->prepare(preliminary.globalSymbols, message)) {
    if (infoLogA)
      infoLogA->appendLine(kTraverserCategory, kSourceFile, __LINE__, message.c_str());
    resultCode = kLinkError;
    return;
  }
  allocateFixedLayoutBlocks();
  // allocateFixedLayoutBlocks returns nothing, so resultCode is the one way a failure there can
  // stop the steps below.
  if (resultCode != kLinkOk)
    return;
  collectInterfaceBlockNames();
  subroutines->initDefaults();
  if (regManager->firstSeparableStage || regManager->lastSeparableStage)
    allocateSeparableInterface();
}

void AllocationTraverser::allocateFixedLayoutBlocks() {
  if (!preliminary.globalSymbols)
    return;
  for (const Symbol *symbol : *preliminary.globalSymbols) {
    VariableSymbol *block = symbol ? asInterfaceBlockVariable(const_cast<Symbol *>(symbol)) : nullptr;
    if (!block || !hasFixedLayout(block->type))
      continue;
    const PoolString *typeName = block->type.getTypeName();
    // The string handed to declareBlock is the block's type name, not the variable's name; it
    // stays empty for an anonymous block.
    std::string instanceName = !block->type.isAnonymousBlock() && typeName ? typeName->c_str() : "";
    RegisterId id = declareBlock(block->type, instanceName, uint32_t(block->outputStream));
    // Id 0 means that no register was made. The loop ends there, leaving later blocks undeclared
    // and no entry for this one.
    if (id == 0)
      return;
    registersBySymbol[int32_t(block->uniqueId)] = id;
  }
}

void AllocationTraverser::collectInterfaceBlockNames() {
  ShaderMetadataImpl *metadata = preliminary.metadata;
  if (!preliminary.globalSymbols || !metadata)
    return;
  for (const Symbol *symbol : *preliminary.globalSymbols) {
    const VariableSymbol *block = symbol ? asInterfaceBlockVariable(const_cast<Symbol *>(symbol)) : nullptr;
    if (!block)
      continue;
    const PoolString *typeName = block->type.getTypeName();
    if (!typeName)
      return;
    ShaderInOutBlock entry{typeName->c_str(), uint8_t(block->type.isAnonymousBlock() ? 0 : 1)};
    // The storage keyword picks the list, so a block that is neither in nor out, such as a uniform
    // block, is named in neither.
    uint8_t kind = block->type.qualifiers.storageKeyword;
    if (kind == uint8_t(StorageKeyword::In))
      metadata->mInputBlocks.push_back(entry);
    else if (kind == uint8_t(StorageKeyword::Out))
      metadata->mOutputBlocks.push_back(entry);
  }
}

void AllocationTraverser::allocateSeparableInterface() {
  if (!preliminary.globalSymbols)
    return;
  for (const Symbol *symbol : *preliminary.globalSymbols) {
    const VariableSymbol *variable = symbol ? asVariableSymbol(symbol) : nullptr;
    // Block members seen as globals are declared with their block.
    if (!variable || variable->isTypeName || variable->type.getFieldName() ||
        !isInterfaceBasicType(variable->type.basicType))
      continue;
    uint8_t qualifier = variable->type.storageQualifier;
    // Each end of a separable program opens one direction: a stage that is only the first gets its
    // inputs declared, one that is only the last its outputs, and one that is both gets both.
    bool interface = (regManager->firstSeparableStage && isInputQualifier(qualifier)) ||
                     (regManager->lastSeparableStage && isOutputQualifier(qualifier));
    if (!interface)
      continue;
    RegisterId id = declareVariable(variable->type, variable->name ? variable->name->c_str() : "", 0, {},
                                    uint32_t(variable->outputStream));
    if (id == 0)
      return;
    registersBySymbol[int32_t(variable->uniqueId)] = id;
  }
}

// No symbol stands behind this register, so registersBySymbol gets no entry and the returned id is
// the caller's only handle to it.
RegisterId AllocationTraverser::allocateUnnamed(const GlslType &type) { return declareVariable(type, "", 0, {}, 0); }

// Structures and blocks keep their members in separate maps, and the basic type chooses between
// them. With any other type, or when the chosen map is null, the id comes back unchanged; with a
// map that lacks the member the answer is 0.
RegisterId AllocationTraverser::getMemberRegister(uint32_t basicType, RegisterId id, uint32_t member) const {
  MemberRegisterMap *map = basicType == uint32_t(BasicType::Structure) ? structMembers
                           : basicType == uint32_t(BasicType::Block)   ? blockMembers
                                                                       : nullptr;
  if (!map)
    return id;
  MemberEntry *entry = map->getMember(id, member);
  return entry ? entry->registerId : 0;
}

} // namespace qa
