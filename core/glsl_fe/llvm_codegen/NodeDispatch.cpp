//===- core/glsl_fe/llvm_codegen/NodeDispatch.cpp - Node dispatch ---------===//
//
// The dispatch tables of HandlerTables.h, CodeGenInterface::emitNode and
// its per-operator dispatchers, the built-in call router and the handlers
// that only forward or refuse.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/llvm_codegen/HandlerTables.h"

#include "core/glsl_fe/builtins/BuiltinTables.h"
#include "core/glsl_fe/tree/TreeNode.h"

namespace qa {

namespace {

// Row n serves operator code n. The code column of the .def file is dropped in this expansion, so
// a row's position alone ties it to its operator, and the two static_asserts below check the
// number of rows and their order.
constexpr OperatorHandlerEntry kOperatorHandlerTable[] = {
#define OPERATOR_HANDLER(code, kind, handler) {kind, &CodeGenInterface::handler},
#include "core/glsl_fe/llvm_codegen/OperatorHandlers.def"
#undef OPERATOR_HANDLER
};
static_assert(sizeof kOperatorHandlerTable / sizeof kOperatorHandlerTable[0] == kOperatorHandlerRowCount,
              "one operator row per code 0 to 290");

// The same rows expanded a second time for the code column alone, so that rowsInCodeOrder can
// compare each code with its position at compile time.
constexpr uint16_t kOperatorRowCodes[] = {
#define OPERATOR_HANDLER(code, kind, handler) code,
#include "core/glsl_fe/llvm_codegen/OperatorHandlers.def"
#undef OPERATOR_HANDLER
};

// Looks for the first row whose code differs from its position. If rows 7 and 8 were swapped, i =
// 7 would find code 8 and return false, and the build would stop instead of sending both operators
// to each other's handler.
constexpr bool rowsInCodeOrder() {
  for (uint32_t i = 0; i < kOperatorHandlerRowCount; ++i)
    if (kOperatorRowCodes[i] != i)
      return false;
  return true;
}
static_assert(rowsInCodeOrder(), "operator rows are indexed by their code");

constexpr OperatorHandlerEntry kUnsupportedRow = {-1, &CodeGenInterface::handleUnsupported};

// Indexed by the numeric node kind, so the order of the entries must follow that numbering. The
// four dispatch entries take a second step through the operator table, while the others handle
// their node directly.
constexpr NodeHandler kNodeKindHandlerTable[kNodeKindHandlerRowCount] = {
    &CodeGenInterface::handleConstant,          // constant
    &CodeGenInterface::visitSymbol,             // symbol
    &CodeGenInterface::dispatchUnary,           // unary
    &CodeGenInterface::dispatchBinary,          // binary
    &CodeGenInterface::dispatchAggregate,       // aggregate
    &CodeGenInterface::emitSelectionExpression, // selection (if and ?:)
    &CodeGenInterface::handleLoop,              // loop
    &CodeGenInterface::dispatchJump,            // discard, return, break, continue
    &CodeGenInterface::handleSwitch,            // switch
    &CodeGenInterface::handleCase,              // case label
};

// Parallel to the front end's sorted names of built-ins kept as calls: the
// same rows expanded for their call code and category.
constexpr BuiltinCallEntry kBuiltinCallTable[] = {
#define BUILTIN_MEMORY_FUNCTION(name, code, category) {code, category},
#include "core/glsl_fe/builtins/BuiltinMemoryFunctions.inc"
#undef BUILTIN_MEMORY_FUNCTION
};
static_assert(sizeof kBuiltinCallTable / sizeof kBuiltinCallTable[0] == kBuiltinCallCount,
              "one call row per built-in call name");

// Indexed by the category column of kBuiltinCallTable. A category marked None or OperatorNode has
// no route as a call, and handleBuiltinCall answers it with kCodeGenNoCallRoute.
constexpr BuiltinDispatchKind kBuiltinCallCategoryTable[kBuiltinCallCategoryCount] = {
    BuiltinDispatchKind::None,          // 0
    BuiltinDispatchKind::None,          // 1
    BuiltinDispatchKind::OperatorNode,  // 2: EmitVertex, EndPrimitive, ordering and interlock
    BuiltinDispatchKind::None,          // 3
    BuiltinDispatchKind::None,          // 4
    BuiltinDispatchKind::None,          // 5
    BuiltinDispatchKind::None,          // 6
    BuiltinDispatchKind::None,          // 7
    BuiltinDispatchKind::None,          // 8
    BuiltinDispatchKind::None,          // 9
    BuiltinDispatchKind::None,          // 10
    BuiltinDispatchKind::None,          // 11
    BuiltinDispatchKind::Barrier,       // 12: barriers and memory barriers
    BuiltinDispatchKind::Image,         // 13: image loads, stores and atomics
    BuiltinDispatchKind::AtomicCounter, // 14: atomic counters
    BuiltinDispatchKind::Atomic,        // 15: buffer and shared atomics
    BuiltinDispatchKind::None,          // 16
    BuiltinDispatchKind::None,          // 17
    BuiltinDispatchKind::None,          // 18
    BuiltinDispatchKind::None,          // 19
};

/// Statement operation codes of EmitVertex and EndPrimitive.
constexpr uint32_t kEmitVertexStatement = 95;
constexpr uint32_t kEndPrimitiveStatement = 96;
/// Operation codes of the ordering and interlock built-ins.
constexpr uint32_t kBeginOrderingOperation = 257;
constexpr uint32_t kBeginInterlockOperation = 258;
constexpr uint32_t kEndInterlockOperation = 259;

// Reads the operator code from whichever of the four operator-carrying node classes the node
// belongs to. Any other node yields 0, which selects row 0 of the operator table.
uint16_t operatorOf(TreeNode *node) {
  if (const UnaryNode *unary = node->getAsUnary())
    return unary->op;
  if (const BinaryNode *binary = node->getAsBinary())
    return binary->op;
  if (const AggregateNode *aggregate = node->getAsAggregate())
    return aggregate->op;
  if (const BranchNode *branch = node->getAsBranch())
    return branch->op;
  return 0;
}

} // namespace

const OperatorHandlerEntry &operatorHandlerEntry(uint32_t code) {
  // The front end makes no code above 290; one that arrives anyway is
  // refused rather than read past the table.
  return code < kOperatorHandlerRowCount ? kOperatorHandlerTable[code] : kUnsupportedRow;
}

// Returns null for a kind past the table. The caller must test for that before calling through the
// member pointer, as emitNode does.
NodeHandler nodeKindHandler(uint32_t kind) {
  return kind < kNodeKindHandlerRowCount ? kNodeKindHandlerTable[kind] : nullptr;
}

// An index past the table is mapped to row 0, so the result is a valid reference but not a sign
// that the name was found. Callers have to reject a failed lookup before they come here.
const BuiltinCallEntry &builtinCallEntry(uint32_t index) {
  return kBuiltinCallTable[index < kBuiltinCallCount ? index : 0];
}

// Categories past the table count as None, so they end up without a call route instead of reading
// out of bounds.
BuiltinDispatchKind builtinCallDispatchKind(uint32_t category) {
  return category < kBuiltinCallCategoryCount ? kBuiltinCallCategoryTable[category] : BuiltinDispatchKind::None;
}

// The central recursion point: handlers call back into it for their operands. The caller sizes out
// beforehand, and several handlers take the number of components to produce from out.size(). A
// null path asks for the whole value.
uint32_t CodeGenInterface::emitNode(TreeNode *node, AccessPath *path, ComponentVector &out) {
  NodeHandler handler = nodeKindHandler(uint32_t(node->getKind()));
  // An initializer list never reaches IR generation: the front end folds it
  // into constructors first.
  if (!handler)
    return kCodeGenUnsupported;
  return (this->*handler)(node, path, out);
}

// Evaluates an operand whole after sizing values from its own type. A null operand, an untyped
// node or a node without a type is refused before anything is emitted. When typed is given, it is
// set before the evaluation, so it is filled in even if emitNode then fails.
uint32_t CodeGenInterface::emitOperand(TreeNode *operand, ComponentVector &values, TypedNode **typed) {
  TypedNode *node = operand ? operand->getAsTyped() : nullptr;
  if (!node || !node->type)
    return kCodeGenUnsupported;
  if (typed)
    *typed = node;
  resizeComponentVector(values, countTotalComponents(*node->type));
  return emitNode(operand, nullptr, values);
}

// The four dispatchers share one body, because operatorOf finds the node class by itself. They
// pass path and out through unchanged, so the handler of the operator row decides how to treat a
// path.
uint32_t CodeGenInterface::dispatchUnary(TreeNode *node, AccessPath *path, ComponentVector &out) {
  return (this->*operatorHandlerEntry(operatorOf(node)).handler)(node, path, out);
}

uint32_t CodeGenInterface::dispatchBinary(TreeNode *node, AccessPath *path, ComponentVector &out) {
  return (this->*operatorHandlerEntry(operatorOf(node)).handler)(node, path, out);
}

uint32_t CodeGenInterface::dispatchAggregate(TreeNode *node, AccessPath *path, ComponentVector &out) {
  return (this->*operatorHandlerEntry(operatorOf(node)).handler)(node, path, out);
}

uint32_t CodeGenInterface::dispatchJump(TreeNode *node, AccessPath *path, ComponentVector &out) {
  return (this->*operatorHandlerEntry(operatorOf(node)).handler)(node, path, out);
}

// Routes a call by name: the name gives a row, the row a category, and the category an emitter,
// which receives the row's call code. Names that are not in the built-in table are treated as
// calls of user functions.
uint32_t CodeGenInterface::handleBuiltinCall(TreeNode *node, AccessPath *path, ComponentVector &out) {
  const AggregateNode *call = node->getAsAggregate();
  const char *name = call && call->name ? call->name->c_str() : "";
  int32_t index = findBuiltinFunctionIndex(name);
  // This test has to come before the cast to uint32_t. A negative index would turn into a huge
  // one, and builtinCallEntry would quietly map that to row 0.
  if (index < 0)
    return handleUserCall(node, path, out);
  const BuiltinCallEntry &entry = builtinCallEntry(uint32_t(index));
  switch (builtinCallDispatchKind(entry.category)) {
  case BuiltinDispatchKind::Image:
    return emitImageFunction(node, path, out, entry.callCode);
  case BuiltinDispatchKind::AtomicCounter:
    return emitAtomicCounterFunction(node, path, out, entry.callCode);
  case BuiltinDispatchKind::Atomic:
    return emitAtomicFunction(node, path, out, entry.callCode);
  case BuiltinDispatchKind::Barrier:
    // The barrier emitter receives neither the node nor out, so this route writes no result
    // components.
    return emitBarrierOperation(entry.callCode);
  case BuiltinDispatchKind::None:
  case BuiltinDispatchKind::OperatorNode:
    break;
  }
  return kCodeGenNoCallRoute;
}

uint32_t CodeGenInterface::handleUnsupported(TreeNode *, AccessPath *, ComponentVector &) {
  return kCodeGenUnsupported;
}

// Here and in the other handlers that leave the node unnamed, the operation code is all that
// identifies the statement; arguments of the node are not evaluated.
uint32_t CodeGenInterface::handleEmitVertex(TreeNode *, AccessPath *path, ComponentVector &out) {
  return emitStatementOperation(kEmitVertexStatement, path, out);
}

uint32_t CodeGenInterface::handleEndPrimitive(TreeNode *, AccessPath *path, ComponentVector &out) {
  return emitStatementOperation(kEndPrimitiveStatement, path, out);
}

// Unlike handleEndPrimitive, this one passes the node on, so emitEndPrimitive can reach the call's
// arguments.
uint32_t CodeGenInterface::handleEndStreamPrimitive(TreeNode *node, AccessPath *path, ComponentVector &out) {
  return emitEndPrimitive(node, path, out);
}

uint32_t CodeGenInterface::handleBeginFragmentShaderOrdering(TreeNode *, AccessPath *path, ComponentVector &out) {
  return emitStatementOperation(kBeginOrderingOperation, path, out);
}

uint32_t CodeGenInterface::handleBeginInvocationInterlock(TreeNode *, AccessPath *path, ComponentVector &out) {
  return emitStatementOperation(kBeginInterlockOperation, path, out);
}

uint32_t CodeGenInterface::handleEndInvocationInterlock(TreeNode *, AccessPath *path, ComponentVector &out) {
  return emitStatementOperation(kEndInterlockOperation, path, out);
}

// Neither a path nor result components matter for a jump, so out is left as the caller made it.
// The same holds for handleContinue.
uint32_t CodeGenInterface::handleBreak(TreeNode *, AccessPath *, ComponentVector &) {
  emitBreak();
  return kCodeGenOk;
}

uint32_t CodeGenInterface::handleContinue(TreeNode *, AccessPath *, ComponentVector &) {
  emitContinue();
  return kCodeGenOk;
}

} // namespace qa
