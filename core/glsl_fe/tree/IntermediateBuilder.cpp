//===- core/glsl_fe/tree/IntermediateBuilder.cpp - Makes the nodes of the tree -===//
//
// Node construction and the promotion rules that type unary and binary
// nodes. The implicit conversions are in Conversions.cpp.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/tree/IntermediateBuilder.h"

#include "core/glsl_fe/base/PoolAllocator.h"
#include "core/glsl_fe/tree/ConstantFold.h"
#include "core/glsl_fe/tree/TreeNode.h"
#include "core/glsl_fe/types/ExtensionState.h"
#include "core/glsl_fe/types/Symbol.h"
#include "core/glsl_fe/types/TypeTable.h"

namespace qa {

namespace {

// Builds the typed nodes for expressions, selections, loops, branches, constants and calls. The
// operator builders validate operands, allocate a node with a placeholder float type, convert
// operands through addConversion, and then let promoteUnary or promoteBinary settle the final type
// and sometimes a more specific operator. Folding comes last, because it needs converted operands
// and the final operator. Types are canonical objects obtained from typeTable and may be shared,
// so a change is made on a copy that goes back through canonical. Null, or false from the helpers,
// means the operation is refused or a needed type or allocation was not available.
SourceLocation pickLocation(const SourceLocation &given, const TreeNode *fallback) {
  if (getSourceLine(given) != 0 || !fallback)
    return given;
  return fallback->location;
}

// A typed node can still have a null type, so callers test both the result and its type before
// reading it.
TypedNode *asTyped(TreeNode *node) { return node ? node->getAsTyped() : nullptr; }

// Relies on the increment and decrement operators being consecutive in the operator enumeration,
// as do the other range tests on operators here.
bool isIncrementOrDecrement(uint16_t op) { return op >= OpPostIncrement && op <= OpPreDecrement; }

bool refusesNegateOperand(const GlslType &type) {
  return type.isStructOrBlock() || type.basicType == BasicType::Void || type.isArray();
}

bool isIntegerType(BasicType type) { return type == BasicType::Int || type == BasicType::Uint; }

// Accepts a column count of 0 or 1, since both describe something that is not a matrix.
bool isBoolScalar(const GlslType &type) {
  return type.basicType == BasicType::Bool && !type.isArray() && type.columns <= 1 && type.rows == 1;
}

// Covers the operators written as symbols. The separate range from OpLessThan to
// OpGreaterThanEqual is not included, and promoteBinary tests it on its own.
bool isComparison(uint16_t op) {
  return op == OpEqual || op == OpNotEqual || (op >= OpLess && op <= OpGreaterEqual);
}

} // namespace

// Selects the operators whose arguments are converted to the parameter types, or to float when no
// parameter is known, and whose node type promotion leaves alone. The literals are operator values
// with inclusive bounds, so renumbering the operators means changing them too: 144 and 146 are in,
// 145 is not.
bool isConvertedBuiltin(uint16_t op) {
  return op == 11 || op == 47 || op == 57 || op == 58 || (op >= 75 && op <= 130) || (op >= 136 && op <= 144) ||
         op == 146 || op == 147 || (op >= 157 && op <= 186) || (op >= 194 && op <= 196) || op == 288;
}

// Without a type table this gives null, which makes the builders that need a type give up instead
// of making an untyped node.
GlslType *IntermediateBuilder::canonical(const GlslType &type) {
  return typeTable ? typeTable->getCanonicalType(type) : nullptr;
}

GlslType *IntermediateBuilder::canonicalShape(BasicType basic, uint8_t rows, uint8_t columns) {
  return typeTable ? typeTable->getShapeType(basic, rows, columns) : nullptr;
}

void IntermediateBuilder::giveNodePrecision(TypedNode &node, uint8_t precision) {
  if (!node.type)
    return;
  // Works on a copy because other nodes may point to the same canonical type. If no adjusted type
  // can be had, the node quietly keeps its old one.
  GlslType copy = *node.type;
  copy.qualifiers.precision = precision;
  if (GlslType *adjusted = canonical(copy))
    node.type = adjusted;
}

//===-- Unary operations --------------------------------------------------===//

TreeNode *IntermediateBuilder::AddUnaryMath(uint16_t op, TreeNode *operand, const SourceLocation &location) {
  TypedNode *typed = asTyped(operand);
  if (!typed || !typed->type) {
    if (infoLog)
      infoLog->appendMessage(uint32_t(MessageSeverity::InternalError), "Bad type in AddUnaryMath", location);
    return nullptr;
  }
  SourceLocation where = pickLocation(location, operand);
  // A placeholder only: promotion replaces it with the real result type, except for operators that
  // isConvertedBuiltin selects.
  GlslType *defaultType = canonicalShape(BasicType::Float, 1, 1);
  if (!defaultType)
    return nullptr;
  const GlslType &type = *typed->type;
  if ((op == OpNegate || isIncrementOrDecrement(op)) && refusesNegateOperand(type))
    return nullptr;
  // Scalar constructors make no node of their own; the conversion is the whole result. The target
  // copies the operand's shape so only the basic type changes. kTargets is indexed by distance
  // from OpConstructInt, so its order must match the operators: OpConstructBool is 2 away and
  // selects Bool.
  if (op >= OpConstructInt && op <= OpConstructDouble) {
    static constexpr BasicType kTargets[] = {BasicType::Int, BasicType::Uint, BasicType::Bool, BasicType::Float,
                                             BasicType::Double};
    GlslType target(kTargets[op - OpConstructInt]);
    target.rows = type.rows;
    target.columns = type.columns;
    return addConversion(op, target, operand);
  }
  if (op == OpLogicalNot && !isBoolScalar(type))
    return nullptr;
  if (isConvertedBuiltin(op)) {
    // No signature is at hand in this overload, so the argument is converted to float in its own
    // shape; an ivec3 becomes a vec3.
    GlslType target(BasicType::Float);
    target.rows = type.rows;
    target.columns = type.columns;
    operand = addConversion(op, target, operand);
    if (!operand)
      return nullptr;
  }
  UnaryNode *node = poolNew<UnaryNode>(where, defaultType, op);
  if (!node)
    return nullptr;
  return finishUnary(*node, operand);
}

// Differs from the operator overload in having a signature: converted built-ins use the first
// parameter's type rather than float, and sampler or image constructors use the return type.
TreeNode *IntermediateBuilder::AddUnaryMath(const FunctionSymbol &function, TreeNode *operand,
                                            const SourceLocation &location) {
  uint16_t op = function.builtinOperator;
  TypedNode *typed = asTyped(operand);
  if (!typed || !typed->type) {
    if (infoLog)
      infoLog->appendMessage(uint32_t(MessageSeverity::InternalError), "Bad type in AddUnaryMath", location);
    return nullptr;
  }
  SourceLocation where = pickLocation(location, operand);
  GlslType *defaultType = canonicalShape(BasicType::Float, 1, 1);
  if (!defaultType)
    return nullptr;
  UnaryNode *node = poolNew<UnaryNode>(where, defaultType, op, operand);
  if (!node)
    return nullptr;
  const GlslType &type = *typed->type;
  if ((op == OpNegate || isIncrementOrDecrement(op)) && (type.isStructOrBlock() || type.isArray()))
    return nullptr;
  // Stream operators return before promotion, which would refuse an operand that is not float. The
  // node therefore keeps its placeholder type.
  if (op == OpEmitStreamVertex || op == OpEndStreamPrimitive)
    return node;
  if (op >= OpConstructInt && op <= OpConstructFloat) {
    static constexpr BasicType kTargets[] = {BasicType::Int, BasicType::Uint, BasicType::Bool, BasicType::Float};
    GlslType target(kTargets[op - OpConstructInt]);
    target.rows = type.rows;
    target.columns = type.columns;
    return addConversion(op, target, operand);
  }
  if (op == OpConstructSampler || op == OpConstructImage)
    return addConversion(op, function.returnType, operand);
  if (op == OpLogicalNot && !isBoolScalar(type))
    return nullptr;
  if (isConvertedBuiltin(op)) {
    const GlslType *parameter =
        function.parameters && function.parameters->size() > 0 ? (*function.parameters)[0].type : nullptr;
    // A built-in that needs conversion but has no first parameter type is refused, as there is
    // nothing to convert to.
    if (!parameter)
      return nullptr;
    operand = addConversion(op, *parameter, operand);
    if (!operand)
      return nullptr;
  }
  return finishUnary(*node, operand);
}

TreeNode *IntermediateBuilder::finishUnary(UnaryNode &node, TreeNode *operand) {
  // The operand is stored here because it may be the converted node rather than the one the caller
  // was given, and promotion has to see the converted type.
  node.operand = operand;
  if (!promoteUnary(node))
    return nullptr;
  // Reading operand directly is valid only after promoteUnary succeeded, since that call has
  // rejected a null operand.
  ConstantNode *constant = operand->getAsConstant();
  if (!constant)
    return &node;
  // The gate carries what the language version and extensions permit to fold. Without checks the
  // default gate is used, and when nothing folds the node itself is the result.
  UnaryFoldGate gate = checks ? makeUnaryFoldGate(checks->getExtensionState()) : UnaryFoldGate();
  ConstantNode *folded = foldUnary(*constant, node.op, infoLog, gate, node.location);
  if (folded)
    return folded;
  return &node;
}

// Promotion must run first: it can turn OpMul into a form such as OpVectorTimesScalar, and
// foldBinary is given that final operator. A failed fold is no error; the unfolded node is
// returned.
TreeNode *IntermediateBuilder::finishBinary(BinaryNode &node, const SourceLocation &location) {
  if (!promoteBinary(node))
    return nullptr;
  ConstantNode *left = node.left->getAsConstant();
  ConstantNode *right = node.right->getAsConstant();
  if (!left || !right || !typeTable)
    return &node;
  if (ConstantNode *folded = foldBinary(*left, node.op, *right, typeTable, infoLog, location))
    return folded;
  return &node;
}

TreeNode *IntermediateBuilder::foldAggregateCall(TreeNode *node, uint16_t op, uint32_t argumentCount,
                                                 const SourceLocation &location) {
  AggregateNode *aggregate = node ? node->getAsAggregate() : nullptr;
  // The number of children has to match the signature exactly; otherwise the call is left for the
  // caller to build as an ordinary node.
  if (!aggregate || aggregate->children.size() != argumentCount)
    return nullptr;
  PoolVector<TreeNode *> &children = aggregate->children;
  if (argumentCount == 3) {
    // Three-argument folding depends on version and profile, and is offered unconditionally when
    // there are no checks. The four-argument case has no such gate, and other counts do not fold
    // here.
    bool offered = !checks || shouldFoldThreeArgumentBuiltin(checks->getExtensionState().getVersionIndex(),
                                                             checks->getExtensionState().getProfile());
    return offered ? foldThreeArgumentBuiltin(op, children[0], children[1], children[2], infoLog, location) : nullptr;
  }
  if (argumentCount == 4)
    return foldFourArgumentBuiltin(op, children[0], children[1], children[2], children[3], infoLog, location);
  return nullptr;
}

bool IntermediateBuilder::promoteUnary(UnaryNode &node) {
  TypedNode *operand = asTyped(node.operand);
  if (!operand || !operand->type)
    return false;
  const GlslType &type = *operand->type;
  // Precision 0 is treated as unset. The node takes the operand's precision before the operator is
  // examined, so converted built-ins, which return early, have it as well.
  if (node.type && node.type->qualifiers.precision == 0)
    giveNodePrecision(node, type.qualifiers.precision);
  uint16_t op = node.op;
  if (op == OpNegate || isIncrementOrDecrement(op)) {
    if (type.basicType == BasicType::Bool)
      return false;
  } else if (isConvertedBuiltin(op)) {
    // The operand was converted already, so there is nothing to verify, and the basic type and
    // shape of the node stay as the caller set them.
    return true;
  } else if (op == OpLogicalNot) {
    if (type.basicType != BasicType::Bool)
      return false;
  } else if (op == OpBitwiseNot) {
    if (!isIntegerType(type.basicType))
      return false;
  } else if (op == OpSamplePosition) {
    // The result shape does not follow the operand here: it is a float vector of two rows whatever
    // was passed in.
    GlslType *vec2 = canonicalShape(BasicType::Float, 2, 1);
    if (!vec2)
      return false;
    node.type = vec2;
    return true;
  } else if (type.basicType != BasicType::Float) {
    // Operators not named above accept a float operand only.
    return false;
  }
  // The result shares the operand's type object, so shape, storage and precision all follow the
  // operand, replacing the placeholder.
  node.type = operand->type;
  return true;
}

//===-- Binary operations -------------------------------------------------===//

bool IntermediateBuilder::checkBinaryOperandTypes(uint16_t op, const GlslType &a, const GlslType &b) {
  // Runs before any conversion and looks mostly at the left operand. Mismatches in basic type are
  // left to convertBinaryOperands, and the final shape to promoteBinary.
  if (op >= OpAdd && op <= OpDiv && (a.isStructOrBlock() || a.basicType == BasicType::Bool))
    return false;
  if ((op == OpRightShift || op == OpLeftShift) && !isIntegerType(a.basicType))
    return false;
  if (op >= OpLess && op <= OpGreaterEqual && (!a.isScalar() || a.isArray() || a.isStructOrBlock()))
    return false;
  if (op >= OpLogicalOr && op <= OpLogicalAnd && (a.basicType != BasicType::Bool || !a.isScalar() || a.isArray()))
    return false;

  // Two vectors must agree in length, so vec3 + vec2 stops here, while vec3 + float passes because
  // a scalar combines with each component.
  bool elementwise = (op >= OpAdd && op <= OpRemainder) || op == OpAnd || op == OpOr || op == OpXor;
  if (elementwise && a.isVector() && b.isVector() && a.rows != b.rows)
    return false;
  if (isComparison(op)) {
    // Comparisons need the same shape on both sides, and an array whose first size is still -1 has
    // no known length to compare.
    if (a.getPackedDimensions() != b.getPackedDimensions())
      return false;
    if ((a.isArray() && a.arraySizes.count() > 0 && a.arraySizes[0] == -1) ||
        (b.isArray() && b.arraySizes.count() > 0 && b.arraySizes[0] == -1))
      return false;
  }
  if (op == OpRightShift || op == OpLeftShift) {
    if (a.isMatrix() || a.isArray())
      return false;
    // The shift count is either one scalar for all components or a vector of the same length: an
    // ivec3 may be shifted by an int or an ivec3, not by an ivec2.
    if (!b.isScalar() && !(b.isVector() && b.rows == a.rows))
      return false;
  }
  return true;
}

// Replaces left and right through the references. Both must be typed nodes with a type, which the
// callers check first, because the lines below read the types without testing.
bool IntermediateBuilder::convertBinaryOperands(uint16_t op, TreeNode *&left, TreeNode *&right,
                                                const GlslType *leftParameter, const GlslType *rightParameter) {
  const GlslType &a = *asTyped(left)->type;
  const GlslType &b = *asTyped(right)->type;
  if (isConvertedBuiltin(op)) {
    GlslType rightTarget(BasicType::Float);
    rightTarget.rows = b.rows;
    rightTarget.columns = b.columns;
    GlslType leftTarget(BasicType::Float);
    leftTarget.rows = a.rows;
    leftTarget.columns = a.columns;
    // Both results are held in locals until the two conversions have succeeded, so a refusal
    // leaves the caller's pointers unchanged.
    TreeNode *convertedRight = addConversion(op, rightParameter ? *rightParameter : rightTarget, right);
    if (!convertedRight)
      return false;
    TreeNode *convertedLeft = addConversion(op, leftParameter ? *leftParameter : leftTarget, left);
    if (!convertedLeft)
      return false;
    left = convertedLeft;
    right = convertedRight;
    return true;
  }
  if (a.isArray() || b.isArray()) {
    // Tried in both orders because matchArrayOperands gives a size only to its first array. Each
    // call returns its second argument, hence right in the first case and left in the second.
    if (TreeNode *matched = matchArrayOperands(op, left, right)) {
      right = matched;
      return true;
    }
    TreeNode *matched = matchArrayOperands(op, right, left);
    if (!matched)
      return false;
    left = matched;
    return true;
  }
  // Structures have no conversion: either the types are equal or the operation is refused.
  if (a.hasMembers() && b.hasMembers())
    return GlslType::equals(a, b, false);
  // The left type is tried as the target first, then the right one. For 1 + 2.0 float to int is
  // refused, so the left constant becomes 1.0 and the sum is made in float.
  if (TreeNode *convertedRight = addConversion(op, a, right)) {
    right = convertedRight;
    return true;
  }
  TreeNode *convertedLeft = addConversion(op, b, left);
  if (!convertedLeft)
    return false;
  left = convertedLeft;
  return true;
}

TreeNode *IntermediateBuilder::addBinaryMath(uint16_t op, TreeNode *left, TreeNode *right,
                                             const SourceLocation &location) {
  TypedNode *a = asTyped(left);
  TypedNode *b = asTyped(right);
  if (!a || !b || !a->type || !b->type)
    return nullptr;
  if (a->type->basicType == BasicType::Void || b->type->basicType == BasicType::Void)
    return nullptr;
  if (checks) {
    // These checks get the operands as written, before conversion may wrap them in nodes of
    // another kind. A true result from checkValueRead stops the operation.
    if (!checks->allowsArrayOperands(left, right))
      return nullptr;
    if (checks->checkValueRead(location, "", left) || checks->checkValueRead(location, "", right))
      return nullptr;
  }
  if (!checkBinaryOperandTypes(op, *a->type, *b->type))
    return nullptr;
  GlslType *defaultType = canonicalShape(BasicType::Float, 1, 1);
  if (!defaultType)
    return nullptr;
  BinaryNode *node = poolNew<BinaryNode>(pickLocation(location, right), defaultType, op);
  if (!node)
    return nullptr;
  // No signature exists here, so the null parameters make a converted built-in take float targets
  // in each operand's own shape.
  if (!convertBinaryOperands(op, left, right, nullptr, nullptr))
    return nullptr;
  node->left = left;
  node->right = right;
  return finishBinary(*node, location);
}

TreeNode *IntermediateBuilder::addBinaryBuiltIn(const FunctionSymbol &function, TreeNode *left, TreeNode *right,
                                                const SourceLocation &location) {
  uint16_t op = function.builtinOperator;
  TypedNode *a = asTyped(left);
  TypedNode *b = asTyped(right);
  if (!a || !b || !a->type || !b->type)
    return nullptr;
  if (checks) {
    if (!checks->allowsArrayOperands(left, right))
      return nullptr;
    if (checks->checkValueRead(location, "", left) || checks->checkValueRead(location, "", right))
      return nullptr;
  }
  const GlslType &at = *a->type;
  const GlslType &bt = *b->type;
  // The operand tests apply only to built-ins whose operator lies in the arithmetic to logical
  // range; the rest depend on the conversion step and promoteBinary.
  if (op >= OpAdd && op <= OpLogicalAnd) {
    if (op >= OpAdd && op <= OpDiv && (at.isStructOrBlock() || at.basicType == BasicType::Bool))
      return nullptr;
    if (op >= OpLogicalOr && op <= OpLogicalAnd && (at.basicType != BasicType::Bool || !at.isScalar() || at.isArray()))
      return nullptr;
    if (op >= OpLess && op <= OpGreaterEqual && (!at.isScalar() || at.isArray() || at.isStructOrBlock()))
      return nullptr;
    if (isComparison(op) && at.getPackedDimensions() != bt.getPackedDimensions())
      return nullptr;
  }
  GlslType *defaultType = canonicalShape(BasicType::Float, 1, 1);
  if (!defaultType)
    return nullptr;
  BinaryNode *node = poolNew<BinaryNode>(pickLocation(location, right), defaultType, op);
  if (!node)
    return nullptr;
  const GlslType *first = nullptr;
  const GlslType *second = nullptr;
  // Parameter types are used only when the signature has at least two; otherwise both stay null
  // and convertBinaryOperands falls back to float targets.
  if (function.parameters && function.parameters->size() >= 2) {
    first = (*function.parameters)[0].type;
    second = (*function.parameters)[1].type;
  }
  if (!convertBinaryOperands(op, left, right, first, second))
    return nullptr;
  node->left = left;
  node->right = right;
  return finishBinary(*node, location);
}

TreeNode *IntermediateBuilder::addAssign(uint16_t op, TreeNode *left, TreeNode *right,
                                         const SourceLocation &location) {
  TypedNode *a = asTyped(left);
  TypedNode *b = asTyped(right);
  if (!a || !b || !a->type || !b->type)
    return nullptr;
  GlslType *defaultType = canonicalShape(BasicType::Float, 1, 1);
  if (!defaultType)
    return nullptr;
  BinaryNode *node = poolNew<BinaryNode>(pickLocation(location, right), defaultType, op);
  if (!node)
    return nullptr;
  // Only the right side may change, since the left one is the destination. Storing int 1 in a
  // float converts the constant to 1.0, while storing 1.5 in an int is refused because the reverse
  // direction is not tried.
  TreeNode *converted = (a->type->isArray() || b->type->isArray()) ? matchArrayOperands(op, left, right)
                                                                     : addConversion(op, *a->type, right);
  if (!converted)
    return nullptr;
  node->left = left;
  node->right = converted;
  // Promotion checks that the result fits the destination. The node is returned without a folding
  // step, so an assignment stays in the tree even for a constant value.
  if (!promoteBinary(*node))
    return nullptr;
  return node;
}

// Neither operand is examined and the placeholder float type stays, so the element type has to be
// set by the caller.
BinaryNode *IntermediateBuilder::addIndex(uint16_t op, TreeNode *base, TreeNode *index,
                                          const SourceLocation &location) {
  GlslType *defaultType = canonicalShape(BasicType::Float, 1, 1);
  if (!defaultType)
    return nullptr;
  return poolNew<BinaryNode>(pickLocation(location, index), defaultType, op, base, index);
}

TreeNode *IntermediateBuilder::addComma(TreeNode *left, TreeNode *right, const SourceLocation &location) {
  TypedNode *b = asTyped(right);
  if (!b || !b->type)
    return nullptr;
  // The value of a comma expression is its right operand, so that type is shared directly. The
  // left operand is not examined.
  return poolNew<BinaryNode>(location, b->type, OpComma, left, right);
}

TreeNode *IntermediateBuilder::matchArrayOperands(uint16_t op, TreeNode *left, TreeNode *right) {
  TypedNode *a = asTyped(left);
  TypedNode *b = asTyped(right);
  if (!a || !b || !a->type || !b->type || !a->type->isArray() || !b->type->isArray())
    return nullptr;
  const GlslType &before = *a->type;
  const GlslType &bt = *b->type;
  bool same = before.basicType == bt.basicType && before.rows == bt.rows && before.columns == bt.columns &&
              !poolStringsDiffer(before.getTypeName(), bt.getTypeName()) &&
              before.isAnonymousBlock() == bt.isAnonymousBlock() &&
              GlslType::structMemberListsEqual(before, before.members, bt.members, false) &&
              arraySizeListsEqual(before.arraySizes.sizes, bt.arraySizes.sizes) &&
              arraySizeListsEqual(before.vertexArraySizes.sizes, bt.vertexArraySizes.sizes);
  // An array declared without a size takes it from the other array: a first size of -1 against an
  // array of 3 gives a type whose first size is 3.
  if (before.inferFirstArraySize && before.arraySizes.count() > 0 && before.arraySizes[0] == -1 &&
      bt.arraySizes.count() > 0) {
    GlslType resized = before;
    // Copying the type copies just the pointer to its size list. Without a separate list, writing
    // the new size would change every type that shares the old one.
    resized.arraySizes.sizes = PoolVector<int32_t>::createCopy(*before.arraySizes.sizes);
    if (resized.arraySizes.sizes) {
      (*resized.arraySizes.sizes)[0] = bt.arraySizes[0];
      if (GlslType *canonicalType = canonical(resized))
        a->type = canonicalType;
    }
  }
  return same ? right : nullptr;
}

bool IntermediateBuilder::promoteBinary(BinaryNode &node) {
  TypedNode *left = asTyped(node.left);
  TypedNode *right = asTyped(node.right);
  if (!left || !right || !left->type || !right->type)
    return false;
  // The higher precision of the two wins, and an operand without one takes it on. A literal beside
  // a mediump value thus becomes mediump itself.
  uint8_t p = left->type->qualifiers.precision > right->type->qualifiers.precision
                  ? left->type->qualifiers.precision
                  : right->type->qualifiers.precision;
  if (left->type->qualifiers.precision == 0)
    giveNodePrecision(*left, p);
  if (right->type->qualifiers.precision == 0)
    giveNodePrecision(*right, p);
  uint16_t op = node.op;
  // Arguments of these built-ins were converted to their parameters, so shapes need not agree;
  // only a missing precision is filled in.
  if (isConvertedBuiltin(op)) {
    if (node.type->qualifiers.precision == 0)
      giveNodePrecision(node, p);
    return true;
  }
  // These references are taken after the precision updates, because giveNodePrecision may point
  // the operands at different type objects.
  const GlslType &lt = *left->type;
  const GlslType &rt = *right->type;
  if ((lt.isArray() || lt.vertexArraySizes.exists() || rt.isArray() || rt.vertexArraySizes.exists()) &&
      !GlslType::equals(lt, rt, false))
    return false;

  uint8_t temporary = uint8_t(StorageQualifier::Temporary);
  uint8_t constant = uint8_t(StorageQualifier::Const);
  // Picks the operand whose storage suits the result: temporary if either side is temporary, and
  // const only if both are const. A const left with a uniform right takes the uniform's type.
  if (rt.storageQualifier == temporary)
    node.type = lt.storageQualifier == temporary ? left->type : right->type;
  else
    node.type = (lt.storageQualifier == constant && rt.storageQualifier != constant) ? right->type : left->type;
  if (node.type->qualifiers.precision < p)
    giveNodePrecision(node, p);

  GlslType *boolType = canonicalShape(BasicType::Bool, 1, 1);
  if (!boolType)
    return false;
  // Whole arrays support only equality, which gives bool, and assignment, which keeps the left
  // side's sizes. Operators numbered below OpEqual are turned away first.
  if (lt.isArray()) {
    if (op < OpEqual)
      return false;
    if (op == OpEqual || op == OpNotEqual) {
      node.type = boolType;
      return true;
    }
    if (op != OpAssign)
      return false;
    GlslType withArrays = *node.type;
    withArrays.arraySizes = lt.arraySizes;
    GlslType *arrayed = canonical(withArrays);
    if (!arrayed)
      return false;
    node.type = arrayed;
    return true;
  }

  // The larger row count tells scalars from the rest: 1 means that both sides have one row.
  uint8_t n = lt.rows > rt.rows ? lt.rows : rt.rows;
  if (n == 1) {
    // Both operands must be int or both uint; a mix that conversion did not settle is refused.
    if (op == OpRemainder || op == OpRemainderAssign)
      return (lt.basicType == BasicType::Int && rt.basicType == BasicType::Int) ||
             (lt.basicType == BasicType::Uint && rt.basicType == BasicType::Uint);
    if ((op >= OpRightShift && op <= OpXor) || (op >= OpAndAssign && op <= OpRightShiftAssign))
      return isIntegerType(lt.basicType) || isIntegerType(rt.basicType);
    if (isComparison(op)) {
      node.type = boolType;
      return true;
    }
    if (op == OpLogicalOr || op == OpLogicalAnd) {
      if (lt.basicType != BasicType::Bool || rt.basicType != BasicType::Bool)
        return false;
      node.type = boolType;
      return true;
    }
    // For the remaining scalar operators the type chosen from the operands' storage stands,
    // provided the basic types agree.
    return lt.basicType == rt.basicType && lt.isMatrix() == rt.isMatrix();
  }

  BasicType basic = lt.basicType;
  uint8_t maxColumns = lt.columns > rt.columns ? lt.columns : rt.columns;
  // Shapes obtained this way carry nothing over from the operands, which is why precision is
  // filled in again near the end.
  auto fresh = [&](uint8_t rows, uint8_t columns) { return canonicalShape(basic, rows, columns); };
  // True as well when the basic types differ, so its callers use this one test to refuse both
  // cases.
  auto mixesMatrixAndVector = [&]() {
    return (lt.isMatrix() && rt.isVector()) || (lt.isVector() && rt.isMatrix()) || lt.basicType != rt.basicType;
  };
  GlslType *result = nullptr;
  bool elementwise = op == OpAdd || op == OpSub || op == OpDiv || op == OpRemainder ||
                     (op >= OpRightShift && op <= OpXor) || op == OpAddAssign || op == OpSubAssign ||
                     (op >= OpDivAssign && op <= OpRightShiftAssign) || op == OpAssign;
  // Assignment spreads no scalar over a vector: storing a float in a vec3 is refused here, though
  // vec3 += float is accepted.
  if (op == OpAssign && lt.getPackedDimensions() != rt.getPackedDimensions())
    return false;
  if (elementwise) {
    if (mixesMatrixAndVector())
      return false;
    // As for scalars, % takes integer operands only.
    if ((op == OpRemainder || op == OpRemainderAssign) &&
        !(isIntegerType(lt.basicType) && isIntegerType(rt.basicType)))
      return false;
    // A scalar takes on the other side's shape: vec3 + float has 3 rows, and mat4 + float has 4
    // rows and 4 columns.
    result = fresh(n, maxColumns);
  } else if (op == OpMul) {
    // Multiplication is the one operator whose meaning depends on the shapes, so each pairing
    // rewrites node.op to a specific operator, except vector by vector, which works by component
    // and stays OpMul.
    if (lt.isScalar() && rt.isVector()) {
      node.op = OpVectorTimesScalar;
      result = fresh(n, 1);
    } else if (lt.isVector() && rt.isScalar()) {
      node.op = OpVectorTimesScalar;
      result = fresh(n, 1);
    } else if (lt.isVector() && rt.isVector()) {
      result = node.type;
    } else if (lt.isScalar() && rt.isMatrix()) {
      node.op = OpMatrixTimesScalar;
      result = fresh(rt.rows, rt.columns);
    } else if (lt.isVector() && rt.isMatrix()) {
      // A vector on the left acts as a row, so its length must equal the matrix's row count. A
      // vec3 times a matrix of 3 rows and 2 columns gives a vec2.
      if (lt.rows != rt.rows)
        return false;
      node.op = OpVectorTimesMatrix;
      result = fresh(rt.columns, 1);
    } else if (lt.isMatrix() && rt.isScalar()) {
      node.op = OpMatrixTimesScalar;
      result = fresh(n, lt.columns);
    } else if (lt.isMatrix() && rt.isVector()) {
      // Here the matrix's columns must match the vector: 3 rows and 2 columns times a vec2 gives a
      // vec3.
      if (lt.columns != rt.rows)
        return false;
      node.op = OpMatrixTimesVector;
      result = fresh(lt.rows, 1);
    } else {
      // Only matrix by matrix is left. The inner dimensions must agree, so 3 rows by 2 columns
      // times 2 rows by 4 columns gives 3 rows by 4 columns.
      if (lt.columns != rt.rows)
        return false;
      node.op = OpMatrixTimesMatrix;
      result = fresh(lt.rows, rt.columns);
    }
  } else if (op == OpMulAssign) {
    // The product would be a vector, which the scalar destination cannot hold.
    if (lt.isScalar() && rt.isVector())
      return false;
    if ((lt.isScalar() && rt.isScalar()) || (lt.isVector() && rt.isVector())) {
      result = node.type;
    } else if (lt.isVector() && rt.isScalar()) {
      node.op = OpVectorTimesScalarAssign;
      result = fresh(lt.rows, 1);
    } else if (lt.isVector() && rt.isMatrix()) {
      // The matrix must be square so that the product has the length of the vector it is stored
      // back into: vec3 *= mat3 fits.
      if (rt.rows != rt.columns || lt.rows != rt.rows)
        return false;
      node.op = OpVectorTimesMatrixAssign;
      result = fresh(lt.rows, 1);
    } else if (lt.isMatrix() && rt.isScalar()) {
      node.op = OpMatrixTimesScalarAssign;
      result = fresh(lt.rows, lt.columns);
    } else if (lt.isMatrix() && rt.isMatrix()) {
      // A square right side keeps the left shape: 3 rows by 2 columns times a 2 by 2 matrix is
      // again 3 rows by 2 columns.
      if (rt.rows != rt.columns || lt.columns != rt.rows)
        return false;
      node.op = OpMatrixTimesMatrixAssign;
      result = fresh(lt.rows, lt.columns);
    } else {
      return false;
    }
  } else if (isComparison(op) || (op >= OpLessThan && op <= OpGreaterThanEqual)) {
    if (mixesMatrixAndVector())
      return false;
    result = boolType;
  } else {
    return false;
  }
  if (!result)
    return false;
  node.type = result;
  if (node.type->qualifiers.precision == 0)
    giveNodePrecision(node, p);
  bool keepsLeftType = op == OpAssign || op == OpAddAssign || op == OpSubAssign || op == OpMulAssign ||
                       (op >= OpDivAssign && op <= OpRightShiftAssign);
  // The result must still be the left type, because it is stored there. With float += vec3 the
  // result has 3 rows and is refused. Rewritten multiply forms skip this test, as their results
  // were built from the left shape.
  if (keepsLeftType && node.op == op)
    return GlslType::equals(*node.type, lt, false);
  return true;
}

//===-- Selection, loops, branches ----------------------------------------===//

TreeNode *IntermediateBuilder::addSelection(TreeNode *condition, TreeNode *whenTrue, TreeNode *whenFalse,
                                            const SourceLocation &location) {
  // A constant condition makes the choice now and returns the chosen branch directly, with no
  // selection node. Otherwise the node gets void type, since a selection statement has no value.
  ConstantNode *constant = condition ? condition->getAsConstant() : nullptr;
  if (constant && constant->type && constant->values)
    return constant->values[0].value.b != 0 ? whenTrue : whenFalse;
  GlslType *voidType = canonicalShape(BasicType::Void, 1, 1);
  if (!voidType)
    return nullptr;
  return poolNew<SelectionNode>(location, voidType, condition, whenTrue, whenFalse);
}

TreeNode *IntermediateBuilder::addTernary(TreeNode *condition, TreeNode *whenTrue, TreeNode *whenFalse,
                                          const SourceLocation &location) {
  TypedNode *t = asTyped(whenTrue);
  TypedNode *f = asTyped(whenFalse);
  if (!t || !f || !t->type || !f->type)
    return nullptr;
  if (checks && !checks->isFeatureAvailable(kGlsl120, kGlslEs300) &&
      (t->type->isArray() || f->type->isArray()))
    return nullptr;
  // OpSequence is neither a constructor nor a shift, so addConversion applies the ordinary
  // implicit rules. The true side's type is tried first: for c ? 1 : 2.0 that fails, and the 1
  // becomes 1.0 instead.
  if (TreeNode *converted = addConversion(OpSequence, *t->type, whenFalse)) {
    whenFalse = converted;
  } else {
    converted = addConversion(OpSequence, *f->type, whenTrue);
    if (!converted)
      return nullptr;
    whenTrue = converted;
  }
  ConstantNode *c = condition ? condition->getAsConstant() : nullptr;
  ConstantNode *tc = whenTrue->getAsConstant();
  ConstantNode *fc = whenFalse->getAsConstant();
  // Folds only if the condition and both values are constants. Both sides have a common type by
  // now, so true ? 1 : 2.0 gives 1.0 rather than the integer 1.
  if (c && tc && fc && c->values)
    return c->values[0].value.b != 0 ? whenTrue : whenFalse;
  GlslType resultType = *asTyped(whenTrue)->type;
  // The chosen value is a new result, so it must not inherit const or other storage from the
  // branch its type is copied from.
  resultType.storageQualifier = uint8_t(StorageQualifier::Temporary);
  GlslType *canonicalType = canonical(resultType);
  if (!canonicalType)
    return nullptr;
  return poolNew<SelectionNode>(location, canonicalType, condition, whenTrue, whenFalse);
}

TreeNode *IntermediateBuilder::addLoop(TreeNode *body, TreeNode *condition, TreeNode *terminal, bool testFirst,
                                       const SourceLocation &location) {
  return poolNew<LoopNode>(location, body, condition, terminal, testFirst);
}

TreeNode *IntermediateBuilder::addBranch(uint16_t op, const SourceLocation &location) {
  return poolNew<BranchNode>(location, op);
}

// The value is passed on as given; no conversion to a function's return type takes place here.
TreeNode *IntermediateBuilder::addBranchWithValue(uint16_t op, TreeNode *value, const SourceLocation &location) {
  return poolNew<BranchNode>(location, op, value);
}

//===-- Constants ---------------------------------------------------------===//

ConstantNode *IntermediateBuilder::addConstantUnion(ConstantUnion *values, const GlslType &type,
                                                    const SourceLocation &location, bool isSourceLiteral) {
  // The array must hold as many components as the type has, because foldConversion takes its count
  // from the type and reads that many values.
  GlslType *canonicalType = canonical(type);
  if (!canonicalType)
    return nullptr;
  return poolNew<ConstantNode>(location, canonicalType, values, isSourceLiteral);
}

ConstantNode *IntermediateBuilder::addNamedConstant(PoolString *name, ConstantUnion *values, const GlslType &type,
                                                    const SourceLocation &location) {
  GlslType *canonicalType = canonical(type);
  if (!canonicalType)
    return nullptr;
  return poolNew<NamedConstantNode>(location, canonicalType, values, name);
}

//===-- Aggregates --------------------------------------------------------===//

AggregateNode *IntermediateBuilder::makeAggregate(TreeNode *node, int32_t compileRecordId,
                                                  const SourceLocation &location) {
  if (!node)
    return nullptr;
  GlslType *defaultType = canonicalShape(BasicType::Float, 1, 1);
  if (!defaultType)
    return nullptr;
  // Wraps the node even when it is an aggregate already, unlike openAggregate, which reuses an
  // open one. OpNull marks a list that is still open and has no operator yet.
  AggregateNode *aggregate = poolNew<AggregateNode>(pickLocation(location, node), defaultType, OpNull);
  if (!aggregate)
    return nullptr;
  aggregate->compileRecordId = compileRecordId;
  if (!aggregate->children.pushBack(node))
    return nullptr;
  return aggregate;
}

TreeNode *IntermediateBuilder::growAggregate(TreeNode *left, TreeNode *right, int32_t compileRecordId,
                                             const SourceLocation &location) {
  AggregateNode *existing = left ? left->getAsAggregate() : nullptr;
  // An open list grows in place and keeps its own record id and location; a null right leaves it
  // as it is. An aggregate that already has an operator is a finished expression, so it becomes
  // the first child of a new list instead.
  if (existing && existing->op == OpNull) {
    if (right && !existing->children.pushBack(right))
      return nullptr;
    return existing;
  }
  if (!left && !right)
    return nullptr;
  GlslType *defaultType = canonicalShape(BasicType::Float, 1, 1);
  if (!defaultType)
    return nullptr;
  AggregateNode *aggregate = poolNew<AggregateNode>(location, defaultType, OpNull);
  if (!aggregate)
    return nullptr;
  aggregate->compileRecordId = compileRecordId;
  if ((left && !aggregate->children.pushBack(left)) || (right && !aggregate->children.pushBack(right)))
    return nullptr;
  return aggregate;
}

AggregateNode *IntermediateBuilder::openAggregate(TreeNode *node, int32_t compileRecordId,
                                                  const SourceLocation &location) {
  AggregateNode *aggregate = node ? node->getAsAggregate() : nullptr;
  // Reusing the open list lets the caller turn an argument list directly into a call by setting
  // its operator.
  if (aggregate && aggregate->op == OpNull)
    return aggregate;
  GlslType *defaultType = canonicalShape(BasicType::Float, 1, 1);
  if (!defaultType)
    return nullptr;
  aggregate = poolNew<AggregateNode>(pickLocation(location, node), defaultType, OpNull);
  if (!aggregate)
    return nullptr;
  aggregate->compileRecordId = compileRecordId;
  // A null node gives an aggregate without children, which is what a call without arguments needs.
  if (node && !aggregate->children.pushBack(node))
    return nullptr;
  return aggregate;
}

TreeNode *IntermediateBuilder::setAggregateOperator(TreeNode *node, uint16_t op, int32_t compileRecordId,
                                                    const SourceLocation &location, uint32_t argumentCount) {
  // Folding is tried on the bare argument list first, so a call that folds needs no operator set
  // on it and no conversion.
  if (TreeNode *folded = foldAggregateCall(node, op, argumentCount, location))
    return folded;
  AggregateNode *aggregate = openAggregate(node, compileRecordId, location);
  if (!aggregate)
    return nullptr;
  aggregate->op = op;
  if (isConvertedBuiltin(op)) {
    // Limited to the children that exist, as the caller's argument count may be larger.
    uint32_t count = argumentCount < aggregate->children.size() ? argumentCount : aggregate->children.size();
    for (uint32_t i = 0; i < count; ++i) {
      TypedNode *child = asTyped(aggregate->children[i]);
      if (!child || !child->type)
        continue;
      GlslType target(BasicType::Float);
      target.rows = child->type->rows;
      target.columns = child->type->columns;
      // A child that cannot become float stays as it was, so a refusal does not fail the whole
      // call.
      if (TreeNode *converted = addConversion(op, target, child))
        aggregate->children[i] = converted;
    }
  }
  return aggregate;
}

bool IntermediateBuilder::makeSequence(TreeNode *node) {
  AggregateNode *aggregate = node ? node->getAsAggregate() : nullptr;
  // Closes an open list by giving it the sequence operator, after which growAggregate no longer
  // appends to it. Other nodes, including null, are left alone and still give true.
  if (aggregate && aggregate->op == OpNull)
    aggregate->op = OpSequence;
  return true;
}

AggregateNode *IntermediateBuilder::makeSwizzleIndices(const int32_t *indices, uint32_t count,
                                                       int32_t compileRecordId, const SourceLocation &location) {
  GlslType *defaultType = canonicalShape(BasicType::Float, 1, 1);
  if (!defaultType)
    return nullptr;
  AggregateNode *sequence = poolNew<AggregateNode>(location, defaultType, OpSequence);
  if (!sequence)
    return nullptr;
  sequence->compileRecordId = compileRecordId;
  GlslType constInt(BasicType::Int);
  constInt.storageQualifier = uint8_t(StorageQualifier::Const);
  // At most four components are stored; further indices are ignored. Indices 0 and 2 give a
  // sequence of two const int children, 0 and 2.
  for (uint32_t i = 0; i < count && i < 4; ++i) {
    ConstantUnion *value = static_cast<ConstantUnion *>(poolAllocate(sizeof(ConstantUnion)));
    if (!value)
      return nullptr;
    value->setInt(indices[i]);
    ConstantNode *component = addConstantUnion(value, constInt, location, false);
    if (!component || !sequence->children.pushBack(component))
      return nullptr;
  }
  return sequence;
}

TreeNode *IntermediateBuilder::addBuiltInCall(TreeNode *arguments, const FunctionSymbol &function,
                                              int32_t compileRecordId, const SourceLocation &location) {
  uint16_t op = function.builtinOperator;
  uint32_t count = function.parameters ? function.parameters->size() : 0;
  // The arguments take the chosen overload's parameter types before any
  // folding, so that clamp(5, 0.0, 1.0) folds in float.
  AggregateNode *list = arguments ? arguments->getAsAggregate() : nullptr;
  // Remembers that the conversion is done so it does not run twice. A single argument is not an
  // open list yet, so it is converted later, once openAggregate has wrapped it.
  bool listConverted = list && list->op == OpNull && isConvertedBuiltin(op);
  if (listConverted)
    convertBuiltInArguments(*list, function);
  // The parameter count is the expected argument count, so a list of another length does not fold
  // and goes on as an ordinary call.
  if (TreeNode *folded = foldAggregateCall(arguments, op, count, location))
    return folded;
  AggregateNode *aggregate = openAggregate(arguments, compileRecordId, location);
  if (!aggregate)
    return nullptr;
  aggregate->op = op;
  if (isConvertedBuiltin(op) && !listConverted)
    convertBuiltInArguments(*aggregate, function);
  return aggregate;
}

// Converts in place, up to the shorter of the two lists. Parameters without a type are skipped,
// and an argument that cannot be converted keeps its original node.
void IntermediateBuilder::convertBuiltInArguments(AggregateNode &arguments, const FunctionSymbol &function) {
  uint16_t op = function.builtinOperator;
  uint32_t count = function.parameters ? function.parameters->size() : 0;
  for (uint32_t i = 0; i < count && i < arguments.children.size(); ++i) {
    const GlslType *parameter = (*function.parameters)[i].type;
    if (!parameter)
      continue;
    if (TreeNode *converted = addConversion(op, *parameter, arguments.children[i]))
      arguments.children[i] = converted;
  }
}

// Always makes a separate call node and copies the arguments into it, leaving the incoming list
// unchanged, and does no folding. The float type is a placeholder that is not replaced here.
AggregateNode *IntermediateBuilder::addBuiltInCallFromArguments(const FunctionSymbol &function, TreeNode *arguments,
                                                               const SourceLocation &location) {
  GlslType *defaultType = canonicalShape(BasicType::Float, 1, 1);
  if (!defaultType)
    return nullptr;
  AggregateNode *call = poolNew<AggregateNode>(location, defaultType, function.builtinOperator);
  if (!call)
    return nullptr;
  call->compileRecordId = function.compileId;
  AggregateNode *list = arguments ? arguments->getAsAggregate() : nullptr;
  uint32_t parameterCount = function.parameters ? function.parameters->size() : 0;
  auto append = [&](uint32_t index, TreeNode *argument) {
    // Arguments beyond the signature, or whose parameter has no type, are appended without
    // conversion.
    const GlslType *parameter = index < parameterCount ? (*function.parameters)[index].type : nullptr;
    if (parameter)
      appendConvertedArgument(*call, *parameter, argument);
    else
      call->children.pushBack(argument);
  };
  // An open list supplies one argument per child. Anything else that is not null, including an
  // aggregate with its own operator, counts as a single argument for the first parameter.
  if (list && list->op == OpNull) {
    for (uint32_t i = 0; i < list->children.size(); ++i)
      append(i, list->children[i]);
  } else if (arguments) {
    append(0, arguments);
  }
  return call;
}

void IntermediateBuilder::appendConvertedArgument(AggregateNode &aggregate, const GlslType &parameterType,
                                                  TreeNode *argument) {
  // The aggregate's operator steers addConversion, so it must be set before arguments are
  // appended. When conversion is refused the original argument goes in, which keeps the positions
  // of later arguments intact.
  TreeNode *converted = addConversion(aggregate.op, parameterType, argument);
  aggregate.children.pushBack(converted ? converted : argument);
}

} // namespace qa
