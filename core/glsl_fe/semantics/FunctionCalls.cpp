//===- core/glsl_fe/semantics/FunctionCalls.cpp - Calls and overload resolution -===//
//
// A call reaches the parse context in two steps: the callee expression,
// then the whole call with its arguments. The callee is classified (a name,
// the length() method, a subroutine variable); the function is found by its
// signature, or else by one of two implicit-conversion resolvers chosen by
// the language version; the call node gets its argument conversions and,
// for out parameters of another basic type, a write-back through a
// temporary after the call.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/base/PoolAllocator.h"
#include "core/glsl_fe/builtins/BuiltinTables.h"
#include "core/glsl_fe/semantics/Constructors.h"
#include "core/glsl_fe/semantics/ParseContext.h"
#include "core/glsl_fe/tree/IntermediateBuilder.h"
#include "core/glsl_fe/tree/TreeNode.h"
#include "core/glsl_fe/types/Symbol.h"
#include "core/glsl_fe/types/SymbolTable.h"

#include <cstring>
#include <string>

namespace qa {

namespace {

// Null at either stage, no node or a node that is not typed, comes back as null, so callers test
// one pointer instead of two.
const GlslType *typeOf(const TreeNode *node) {
  const TypedNode *typed = node ? node->getAsTyped() : nullptr;
  return typed ? typed->type : nullptr;
}

const char *nameOf(const FunctionSymbol &function) { return function.name ? function.name->c_str() : ""; }

// A function without a parameter list counts as having zero parameters. Loops bounded by this
// count therefore never touch a null list.
uint32_t parameterCount(const FunctionSymbol &function) {
  return function.parameters ? function.parameters->size() : 0;
}

// The caller must have checked i against parameterCount, because the list is dereferenced
// unchecked. A parameter without a type is treated as In.
StorageQualifier parameterQualifier(const FunctionSymbol &function, uint32_t i) {
  const GlslType *type = (*function.parameters)[i].type;
  return type ? StorageQualifier(type->storageQualifier) : StorageQualifier::In;
}

/// The entries of \p level whose keys are overloads of \p name: from
/// "name(" up to, not including, "name)".
struct OverloadRange {
  SymbolLevel::Map::const_iterator first, end;
  bool empty() const { return first == end; }
};

// In ASCII ')' directly follows '(', so the half-open range holds exactly the keys that begin with
// "name(". For "foo" that takes in every key starting "foo(" but leaves out "foobar(", since 'b'
// sorts after ')'.
OverloadRange findOverloadRange(const SymbolLevel &level, const char *name) {
  std::string low = std::string(name) + "(";
  std::string high = std::string(name) + ")";
  return {level.symbols.lower_bound(low.c_str()), level.symbols.lower_bound(high.c_str())};
}

/// The simple resolver's type match: equal, or same shape with an int or
/// uint value received as float.
bool simpleTypesMatch(const GlslType &from, const GlslType &to) {
  // The test has a direction: from is the type of the value supplied, to the type that receives
  // it. An int passes into a float, but a float does not pass into an int.
  if (GlslType::equals(from, to, false))
    return true;
  // Arrays, structs and blocks can match only through the equality test above; no element-wise or
  // member-wise conversion is tried.
  if (from.isArray() || to.isArray() || from.isStructOrBlock() || to.isStructOrBlock())
    return false;
  if (from.rows != to.rows || from.columns != to.columns)
    return false;
  // Reached when the shapes agree but full equality failed, so types that differ only in some
  // other property are still accepted.
  if (from.basicType == to.basicType)
    return true;
  return to.basicType == BasicType::Float &&
         (from.basicType == BasicType::Int || from.basicType == BasicType::Uint);
}

} // namespace

//===-- The callee --------------------------------------------------------===//

FunctionSymbol *ParseContext::makeCallPlaceholder(const char *name, uint16_t op) {
  // The placeholder describes the call as written, not a declared function: its return type is
  // Void and its parameter list starts empty. The resolvers later read that list as the argument
  // types. Null is returned if either allocation fails, which handleCallExpression handles like
  // any other missing function.
  FunctionSymbol *function = makeFunctionSymbol(name, GlslType(BasicType::Void), op, false);
  if (function)
    function->parameters = PoolVector<FunctionParameter>::create();
  return function && function->parameters ? function : nullptr;
}

void ParseContext::handleFunctionCallHeader(NodeValue &call, TreeNode *callee) {
  // All fields are cleared before anything can return, so an error path leaves function null.
  // handleCallExpression takes that as the sign that a diagnostic was given here and substitutes a
  // float constant.
  call.call.function = nullptr;
  call.call.callee = nullptr;
  call.call.constructedType = nullptr;
  call.node = nullptr;
  // Subroutine callees are tried first because a subroutine may be called through an array
  // element. A binary callee that gets as far as the test further down was not accepted as one and
  // is an error.
  if (!callee || classifySubroutineCallee(call, callee))
    return;
  SourceLocation location = callee->location;
  if (const SymbolNode *symbol = callee->getAsSymbol()) {
    call.call.function = makeCallPlaceholder(symbol->name ? symbol->name->c_str() : "", 0);
    return;
  }
  if (const UnaryNode *unary = callee->getAsUnary()) {
    if (unary->op != OpArrayLength) {
      diagnostics.error(location, "method expression must be .length()", "", "");
      return;
    }
    call.call.function = makeCallPlaceholder("", OpArrayLength);
    // The operand is the object whose length is requested. It is kept in callee because the
    // placeholder has no room for it.
    call.call.callee = unary->operand;
    return;
  }
  if (callee->getAsBinary()) {
    diagnostics.error(location, "binary-expression function call can only be subroutine array dereference", "", "");
    return;
  }
  diagnostics.error(location, "function call must be identifier, type, subroutine, or .length()", "", "");
}

TreeNode *ParseContext::handleConstructorCall(const NodeValue &call) {
  FunctionSymbol &constructor = *call.call.function;
  // A true result means the arguments were rejected. The error is counted here, and an
  // argument-less node of the constructed type is returned so that the surrounding expression can
  // still be checked against the right type.
  if (checkConstructor(*this, call.location, call.node, constructor)) {
    diagnostics.countError();
    return makeEmptyConstructor(constructor, call.location);
  }
  TreeNode *node = addConstructor(call.node, constructor, call.location);
  return node ? node : makeEmptyConstructor(constructor, call.location);
}

// Used where a constructor failed but its type is known. It yields an aggregate with no children,
// and falls back to the float constant when the type or the node cannot be created.
TreeNode *ParseContext::makeEmptyConstructor(const FunctionSymbol &constructor, const SourceLocation &location) {
  GlslType *type = builder->canonical(constructor.returnType);
  AggregateNode *node = type ? poolNew<AggregateNode>(location, type, constructor.builtinOperator) : nullptr;
  if (!node)
    return makeFloatPlaceholder(location);
  node->compileRecordId = compileRecordId;
  return node;
}

// Stands in for any call that could not be built: a constant 0.0 of type float. Parsing goes on
// with a typed node, and null comes back only when even this constant cannot be made.
TreeNode *ParseContext::makeFloatPlaceholder(const SourceLocation &location) {
  ConstantUnion *entry = static_cast<ConstantUnion *>(poolAllocate(sizeof(ConstantUnion)));
  if (!entry)
    return nullptr;
  entry->setFloat(0.0f);
  GlslType type(BasicType::Float);
  type.storageQualifier = uint8_t(StorageQualifier::Const);
  return builder->addConstantUnion(entry, type, location, false);
}

TreeNode *ParseContext::handleCallExpression(const NodeValue &call) {
  FunctionSymbol *function = call.call.function;
  if (!function)
    return makeFloatPlaceholder(call.location);
  // The order of the tests matters. A constructor is recognised by constructedType before the
  // function is examined, and only what is neither constructor, subroutine nor length() goes on to
  // overload resolution.
  if (call.call.constructedType)
    return handleConstructorCall(call);
  // A length() call sets callee too, so callee alone does not identify a subroutine call; the
  // function must also be nameless.
  if (function->isNameless && call.call.callee)
    return makeSubroutineCall(call);
  if (function->builtinOperator == OpArrayLength) {
    static constexpr uint8_t kNone[] = {kExtensionListEnd};
    // A result of 2 means the feature is unavailable in the current version. With an empty
    // extension list, only the version can make length() available.
    if (extensionState.checkVersionOrExtensions(kGlsl110, kGlslEs300, kNone) == 2) {
      diagnostics.error(call.location, "operator not available in current GLSL version", "length()", "");
      return makeFloatPlaceholder(call.location);
    }
    TreeNode *length = handleLengthMethod(call);
    return length ? length : makeFloatPlaceholder(call.location);
  }
  return handleFunctionCall(call);
}

//===-- Overload resolution -----------------------------------------------===//

FunctionSymbol *ParseContext::checkBuiltinResult(const SourceLocation &location, const FunctionSymbol &call,
                                                 FunctionSymbol *found, bool isBuiltin) {
  if (found && isBuiltin && !extensionState.checkSymbolAvailability(location, nameOf(call), *found))
    return nullptr;
  return found;
}

// Each argument is tested in the direction its value travels: argument to parameter when the
// function reads it, parameter to argument when it writes it. An out int parameter accepts a float
// argument because int converts to float, while an out float parameter rejects an int argument.
// InOut needs both directions, so a one-way conversion such as int to float is not enough.
bool ParseContext::isViableRanked(const FunctionSymbol &call, const FunctionSymbol &candidate) {
  uint32_t count = parameterCount(call);
  if (parameterCount(candidate) != count)
    return false;
  for (uint32_t i = 0; i < count; ++i) {
    const GlslType *parameter = (*candidate.parameters)[i].type;
    const GlslType *argument = (*call.parameters)[i].type;
    if (!parameter || !argument)
      return false;
    StorageQualifier q = parameterQualifier(candidate, i);
    bool reads = q != StorageQualifier::Out;
    bool writes = q == StorageQualifier::Out || q == StorageQualifier::InOut;
    if (reads && !argument->canImplicitlyConvertTo(*parameter))
      return false;
    if (writes && !parameter->canImplicitlyConvertTo(*argument))
      return false;
  }
  return true;
}

FunctionSymbol *ParseContext::resolveOverloadRanked(const SourceLocation &location, const FunctionSymbol &call,
                                                    bool *isBuiltin) {
  const char *name = nameOf(call);
  // Levels are searched from the innermost outwards; three levels are visited as 2, 1, 0. The
  // first level with any key for this name decides the outcome, even if nothing there fits, so an
  // inner declaration hides outer ones, including the built-ins at level 0.
  for (uint32_t level = symbolTable->getLevelCount(); level-- > 0;) {
    OverloadRange range = findOverloadRange(*symbolTable->getLevel(level), name);
    if (range.empty())
      continue;
    *isBuiltin = level == 0;
    FunctionSymbol *best = nullptr;
    std::vector<FunctionSymbol *> viable;
    for (auto it = range.first; it != range.end; ++it) {
      if (!it->second->isFunction())
        continue;
      FunctionSymbol *candidate = static_cast<FunctionSymbol *>(it->second);
      if (!isViableRanked(call, *candidate))
        continue;
      viable.push_back(candidate);
      // One pass keeps the latest winner, but betterness need not order every pair. If neither of
      // two candidates beats the other, the one seen first stays best, so this result is
      // provisional until the check below.
      if (!best || isBetterOverload(call, *candidate, *best))
        best = candidate;
    }
    if (!best) {
      diagnostics.error(location, "no matching overloaded function found (using implicit conversion)", name, "");
      return nullptr;
    }
    // The winner must beat every other viable candidate. Take f(int, float) and f(float, int)
    // called with two ints: each is exact in one argument, so if neither ranks above the other the
    // call is reported as ambiguous.
    for (FunctionSymbol *other : viable) {
      if (other != best && !isBetterOverload(call, *best, *other)) {
        diagnostics.error(location, "ambiguous result of function search using implicit conversion", name, "");
        return nullptr;
      }
    }
    return checkBuiltinResult(location, call, best, *isBuiltin);
  }
  // Only reached when no level holds a key for the name at all.
  diagnostics.error(location, "function name expected", name, "");
  return nullptr;
}

bool ParseContext::isSimpleMatch(const FunctionSymbol &call, const FunctionSymbol &candidate) {
  uint32_t count = parameterCount(call);
  if (parameterCount(candidate) != count)
    return false;
  for (uint32_t i = 0; i < count; ++i) {
    const GlslType *parameter = (*candidate.parameters)[i].type;
    const GlslType *argument = (*call.parameters)[i].type;
    if (!parameter || !argument)
      return false;
    // Values flow into In and ConstIn parameters and back from Out parameters, so the two sides of
    // the type test are swapped for Out. Anything else, InOut included, rules the candidate out:
    // this resolver does not convert in both directions.
    switch (parameterQualifier(candidate, i)) {
    case StorageQualifier::In:
    case StorageQualifier::ConstIn:
      if (!simpleTypesMatch(*argument, *parameter))
        return false;
      break;
    case StorageQualifier::Out:
      if (!simpleTypesMatch(*parameter, *argument))
        return false;
      break;
    default:
      return false;
    }
  }
  return true;
}

FunctionSymbol *ParseContext::resolveOverloadSimple(const SourceLocation &location, const FunctionSymbol &call,
                                                    bool *isBuiltin) {
  const char *name = nameOf(call);
  static constexpr uint8_t kNone[] = {kExtensionListEnd};
  // A result of 2 ends the search with an error, while 1 only warns and lets the resolution
  // continue.
  int32_t availability = extensionState.checkVersionOrExtensions(kGlsl120, kGlslNever, kNone);
  if (availability == 2) {
    diagnostics.error(location, "no matching overloaded function found - implicit conversion not allowed", name,
                      "");
    return nullptr;
  }
  if (availability == 1)
    diagnostics.warning(location, "implicit conversion is allowed from GLSL 1.20", name, "");
  for (uint32_t level = symbolTable->getLevelCount(); level-- > 0;) {
    OverloadRange range = findOverloadRange(*symbolTable->getLevel(level), name);
    if (range.empty())
      continue;
    *isBuiltin = level == 0;
    FunctionSymbol *match = nullptr;
    for (auto it = range.first; it != range.end; ++it) {
      if (!it->second->isFunction())
        continue;
      FunctionSymbol *candidate = static_cast<FunctionSymbol *>(it->second);
      // An overload with exactly the signature of the call needs no conversion, so it neither
      // counts as a match here nor makes another match ambiguous.
      if (candidate->mangledName && call.mangledName && candidate->mangledName->equals(call.mangledName))
        continue;
      if (!isSimpleMatch(call, *candidate))
        continue;
      // There is no ranking: a second match is an error even if one is closer. A call with two
      // ints matches both f(int, float) and f(float, float) and is rejected as ambiguous.
      if (match) {
        diagnostics.error(location, "ambiguous result of function search using implicit conversion", name, "");
        return nullptr;
      }
      match = candidate;
    }
    // A level that has the name but no match ends the search. Outer overloads are not tried, and
    // control falls to the error after the loop.
    if (!match)
      break;
    return checkBuiltinResult(location, call, match, *isBuiltin);
  }
  diagnostics.error(location, "no matching overloaded function found (using implicit conversion)", name, "");
  return nullptr;
}

//===-- Call nodes --------------------------------------------------------===//

TreeNode *ParseContext::makeBuiltinOperatorCall(const FunctionSymbol &function, TreeNode *arguments,
                                                const std::vector<TreeNode *> &list, const SourceLocation &location) {
  uint32_t count = parameterCount(function);
  uint16_t op = function.builtinOperator;
  // Calls without parameters and operators in the texture-to-image range go to the builder with
  // the argument tree as it stands. A null from this path is returned without a message here;
  // handleFunctionCall reports it.
  if (count == 0 || (op >= OpTexture1D && op <= OpImageSize))
    return builder->addBuiltInCallFromArguments(function, arguments, location);
  TreeNode *node = nullptr;
  const char *detail = nullptr;
  // Both the declared parameter count and the flattened argument list must agree before the unary
  // or binary form is chosen. Otherwise the general form receives the whole argument tree. The
  // detail text is kept as a format string, whose %s is filled with the argument type if the
  // builder fails.
  if (count == 1 && list.size() == 1) {
    node = builder->AddUnaryMath(function, list[0], location);
    detail = "built in unary operator function.  Type: %s";
  } else if (count == 2 && list.size() == 2) {
    node = builder->addBinaryBuiltIn(function, list[0], list[1], location);
    detail = "built in binary operator function.  Type: %s";
  } else {
    node = builder->addBuiltInCall(arguments, function, compileRecordId, location);
    detail = "built in function function.  Type: %s";
  }
  if (node)
    return node;
  const GlslType *type = typeOf(arguments);
  PoolString *text = type ? type->getCompleteString() : nullptr;
  diagnostics.error(arguments ? arguments->location : location, "wrong operand type", "Internal Error", detail,
                    text ? text->c_str() : "");
  return nullptr;
}

// The variable has the parameter's type but Temporary storage instead of the parameter's own
// qualifier, so the call can write to it and the later assignment can read it.
TreeNode *ParseContext::makeWriteBackTemporary(const GlslType &parameterType, const SourceLocation &location) {
  GlslType temporaryType;
  temporaryType.copyFrom(parameterType, false);
  temporaryType.storageQualifier = uint8_t(StorageQualifier::Temporary);
  VariableSymbol *temporary = makeVariableSymbol("", temporaryType, false);
  if (!temporary)
    return nullptr;
  symbolTable->insert(*temporary);
  return makeSymbolNode(*temporary, location);
}

// Rewrites the children of callNode in place and collects the assignments that must follow the
// call. On false the node is only partly converted and must be dropped, as makeUserFunctionCall
// does. Some errors are reported without returning false, so a true result does not mean that no
// diagnostic was issued.
bool ParseContext::convertCallArguments(const FunctionSymbol &function, AggregateNode &callNode,
                                        std::vector<TreeNode *> &writeBacks, const SourceLocation &location) {
  uint8_t precision = 0;
  for (uint32_t i = 0; i < parameterCount(function) && i < callNode.children.size(); ++i) {
    const GlslType &parameter = *(*function.parameters)[i].type;
    TreeNode *argument = callNode.children[i];
    const GlslType *argumentType = typeOf(argument);
    StorageQualifier q = StorageQualifier(parameter.storageQualifier);
    // Only the basic type is compared; shapes are left to overload resolution. An argument without
    // a type counts as different and so takes one of the conversion branches.
    bool sameBasic = argumentType && argumentType->basicType == parameter.basicType;
    if (q == StorageQualifier::InOut || q == StorageQualifier::Out) {
      bool isInOut = q == StorageQualifier::InOut;
      if (checkLValueAndMark(argument ? argument->location : location, "assign", argument))
        diagnostics.error(location,
                          isInOut ? "constant value cannot be passed for 'inout' parameters."
                                  : "constant value cannot be passed for 'out' parameters.",
                          "Error", "");
      if (isInOut && !sameBasic)
        diagnostics.error(location, "wrong parameter type - no implicit conversion for 'inout'.", "Error", "");
      if (!isInOut && !sameBasic) {
        // For f(out int x) called with a float y, the call receives an int temporary t in place of
        // y, and the assignment y = float(t) is queued. The original argument node moves from the
        // call to the left side of that assignment.
        TreeNode *temporary = makeWriteBackTemporary(parameter, location);
        // The value written goes back with constructor conversion rules.
        TreeNode *converted =
            temporary && argumentType ? builder->addConversion(OpNull, *argumentType, temporary) : nullptr;
        TreeNode *assignment = converted ? builder->addAssign(OpAssign, argument, converted, location) : nullptr;
        if (!assignment) {
          diagnostics.error(location, "parameter cannot be converted to the expected type.", "Error", "");
          return false;
        }
        callNode.children[i] = temporary;
        writeBacks.push_back(assignment);
      }
    } else if (!sameBasic) {
      TreeNode *converted = builder->addConversion(OpFunctionCall, parameter, argument);
      if (!converted) {
        diagnostics.error(location, "parameter cannot be converted to the expected type.", "Error", "");
        return false;
      }
      callNode.children[i] = converted;
    }
    // One qualifier is appended per argument in parameter order, so entry i describes child i.
    callNode.argumentQualifiers.pushBack(uint8_t(q));
    if (argumentType && argumentType->qualifiers.precision > precision)
      precision = argumentType->qualifiers.precision;
  }
  // A second pass is needed because the highest precision is known only after every argument has
  // been seen. With argument precisions 0, 3 and 2 the maximum is 3: the first child receives 3,
  // and the third keeps its own 2. Temporaries and converted arguments are covered as well, since
  // they are already in place as children.
  for (uint32_t i = 0; i < callNode.children.size(); ++i) {
    TypedNode *typed = callNode.children[i] ? callNode.children[i]->getAsTyped() : nullptr;
    if (!typed || !typed->type || typed->type->qualifiers.precision || !precision)
      continue;
    // The change is made on a copy that is then looked up in canonical form, because node types
    // are obtained through canonical and may be shared. Editing the type in place could alter
    // other nodes.
    GlslType withPrecision;
    withPrecision.copyFrom(*typed->type, false);
    withPrecision.qualifiers.precision = precision;
    if (GlslType *canonicalType = builder->canonical(withPrecision))
      typed->type = canonicalType;
  }
  // Hands the precision to makeUserFunctionCall, which reads it straight after this returns.
  // Storing 0 matters too, as it clears the value left by an earlier call.
  callPrecision = precision;
  return true;
}

// Also serves built-ins that have no operator of their own; these differ only in userDefined being
// 0. A null result covers both failed allocation and failed argument conversion.
TreeNode *ParseContext::makeUserFunctionCall(const FunctionSymbol &function, bool isBuiltin, TreeNode *arguments,
                                             const SourceLocation &location) {
  GlslType *returnType = builder->canonical(function.returnType);
  AggregateNode *callNode = returnType ? poolNew<AggregateNode>(location, returnType, OpFunctionCall) : nullptr;
  if (!callNode)
    return nullptr;
  callNode->compileRecordId = compileRecordId;
  callNode->setName(function.mangledName);
  callNode->userDefined = isBuiltin ? 0 : 1;
  std::vector<TreeNode *> list;
  collectArguments(arguments, list);
  // The children must be in place before conversion, which works on them by index.
  for (TreeNode *argument : list)
    callNode->children.pushBack(argument);
  std::vector<TreeNode *> writeBacks;
  if (!convertCallArguments(function, *callNode, writeBacks, location))
    return nullptr;
  // A precision declared on the return type wins; the arguments' precision is only a fallback.
  if (!function.returnType.qualifiers.precision && callPrecision)
    setNodePrecision(*callNode, callPrecision);
  if (writeBacks.empty())
    return callNode;
  // The call must come first, since the assignments read temporaries that it fills. With two
  // converted out arguments a and b the children are the call, the assignment to a, then the
  // assignment to b. The sequence has the call's type, taken after any precision change above, so
  // it can replace the call in an expression.
  AggregateNode *sequence = poolNew<AggregateNode>(location, callNode->type, OpCallSequence);
  if (!sequence)
    return nullptr;
  sequence->compileRecordId = compileRecordId;
  sequence->children.pushBack(callNode);
  for (TreeNode *assignment : writeBacks)
    sequence->children.pushBack(assignment);
  return sequence;
}

void ParseContext::setNodePrecision(TypedNode &node, uint8_t precision) {
  if (!node.type)
    return;
  GlslType withPrecision;
  withPrecision.copyFrom(*node.type, false);
  withPrecision.qualifiers.precision = precision;
  // If no canonical type can be made, the node keeps its old type and precision.
  if (GlslType *canonicalType = builder->canonical(withPrecision))
    node.type = canonicalType;
}

namespace {

const GlslType *firstImageArgument(const std::vector<TreeNode *> &arguments) {
  for (TreeNode *argument : arguments) {
    const GlslType *type = typeOf(argument);
    if (type && isImageType(type->basicType))
      return type;
  }
  return nullptr;
}

bool isShadowSamplerForGather(BasicType type) {
  return type == BasicType::Sampler2DShadow || type == BasicType::Sampler2DRectShadow ||
         type == BasicType::Sampler2DArrayShadow;
}

} // namespace

// Only emits diagnostics and never changes the node, so the call stays in the tree even when a
// rule is broken. The rules go by function name and look at the original arguments rather than the
// built node.
void ParseContext::checkBuiltinNameRules(const SourceLocation &location, const FunctionSymbol &function,
                                         TreeNode *arguments) {
  std::vector<TreeNode *> list;
  collectArguments(arguments, list);
  const char *name = nameOf(function);
  // The lookup uses the mangled name, so it selects particular overloads rather than every
  // function with the plain name. An empty argument list breaks the rule as well.
  if (function.mangledName && findBuiltinFunctionFlags(function.mangledName->c_str()) &&
      (list.empty() || !isMemoryVariable(list[0])))
    diagnostics.error(location, "first argument should be shared or buffer", name, "");
  // Without an image argument this is null, and each of the image rules below is skipped.
  const GlslType *image = firstImageArgument(list);
  uint8_t memory = image ? image->qualifiers.memoryQualifiers : 0;
  if (image && std::strcmp(name, "imageLoad") == 0 && ((memory & MemoryWriteOnly) || image->qualifiers.imageFormat == 0))
    diagnostics.error(location,
                      "imageLoad function cannot access the image defined without layout format qualifier or with "
                      "writeonly memory qualifier",
                      "", "");
  if (image && std::strcmp(name, "imageStore") == 0 && (memory & MemoryReadOnly))
    diagnostics.error(location, "imageStore function cannot access the image with readonly memory qualifier", "", "");
  // Eleven is the length of "imageAtomic", so the test takes in the whole family by prefix.
  // Formats 30 and 40 are accepted for all of them, and format 6 for imageAtomicExchange alone.
  if (image && std::strncmp(name, "imageAtomic", 11) == 0) {
    uint8_t format = image->qualifiers.imageFormat;
    bool exchange = std::strcmp(name, "imageAtomicExchange") == 0;
    if (format != 30 && format != 40 && !(exchange && format == 6))
      diagnostics.error(location, "imageAtomic* functions can only operate on r32u or r32ui image formats.", "", "");
    if (memory & (MemoryReadOnly | MemoryWriteOnly))
      diagnostics.error(location, "imageAtomic* functions cannot only operate on readonly nor writeonly images.", "",
                        "");
  }
  if (std::strcmp(name, "textureGatherOffsets") == 0 && !list.empty()) {
    const GlslType *sampler = typeOf(list[0]);
    // The shadow forms take a reference value after the coordinate, which moves the offsets from
    // index 2 to index 3. If the call has no argument at that index, the check is skipped.
    size_t offsets = sampler && isShadowSamplerForGather(sampler->basicType) ? 3 : 2;
    const GlslType *type = offsets < list.size() ? typeOf(list[offsets]) : nullptr;
    if (type && type->storageQualifier != uint8_t(StorageQualifier::Const))
      diagnostics.error(location, "the specified values in offsets must be constant", "", "");
  }
}

TreeNode *ParseContext::handleFunctionCall(const NodeValue &call) {
  const FunctionSymbol &placeholder = *call.call.function;
  const SourceLocation &location = call.location;
  bool isBuiltin = false;
  // An exact signature is looked for first, and the conversion resolvers run only when that finds
  // nothing. The resolvers overwrite isBuiltin with the level at which they stopped.
  FunctionSymbol *function = findFunctionForCall(location, placeholder, &isBuiltin);
  if (!function && symbolTable) {
    static constexpr uint8_t kNone[] = {kExtensionListEnd};
    // Ranked resolution applies when the version check does not answer 2 or when either extension
    // is enabled; otherwise the simple resolver runs, which cannot choose between two matches.
    bool ranked = extensionState.checkVersionOrExtensions(kGlsl400, kGlslNever, kNone) != 2 ||
                  extensionState.isExtensionEnabled(uint32_t(GlslExtension::Ext_GL_ARB_gpu_shader5)) ||
                  extensionState.isExtensionEnabled(uint32_t(GlslExtension::Ext_GL_ARB_gpu_shader_fp64));
    function = ranked ? resolveOverloadRanked(location, placeholder, &isBuiltin)
                      : resolveOverloadSimple(location, placeholder, &isBuiltin);
  }
  if (!function) {
    diagnostics.error(location, "function is not known", nameOf(placeholder), "");
    return makeFloatPlaceholder(location);
  }
  // Built-ins get a further check on their actual arguments before any node is made, and a refusal
  // ends in the float constant.
  if (isBuiltin && !checkBuiltinCall(location, *function, call.node)) {
    diagnostics.error(location, "function is not known", nameOf(placeholder), "");
    return makeFloatPlaceholder(location);
  }
  TreeNode *node = nullptr;
  if (isBuiltin && function->builtinOperator != 0) {
    std::vector<TreeNode *> list;
    collectArguments(call.node, list);
    node = makeBuiltinOperatorCall(*function, call.node, list, location);
    if (TypedNode *typed = node ? node->getAsTyped() : nullptr) {
      // The node's type is rebuilt from the declared return type. Const storage found on the node
      // is carried over, because the declared type would otherwise replace it and the result would
      // no longer count as constant.
      GlslType result;
      result.copyFrom(function->returnType, false);
      if (typed->type && typed->type->storageQualifier == uint8_t(StorageQualifier::Const))
        result.storageQualifier = uint8_t(StorageQualifier::Const);
      // The built-in's result keeps the precision its node was given, or
      // else takes the highest precision among the arguments.
      uint8_t precision = typed->type ? typed->type->qualifiers.precision : 0;
      // If the node has no precision and the arguments have 1 and 3, the result gets 3; a node
      // that already has 2 stays at 2.
      for (TreeNode *argument : list) {
        const GlslType *type = typeOf(argument);
        if (!typed->type || !typed->type->qualifiers.precision)
          precision = type && type->qualifiers.precision > precision ? type->qualifiers.precision : precision;
      }
      result.qualifiers.precision = precision;
      if (GlslType *canonicalType = builder->canonical(result))
        typed->type = canonicalType;
    }
  } else {
    node = makeUserFunctionCall(*function, isBuiltin, call.node, location);
  }
  if (!node) {
    diagnostics.error(location, "function is not known", nameOf(placeholder), "");
    return makeFloatPlaceholder(location);
  }
  // Runs after the node exists, so calls replaced by a placeholder do not draw these messages as
  // well.
  if (isBuiltin)
    checkBuiltinNameRules(location, *function, call.node);
  noteExpressionFlags(node);
  return node;
}

} // namespace qa
