//===- core/glsl_fe/semantics/ParseContextExpressions.cpp - Expression actions -===//
//
// The parse context's operations behind the expression grammar: literals,
// variable references, indexing and field selection, the operator checks
// with their "wrong operand types" messages, calls and constructors.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/base/PoolAllocator.h"
#include "core/glsl_fe/semantics/Constructors.h"
#include "core/glsl_fe/semantics/ParseContext.h"
#include "core/glsl_fe/tree/IntermediateBuilder.h"
#include "core/glsl_fe/tree/TreeNode.h"
#include "core/glsl_fe/types/SymbolTable.h"

#include <cstring>

namespace qa {

namespace {

// Yields an empty string, never null, for a missing node, an untyped node or a failed string
// build, so the result can go straight to a '%s' in the error messages.
const char *typeString(const TreeNode *node) {
  const TypedNode *typed = node ? node->getAsTyped() : nullptr;
  if (!typed || !typed->type)
    return "";
  PoolString *text = typed->type->getCompleteString();
  return text ? text->c_str() : "";
}

// Null comes back both for a null node and for a node that is not typed, so callers test the
// result before reading any type field.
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

// Takes three strings in a fixed order: operator, left type, right type. The conditional operator
// uses it too, with ":" as the operator.
const char *kBinaryOperandDetail = "no operation '%s' exists that takes a left-hand operand of type '%s' and a "
                                   "right operand of type '%s' (or there is no acceptable conversion)";

} // namespace

// Gives handleBinaryOperator a typed result to carry on with after a rejected operation. Returns
// null if the pool cannot supply the entry.
TreeNode *ParseContext::makeBoolConstant(bool value, const SourceLocation &location) {
  ConstantUnion *entry = static_cast<ConstantUnion *>(poolAllocate(sizeof(ConstantUnion)));
  if (!entry)
    return nullptr;
  entry->setBool(value);
  GlslType type(BasicType::Bool);
  // checkConstantExpression looks at this qualifier alone, so without it the new node would not
  // count as a constant expression.
  type.storageQualifier = uint8_t(StorageQualifier::Const);
  return builder->addConstantUnion(entry, type, location, false);
}

//===-- Literals and variables --------------------------------------------===//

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
    // The token holds floating values as a double. Float literals are narrowed here, while Double
    // literals keep the full value.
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
    // Written after setInt so that the entry ends up tagged with the requested type while keeping
    // the integer payload.
    entry->tag = uint8_t(basicType);
    break;
  }
  GlslType type(basicType);
  type.storageQualifier = uint8_t(StorageQualifier::Const);
  return builder->addConstantUnion(entry, type, token.location, true);
}

//===-- Indexing and field selection --------------------------------------===//

//===-- Operators ---------------------------------------------------------===//

bool ParseContext::allowsArrayOperands(const TreeNode *left, const TreeNode *right) {
  static constexpr uint8_t kNone[] = {kExtensionListEnd};
  // Operand types matter only when the check returns 2. Then a single array operand is enough to
  // refuse, and an operand without a type counts as a non-array.
  if (extensionState.checkVersionOrExtensions(kGlsl110, kGlslEs300, kNone) != 2)
    return true;
  const GlslType *a = typeOf(left);
  const GlslType *b = typeOf(right);
  return !((a && a->isArray()) || (b && b->isArray()));
}

