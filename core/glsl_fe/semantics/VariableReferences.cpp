//===- core/glsl_fe/semantics/VariableReferences.cpp - Identifiers used as values -===//
//
// The primary-expression action for an identifier: a variable reference, a
// member of an anonymous block, a constant (which becomes a constant node so
// that it folds wherever it is used) or the callee name of a call. The rules
// GLSL ties to the use of a name rather than to its declaration live here
// too: the extension gates of some built-in variables, flat interpolation of
// integer inputs, the double-precision and fragment-output shape rules, and
// the rule that a block's name is not a variable.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/base/PoolAllocator.h"
#include "core/glsl_fe/semantics/ParseContext.h"
#include "core/glsl_fe/tree/IntermediateBuilder.h"
#include "core/glsl_fe/tree/TreeNode.h"
#include "core/glsl_fe/types/SymbolTable.h"

#include <cstring>

namespace qa {

namespace {

// Pairs a name with the extension its use requires. handleVariable compares the name by exact
// string match and passes the extension to requireExtension.
struct GatedVariable {
  const char *name;
  GlslExtension extension;
};

/// Built-in variables that exist only with their extension enabled.
constexpr GatedVariable kGatedVariables[] = {
    {"gl_InstanceIDARB", GlslExtension::Ext_GL_ARB_draw_instanced},
    {"gl_InstanceIDEXT", GlslExtension::Ext_GL_EXT_draw_instanced},
    {"gl_BaseInstanceARB", GlslExtension::Ext_GL_ARB_shader_draw_parameters},
    {"gl_BaseVertexARB", GlslExtension::Ext_GL_ARB_shader_draw_parameters},
    {"gl_DrawIDARB", GlslExtension::Ext_GL_ARB_shader_draw_parameters},
};

/// The interpolation functions that GLSL ES below 3.20 has only by extension.
constexpr const char *kEsInterpolationFunctions[] = {"interpolateAtCentroid", "interpolateAtSample",
                                                     "interpolateAtOffset"};

// Both ends are inclusive, and the test relies on the numeric order of the StorageQualifier
// enumerators: reordering them or inserting one changes which qualifiers the callers' ranges
// cover.
bool inStorageRange(uint8_t storage, StorageQualifier first, StorageQualifier last) {
  return storage >= uint8_t(first) && storage <= uint8_t(last);
}

bool isVaryingInput(uint8_t storage) {
  return storage == uint8_t(StorageQualifier::VaryingIn) || storage == uint8_t(StorageQualifier::CentroidVaryingIn) ||
         storage == uint8_t(StorageQualifier::SampleIn);
}

bool isVaryingOutput(uint8_t storage) {
  return storage == uint8_t(StorageQualifier::VaryingOut) ||
         storage == uint8_t(StorageQualifier::CentroidVaryingOut) || storage == uint8_t(StorageQualifier::SampleOut);
}

bool isFlat(const GlslType &type) { return type.qualifiers.interpolation == uint8_t(Interpolation::Flat); }

} // namespace

// Function symbols are keyed by mangled name, that is, the plain name followed by '(' and more
// text, so a plain lookup of the name would miss them. This scans the keys that begin with the
// name instead, and any overload at any level is enough.
bool ParseContext::isFunctionNameVisible(const char *name) const {
  size_t length = std::strlen(name);
  // The decrement inside the condition lets the unsigned counter visit level 0 and stop, and a
  // table with no levels skips the loop.
  for (uint32_t level = symbolTable->getLevelCount(); level-- > 0;) {
    const SymbolLevel::Map &symbols = symbolTable->getLevel(level)->symbols;
    if (!symbols.mayHaveFunctionNamed(name))
      continue;
    // Keys sharing a prefix are adjacent in the ordered map, so the scan starts at the first
    // candidate and ends at the first key without the prefix.
    for (auto it = symbols.lower_bound(name); it != symbols.end(); ++it) {
      if (std::strncmp(it->first, name, length) != 0)
        break;
      // The character after the prefix must be '('. For the name "mix", a key starting "mix("
      // matches, while "mixColor(" shares the prefix but has 'C' there and is passed over.
      if (it->first[length] == '(' && it->second->isFunction())
        return true;
    }
  }
  return false;
}

// Reports the error, then enters a float temporary under the same name so that parsing can go on
// with a usable symbol. Null means the symbol could not be made.
Symbol *ParseContext::declareUndeclaredIdentifier(const SourceLocation &location, const char *name) {
  diagnostics.error(location, "undeclared identifier", name, "");
  VariableSymbol *stand = makeVariableSymbol(name, GlslType(BasicType::Float), false);
  if (!stand)
    return nullptr;
  stand->type.storageQualifier = uint8_t(StorageQualifier::Temporary);
  symbolTable->insert(*stand);
  return stand;
}

// The node refers to the canonical copy of the variable's type, not to the symbol's own type
// object. The symbol's uniqueId ties the node to its declaration, and null is returned if either
// the type or the node cannot be obtained.
TreeNode *ParseContext::makeSymbolNode(const VariableSymbol &variable, const SourceLocation &location) {
  GlslType *type = builder->canonical(variable.type);
  if (!type)
    return nullptr;
  if (type->qualifiers.invariant)
    derivativeOrInvariantSeen = 1;
  SymbolNode *node = poolNew<SymbolNode>(location, type, variable.name, int32_t(variable.uniqueId));
  if (node)
    noteDeclarationKey(*node, variable);
  return node;
}

// A member of an anonymous block is written as a bare name but becomes a struct index into the
// block variable. Each step below runs only if the previous one produced a result, so every
// failure ends at the single internal error.
TreeNode *ParseContext::makeAnonymousBlockMemberNode(const BlockMemberSymbol &member,
                                                     const SourceLocation &location) {
  const VariableSymbol *block = member.block;
  TypeList *members = block ? getBlockMembers(*block) : nullptr;
  // The sign is tested before the cast to unsigned. With three members, indices 0 to 2 pass, while
  // 3 and -1 leave memberType null.
  bool indexValid = members && member.memberIndex >= 0 && uint32_t(member.memberIndex) < members->size();
  const GlslType *memberType = indexValid ? (*members)[uint32_t(member.memberIndex)] : nullptr;
  GlslType *type = memberType ? builder->canonical(*memberType) : nullptr;
  TreeNode *base = type ? makeSymbolNode(*block, location) : nullptr;
  ConstantUnion *entry = base ? static_cast<ConstantUnion *>(poolAllocate(sizeof(ConstantUnion))) : nullptr;
  TreeNode *index = nullptr;
  if (entry) {
    entry->setInt(member.memberIndex);
    GlslType constInt(BasicType::Int);
    constInt.storageQualifier = uint8_t(StorageQualifier::Const);
    index = builder->addConstantUnion(entry, constInt, location, false);
  }
  BinaryNode *node = index ? builder->addIndex(OpIndexStruct, base, index, location) : nullptr;
  if (!node) {
    diagnostics.error(location, "INTERNAL ERROR : at processing unnamed block field :",
                      member.name ? member.name->c_str() : "", "");
    return nullptr;
  }
  // The expression must have the type of the selected member, not of the block, so the canonical
  // member type is set here.
  node->type = type;
  return node;
}

// The sample position is computed by an operator applied to gl_SampleID rather than read from a
// variable, so that symbol must be found even though the shader never names it.
TreeNode *ParseContext::makeSamplePositionNode(const SourceLocation &location, const char *name) {
  VariableSymbol *sampleId = asVariableSymbol(findSymbol("gl_SampleID", nullptr, nullptr));
  if (!sampleId) {
    diagnostics.error(location, "'gl_SampleID' is required when this symbol is referenced", name, "");
    return nullptr;
  }
  TreeNode *index = makeSymbolNode(*sampleId, location);
  return index ? builder->AddUnaryMath(OpSamplePosition, index, location) : nullptr;
}

// These checks only report errors; they change neither the variable nor its node. In the stage
// tests, 0 is the vertex stage and 4 the fragment stage.
void ParseContext::checkVariableUse(const SourceLocation &location, const char *name, const VariableSymbol &variable) {
  const GlslType &type = variable.type;
  const PoolString *blockName = type.basicType == BasicType::Block ? type.getTypeName() : nullptr;
  // A block variable whose name equals its type name was reached through the block's name, not an
  // instance name. No further check applies to it.
  if (blockName && blockName->equals(name)) {
    diagnostics.error(location, "Block named used to reference block", name, "");
    return;
  }
  uint8_t storage = type.storageQualifier;
  bool isDouble = type.basicType == BasicType::Double;
  if (storage == uint8_t(StorageQualifier::Attribute)) {
    // A double attribute is accepted in the vertex stage if either the extension is enabled or the
    // version provides the feature.
    if (isDouble && stage == 0 &&
        !extensionState.isExtensionEnabled(uint32_t(GlslExtension::Ext_GL_ARB_vertex_attrib_64bit)) &&
        !isFeatureAvailable(kGlsl410, kGlslNever))
      diagnostics.error(location, "vertex shader input cannot be a 64-bit double", name, "");
    return;
  }
  if (inStorageRange(storage, StorageQualifier::VaryingIn, StorageQualifier::SampleOut) ||
      inStorageRange(storage, StorageQualifier::SamplePosition, StorageQualifier::TexCoordOut)) {
    bool integer = type.basicType == BasicType::Int || type.basicType == BasicType::Uint;
    // Integers cannot be interpolated across a primitive, so a fragment input of this kind has to
    // be flat.
    if (stage == 4 && integer && isVaryingInput(storage) && !isFlat(type))
      diagnostics.error(location, "int/uint varying in is not flat interpolated", name, "");
    if (!isDouble)
      return;
    if (stage == 4 && isVaryingOutput(storage))
      diagnostics.error(location, "fragment shader output cannot be a 64-bit double", name, "");
    else if (stage == 0 && isVaryingInput(storage))
      diagnostics.error(location, "vertex shader input cannot be a 64-bit double", name, "");
    else if (stage == 4 && isVaryingInput(storage) && !isFlat(type))
      diagnostics.error(location, "64-bit double inputs must be labeled \"flat\"", name, "");
    return;
  }
  bool fragmentOutput = storage == uint8_t(StorageQualifier::FragColor) ||
                        storage == uint8_t(StorageQualifier::FragData) ||
                        storage == uint8_t(StorageQualifier::FragDepth) ||
                        storage == uint8_t(StorageQualifier::FragUserData);
  if (!fragmentOutput)
    return;
  // Shape is tested before component type, so a matrix of doubles gets only the matrix message.
  if (type.isMatrix() || type.isStructOrBlock())
    diagnostics.error(location, "fragment shader's output cannot be a matrix nor structure", name, "");
  else if (isDouble)
    diagnostics.error(location, "fragment shader output cannot be a 64-bit double", name, "");
}

// Resolves in a fixed order: extension gates, callee or undeclared name, anonymous block member,
// then variable. A null result means no node could be made.
TreeNode *ParseContext::handleVariable(const TokenValue &token) {
  const char *name = token.literal.string ? token.literal.string->c_str() : "";
  const SourceLocation &location = token.location;
  int32_t version = extensionState.getVersionIndex();
  // This runs before symbol is examined, so the requirement applies whether or not the name
  // resolved.
  if (version >= kGlslEs100 && version < kGlslEs320) {
    for (const char *function : kEsInterpolationFunctions)
      if (std::strcmp(name, function) == 0)
        requireExtension(location, uint32_t(GlslExtension::Ext_GL_OES_shader_multisample_interpolation));
  }
  Symbol *symbol = token.symbol;
  if (symbol) {
    for (const GatedVariable &gate : kGatedVariables)
      if (std::strcmp(name, gate.name) == 0)
        requireExtension(location, uint32_t(gate.extension));
  } else {
    if (!symbolTable)
      return nullptr;
    // A name that only functions carry is the callee of a call.
    if (isFunctionNameVisible(name)) {
      // The callee node only carries the name: its type is void and its id is 0, since no overload
      // has been chosen yet.
      GlslType *voidType = builder->canonicalShape(BasicType::Void, 1, 1);
      return voidType ? poolNew<SymbolNode>(location, voidType, token.literal.string, 0) : nullptr;
    }
    symbol = declareUndeclaredIdentifier(location, name);
    if (!symbol)
      return nullptr;
  }
  // Members are handled before the variable cast and return directly, so checkVariableUse is not
  // applied to them.
  if (const BlockMemberSymbol *member = symbol->asBlockMember())
    return makeAnonymousBlockMemberNode(*member, location);
  VariableSymbol *variable = asVariableSymbol(symbol);
  if (!variable) {
    diagnostics.error(location, "variable expected", name, "");
    return nullptr;
  }
  // gl_WorkGroupSize is the constant of this compile's local size.
  ConstantUnion *workGroupSize = nullptr;
  // The isBuiltIn test keeps a user variable of the same name out. If the constant cannot be set,
  // control falls through to the ordinary handling below.
  if (stage == 5 && variable->isBuiltIn && std::strcmp(name, "gl_WorkGroupSize") == 0 &&
      setWorkGroupSizeConstant(location, *variable, workGroupSize)) {
    TreeNode *node = builder->addNamedConstant(variable->name, workGroupSize, variable->type, location);
    return node ? node : makeSymbolNode(*variable, location);
  }
  TreeNode *node = nullptr;
  switch (StorageQualifier(variable->type.storageQualifier)) {
  case StorageQualifier::Const: {
    // Using the stored values instead of a symbol reference is what allows folding. A const
    // without a value array gives a null node.
    ConstantUnion *values = variable->getConstantArray();
    node = values ? builder->addNamedConstant(variable->name, values, variable->type, location) : nullptr;
    break;
  }
  case StorageQualifier::SamplePosition:
    node = makeSamplePositionNode(location, name);
    if (!node)
      return nullptr;
    break;
  case StorageQualifier::FragCoord:
    // Records that the shader reads the fragment coordinate; a reference through this path is what
    // sets the flag.
    usesFragCoord = 1;
    node = makeSymbolNode(*variable, location);
    break;
  default:
    node = makeSymbolNode(*variable, location);
    break;
  }
  // The node is returned even when this reports an error, so the enclosing expression can still be
  // parsed.
  checkVariableUse(location, name, *variable);
  return node;
}

} // namespace qa
