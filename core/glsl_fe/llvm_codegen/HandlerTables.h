//===- core/glsl_fe/llvm_codegen/HandlerTables.h - Dispatch tables --------===//
//
// The static tables by which CodeGenInterface::emitNode finds the handler
// of a node: by node kind, by operator code (291 rows, each with the
// OperationKind its handler reads), and, for built-in functions the front
// end keeps as plain calls, by mangled name. The tables are constant data,
// read without locks from any thread.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_LLVM_CODEGEN_HANDLERTABLES_H
#define QA_CORE_GLSL_FE_LLVM_CODEGEN_HANDLERTABLES_H

#include "core/glsl_fe/llvm_codegen/CodeGenInterface.h"

#include <cstdint>

namespace qa {

/// One row of the operator handler table.
struct OperatorHandlerEntry {
  /// The OperationKind the handler reads; -1 where it reads none.
  int32_t operationKind;
  NodeHandler handler;
};

/// Rows of the operator handler table, one per operator code 0 to 290.
constexpr uint32_t kOperatorHandlerRowCount = 291;
/// Rows of the node-kind table (kinds 0 to 9; an initializer list has none).
constexpr uint32_t kNodeKindHandlerRowCount = 10;
/// Names of built-in functions kept as plain calls.
constexpr uint32_t kBuiltinCallCount = 284;
/// Rows of the built-in call category table.
constexpr uint32_t kBuiltinCallCategoryCount = 20;

/// How handleBuiltinCall routes a built-in call.
enum class BuiltinDispatchKind : uint8_t {
  None = 0,
  OperatorNode = 5, ///< arrives as an operator node instead; no call route
  Image = 7,
  AtomicCounter = 8,
  Atomic = 9,
  Barrier = 10,
};

/// One row of the built-in call table, parallel to the front end's sorted
/// names.
struct BuiltinCallEntry {
  uint32_t callCode;
  uint8_t category;
};

/// The row of operator \p code; the unsupported row for a code above 290.
const OperatorHandlerEntry &operatorHandlerEntry(uint32_t code);
/// The handler of node kind \p kind; null for kinds without a row.
NodeHandler nodeKindHandler(uint32_t kind);
/// The row of built-in call \p index (0 to 283).
const BuiltinCallEntry &builtinCallEntry(uint32_t index);
/// The dispatch kind of built-in call category \p category (0 to 19).
BuiltinDispatchKind builtinCallDispatchKind(uint32_t category);

} // namespace qa

#endif // QA_CORE_GLSL_FE_LLVM_CODEGEN_HANDLERTABLES_H
