//===- core/glsl_fe/link/inc/LinkTraverser.h - Link pass framework -------===//
//
// Every link pass that walks a stage's tree derives from LinkTraverser: one
// virtual visit per node kind, each deciding itself whether and in which
// order the node's children are walked through dispatch. The default visits
// only descend. A non-zero resultCode stops every further dispatch, so a
// failure deep in the tree unwinds the whole walk.
//
// The four pass families of the design behave identically; they are this
// one class. The context pointer means nothing to the framework: it travels
// unchanged to the children, and drivers pass null at the root.
//
// The walk recurses one native stack level per tree level, while the front
// end builds trees of any depth. A walk deeper than kMaxLinkWalkDepth fails
// with kLinkOutOfResources instead of exhausting the linking thread's stack.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_LINK_INC_LINKTRAVERSER_H
#define QA_CORE_GLSL_FE_LINK_INC_LINKTRAVERSER_H

#include <cstdint>
#include <vector>

namespace qa {

class AggregateNode;
class BinaryNode;
class BranchNode;
class CaseNode;
class ConstantNode;
class GlslRegManager;
class LoopNode;
class ObjectInfoLog;
class SelectionNode;
class SwitchNode;
class SymbolNode;
class TreeNode;
class UnaryNode;

/// Result codes of the link passes.
constexpr int32_t kLinkOk = 0;
/// Memory ran out; the stage's info-log line says so.
constexpr int32_t kLinkOutOfMemory = 5;
constexpr int32_t kLinkError = 9;
constexpr int32_t kLinkOutOfResources = 10;

/// The deepest nesting of nodes a link walk follows.
constexpr uint32_t kMaxLinkWalkDepth = 1024;

class LinkTraverser {
public:
  /// \p logA receives the pass's messages (null for a pass without a log);
  /// \p logB is kept for derived passes and never written here.
  LinkTraverser(ObjectInfoLog *logA, ObjectInfoLog *logB) : infoLogA(logA), infoLogB(logB) {}
  LinkTraverser(const LinkTraverser &) = delete;
  LinkTraverser &operator=(const LinkTraverser &) = delete;
  virtual ~LinkTraverser() = default;

  virtual void visitConstant(ConstantNode *node, void *context);
  virtual void visitSymbol(SymbolNode *node, void *context);
  /// Dispatches the operand.
  virtual void visitUnary(UnaryNode *node, void *context);
  /// Dispatches the left operand, then the right one.
  virtual void visitBinary(BinaryNode *node, void *context);
  /// Dispatches the children present at entry, each fetched afresh.
  virtual void visitAggregate(AggregateNode *node, void *context);
  /// The condition, then whichever branches are present.
  virtual void visitSelection(SelectionNode *node, void *context);
  /// The condition, then the body when present.
  virtual void visitSwitch(SwitchNode *node, void *context);
  /// The label expression; a default label has none.
  virtual void visitCase(CaseNode *node, void *context);
  /// The test, the body and the terminal expression, each when present.
  virtual void visitLoop(LoopNode *node, void *context);
  /// The returned value when present.
  virtual void visitBranch(BranchNode *node, void *context);
  /// Called with the root before the walk.
  virtual void begin(TreeNode *root);
  /// Called after a walk that left resultCode 0.
  virtual void finish();

  /// The single entry for visiting a node: nothing once resultCode is
  /// non-zero, nothing for a null node or an initializer list (neither it
  /// nor its elements), else the visit of the node's kind.
  void dispatch(TreeNode *node, void *context);

  ObjectInfoLog *infoLogA;
  ObjectInfoLog *infoLogB;
  /// 0 while the pass goes on; set only by derived passes (and by the depth
  /// bound).
  int32_t resultCode = kLinkOk;

private:
  uint32_t depth = 0;
};

/// Drives \p pass over \p root: begin, the walk from a null context while
/// resultCode is 0, finish while it is still 0. Returns resultCode.
int32_t runLinkTraverser(LinkTraverser &pass, TreeNode *root);

/// Renumbers the input-variable registers of a stage's tree once unmatched
/// inputs have been dropped: a register id r in 17 to 144 becomes
/// remapTable[r - 17]. Ids outside that range, and ids past the end of the
/// table, stay.
class VaryingRemapTraverser : public LinkTraverser {
public:
  static constexpr uint32_t kFirstInputId = 17;
  static constexpr uint32_t kLastInputId = 144;

  VaryingRemapTraverser(ObjectInfoLog *logA, ObjectInfoLog *logB, GlslRegManager *manager)
      : LinkTraverser(logA, logB), regManager(manager) {}

  void visitSymbol(SymbolNode *node, void *context) override;

  GlslRegManager *regManager;
  /// Entry k: the new register id of input 17 + k.
  std::vector<uint32_t> remapTable;
};

} // namespace qa

#endif // QA_CORE_GLSL_FE_LINK_INC_LINKTRAVERSER_H
