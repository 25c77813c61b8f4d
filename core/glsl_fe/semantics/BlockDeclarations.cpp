//===- core/glsl_fe/semantics/BlockDeclarations.cpp - Structures and interface blocks -===//
//
// Declares structure types and interface blocks: rejects duplicate member
// names, enters the structure or block name as a type symbol (blocks keyed
// by direction, so an input and an output block of one name coexist),
// enters a named block's instance name as a second key of that symbol, and
// makes every member of an anonymous block a name of its own.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/base/PoolAllocator.h"
#include "core/glsl_fe/semantics/CompileRecord.h"
#include "core/glsl_fe/semantics/DeclarationChecks.h"
#include "core/glsl_fe/semantics/InitializerLists.h"
#include "core/glsl_fe/semantics/ParseContext.h"
#include "core/glsl_fe/types/Symbol.h"
#include "core/glsl_fe/types/SymbolTable.h"

#include <cstring>
#include <string>

namespace qa {

namespace {

/// True when \p level holds a function of plain name \p name: its mangled
/// keys sort between name + "(" and name + ")".
bool holdsFunctionNamed(const SymbolLevel &level, const char *name) {
  // The two bounds meet when no key lies between them. With `f` as the name, `f(i1;` falls inside
  // the range, while `foo(i1;` sorts after `f)` and is not mistaken for an overload of f.
  std::string low = std::string(name) + "(";
  std::string high = std::string(name) + ")";
  return level.symbols.lower_bound(low.c_str()) != level.symbols.lower_bound(high.c_str());
}


// A token without a string reads as empty text, so the result can be used in messages and
// comparisons without a null test.
const char *tokenText(const TokenValue &token) { return token.literal.string ? token.literal.string->c_str() : ""; }

/// The key suffix that keeps input and output blocks of one name apart.
const char *blockKeySuffix(uint8_t storage) {
  // The semicolon keeps the suffixed key from matching any identifier: an input block `Light` is
  // stored as `Light;_IN`. Uniform and buffer blocks get no suffix, so they share the plain names
  // of their scope.
  switch (StorageQualifier(storage)) {
  case StorageQualifier::VaryingIn:
  case StorageQualifier::CentroidVaryingIn:
  case StorageQualifier::SampleIn:
    return ";_IN";
  case StorageQualifier::VaryingOut:
  case StorageQualifier::CentroidVaryingOut:
  case StorageQualifier::SampleOut:
    return ";_OUT";
  default:
    return "";
  }
}

bool acceptsUnsizedInstanceArray(const ParseContext &context, const GlslType &block) {
  // The cast is needed because the accessor is called on a const context; the state is only read.
  const ExtensionState &state = const_cast<ParseContext &>(context).getExtensionState();
  // Desktop GLSL and the built-in declarations may leave the instance array open; the limits below
  // concern ES shaders.
  if (!state.isEsProfile() || context.isBuiltinParse)
    return true;
  if (block.storageQualifier == uint8_t(StorageQualifier::SampleMaskIn))
    return true;
  int32_t stage = context.stage;
  bool arrayedStage = stage == kTessControlStage || stage == kTessEvaluationStage || stage == kGeometryStage;
  // In these stages the outer dimension of an input or output counts vertices, so its size can
  // come from the stage's layout. A uniform block in the same stage gets no such exemption.
  return arrayedStage && (isPipeInput(block.storageQualifier) || isPipeOutput(block.storageQualifier));
}

} // namespace

//===-- Members -----------------------------------------------------------===//

bool ParseContext::checkMemberDeclaratorSize(const SourceLocation &location, const GlslType &member) {
  // True means an error was reported. Only the outermost size is examined, and isArray is tested
  // first so that there is an entry to read.
  if (!member.isArray() || member.arraySizes[0] != -1)
    return false;
  if (stage == kTessControlStage || stage == kTessEvaluationStage || stage == kGeometryStage)
    return false;
  // Either separate-shader-objects extension lifts the restriction in the remaining stages.
  if (extensionState.isExtensionEnabled(uint32_t(GlslExtension::Ext_GL_ARB_separate_shader_objects)) ||
      extensionState.isExtensionEnabled(uint32_t(GlslExtension::Ext_GL_EXT_separate_shader_objects)))
    return false;
  diagnostics.error(location, " supported in geometry shaders only ", "array without size", "");
  return true;
}

//===-- Structures --------------------------------------------------------===//

void ParseContext::declareStruct(const SourceLocation &location, GlslType &structure, const TokenValue *name,
                                 bool nameIsKnown) {
  // The name record is created on demand, because a structure without a tag has none yet and the
  // name is stored there.
  if (!structure.nameInfo && !(structure.nameInfo = poolNew<TypeNameInfo>()))
    return;
  // An anonymous structure skips the symbol table but still goes through the member check and the
  // compile record below.
  if (name && name->literal.string) {
    const char *text = tokenText(*name);
    structure.nameInfo->typeName = name->literal.string;
    // Only the innermost scope is searched, so a structure may hide one of the same name from an
    // outer scope.
    SymbolLevel *level = symbolTable->getInnermostLevel();
    // The default iterator is just a filler for a missing level; each use of found is guarded by a
    // test of level.
    auto found = level ? level->symbols.find(text) : SymbolLevel::Map::iterator();
    Symbol *existing = level && found != level->symbols.end() ? found->second : nullptr;
    VariableSymbol *existingVariable = asVariableSymbol(existing);
    bool existingStruct = existingVariable && existingVariable->isTypeName &&
                          existingVariable->type.basicType == BasicType::Structure;
    // The old entry has to go before the insertion further down, which would otherwise meet the
    // same key and report a redefinition.
    if (nameIsKnown && existingStruct) {
      // A structure of the same scope is redefined: the new one replaces it.
      level->symbols.erase(found);
    } else if ((existing && (nameIsKnown || existing->isFunction())) || (level && holdsFunctionNamed(*level, text))) {
      // Functions are keyed by mangled name ("f(i1;"), never by the plain one.
      diagnostics.error(name->location, "redefinition", text, "struct");
    }
    // Made after the type name has been stored, so the symbol's type carries it. An error above
    // does not stop this, and later uses of the name can still resolve.
    VariableSymbol *symbol = makeVariableSymbol(text, structure, true);
    if (symbol) {
      symbol->isUserDeclared = isBuiltinParse ? 0 : 1;
      if (!symbolTable->insert(*symbol))
        diagnostics.error(name->location, "redefinition", text, "struct");
    }
  }
  // A structure that is itself uniform may hold uniform members; for any other, the first uniform
  // member is reported and the search stops, giving one message per structure.
  if (structure.qualifiers.storageKeyword != uint8_t(StorageKeyword::Uniform) && structure.members) {
    for (const GlslType *member : *structure.members) {
      if (member && member->qualifiers.storageKeyword == uint8_t(StorageKeyword::Uniform)) {
        diagnostics.error(location, "inconsistent storage qualifiers in struct (uniform field in non-uniform struct)",
                          "", "");
        break;
      }
    }
  }
  if (compileRecord)
    endStructure(compileRecord, &structure);
}

//===-- Interface blocks --------------------------------------------------===//

VariableSymbol *ParseContext::enterBlockSymbol(const TokenValue &blockName, const GlslType &block) {
  // Returns null only when no symbol could be made. After a redefinition error the symbol still
  // comes back, so the caller goes on to check the instance name or the members.
  const char *name = tokenText(blockName);
  // Shaders may redeclare gl_PerVertex although names beginning with `gl_` are reserved, hence the
  // exception. Built-in declarations skip the test altogether.
  if (!isBuiltinParse && std::strcmp(name, "gl_PerVertex") != 0)
    checkReservedIdentifier(blockName.location, name);
  // With the direction in the key, `in Light` and `out Light` are separate entries, while a second
  // `in Light` in the same scope is a redefinition. Messages show the plain name.
  std::string key = std::string(name) + blockKeySuffix(block.storageQualifier);
  VariableSymbol *symbol = makeVariableSymbol(key.c_str(), block, true);
  if (!symbol) {
    diagnostics.error(blockName.location, "internal error, failed to create symbol", name, "block");
    return nullptr;
  }
  symbol->isUserDeclared = isBuiltinParse ? 0 : 1;
  if (!symbolTable->insert(*symbol))
    diagnostics.error(blockName.location, "redefinition", name, "block");
  // A global interface block is one of the stage's inputs or outputs, as a
  // variable of the same storage is: the linker looks its members up there.
  if (!symbolTable->builtInMode && symbolTable->getLevelCount() <= 2) {
    // Uniform and buffer blocks match neither test and enter neither list.
    if (isPipeOutput(block.storageQualifier))
      symbolTable->outputVariables.push_back(symbol);
    else if (isPipeInput(block.storageQualifier))
      symbolTable->inputVariables.push_back(symbol);
  }
  return symbol;
}

bool ParseContext::checkInstanceQualifiers(const SourceLocation &location, VariableSymbol &symbol,
                                           const char *instanceName) {
  // Works on the symbol's own type, so a change of storage here is seen by the checks that follow
  // in declareInterfaceBlock.
  GlslType &type = symbol.type;
  bool failed = checkDeclarationQualifiers(location, &type, nullptr);
  // The non-short-circuit `|=` matters: the sampler check must run, and report, even when the
  // qualifier check has already failed.
  failed |= checkSamplerStorage(location, type, false);
  if (type.storageQualifier == uint8_t(StorageQualifier::Const)) {
    // A block cannot have an initializer, so const is always an error here. Lowering it to
    // temporary keeps later steps from treating the instance as a constant.
    type.storageQualifier = uint8_t(StorageQualifier::Temporary);
    diagnostics.error(location, "variables with qualifier 'const' must be initialized", instanceName, "");
    failed = true;
  }
  return failed;
}

bool ParseContext::checkInstanceArray(const SourceLocation &location, VariableSymbol &symbol, const char *instanceName,
                                      PoolVector<int32_t> *&sizes) {
  // True tells the caller to go on with redeclaration and opaque-type checks; false makes it enter
  // the name at once. The sizes argument is a reference because the per-vertex sizing may change
  // which list it points to.
  GlslType &type = symbol.type;
  checkArrayQualifier(location, type);
  // Must run while the type still has its declared sizes, since they are cleared and rebuilt
  // below.
  if (type.isArray() && type.arraySizes[0] == -1) {
    if (acceptsUnsizedInstanceArray(*this, type))
      type.inferFirstArraySize = 0;
    else
      diagnostics.error(location, "unsized array without initializer", instanceName, "");
  }
  // The per-vertex sizing takes the outer declared size of an arrayed
  // stage interface; the declared sizes left follow it.
  type.arraySizes.sizes = nullptr;
  // For a geometry input `b[3][2]`, the outer 3 becomes the per-vertex size and the 2 stays behind
  // as the declared array size.
  sizePerVertexArray(*this, location, type, sizes);
  // The list is allocated with the first entry, so when no sizes are left the type keeps a null
  // list and is no longer an array beyond its vertices.
  for (uint32_t i = 0; sizes && i < sizes->size(); ++i) {
    if (!type.arraySizes.sizes && !(type.arraySizes.sizes = PoolVector<int32_t>::create(sizes->size())))
      break;
    type.arraySizes.sizes->pushBack((*sizes)[i]);
  }
  // The check answers true for an error, so its result is inverted here.
  return !checkArrayDeclaration(location, instanceName, type);
}

void ParseContext::declareInterfaceBlock(GlslType *block, const TokenValue &blockName, const TokenValue *instance,
                                         const ArraySizeList *instanceSizes) {
  if (!block)
    return;
  // The block name goes in before the instance name is looked at, because the instance becomes a
  // second key for this very symbol.
  VariableSymbol *symbol = enterBlockSymbol(blockName, *block);
  if (!symbol)
    return;
  if (!instance) {
    declareAnonymousBlock(blockName.location, *symbol);
    return;
  }
  const char *instanceName = tokenText(*instance);
  const SourceLocation &at = instance->location;
  // Two copies are made: this working list, which checkInstanceArray consumes, and the one in the
  // symbol's type below, which that method clears. Neither touches the parser's list.
  PoolVector<int32_t> *sizes = instanceSizes && instanceSizes->sizes ? PoolVector<int32_t>::createCopy(*instanceSizes->sizes)
                                                                      : nullptr;
  if (sizes)
    symbol->type.arraySizes.sizes = PoolVector<int32_t>::createCopy(*sizes);
  checkInstanceQualifiers(at, *symbol, instanceName);
  // Looked up before the reserved-name check so that redeclaring a known instance, such as a
  // built-in one, is not rejected merely for its `gl_` prefix.
  bool known = findSymbol(instanceName, nullptr, nullptr) != nullptr;
  if (!isBuiltinParse && !known)
    checkReservedIdentifier(at, instanceName);
  if (!sizes) {
    // After an error here the name is entered all the same, so later uses of the instance do not
    // raise undeclared-identifier errors as well.
    if (!isBuiltinParse && (checkVaryingArrayness(at, *instance, symbol->type) ||
                            checkOutputDeclaration(at, symbol->type, *instance, symbol)))
      return enterInstanceName(at, *symbol, *instance);
    // An opaque-type error is final: the instance name is not entered, though the block key
    // already is.
    if (checkOpaqueDeclaration(at, symbol->type))
      return;
    checkVariableXfb(at, *symbol);
    return enterInstanceName(at, *symbol, *instance);
  }
  // An array error skips the redeclaration and transform-feedback checks but still enters the
  // name.
  if (!checkInstanceArray(at, *symbol, instanceName, sizes))
    return enterInstanceName(at, *symbol, *instance);
  bool isBuiltin = false;
  bool isCurrentLevel = false;
  // The second lookup also asks where the name was found, since only a symbol of the current scope
  // counts as a redeclaration; one from an outer scope is hidden.
  Symbol *existing = findSymbol(instanceName, &isBuiltin, &isCurrentLevel);
  if (existing && isCurrentLevel) {
    if (!checkRedeclaration(at, instanceName, symbol->type, isBuiltin, existing))
      return;
  } else if (checkOpaqueDeclaration(at, symbol->type)) {
    return;
  } else {
    // Reached only for an instance that is new in this scope and passed the opaque-type check.
    checkVariableXfb(at, *symbol);
  }
  enterInstanceName(at, *symbol, *instance);
}

void ParseContext::enterInstanceName(const SourceLocation &location, VariableSymbol &symbol, const TokenValue &instance) {
  // The void test comes first so that a rejected instance leaves both the table and the symbol's
  // names unchanged.
  if (symbol.type.basicType == BasicType::Void) {
    reportVoidType(location, tokenText(instance));
    return;
  }
  SymbolLevel *level = symbolTable->getInnermostLevel();
  // emplace does not overwrite, so an occupied key is reported and its old symbol kept. On success
  // two keys lead to one symbol object, and a change made through either is visible through both.
  if (!level || !instance.literal.string || !level->symbols.emplace(instance.literal.string->c_str(), &symbol).second) {
    diagnostics.error(location, "the instance name was already defined", tokenText(instance), "");
    return;
  }
  // The instance name becomes the symbol's own name (the one its nodes and
  // copies carry); the block key stays in the table as its second key.
  symbol.aliasName = symbol.name;
  // Must follow the alias assignment, or the block key would be lost. For `in Light {...} l`, name
  // ends as `l` and aliasName as `Light;_IN`.
  symbol.name = instance.literal.string;
}

void ParseContext::declareAnonymousBlock(const SourceLocation &location, VariableSymbol &symbol) {
  GlslType &type = symbol.type;
  checkDeclarationQualifiers(location, &type, nullptr);
  // Has to be set before the members are declared: declareBlockMembers treats a block without this
  // mark as an internal error.
  if (type.nameInfo)
    type.nameInfo->anonymousBlock = 1;
  bool declared = declareBlockMembers(location, symbol);
  // Transform-feedback offsets are checked only for output blocks whose members were all
  // processed; uniform and buffer blocks are not captured.
  if (declared && type.storageQualifier != uint8_t(StorageQualifier::Uniform) &&
      type.storageQualifier != uint8_t(StorageQualifier::BufferBlock) &&
      type.qualifiers.storageKeyword == uint8_t(StorageKeyword::Out))
    checkBlockMemberXfbOffsets(type, false);
  // Runs whether or not the members could be declared, so storage errors are reported in either
  // case.
  checkSamplerStorage(location, type, true);
}

bool ParseContext::declareBlockMembers(const SourceLocation &location, VariableSymbol &block) {
  const TypeList *members = block.type.members;
  // A block without a member list is an error, and false keeps the caller from checking member
  // offsets.
  if (!members) {
    diagnostics.error(location, "incorrect block definition", "", "");
    return false;
  }
  for (uint32_t i = 0; i < members->size(); ++i) {
    const GlslType *memberType = (*members)[i];
    const PoolString *fieldName = memberType ? memberType->getFieldName() : nullptr;
    const char *name = fieldName ? fieldName->c_str() : "";
    BlockMemberSymbol *member = poolNew<BlockMemberSymbol>();
    // The name is created only if the symbol was, which lets the two tests below tell the failures
    // apart.
    PoolString *memberName = member ? PoolString::create(name) : nullptr;
    if (!member) {
      diagnostics.error(location, "INTERNAL ERROR : memory allocation creating symbol :", name, "");
      return false;
    }
    if (!memberName) {
      diagnostics.error(location, "INTERNAL ERROR : memory allocation creating string :", name, "");
      return false;
    }
    member->name = memberName;
    member->compileId = compileRecordId;
    // A member symbol holds no type of its own here; it points back to the block and gives its
    // position in the member list. The block symbol must therefore outlive its members, and the
    // list order must not change afterwards.
    member->block = &block;
    member->memberIndex = int32_t(i);
    // Guards the order kept by declareAnonymousBlock, which marks the block before calling this
    // method.
    if (!block.type.isAnonymousBlock()) {
      diagnosticLog->appendMessage(uint32_t(MessageSeverity::InternalError), "InternalError", location);
      diagnostics.countError();
      return false;
    }
    // A clash with another name in the scope is reported and the loop goes on, so further clashes
    // in the same block are reported too. The method still returns true in that case.
    if (!symbolTable->insert(*member))
      diagnostics.error(location, "redefinition", name, "");
  }
  return true;
}

} // namespace qa
