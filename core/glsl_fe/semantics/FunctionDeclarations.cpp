//===- core/glsl_fe/semantics/FunctionDeclarations.cpp - Prototypes and definitions -===//
//
// Function prototypes and definitions become FunctionSymbol entries keyed
// by their mangled names, and definitions become OpFunction nodes. Each
// parameter declarator takes the storage of its keyword and the parameter
// checks (opaque types among them). The checks here also keep the
// overloads of one name consistent (same return type and parameter
// qualifiers for one signature), give each function at most one body, keep
// built-ins from being redefined where the language forbids it, and hold
// main to its shape.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/base/PoolAllocator.h"
#include "core/glsl_fe/builtins/BuiltinTables.h"
#include "core/glsl_fe/preprocessor/Preprocessor.h"
#include "core/glsl_fe/semantics/CompileRecord.h"
#include "core/glsl_fe/semantics/DeclarationActions.h"
#include "core/glsl_fe/semantics/InitializerLists.h"
#include "core/glsl_fe/semantics/ParseContext.h"
#include "core/glsl_fe/tree/IntermediateBuilder.h"
#include "core/glsl_fe/tree/TreeNode.h"
#include "core/glsl_fe/types/Symbol.h"
#include "core/glsl_fe/types/SymbolTable.h"

#include <cstring>
#include <string>

