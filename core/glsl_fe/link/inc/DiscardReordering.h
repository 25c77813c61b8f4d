//===- core/glsl_fe/link/inc/DiscardReordering.h - Work behind the discard -===//
//
// In a fragment shader, work done before a discard is wasted on the
// fragments that are discarded. The reordering summarises each top-level
// statement of main() (the registers it reads and writes, whether it holds
// a discard or a return, and a class) and moves every statement the
// discard does not need behind the last statement that holds a discard.
//
// Classes: 0, pure work on the shader's own values, may move; 1, touches
// outputs, images, buffers or atomics, returns from main() or uses an
// operation that must run before a discard (derivatives, and the texture
// lookups that take implicit derivatives, which a non-uniform discard
// would leave undefined), stays; 2, cannot be analysed (barriers, vertex
// emission, unknown calls), leaves main() unchanged.
//
// Only the order of main()'s top-level statements changes; no node is
// made, edited or deleted.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_LINK_INC_DISCARDREORDERING_H
#define QA_CORE_GLSL_FE_LINK_INC_DISCARDREORDERING_H

#include "core/glsl_fe/link/inc/LinkTraverser.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace qa {

class FunctionTable;
class GlslType;
class PreliminaryTraverser;

/// The classes of a statement summary.
constexpr int32_t kMovableStatement = 0;
constexpr int32_t kStaysBeforeDiscard = 1;
constexpr int32_t kUnanalysable = 2;

/// What one statement of main(), or one called function, does.
struct StatementSummary {
  std::set<uint32_t> reads;
  std::set<uint32_t> writes;
  /// Symbol visits insert into writes while set.
  bool writing = false;
  int32_t statementClass = kMovableStatement;
  bool hasDiscard = false;
  /// A return of main() itself (not one inside a called function).
  bool hasReturn = false;
  /// Set while a called function's summary is being computed.
  bool inProgress = false;

  void raiseClass(int32_t other) { statementClass = other > statementClass ? other : statementClass; }
  /// Adds \p other's sets, flags and class to this summary.
  void mergeSets(const StatementSummary &other);
  void release();
};

/// A built-in operation's identity and class record.
struct BuiltinOpInfo {
  /// The operation id; -1 when the call's name is not a known built-in.
  int32_t id = -1;
  uint32_t classValues[3] = {};
  uint8_t classFlag = 0;
  uint8_t callerByte = 0;
  const GlslType *type = nullptr;
  const void *reserved = nullptr;
};

/// Fills \p info for \p node: a call is looked up by name in the call-name
/// table (an unknown name keeps id -1); any other operator reads its row
/// of the operator table. 0, or 10 for an operator that is not an
/// operation of any number of operands (\p info is then not filled).
int32_t getBuiltinOpInfo(const AggregateNode &node, BuiltinOpInfo &info);

/// The class of operator \p op, and of the built-in call with id \p id.
int32_t operatorClass(uint32_t op);
int32_t builtinCallClass(int32_t id);

class DiscardReorderTraverser : public LinkTraverser {
public:
  DiscardReorderTraverser(const PreliminaryTraverser &preliminary, ObjectInfoLog *logA, ObjectInfoLog *logB);

  /// The visits take the summary being built as context; without one
  /// (the walk from the root) only function definitions are looked at,
  /// and only main() is analysed.
  void visitSymbol(SymbolNode *node, void *context) override;
  void visitUnary(UnaryNode *node, void *context) override;
  void visitBinary(BinaryNode *node, void *context) override;
  void visitAggregate(AggregateNode *node, void *context) override;
  void visitBranch(BranchNode *node, void *context) override;

  /// Visits a user call's arguments, the ones bound to out and inout
  /// parameters as written.
  void visitCallArguments(AggregateNode &call, StatementSummary &summary);
  /// Merges the summary of user function \p name, computed at its first
  /// call, into \p summary.
  void mergeCalleeSummary(const std::string &name, StatementSummary &summary);
  /// Marks each statement 1 (stays before the discard), 0 (moves behind
  /// it) or 2 (after the last discard); returns the index of the last
  /// statement holding a discard.
  static uint32_t markDiscardDependencies(const std::vector<StatementSummary> &summaries, std::vector<int32_t> &marks);
  /// Puts main()'s statements up to the last discard in their new order:
  /// those marked 1, then those marked 0, each group in source order.
  static void reorderMainStatements(AggregateNode &body, const std::vector<StatementSummary> &summaries);

  const FunctionTable &functionTable;
  std::map<std::string, StatementSummary> summaryCache;

private:
  void analyseMain(AggregateNode &definition);
  void visitWritten(TreeNode *node, StatementSummary &summary);
};

/// Runs the reordering over a fragment stage's tree.
int32_t reorderDiscards(TreeNode *root, const PreliminaryTraverser &preliminary, ObjectInfoLog *infoLog,
                        ObjectInfoLog *internalLog);

} // namespace qa

#endif // QA_CORE_GLSL_FE_LINK_INC_DISCARDREORDERING_H
