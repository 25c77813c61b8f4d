//===- core/glsl_fe/ParseContextExpressions.cpp - Expression actions ------===//
//
// The parse context's operations behind the expression grammar: literals,
// variable references, indexing and field selection, the operator checks
// with their "wrong operand types" messages, calls and constructors.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/IntermediateBuilder.h"
#include "core/glsl_fe/ParseContext.h"
#include "core/glsl_fe/PoolAllocator.h"
#include "core/glsl_fe/SymbolTable.h"
#include "core/glsl_fe/TreeNode.h"

#include <cstring>

namespace qa {

namespace {

const char *typeString(const TreeNode *node) {
  const TypedNode *typed = node ? node->getAsTyped() : nullptr;
  if (!typed || !typed->type)
    return "";
  PoolString *text = typed->type->getCompleteString();
  return text ? text->c_str() : "";
}

const GlslType *typeOf(const TreeNode *node) {
  const TypedNode *typed = node ? node->getAsTyped() : nullptr;
  return typed ? typed->type : nullptr;
}

const char *unaryOperatorText(uint16_t op) {
  switch (op) {
  case OpLogicalNot:
    return "!";
  case OpBitwiseNot:
    return "~";
  case OpNegate:
    return "-";
  default:
    return "";
  }
}

const char *kBinaryOperandDetail = "no operation '%s' exists that takes a left-hand operand of type '%s' and a "
                                   "right operand of type '%s' (or there is no acceptable conversion)";

/// The constructor operator for a scalar, vector or matrix type; 0 when the
/// shape has none.
uint16_t constructorOperator(const GlslType &type) {
  if (type.isStructOrBlock())
    return OpConstructStruct;
  if (isSamplerType(type.basicType))
    return OpConstructSampler;
  if (isImageType(type.basicType))
    return OpConstructImage;
  uint8_t rows = type.rows;
  uint8_t columns = type.columns;
  if (columns == 1) {
    switch (type.basicType) {
    case BasicType::Int:
      return rows == 1 ? uint16_t(OpConstructInt) : uint16_t(OpConstructIVec2 + rows - 2);
    case BasicType::Uint:
      return rows == 1 ? uint16_t(OpConstructUint) : uint16_t(OpConstructUVec2 + rows - 2);
    case BasicType::Bool:
      return rows == 1 ? uint16_t(OpConstructBool) : uint16_t(OpConstructBVec2 + rows - 2);
    case BasicType::Float:
      return rows == 1 ? uint16_t(OpConstructFloat) : uint16_t(OpConstructVec2 + rows - 2);
    case BasicType::Double:
      return rows == 1 ? uint16_t(OpConstructDouble) : uint16_t(OpConstructDVec2 + rows - 2);
    default:
      return 0;
    }
  }
  // Matrices: square ones first, then columns x rows in the operator order.
  struct MatrixShape {
    uint8_t columns, rows;
    uint16_t floatOp, doubleOp;
  };
  static constexpr MatrixShape kShapes[] = {
      {2, 2, OpConstructMat2, OpConstructDMat2},     {3, 3, OpConstructMat3, OpConstructDMat3},
      {4, 4, OpConstructMat4, OpConstructDMat4},     {2, 3, OpConstructMat2x3, OpConstructDMat2x3},
      {2, 4, OpConstructMat2x4, OpConstructDMat2x4}, {3, 2, OpConstructMat3x2, OpConstructDMat3x2},
      {3, 4, OpConstructMat3x4, OpConstructDMat3x4}, {4, 2, OpConstructMat4x2, OpConstructDMat4x2},
      {4, 3, OpConstructMat4x3, OpConstructDMat4x3},
  };
  for (const MatrixShape &shape : kShapes)
    if (shape.columns == columns && shape.rows == rows)
      return type.basicType == BasicType::Double ? shape.doubleOp : shape.floatOp;
  return 0;
}

} // namespace

TreeNode *ParseContext::makeBoolConstant(bool value, const SourceLocation &location) {
  ConstantUnion *entry = static_cast<ConstantUnion *>(poolAllocate(sizeof(ConstantUnion)));
  if (!entry)
    return nullptr;
  entry->setBool(value);
  GlslType type(BasicType::Bool);
  type.storageQualifier = uint8_t(StorageQualifier::Const);
  return builder->addConstantUnion(entry, type, location, false);
}

//===-- Literals and variables -------------------------------------------------===//

TreeNode *ParseContext::makeLiteral(const TokenValue &token, BasicType basicType) {
  ConstantUnion *entry = static_cast<ConstantUnion *>(poolAllocate(sizeof(ConstantUnion)));
  if (!entry)
    return nullptr;
  switch (basicType) {
  case BasicType::Int:
    entry->setInt(token.literal.i);
    break;
  case BasicType::Uint:
    entry->setUint(token.literal.u);
    break;
  case BasicType::Float:
    entry->setFloat(static_cast<float>(token.literal.d));
    break;
  case BasicType::Bool:
    entry->setBool(token.literal.b != 0);
    break;
  case BasicType::Double:
    entry->setDouble(token.literal.d);
    break;
  default:
    entry->setInt(token.literal.i);
    entry->tag = uint8_t(basicType);
    break;
  }
  GlslType type(basicType);
  type.storageQualifier = uint8_t(StorageQualifier::Const);
  return builder->addConstantUnion(entry, type, token.location, true);
}

TreeNode *ParseContext::handleVariable(const TokenValue &token) {
  const char *name = token.literal.string ? token.literal.string->c_str() : "";
  Symbol *symbol = token.symbol;
  if (!symbol && symbolTable) {
    // A name that only functions carry is the callee of a call.
    for (uint32_t level = symbolTable->getLevelCount(); level-- > 0;) {
      const SymbolLevel::Map &symbols = symbolTable->getLevel(level)->symbols;
      size_t length = std::strlen(name);
      for (auto it = symbols.lower_bound(name); it != symbols.end(); ++it) {
        if (std::strncmp(it->first, name, length) != 0)
          break;
        if (it->first[length] == '(' && it->second->isFunction()) {
          GlslType *voidType = builder->canonicalShape(BasicType::Void, 1, 1);
          return voidType ? poolNew<SymbolNode>(token.location, voidType, token.literal.string, 0) : nullptr;
        }
      }
    }
    diagnostics.error(token.location, "undeclared identifier", name, "");
    VariableSymbol *stand = makeVariableSymbol(name, GlslType(BasicType::Float), false);
    if (!stand)
      return nullptr;
    stand->uniqueId = uint32_t(symbolTable->nextUniqueId++);
    symbolTable->insert(*stand);
    symbol = stand;
  }
  VariableSymbol *variable = asVariableSymbol(symbol);
  if (!variable) {
    diagnostics.error(token.location, "variable expected", name, "");
    return nullptr;
  }
  if (variable->type.storageQualifier == uint8_t(StorageQualifier::Const)) {
    ConstantUnion *values = variable->getConstantArray();
    return values ? builder->addNamedConstant(variable->name, values, variable->type, token.location) : nullptr;
  }
  GlslType *type = builder->canonical(variable->type);
  if (!type)
    return nullptr;
  return poolNew<SymbolNode>(token.location, type, variable->name, int32_t(variable->uniqueId));
}

//===-- Indexing and field selection ------------------------------------------===//

TreeNode *ParseContext::handleBracketDereference(TreeNode *base, const SourceLocation &location, TreeNode *index) {
  const GlslType *type = typeOf(base);
  if (!type || !typeOf(index))
    return base;
  GlslType element = *type;
  if (type->isArray()) {
    PoolVector<int32_t> *rest = nullptr;
    if (type->arraySizes.count() > 1) {
      rest = PoolVector<int32_t>::create(type->arraySizes.count() - 1);
      for (uint32_t i = 1; rest && i < type->arraySizes.count(); ++i)
        rest->pushBack(type->arraySizes[i]);
    }
    element.arraySizes.sizes = rest;
  } else if (type->isMatrix()) {
    element.columns = 1;
  } else if (type->isVector()) {
    element.rows = 1;
  } else {
    diagnostics.error(location, " left of '[' is not of type array, matrix, or vector ", "[", "");
    return base;
  }
  ConstantNode *constantIndex = index->getAsConstant();
  if (!constantIndex)
    element.storageQualifier = uint8_t(StorageQualifier::Temporary);
  BinaryNode *node = builder->addIndex(constantIndex ? OpIndexDirect : OpIndexIndirect, base, index, location);
  GlslType *canonicalType = node ? builder->canonical(element) : nullptr;
  if (!canonicalType)
    return base;
  node->type = canonicalType;
  return node;
}

TreeNode *ParseContext::handleDotOperator(TreeNode *base, const SourceLocation &location, const TokenValue &field) {
  const GlslType *type = typeOf(base);
  const char *name = field.literal.string ? field.literal.string->c_str() : "";
  if (!type)
    return base;
  if (type->hasMembers()) {
    for (uint32_t i = 0; i < type->members->size(); ++i) {
      const GlslType *member = (*type->members)[i];
      const PoolString *fieldName = member ? member->getFieldName() : nullptr;
      if (!fieldName || !fieldName->equals(name))
        continue;
      ConstantUnion *entry = static_cast<ConstantUnion *>(poolAllocate(sizeof(ConstantUnion)));
      if (!entry)
        return base;
      entry->setInt(int32_t(i));
      GlslType constInt(BasicType::Int);
      constInt.storageQualifier = uint8_t(StorageQualifier::Const);
      TreeNode *index = builder->addConstantUnion(entry, constInt, location, false);
      BinaryNode *node = index ? builder->addIndex(OpIndexStruct, base, index, location) : nullptr;
      GlslType *memberType = node ? builder->canonical(*member) : nullptr;
      if (!memberType)
        return base;
      node->type = memberType;
      return node;
    }
    diagnostics.error(location, " no such field in structure", name, "");
    return base;
  }
  if (!type->isVector() && !type->isScalar()) {
    diagnostics.error(location, " field selection requires structure, vector, or matrix on left hand side", name,
                      "");
    return base;
  }
  static const char *const kSets[] = {"xyzw", "rgba", "stpq"};
  uint32_t length = static_cast<uint32_t>(std::strlen(name));
  int32_t indices[4] = {};
  bool valid = length >= 1 && length <= 4;
  int set = -1;
  for (uint32_t i = 0; valid && i < length; ++i) {
    int found = -1;
    for (int s = 0; s < 3 && found < 0; ++s) {
      const char *position = std::strchr(kSets[s], name[i]);
      if (position && (set < 0 || set == s)) {
        set = s;
        found = int(position - kSets[s]);
      }
    }
    valid = found >= 0 && found < type->rows;
    indices[i] = found;
  }
  if (!valid) {
    diagnostics.error(location, " vector field selection out of range", name, "");
    return base;
  }
  AggregateNode *selection = builder->makeSwizzleIndices(indices, length, compileRecordId, location);
  BinaryNode *node = selection ? builder->addIndex(OpVectorSwizzle, base, selection, location) : nullptr;
  GlslType swizzled = *type;
  swizzled.rows = uint8_t(length);
  GlslType *canonicalType = node ? builder->canonical(swizzled) : nullptr;
  if (!canonicalType)
    return base;
  node->type = canonicalType;
  return node;
}

//===-- Operators -------------------------------------------------------------------===//

bool ParseContext::checkLValue(const SourceLocation &location, const char *op, TreeNode *node) {
  TreeNode *base = node;
  while (BinaryNode *binary = base ? base->getAsBinary() : nullptr) {
    if (binary->op < OpIndexDirect || binary->op > OpVectorSwizzle)
      break;
    base = binary->left;
  }
  const TypedNode *typed = base ? base->getAsTyped() : nullptr;
  bool writable = typed && base->getAsSymbol() && typed->type;
  if (writable) {
    switch (StorageQualifier(typed->type->storageQualifier)) {
    case StorageQualifier::Const:
    case StorageQualifier::ConstIn:
    case StorageQualifier::Uniform:
    case StorageQualifier::Attribute:
    case StorageQualifier::VaryingIn:
    case StorageQualifier::CentroidVaryingIn:
      writable = false;
      break;
    default:
      break;
    }
  }
  if (writable)
    return false;
  diagnostics.error(location, "l-value required", op, "");
  return true;
}

bool ParseContext::checkValueRead(const SourceLocation &, const char *, const TreeNode *node) { return !node; }

bool ParseContext::allowsArrayOperands(const TreeNode *left, const TreeNode *right) {
  static constexpr uint8_t kNone[] = {kExtensionListEnd};
  if (extensionState.checkVersionOrExtensions(kGlsl110, kGlslEs300, kNone) != 2)
    return true;
  const GlslType *a = typeOf(left);
  const GlslType *b = typeOf(right);
  return !((a && a->isArray()) || (b && b->isArray()));
}

TreeNode *ParseContext::handleLValueUnary(TreeNode *operand, const SourceLocation &location, uint16_t op,
                                          const char *text) {
  if (!operand || checkLValue(location, text, operand))
    return nullptr;
  TreeNode *node = builder->AddUnaryMath(op, operand, location);
  if (node)
    return node;
  diagnostics.error(location, "wrong operand type", text,
                    "no operation '%s' exists that takes an operand of type %s (or there is no acceptable "
                    "conversion)",
                    text, typeString(operand));
  return operand;
}

TreeNode *ParseContext::handleUnaryOperator(uint16_t op, const SourceLocation &location, TreeNode *operand) {
  if (!operand)
    return nullptr;
  ConstantNode *constant = operand->getAsConstant();
  if (op == OpNull) {
    if (constant)
      constant->isSourceLiteral = 0;
    return operand;
  }
  if (op == OpNegate && constant && constant->type && constant->values) {
    const GlslType &type = *constant->type;
    uint32_t count = type.hasMembers() ? type.getStructComponentCount() : type.getComponentCount();
    ConstantUnion *values = static_cast<ConstantUnion *>(poolAllocate(uint64_t(count ? count : 1) * sizeof(ConstantUnion)));
    if (!values)
      return operand;
    for (uint32_t i = 0; i < count; ++i) {
      values[i] = constant->values[i];
      if (type.basicType == BasicType::Int && values[i].value.i == INT32_MIN)
        continue;
      switch (ConstantTag(values[i].tag)) {
      case ConstantTag::Int:
        values[i].value.u = 0u - values[i].value.u;
        break;
      case ConstantTag::Float:
        values[i].value.u ^= 0x80000000u;
        break;
      case ConstantTag::Double:
        values[i].value.bits ^= 0x8000000000000000ull;
        break;
      default:
        diagnostics.error(location, "unary '-' not allowed for provided data type", "", "");
        break;
      }
    }
    TreeNode *folded = builder->addConstantUnion(values, type, constant->location, false);
    return folded ? folded : operand;
  }
  TreeNode *node = builder->AddUnaryMath(op, operand, location);
  if (node)
    return node;
  const char *text = unaryOperatorText(op);
  diagnostics.error(location, "wrong operand type", text,
                    "no operation '%s' exists that takes an operand of type %s (or there is no acceptable "
                    "conversion)",
                    text, typeString(operand));
  return operand;
}

TreeNode *ParseContext::handleBinaryOperator(TreeNode *left, uint16_t op, const char *text, TreeNode *right,
                                             const SourceLocation &location, bool yieldsBool) {
  TreeNode *node = left && right ? builder->addBinaryMath(op, left, right, location) : nullptr;
  if (node) {
    const GlslType *a = typeOf(left);
    const GlslType *b = typeOf(right);
    if ((op == OpEqual || op == OpNotEqual) && ((a && a->isArray()) || (b && b->isArray())))
      requireExtension(location, uint32_t(GlslExtension::GL_3DL_array_objects));
    return node;
  }
  reportBinaryOperandError(location, text, left, right);
  if (yieldsBool)
    return makeBoolConstant(false, location);
  return left;
}

void ParseContext::reportBinaryOperandError(const SourceLocation &location, const char *text, const TreeNode *left,
                                            const TreeNode *right) {
  diagnostics.error(location, "wrong operand types", text, kBinaryOperandDetail, text, typeString(left),
                    typeString(right));
}

TreeNode *ParseContext::handleConditional(TreeNode *condition, TreeNode *whenTrue, TreeNode *whenFalse,
                                          const SourceLocation &location) {
  const GlslType *a = typeOf(whenTrue);
  const GlslType *b = typeOf(whenFalse);
  if (extensionState.isEsProfile() && a && b && !GlslType::equals(*a, *b, false))
    diagnostics.error(location, "wrong operand types", ":", kBinaryOperandDetail, ":", typeString(whenTrue),
                      typeString(whenFalse));
  const GlslType *c = typeOf(condition);
  if (!c || c->basicType != BasicType::Bool || c->isArray() || !c->isScalar())
    diagnostics.error(location, "boolean expression expected", "", "");
  TreeNode *node = builder->addTernary(condition, whenTrue, whenFalse, location);
  if (node)
    return node;
  diagnostics.error(location, "wrong operand types", ":", kBinaryOperandDetail, ":", typeString(whenTrue),
                    typeString(whenFalse));
  return whenFalse;
}

TreeNode *ParseContext::handleAssignment(TreeNode *left, uint16_t op, TreeNode *right,
                                         const SourceLocation &location) {
  if (!left || !right || checkLValue(location, "assign", left) || checkValueRead(location, "assign", right))
    return nullptr;
  TreeNode *node = builder->addAssign(op, left, right, location);
  if (!node) {
    diagnostics.error(location, "", "assign", "cannot convert from '%s' to '%s'", typeString(right),
                      typeString(left));
    return left;
  }
  const GlslType *a = typeOf(left);
  const GlslType *b = typeOf(right);
  if ((a && a->isArray()) || (b && b->isArray()))
    requireExtension(location, uint32_t(GlslExtension::GL_3DL_array_objects));
  return node;
}

//===-- Expression checks -------------------------------------------------------------===//

bool ParseContext::checkIntegerExpression(const TreeNode *node, const char *token) {
  const GlslType *type = typeOf(node);
  if (type && (type->basicType == BasicType::Int || type->basicType == BasicType::Uint) && type->rows == 1)
    return false;
  diagnostics.error(node ? node->location : SourceLocation(), "integer expression required", token, "");
  return true;
}

bool ParseContext::checkConstantExpression(const TreeNode *node) {
  const GlslType *type = typeOf(node);
  if (type && type->storageQualifier == uint8_t(StorageQualifier::Const))
    return false;
  diagnostics.error(node ? node->location : SourceLocation(), "constant expression required", "", "");
  return true;
}

bool ParseContext::checkBooleanExpression(const SourceLocation &location, const TreeNode *node) {
  const GlslType *type = typeOf(node);
  if (type && type->basicType == BasicType::Bool && !type->isArray() && !type->isVector() && !type->isMatrix())
    return false;
  diagnostics.error(location, "boolean expression expected", "", "");
  return true;
}

bool ParseContext::checkBooleanType(const SourceLocation &location, const GlslType *type) {
  if (type && type->basicType == BasicType::Bool && !type->isArray() && type->rows < 2 && type->columns < 2)
    return false;
  diagnostics.error(location, "boolean expression expected", "", "");
  return true;
}

//===-- Calls and constructors ----------------------------------------------------------===//

void ParseContext::handleFunctionCallHeader(NodeValue &call, TreeNode *callee) {
  call.call.function = nullptr;
  call.call.callee = callee;
  call.call.constructedType = nullptr;
  call.node = nullptr;
  const SymbolNode *symbol = callee ? callee->getAsSymbol() : nullptr;
  FunctionSymbol *placeholder = poolNew<FunctionSymbol>();
  if (!placeholder)
    return;
  placeholder->name = symbol && symbol->name ? symbol->name : PoolString::create("");
  placeholder->parameters = PoolVector<FunctionParameter>::create();
  call.call.function = placeholder;
}

void ParseContext::beginConstructorCall(NodeValue &call, const GlslType *type, const SourceLocation &location) {
  call.call.function = nullptr;
  call.call.callee = nullptr;
  call.call.constructedType = type;
  call.node = nullptr;
  call.location = location;
  FunctionSymbol *placeholder = poolNew<FunctionSymbol>();
  if (!placeholder || !type)
    return;
  placeholder->name = type->getCompleteString();
  placeholder->returnType.copyFrom(*type, false);
  placeholder->parameters = PoolVector<FunctionParameter>::create();
  call.call.function = placeholder;
}

void ParseContext::appendCallArgument(NodeValue &call, TreeNode *argument) {
  FunctionSymbol *function = call.call.function;
  const GlslType *type = typeOf(argument);
  if (!function || !function->parameters || !type)
    return;
  FunctionParameter parameter;
  parameter.type = poolNew<GlslType>();
  if (!parameter.type)
    return;
  parameter.type->copyFrom(*type, false);
  parameter.location = argument->location;
  function->parameters->pushBack(parameter);
}

void ParseContext::finishCallArguments(NodeValue &call) {
  if (call.call.function)
    call.call.function->buildMangledName();
}

TreeNode *ParseContext::handleCallExpression(const NodeValue &call) {
  if (call.call.constructedType)
    return makeConstructor(call);
  return makeUserCall(call);
}

TreeNode *ParseContext::makeConstructor(const NodeValue &call) {
  const GlslType &target = *call.call.constructedType;
  uint16_t op = constructorOperator(target);
  uint32_t count = call.call.function && call.call.function->parameters ? call.call.function->parameters->size() : 0;
  if (op == 0 || count == 0) {
    diagnostics.error(call.location, "constructor does not have any arguments", "", "");
    return nullptr;
  }
  // A scalar constructor of one scalar is a conversion and folds.
  if (target.isScalar() && !target.isArray() && count == 1 && op >= OpConstructInt && op <= OpConstructDouble) {
    TreeNode *node = builder->AddUnaryMath(op, call.node, call.location);
    if (!node)
      diagnostics.error(call.location, "", "constructor", "cannot convert from '%s' to '%s'", typeString(call.node),
                        target.getCompleteString() ? target.getCompleteString()->c_str() : "");
    return node;
  }
  AggregateNode *arguments = call.node ? call.node->getAsAggregate() : nullptr;
  GlslType *resultType = builder->canonical(target);
  if (!resultType)
    return nullptr;
  AggregateNode *aggregate = poolNew<AggregateNode>(call.location, resultType, op);
  if (!aggregate)
    return nullptr;
  aggregate->compileRecordId = compileRecordId;
  auto append = [&](TreeNode *argument) {
    const GlslType *type = typeOf(argument);
    if (!type)
      return;
    GlslType parameter = target;
    parameter.rows = type->rows;
    parameter.columns = type->columns;
    TreeNode *converted = builder->addConversion(OpNull, parameter, argument);
    aggregate->children.pushBack(converted ? converted : argument);
  };
  if (arguments && arguments->op == OpNull) {
    for (uint32_t i = 0; i < arguments->children.size(); ++i)
      append(arguments->children[i]);
  } else {
    append(call.node);
  }
  return aggregate;
}

TreeNode *ParseContext::makeUserCall(const NodeValue &call) {
  FunctionSymbol *placeholder = call.call.function;
  if (!placeholder)
    return nullptr;
  const char *name = placeholder->name ? placeholder->name->c_str() : "";
  Symbol *found = placeholder->mangledName ? findSymbol(placeholder->mangledName->c_str(), nullptr, nullptr) : nullptr;
  FunctionSymbol *function = findFunctionForCall(call.location, *placeholder, nullptr);
  if (!function) {
    if (!found)
      diagnostics.error(call.location, "no matching overloaded function found", name, "");
    return nullptr;
  }
  GlslType *returnType = builder->canonical(function->returnType);
  if (!returnType)
    return nullptr;
  if (function->builtinOperator != 0) {
    TreeNode *builtin = builder->addBuiltInCall(call.node, *function, compileRecordId, call.location);
    TypedNode *typed = builtin ? builtin->getAsTyped() : nullptr;
    if (typed)
      typed->type = returnType;
    return builtin;
  }
  AggregateNode *aggregate = poolNew<AggregateNode>(call.location, returnType, OpFunctionCall);
  if (!aggregate)
    return nullptr;
  aggregate->compileRecordId = compileRecordId;
  aggregate->setName(function->mangledName);
  aggregate->userDefined = 1;
  AggregateNode *arguments = call.node ? call.node->getAsAggregate() : nullptr;
  if (arguments && arguments->op == OpNull) {
    for (uint32_t i = 0; i < arguments->children.size(); ++i)
      aggregate->children.pushBack(arguments->children[i]);
  } else if (call.node) {
    aggregate->children.pushBack(call.node);
  }
  return aggregate;
}

bool ParseContext::checkDeclarationQualifiers(const SourceLocation &, const GlslType *, bool) { return false; }

} // namespace qa
