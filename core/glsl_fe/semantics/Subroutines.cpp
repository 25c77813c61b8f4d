//===- core/glsl_fe/semantics/Subroutines.cpp - Subroutine types, bodies and calls -===//
//
// Subroutines have three source forms. A subroutine type declaration
// ("subroutine vec4 Color(vec3 c);") becomes a nameless FunctionSymbol, the
// signature, and a type name of basic type Subroutine; the signature is kept
// by type name for the calls. An implementation ("subroutine(Color) vec4
// red(vec3 c) { ... }") is checked against its listed types; its source body
// becomes the body of W, a plain function "red" that user code calls by
// name, and the implementation itself gets a wrapper definition whose body
// returns red(c); the wrapper waits to be appended to the translation unit.
// A call through a subroutine variable or array element becomes an
// OpSubroutineCall aggregate: the callee expression, then the arguments.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/base/PoolAllocator.h"
#include "core/glsl_fe/semantics/ParseContext.h"
#include "core/glsl_fe/tree/IntermediateBuilder.h"
#include "core/glsl_fe/tree/TreeNode.h"
#include "core/glsl_fe/types/Symbol.h"
#include "core/glsl_fe/types/SymbolTable.h"

#include <cstring>
#include <vector>

namespace qa {

namespace {

// Null text reads as "", so map lookups and messages can use the result without a check of their
// own.
const char *textOf(const PoolString *text) { return text ? text->c_str() : ""; }

uint32_t parameterCount(const FunctionSymbol &function) {
  return function.parameters ? function.parameters->size() : 0;
}

// The index must be below parameterCount(function). A parameter without a type counts as In, so
// two such parameters compare equal.
uint8_t parameterStorage(const FunctionSymbol &function, uint32_t i) {
  const GlslType *type = (*function.parameters)[i].type;
  return type ? type->storageQualifier : uint8_t(StorageQualifier::In);
}

// Both names must have been built before the comparison: a null mangled name on either side makes
// the functions differ, even if both are null.
bool sameMangledName(const FunctionSymbol &a, const FunctionSymbol &b) {
  return a.mangledName && b.mangledName && std::strcmp(a.mangledName->c_str(), b.mangledName->c_str()) == 0;
}

const GlslType *typeOf(const TreeNode *node) {
  const TypedNode *typed = node ? node->getAsTyped() : nullptr;
  return typed ? typed->type : nullptr;
}

/// A copy of \p from's parameters (names shared, types copied) in the pool.
PoolVector<FunctionParameter> *copyParameters(const FunctionSymbol &from) {
  PoolVector<FunctionParameter> *copy = PoolVector<FunctionParameter>::create();
  for (uint32_t i = 0; copy && i < parameterCount(from); ++i) {
    // This copies the record with its pointer to the old type. The pointer is replaced by the
    // fresh GlslType once the record is in the list, so a later change to the copy's type does not
    // reach the original function.
    FunctionParameter parameter = (*from.parameters)[i];
    GlslType *type = poolNew<GlslType>();
    // One failed step drops the whole copy; callers get a complete parameter list or null.
    if (!type || !parameter.type || !type->copyFrom(*parameter.type, false) || !copy->pushBack(parameter))
      return nullptr;
    (*copy)[copy->size() - 1].type = type;
  }
  return copy;
}

} // namespace

//===-- Headers -----------------------------------------------------------===//

PoolVector<Symbol *> *ParseContext::appendCanonicalType(PoolVector<Symbol *> *list, Symbol *symbol) {
  // The list is created with the first symbol, so the result must replace the caller's pointer.
  // Null comes back if it could not be allocated.
  if (!list)
    list = PoolVector<Symbol *>::create();
  if (list)
    list->pushBack(symbol);
  return list;
}

// A null typeList selects the type declaration form and a non-null one the implementation form. On
// return header.call.function holds the new function, or null if it could not be made; errors
// found after that point are reported but leave the function in place.
void ParseContext::handleSubroutineHeader(NodeValue &header, const SourceLocation &location,
                                          PoolVector<Symbol *> *typeList, const TypeValue &returnType,
                                          const TokenValue &name) {
  header.location = location;
  // Cleared before the first early return, because beginSubroutineDefinition takes a null function
  // as "no header here".
  header.call.function = nullptr;
  header.call.callee = nullptr;
  header.call.constructedType = nullptr;
  header.node = nullptr;
  const char *text = textOf(name.literal.string);
  GlslType type;
  if (returnType.type) {
    checkDeclarationQualifiers(returnType.location, returnType.type, nullptr);
    type.copyFrom(*returnType.type, false);
  }
  static constexpr const char *kSamplerReturn = "subroutine functions cannot return samplers";
  // Nameless, unlike W below. Signature comparisons need this: an implementation "red" must be
  // able to match a type "Color" although the two names differ.
  FunctionSymbol *function = makeFunctionSymbol(text, type, 0, true);
  if (function)
    function->parameters = PoolVector<FunctionParameter>::create();
  if (!function || !function->parameters)
    return;
  header.call.function = function;
  header.subroutineTypes = typeList;
  header.isSubroutineImplementation = typeList ? 1 : 0;

  if (!typeList) {
    // A subroutine type: the signature and a type name that stands for it.
    checkSamplerInType(name.location, type, kSamplerReturn);
    GlslType subroutineType(BasicType::Subroutine);
    subroutineType.nameInfo = poolNew<TypeNameInfo>();
    if (subroutineType.nameInfo)
      subroutineType.nameInfo->typeName = PoolString::create(text);
    VariableSymbol *typeName = makeVariableSymbol(text, subroutineType, true);
    // If the name is taken, the signature map is not touched and keeps the function registered
    // first under that name.
    if (!typeName || !symbolTable->insert(*typeName)) {
      diagnostics.error(name.location, "redefinition", text, "subroutine");
      return;
    }
    // This entry is what later steps rely on: classifyHeader recognizes the type by the pointer
    // stored here, and getSubroutineSignature finds the signature of a call through it.
    subroutineSignatures[text] = function;
    return;
  }

  // An implementation of the listed types.
  function->subroutineTypes = PoolVector<Symbol *>::create();
  if (!function->subroutineTypes)
    return;
  FunctionSymbol *first = nullptr;
  for (uint32_t i = 0; i < typeList->size(); ++i) {
    Symbol *listed = (*typeList)[i];
    // A null or unnamed symbol is mapped to end() and so takes the same error path as a name that
    // was never registered.
    auto found = listed && listed->name ? subroutineSignatures.find(listed->name->c_str()) : subroutineSignatures.end();
    VariableSymbol *variable = asVariableSymbol(listed);
    if (found == subroutineSignatures.end() || !variable || !variable->isTypeName) {
      diagnostics.error(name.location, "subroutine type expected in subroutine type list", "", "");
      // Types accepted before the bad one stay in the list, so the implementation may go on with a
      // shorter list or an empty one.
      break;
    }
    FunctionSymbol *signature = found->second;
    // The first type is the yardstick for the rest of the list. A return type that differs from
    // the implementation's is reported, but the type is still accepted, so that later checks have
    // a signature to compare with.
    if (!first) {
      first = signature;
      if (!GlslType::equals(function->returnType, signature->returnType, false))
        diagnostics.error(name.location, "function return type must match subroutine type's return type", "", "");
      function->subroutineTypes->pushBack(signature);
      continue;
    }
    if (!sameMangledName(*first, *signature)) {
      diagnostics.error(name.location, "all types in subroutine type list must have the same signature", "", "");
      break;
    }
    // Equal mangled names do not settle the parameter qualifiers, so these are compared one by
    // one. A mismatch does not end the loop: each differing parameter gets its own message, and
    // the type is still listed if its return type fits.
    for (uint32_t p = 0; p < parameterCount(*first) && p < parameterCount(*signature); ++p) {
      uint8_t qualifier = parameterStorage(*signature, p);
      if (qualifier != parameterStorage(*first, p))
        diagnostics.error(name.location, "all types in subroutine type list must have the same parameter qualifiers",
                          getQualifierName(qualifier), "");
    }
    if (!GlslType::equals(first->returnType, signature->returnType, false)) {
      diagnostics.error(name.location, "all types in subroutine type list must have the same return type", "", "");
      break;
    }
    function->subroutineTypes->pushBack(signature);
  }
  checkSamplerInType(name.location, type, kSamplerReturn);
}

//===-- Prototypes and definitions ----------------------------------------===//

namespace {

enum class SubroutineHeaderKind { None, Type, Implementation };

// A type is recognized by identity, not by name alone. If "Color" is declared twice, the map still
// points at the first function, so the second one is nameless but yields None. An implementation
// counts as one even when its type list ended up empty.
SubroutineHeaderKind classifyHeader(const FunctionSymbol &function,
                                    const std::map<std::string, FunctionSymbol *> &signatures) {
  if (!function.isNameless)
    return SubroutineHeaderKind::None;
  if (function.subroutineTypes)
    return SubroutineHeaderKind::Implementation;
  auto found = signatures.find(textOf(function.name));
  return found != signatures.end() && found->second == &function ? SubroutineHeaderKind::Type
                                                                 : SubroutineHeaderKind::None;
}

/// The first accepted type of an implementation, or null.
FunctionSymbol *implementedType(const FunctionSymbol &function) {
  // The list is empty when its first name was rejected. The cast below holds because
  // handleSubroutineHeader puts nothing but signatures into the list.
  if (!function.subroutineTypes || function.subroutineTypes->empty())
    return nullptr;
  return static_cast<FunctionSymbol *>((*function.subroutineTypes)[0]);
}

} // namespace

// The result says whether the header was a subroutine's, not whether it was correct: mismatches
// are reported and still give true. The function's mangled name must be built before the call.
bool ParseContext::handleSubroutinePrototype(const SourceLocation &location, FunctionSymbol &function) {
  SubroutineHeaderKind kind = classifyHeader(function, subroutineSignatures);
  if (kind == SubroutineHeaderKind::None)
    return false;
  if (kind == SubroutineHeaderKind::Type)
    return true;
  FunctionSymbol *type = implementedType(function);
  if (!type)
    return true;
  // With unlike signatures the parameters do not pair up, so the qualifier loop below would
  // compare unrelated ones; the check ends here.
  if (!sameMangledName(function, *type)) {
    diagnostics.error(location, "subroutine definitions must match the signature of the types they are declared with",
                      "", "");
    return true;
  }
  if (!GlslType::equals(function.returnType, type->returnType, false))
    diagnostics.error(location,
                      "subroutine definitions must have the same return type as the types they are declared with",
                      getBasicTypeName(uint32_t(function.returnType.basicType)), "");
  for (uint32_t i = 0; i < parameterCount(function) && i < parameterCount(*type); ++i) {
    uint8_t qualifier = parameterStorage(function, i);
    if (qualifier != parameterStorage(*type, i))
      diagnostics.error(location,
                        "subroutine definitions must have the same parameter qualifiers as the types they are "
                        "declared with",
                        getQualifierName(qualifier), "");
  }
  return true;
}

// Processes an implementation in a fixed order: check the header, enter W, build the wrapper that
// calls W, close the wrapper's scope, then open W's body. False means the header is not a
// subroutine's and no body was opened.
bool ParseContext::beginSubroutineDefinition(NodeValue &header) {
  FunctionSymbol *implementation = header.call.function;
  if (!implementation || !implementation->buildMangledName())
    return false;
  SubroutineHeaderKind kind = classifyHeader(*implementation, subroutineSignatures);
  if (kind == SubroutineHeaderKind::None)
    return false;
  const SourceLocation location = header.location;
  if (kind == SubroutineHeaderKind::Type) {
    diagnostics.error(location, "no body allowed in declaration", "", "");
    // The body is an error, but it is opened all the same so that the statements that follow have
    // their parameters.
    functionParameters = beginFunctionBody(location, *implementation);
    return true;
  }
  handleSubroutinePrototype(location, *implementation);
  const char *name = textOf(implementation->name);

  // W: the plain function that user code calls and that holds the source body.
  FunctionSymbol *callable = makeFunctionSymbol(name, implementation->returnType, 0, false);
  // W gets parameter types of its own through copyParameters, and its mangled name is needed for
  // the lookup that follows.
  if (!callable || !(callable->parameters = copyParameters(*implementation)) || !callable->buildMangledName())
    return true;
  callable->hasBody = 1;
  callable->subroutineIndex = implementation->subroutineIndex;
  // The mangled name finds an earlier prototype with the same parameters. That symbol then serves
  // as W; otherwise the new one is entered. Either way W must be in the table before the call
  // below is built, since the call refers to it by name.
  Symbol *existing = findSymbol(callable->mangledName->c_str(), nullptr, nullptr);
  FunctionSymbol *declared = existing && existing->isFunction() ? static_cast<FunctionSymbol *>(existing) : nullptr;
  if (declared && declared->hasBody)
    diagnostics.error(location, "function already has a body", name, "");
  if (declared)
    declared->hasBody = 1;
  else
    symbolTable->insert(*callable);

  // The implementation's own body: return W(its parameters).
  AggregateNode *parameters = beginFunctionBody(location, *implementation);
  NodeValue call = {};
  call.location = location;
  call.call.function = makeCallPlaceholder(name, 0);
  TreeNode *arguments = nullptr;
  // Each argument is a new node carrying the parameter's uniqueId: it denotes the same variable,
  // but the tree does not hold one node in two places.
  for (uint32_t i = 0; parameters && i < parameters->children.size(); ++i) {
    const SymbolNode *parameter = parameters->children[i] ? parameters->children[i]->getAsSymbol() : nullptr;
    TreeNode *argument =
        parameter ? poolNew<SymbolNode>(location, parameter->type, parameter->name, parameter->uniqueId) : nullptr;
    if (!argument)
      continue;
    // The placeholder's parameter list and the argument tree have to grow together. For red(vec3
    // c, float k) the first pass makes c the whole tree, and the second joins c and k in an
    // aggregate. Without parameters the tree stays null.
    appendCallArgument(call, argument);
    arguments = i == 0 ? argument : growAggregate(arguments, argument, location);
  }
  call.node = arguments;
  finishCallArguments(call);
  TreeNode *callNode = call.call.function ? handleCallExpression(call) : nullptr;
  TreeNode *returned = builder->addBranchWithValue(OpReturn, callNode, location);
  AggregateNode *body = returned ? builder->makeAggregate(returned, compileRecordId, location) : nullptr;
  if (body)
    body->op = OpSequence;
  // The wrapper's scope is closed before W's is opened at the end; otherwise W's parameters would
  // be entered inside the wrapper's scope.
  symbolTable->pop();
  currentReturnType = nullptr;

  GlslType *returnType = builder->canonical(implementation->returnType);
  AggregateNode *wrapper = returnType ? poolNew<AggregateNode>(location, returnType, OpSubroutineWrapper) : nullptr;
  if (wrapper) {
    wrapper->compileRecordId = compileRecordId;
    wrapper->setName(PoolString::create(name));
    wrapper->subroutineTypes = implementation->subroutineTypes;
    wrapper->userDefined = 1;
    // Parameters go in before the body. A part that could not be built is left out rather than
    // stored as null.
    if (parameters)
      wrapper->children.pushBack(parameters);
    if (body)
      wrapper->children.pushBack(body);
    // There is a single slot, so the wrapper must be taken with takePendingSubroutineWrapper
    // before the next implementation overwrites it.
    pendingSubroutineWrapper = wrapper;
  }

  // The source body that follows is W's.
  header.call.function = declared ? declared : callable;
  functionParameters = beginFunctionBody(location, *header.call.function);
  return true;
}

// Hands the wrapper over once: the slot is cleared, so a second call returns null until another
// implementation has been started.
TreeNode *ParseContext::takePendingSubroutineWrapper() {
  TreeNode *wrapper = pendingSubroutineWrapper;
  pendingSubroutineWrapper = nullptr;
  return wrapper;
}

//===-- Calls through subroutine variables --------------------------------===//

FunctionSymbol *ParseContext::getSubroutineSignature(const TreeNode *callee) const {
  const GlslType *type = typeOf(callee);
  if (!type || type->basicType != BasicType::Subroutine)
    return nullptr;
  // The type name stored by handleSubroutineHeader links a variable to its signature. An unnamed
  // type looks up "".
  auto found = subroutineSignatures.find(textOf(type->getTypeName()));
  return found == subroutineSignatures.end() ? nullptr : found->second;
}

// True means the expression was recognized as a subroutine callee, even if it was reported as an
// array without index; false leaves the call record unchanged so that other kinds of call can be
// tried.
bool ParseContext::classifySubroutineCallee(NodeValue &call, TreeNode *callee) {
  const GlslType *type = typeOf(callee);
  const BinaryNode *index = callee ? callee->getAsBinary() : nullptr;
  if (const SymbolNode *symbol = callee ? callee->getAsSymbol() : nullptr) {
    if (!type || type->basicType != BasicType::Subroutine)
      return false;
    if (type->isArray()) {
      diagnostics.error(callee->location, "array requires index to make call", textOf(symbol->name), "");
      return true;
    }
  } else if (index && (index->op == OpIndexDirect || index->op == OpIndexIndirect)) {
    // For an element such as c[1] the indexed operand decides, not the index expression.
    const GlslType *base = typeOf(index->left);
    if (!base || base->basicType != BasicType::Subroutine)
      return false;
  } else {
    return false;
  }
  // An empty, nameless function collects the arguments. Its mangled name is built in
  // makeSubroutineCall, once the parameter list is complete.
  FunctionSymbol *placeholder = makeFunctionSymbol("", GlslType(BasicType::Void), 0, true);
  if (placeholder)
    placeholder->parameters = PoolVector<FunctionParameter>::create();
  call.call.function = placeholder && placeholder->parameters ? placeholder : nullptr;
  call.call.callee = callee;
  return true;
}

// The call must hold a placeholder, which is dereferenced at once. If the signature or the node
// cannot be had, a float placeholder is returned in place of the call.
TreeNode *ParseContext::makeSubroutineCall(const NodeValue &call) {
  FunctionSymbol &placeholder = *call.call.function;
  TreeNode *callee = call.call.callee;
  const FunctionSymbol *signature = getSubroutineSignature(callee);
  if (!signature || !placeholder.buildMangledName())
    return makeFloatPlaceholder(call.location);
  // The names must be identical, so no implicit argument conversion is tried.
  bool matched = sameMangledName(placeholder, *signature);
  // After a mismatch the node is still built with the signature's return type, so the surrounding
  // expression keeps a proper type; the qualifier checks are skipped because the arguments may not
  // pair with the parameters.
  if (!matched)
    diagnostics.error(call.location, "variable function call requires signature to match variable type", "", "");
  GlslType *returnType = builder->canonical(signature->returnType);
  AggregateNode *node = returnType ? poolNew<AggregateNode>(call.location, returnType, OpSubroutineCall) : nullptr;
  if (!node)
    return makeFloatPlaceholder(call.location);
  node->compileRecordId = compileRecordId;
  node->userDefined = 1;
  node->setName(signature->mangledName);
  node->children.pushBack(callee);
  std::vector<TreeNode *> arguments;
  collectArguments(call.node, arguments);
  for (TreeNode *argument : arguments)
    node->children.pushBack(argument);
  if (!matched)
    return node;
  for (uint32_t i = 0; i < parameterCount(*signature); ++i) {
    uint8_t qualifier = parameterStorage(*signature, i);
    node->argumentQualifiers.pushBack(qualifier);
    bool writes = qualifier == uint8_t(StorageQualifier::Out) || qualifier == uint8_t(StorageQualifier::InOut);
    // Child 0 is the callee: parameter i pairs with argument i.
    if (writes && i < arguments.size() && checkLValue(callee->location, "assign", arguments[i]))
      diagnostics.error(callee->location, "l-value required for 'out' parameter", "", "");
  }
  return node;
}

} // namespace qa