namespace qa {

namespace {

// Keys in a level are mangled names, which put "(" straight after the function name. Since ")" is
// the character that follows "(" in ASCII, the half-open range from "name(" to "name)" covers the
// overloads of that one name. For "min" it takes in keys starting "min(" but neither a plain "min"
// nor "min3(".
bool levelHasFunctionNamed(const SymbolLevel &level, const char *name) {
  std::string low = std::string(name) + "(";
  std::string high = std::string(name) + ")";
  return level.symbols.lower_bound(low.c_str()) != level.symbols.lower_bound(high.c_str());
}

/// True when the built-in declaration table holds a GLSL ES function of
/// \p name. Built-ins are declared on demand, so level 0 of the symbol table
/// holds only the ones a shader has used so far.
bool isEsBuiltinFunctionName(const char *name) {
  int32_t index = findBuiltinName(name);
  if (index < 0)
    return false;
  const BuiltinName &entry = getBuiltinNames()[index];
  // The records of one name are consecutive, so firstRecord and recordCount delimit its overloads.
  // One function record with any ES availability is enough; the shader's own version is not
  // compared here.
  const BuiltinRecord *records = getBuiltinRecords() + entry.firstRecord;
  for (uint32_t i = 0; i < entry.recordCount; ++i)
    if (records[i].op != kBuiltinDeclaresObject &&
        getBuiltinAvailability(records[i].esAvailability).firstVersion != uint32_t(kGlslNever))
      return true;
  return false;
}

// Tests the plain name, not the mangled one, so a main written with parameters still counts as
// main and can be reported for them.
bool isMain(const FunctionSymbol &function) { return function.name && function.name->equals("main"); }

} // namespace

// Starts a function symbol with an empty parameter list, which addFirstParameter and
// addNextParameter then fill. The mangled name can't be built yet because it depends on those
// parameters; the prototype and definition actions build it. If the symbol or its list can't be
// allocated, header.call.function stays null, and the later actions test for that.
void ParseContext::handleFunctionHeader(NodeValue &header, const TypeValue &returnType, const TokenValue &name) {
  header.location = name.location;
  header.call.callee = nullptr;
  header.call.constructedType = nullptr;
  header.call.function = nullptr;
  const char *text = name.literal.string ? name.literal.string->c_str() : "";
  GlslType type;
  if (returnType.type) {
    checkDeclarationQualifiers(returnType.location, returnType.type, nullptr);
    type.copyFrom(*returnType.type, false);
  }
  uint8_t storage = type.storageQualifier;
  // Relies on the order of the StorageQualifier enum: values up to Global are accepted on a return
  // type and later ones are rejected, except the two rate qualifiers on main.
  if (storage > uint8_t(StorageQualifier::Global)) {
    bool rate = storage == uint8_t(StorageQualifier::Fragment) || storage == uint8_t(StorageQualifier::Sample);
    if (rate && std::strcmp(text, "main") == 0) {
      if (stage != 4)
        diagnostics.error(name.location, " supported in fragment shaders only ",
                          "explicit rate qualifiers fragment/sample", "");
      requireExtension(name.location, uint32_t(GlslExtension::Ext_GL_ZAREL_multi_rate_fragment_shader));
    } else {
      diagnostics.error(name.location, "no qualifiers allowed for function return", getQualifierName(storage), "");
    }
  }
  // Samplers and atomic-counter structures cannot be returned.
  if (returnType.type)
    checkSamplerStorage(returnType.location, type, true);
  FunctionSymbol *function = makeFunctionSymbol(text, type, 0, false);
  if (!function)
    return;
  // A symbol without its list is not published in the header, so code that gets a function from
  // here may dereference parameters without a check.
  function->parameters = PoolVector<FunctionParameter>::create();
  header.call.function = function->parameters ? function : nullptr;
  bool isCurrentLevel = false;
  // Functions are stored under mangled names, so a lookup by plain name finds other kinds of
  // symbols. Only a clash in the innermost level is an error; an outer symbol is merely hidden.
  // Parsing goes on with the new function either way.
  Symbol *existing = symbolTable ? symbolTable->find(text, nullptr, nullptr) : nullptr;
  if (existing && symbolTable->getInnermostLevel()->symbols.count(text) && !existing->isFunction())
    isCurrentLevel = true;
  if (isCurrentLevel)
    diagnostics.error(name.location, "function name already used for non function", text, "");
  SymbolLevel *builtins = symbolTable ? symbolTable->getLevel(0) : nullptr;
  // Assigned anew for each header, so a result never carries over to the next function.
  // checkPrototypeConsistency may still raise it for GLSL ES 1.00 before reportBuiltinRedefinition
  // reads it.
  headerRedefinesBuiltin = !isBuiltinParse && extensionState.getVersionIndex() == kGlslEs300 &&
                           ((builtins && levelHasFunctionNamed(*builtins, text)) || isEsBuiltinFunctionName(text));
}

// Fills the parameter with its own pool-allocated copy of the type, so the storage qualifier set
// below does not alter the specifier's type. On failure parameter.type.type is null, and the
// functions that add parameters then skip this one.
void ParseContext::declareParameter(const SourceLocation &location, const TypeValue &typeSpecifier,
                                    const TokenValue *name, const NodeValue *arraySizes, SemanticValue &parameter) {
  parameter.token = TokenValue();
  parameter.token.location = location;
  if (name)
    parameter.token = *name;
  parameter.type.location = location;
  parameter.type.type = nullptr;
  TypeValue declared = arraySizes ? applyArraySizes(typeSpecifier, *arraySizes) : typeSpecifier;
  GlslType *type = declared.type ? poolNew<GlslType>() : nullptr;
  if (!type || !type->copyFrom(*declared.type, false))
    return;
  parameter.type.type = type;
  // Set before the qualifier check, so that the check sees the parameter's final storage and not
  // the one copied from the specifier.
  type->storageQualifier = getParameterStorageQualifier(type->qualifiers.storageKeyword);
  checkParameterQualifiers(location, *type);
  const char *text = name && name->literal.string ? name->literal.string->c_str() : nullptr;
  // Void is rejected here only when the parameter has a name. An unnamed void must pass, because
  // it may be the "(void)" form that addFirstParameter accepts.
  if (text && type->basicType == BasicType::Void)
    reportVoidType(name->location, text);
  if (!arraySizes || !type->isArray())
    return;
  // A parameter array is always sized: an unsized dimension becomes 1.
  bool unsized = false;
  // A negative size marks an unsized dimension. With sizes {-1, 3} the type becomes {1, 3}, and
  // later code sees a complete array. The flag keeps it to one error per parameter, however many
  // dimensions are unsized.
  for (uint32_t i = 0; i < type->arraySizes.count(); ++i) {
    if (type->arraySizes[i] >= 0)
      continue;
    (*type->arraySizes.sizes)[i] = 1;
    unsized = true;
  }
  if (unsized)
    diagnostics.error(parameter.token.location, "all array sizes are required for a parameter declaration", "", "");
}

// The lookup uses the mangled name, so buildMangledName must have succeeded first. A hit means the
// same parameter types; a function with other parameters has another key and is an ordinary
// overload that needs no comparison.
void ParseContext::checkPrototypeConsistency(const SourceLocation &location, FunctionSymbol &function) {
  bool isBuiltin = false;
  Symbol *existing = findSymbol(function.mangledName->c_str(), &isBuiltin, nullptr);
  FunctionSymbol *declared = existing && existing->isFunction() ? static_cast<FunctionSymbol *>(existing) : nullptr;
  if (!declared || declared == &function)
    return;
  if (!GlslType::equals(declared->returnType, function.returnType, false))
    diagnostics.error(location, "overloaded functions must have the same return type",
                      getBasicTypeName(uint32_t(function.returnType.basicType)), "");
  // Signatures share a mangled name but can still differ in in, out or inout, so storage is
  // compared position by position. Each differing parameter gets its own error.
  for (uint32_t i = 0; i < function.parameters->size() && i < declared->parameters->size(); ++i) {
    uint8_t mine = (*function.parameters)[i].type->storageQualifier;
    if ((*declared->parameters)[i].type->storageQualifier != mine)
      diagnostics.error(location, "overloaded functions must have the same parameter qualifiers",
                        getQualifierName(mine), "");
  }
  // GLSL ES 1.00 is stricter only for an identical signature, whereas the ES 3.00 test in
  // handleFunctionHeader goes by name alone. This sets the flag that reportBuiltinRedefinition
  // reads, so the consistency check has to run before that report.
  if (isBuiltin && extensionState.getVersionIndex() == kGlslEs100)
    headerRedefinesBuiltin = 1;
}

void ParseContext::reportBuiltinRedefinition(const SourceLocation &location, const FunctionSymbol &function) {
  // A prototype and a definition are held to the same rule: in GLSL ES 3.00
  // no built-in name takes a user function, whatever its signature.
  if (headerRedefinesBuiltin)
    diagnostics.error(location, "built-in redefinition is not allowed", function.name->c_str(), "");
}

// Always returns null: a prototype adds nothing to the tree, and its lasting effect is the symbol
// table entry that calls and a later definition look up.
TreeNode *ParseContext::handleFunctionPrototype(const NodeValue &prototype) {
  FunctionSymbol *function = prototype.call.function;
  if (!function || !function->buildMangledName())
    return nullptr;
  // True means the subroutine code has taken the prototype over, so it skips the overload checks
  // and the insertion.
  if (handleSubroutinePrototype(prototype.location, *function))
    return nullptr;
  checkPrototypeConsistency(prototype.location, *function);
  reportBuiltinRedefinition(prototype.location, *function);
  // A second prototype of one signature is silently not entered again.
  symbolTable->insert(*function);
  return nullptr;
}

void ParseContext::handleFunctionDefinitionStart(NodeValue &prototype) {
  if (beginSubroutineDefinition(prototype))
    return;
  FunctionSymbol *header = prototype.call.function;
  if (!header || !header->buildMangledName())
    return;
  // The grammar reaches a definition without the prototype action.
  checkPrototypeConsistency(prototype.location, *header);
  // A built-in of the same signature is hidden, not defined: the user's
  // definition is a global of this shader, which the link finds by its
  // mangled name.
  bool builtIn = false;
  Symbol *existing = findSymbol(header->mangledName->c_str(), &builtIn, nullptr);
  if (builtIn)
    existing = nullptr;
  // An earlier prototype's symbol is preferred because hasBody must live on the symbol in the
  // table. For a prototype followed by two definitions, the first definition marks the prototype's
  // symbol and the second finds the mark and reports an error.
  FunctionSymbol *function = existing && existing->isFunction() ? static_cast<FunctionSymbol *>(existing) : header;
  reportBuiltinRedefinition(prototype.location, *header);
  if (function->hasBody)
    diagnostics.error(prototype.location, "function already has a body", header->name->c_str(), "");
  // Both symbols are marked: the table's one for later definitions, and the header because it is
  // the one used for this body.
  function->hasBody = 1;
  header->hasBody = 1;
  // Must happen before beginFunctionBody pushes the body's level. Inserted afterwards, the
  // function would belong to that level and disappear when it is popped.
  if (!existing)
    symbolTable->insert(*header);
  if (isMain(*header)) {
    inMain = 1;
    if (!header->parameters->empty())
      diagnostics.error(prototype.location, "function cannot take any parameter(s)", "main", "");
    if (header->returnType.basicType != BasicType::Void)
      diagnostics.error(prototype.location, "", getBasicTypeName(uint32_t(header->returnType.basicType)),
                        "main function cannot return a value");
  }
  // The header is passed, not the prototype's symbol, because the body refers to the parameter
  // names written in the definition, which may differ from the prototype's.
  functionParameters = beginFunctionBody(prototype.location, *header);
}

// Opens the state that handleFunctionDefinition closes: the compile record's function scope, a
// symbol table level for the parameters, and the return tracking. currentReturnType points into
// the function symbol, so that symbol has to stay alive until the body ends.
AggregateNode *ParseContext::beginFunctionBody(const SourceLocation &location, FunctionSymbol &function) {
  if (compileRecord)
    beginFunctionScope(compileRecord, &function, location);
  symbolTable->push();
  currentReturnType = &function.returnType;
  returnSeen = 0;
  // The aggregate needs some type of its own, and scalar float serves; the real parameter types
  // are on its children.
  GlslType *floatType = builder->canonicalShape(BasicType::Float, 1, 1);
  AggregateNode *parameters = floatType ? poolNew<AggregateNode>(location, floatType, OpParameters) : nullptr;
  if (parameters)
    parameters->compileRecordId = compileRecordId;
  for (uint32_t i = 0; i < function.parameters->size(); ++i) {
    const FunctionParameter &parameter = (*function.parameters)[i];
    GlslType *type = parameter.type ? builder->canonical(*parameter.type) : nullptr;
    if (!type)
      continue;
    SymbolNode *node = nullptr;
    if (parameter.name) {
      VariableSymbol *variable = makeVariableSymbol(parameter.name->c_str(), *parameter.type, false);
      if (!variable)
        continue;
      variable->isUserDeclared = isBuiltinParse ? 0 : 1;
      // With two parameters of the same name, the second insertion fails and is reported, but a
      // node is still made below, so the children keep the order and number of the signature.
      if (!symbolTable->insert(*variable))
        diagnostics.error(parameter.location, "redefinition", parameter.name->c_str(), "");
      else
        fileDeclaration(*variable, parameter.location);
      node = poolNew<SymbolNode>(parameter.location, type, variable->name, int32_t(variable->uniqueId));
      if (node)
        noteDeclarationKey(*node, *variable);
      variable->declarationNode = node;
    } else {
      // An unnamed parameter can't be referenced, so it gets no symbol. Its node, with id 0, holds
      // its place among the children.
      node = poolNew<SymbolNode>(parameter.location, type, PoolString::create(""), 0);
    }
    if (node && parameters)
      parameters->children.pushBack(node);
  }
  // Nesting is counted per function, so each body starts from zero whatever the previous one left
  // behind.
  loopDepth = selectionDepth = compoundDepth = switchDepth = 0;
  return parameters;
}

TreeNode *ParseContext::handleFunctionDefinition(const NodeValue &prototype, TreeNode *body) {
  FunctionSymbol *function = prototype.call.function;
  // Has to run before currentReturnType is cleared below. It asks only whether returnSeen was set
  // during the body, not whether each path returns.
  if (function && currentReturnType && currentReturnType->basicType != BasicType::Void && !returnSeen)
    diagnostics.error(prototype.location, "function does not return a value:", "", "%s", function->name->c_str());
  // Matches the push in beginFunctionBody and drops the parameters' level.
  symbolTable->pop();
  if (compileRecord)
    closeFunctionScope(compileRecord);
  currentReturnType = nullptr;
  AggregateNode *parameters = functionParameters;
  functionParameters = nullptr;
  if (function && isMain(*function)) {
    inMain = 0;
    if (interlockState == 1)
      diagnostics.errorAtScannerLocation("beginInvocationInterlockARB requires matching call of "
                                         "endInvocationInterlockARB",
                                         "beginInvocationInterlockARB", "");
  }
  // From here on, failure hands back the bare body, so the statements already parsed are not lost
  // with the missing function node.
  if (!function || !function->mangledName)
    return body;
  GlslType *returnType = builder->canonical(function->returnType);
  AggregateNode *definition = returnType ? poolNew<AggregateNode>(prototype.location, returnType, OpFunction) : nullptr;
  if (!definition)
    return body;
  definition->compileRecordId = compileRecordId;
  definition->setName(function->mangledName);
  definition->userDefined = 1;
  if (preprocessor) {
    definition->pragmaOptimize = preprocessor->isOptimizeOn() ? 1 : 0;
    definition->pragmaDebug = preprocessor->isDebugOn() ? 1 : 0;
  }
  // Parameters go before the body. Either may be missing, so a consumer should not take the child
  // count as fixed.
  if (parameters)
    definition->children.pushBack(parameters);
  if (body)
    definition->children.pushBack(body);
  return definition;
}

} // namespace qa
