//===- core/glsl_fe/tree/TreeTraverser.h - Walking and copying the tree ---===//
//
// Every pass over the intermediate tree is a TreeTraverser: a plain record of
// callbacks, one per node class, and a few flags, handed to
// TreeNode::traverse of the root. The nodes decide the order of their
// children. In rebuild mode each callback makes a copy of its node
// (normally with the node's clone) and stores it in rebuiltNode; the walk
// links the children's copies into it, so rebuiltNode ends holding the copy
// of the root.
//
// The walk keeps its own stack on the heap: trees of any depth (long chains
// of operators) are walked without deep recursion.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_TREE_TREETRAVERSER_H
#define QA_CORE_GLSL_FE_TREE_TREETRAVERSER_H

#include "core/glsl_fe/tree/TreeNode.h"

namespace qa {

/// A pass over the tree. Extended records put their own fields after it.
struct TreeTraverser {
  void (*visitSymbol)(SymbolNode *node, TreeTraverser *traverser) = nullptr;
  void (*visitConstant)(ConstantNode *node, TreeTraverser *traverser) = nullptr;
  /// visit is 1 before the children, 0 after them; answering false before
  /// the children skips them and the visit after.
  bool (*visitBinary)(int visit, BinaryNode *node, TreeTraverser *traverser) = nullptr;
  bool (*visitUnary)(int visit, UnaryNode *node, TreeTraverser *traverser) = nullptr;
  bool (*visitSelection)(int visit, SelectionNode *node, TreeTraverser *traverser) = nullptr;
  bool (*visitSwitch)(int visit, SwitchNode *node, TreeTraverser *traverser) = nullptr;
  bool (*visitCase)(int visit, CaseNode *node, TreeTraverser *traverser) = nullptr;
  bool (*visitAggregate)(int visit, AggregateNode *node, TreeTraverser *traverser) = nullptr;
  bool (*visitLoop)(int visit, LoopNode *node, TreeTraverser *traverser) = nullptr;
  bool (*visitBranch)(int visit, BranchNode *node, TreeTraverser *traverser) = nullptr;
  /// Nesting depth, raised by one while a node's children are visited.
  int32_t depth = 0;
  uint8_t preVisit = 0;
  uint8_t postVisit = 0;
  uint8_t rightToLeft = 0;
  uint8_t rebuild = 0;
  /// In rebuild mode, the copy made by the most recent callback.
  TreeNode *rebuiltNode = nullptr;
};

/// Runs \p traverser over the tree at \p root. False only when the walk's
/// own stack could not be allocated (the walk then stops early).
bool traverseTree(TreeNode *root, TreeTraverser *traverser);

/// Destroys every node of a tree, children before parents. Memory stays in
/// the pool; symbol and aggregate nodes release their names.
void deleteIntermediateTree(TreeNode *root);

} // namespace qa

#endif // QA_CORE_GLSL_FE_TREE_TREETRAVERSER_H