// Takes one of three routes: OpNull hands back the operand itself, negation of a constant is
// folded here, and everything else goes to the builder. After an error the operand is returned, so
// parsing continues with a usable node.
TreeNode *ParseContext::handleUnaryOperator(uint16_t op, const SourceLocation &location, TreeNode *operand) {
  if (!operand)
    return nullptr;
  ConstantNode *constant = operand->getAsConstant();
  if (op == OpNull) {
    // Changes the existing node in place. The value stays the same, but the constant no longer
    // counts as a literal written directly in the source.
    if (constant)
      constant->isSourceLiteral = 0;
    return operand;
  }
  if (op == OpNegate && constant && constant->type && constant->values) {
    const GlslType &type = *constant->type;
    // Structures are counted by their flattened components, so one loop negates every member.
    uint32_t count = type.hasMembers() ? type.getStructComponentCount() : type.getComponentCount();
    // At least one entry is requested even when the count is zero, and the size is multiplied in
    // 64 bits so that it cannot wrap.
    ConstantUnion *values = static_cast<ConstantUnion *>(poolAllocate(uint64_t(count ? count : 1) * sizeof(ConstantUnion)));
    if (!values)
      return operand;
    for (uint32_t i = 0; i < count; ++i) {
      // Works on a copy, which also carries over the tag, so the operand's own values stay
      // untouched.
      values[i] = constant->values[i];
      // INT32_MIN has no positive counterpart in 32 bits, so it is kept as it is.
      if (type.basicType == BasicType::Int && values[i].value.i == INT32_MIN)
        continue;
      switch (ConstantTag(values[i].tag)) {
      case ConstantTag::Int:
        // Unsigned subtraction wraps instead of overflowing: 5 becomes 0xFFFFFFFB, which reads
        // back as -5.
        values[i].value.u = 0u - values[i].value.u;
        break;
      case ConstantTag::Float:
        // Flipping the sign bit negates exactly: 1.0 (0x3F800000) becomes -1.0 (0xBF800000), and
        // 0.0 becomes -0.0, which subtracting from zero would not give.
        values[i].value.u ^= 0x80000000u;
        break;
      case ConstantTag::Double:
        values[i].value.bits ^= 0x8000000000000000ull;
        break;
      default:
        // Reported once per offending component. The component keeps its copied value and the loop
        // goes on.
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

// A null operand takes the same error path as a pair the builder rejects. The text argument serves
// only the message; op alone selects the operation.
TreeNode *ParseContext::handleBinaryOperator(TreeNode *left, uint16_t op, const char *text, TreeNode *right,
                                             const SourceLocation &location, bool yieldsBool) {
  TreeNode *node = left && right ? builder->addBinaryMath(op, left, right, location) : nullptr;
  if (node) {
    const GlslType *a = typeOf(left);
    const GlslType *b = typeOf(right);
    // Array comparison needs the extension, but this is checked only after the node was built, and
    // the node is returned either way.
    if ((op == OpEqual || op == OpNotEqual) && ((a && a->isArray()) || (b && b->isArray())))
      requireExtension(location, uint32_t(GlslExtension::Ext_GL_3DL_array_objects));
    return node;
  }
  reportBinaryOperandError(location, text, left, right);
  // A failed comparison such as a < b still yields a scalar bool, so an enclosing condition check
  // does not report a second error. Other operators fall back to the left operand.
  if (yieldsBool)
    return makeBoolConstant(false, location);
  return left;
}

// The operator text is passed twice, once as the offending token and once to fill the first '%s'
// of the detail.
void ParseContext::reportBinaryOperandError(const SourceLocation &location, const char *text, const TreeNode *left,
                                            const TreeNode *right) {
  diagnostics.error(location, "wrong operand types", text, kBinaryOperandDetail, text, typeString(left),
                    typeString(right));
}

// The checks report but do not stop, so the ternary is built even after an error, and one
// expression can produce several messages.
TreeNode *ParseContext::handleConditional(TreeNode *condition, TreeNode *whenTrue, TreeNode *whenFalse,
                                          const SourceLocation &location) {
  const GlslType *a = typeOf(whenTrue);
  const GlslType *b = typeOf(whenFalse);
  // On the ES profile the branch types are compared before addTernary sees them, so an int branch
  // beside a float one is reported even if the builder could combine them.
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

//===-- Expression checks -------------------------------------------------===//

bool ParseContext::checkIntegerExpression(const TreeNode *node, const char *token) {
  const GlslType *type = typeOf(node);
  // Like the other check functions here, returns false when the expression is accepted and true
  // once an error has been reported.
  if (type && (type->basicType == BasicType::Int || type->basicType == BasicType::Uint) && type->rows == 1)
    return false;
  diagnostics.error(node ? node->location : SourceLocation(), "integer expression required", token, "");
  return true;
}

bool ParseContext::checkConstantExpression(const TreeNode *node) {
  const GlslType *type = typeOf(node);
  // Only the type's qualifier decides; the node need not be a folded constant.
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
  // Works from a bare type, for callers without an expression node. Dimensions of 0 and 1 both
  // pass as scalar.
  if (type && type->basicType == BasicType::Bool && !type->isArray() && type->rows < 2 && type->columns < 2)
    return false;
  diagnostics.error(location, "boolean expression expected", "", "");
  return true;
}

//===-- Calls and constructors --------------------------------------------===//

void ParseContext::beginConstructorCall(NodeValue &call, const GlslType *type, const SourceLocation &location) {
  // Cleared first so that a null type leaves no function behind, which turns the later append and
  // finish steps into no-ops.
  call.call.function = nullptr;
  call.call.callee = nullptr;
  call.call.constructedType = nullptr;
  call.node = nullptr;
  call.location = location;
  if (type)
    qa::beginConstructorCall(*this, call.call, *type, location);
}

void ParseContext::appendCallArgument(NodeValue &call, TreeNode *argument) {
  FunctionSymbol *function = call.call.function;
  const GlslType *type = typeOf(argument);
  // Skips silently when no call was started or the argument is null or untyped, so such an
  // argument adds no parameter.
  if (!function || !function->parameters || !type)
    return;
  FunctionParameter parameter;
  parameter.type = poolNew<GlslType>();
  if (!parameter.type)
    return;
  // Each parameter gets its own pool-allocated type object instead of pointing at the argument
  // node's type.
  parameter.type->copyFrom(*type, false);
  parameter.location = argument->location;
  function->parameters->pushBack(parameter);
}

// Call after the last appendCallArgument, so that the name is built with the whole parameter list
// in place.
void ParseContext::finishCallArguments(NodeValue &call) {
  if (call.call.function)
    call.call.function->buildMangledName();
}

} // namespace qa
