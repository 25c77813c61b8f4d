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

//===-- Operators -------------------------------------------------------------------===//

bool ParseContext::allowsArrayOperands(const TreeNode *left, const TreeNode *right) {
  static constexpr uint8_t kNone[] = {kExtensionListEnd};
  if (extensionState.checkVersionOrExtensions(kGlsl110, kGlslEs300, kNone) != 2)
    return true;
  const GlslType *a = typeOf(left);
  const GlslType *b = typeOf(right);
  return !((a && a->isArray()) || (b && b->isArray()));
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

bool ParseContext::checkDeclarationQualifiers(const SourceLocation &, const GlslType *, bool) { return false; }

} // namespace qa
