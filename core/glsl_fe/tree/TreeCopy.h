//===- core/glsl_fe/tree/TreeCopy.h - A whole tree copied into a pool ----===//
//
// copyTree makes a deep copy of an intermediate tree in the current pool:
// every node, every name and constant value, and each node's type taken
// from a given type table, so the copy shares nothing with the pool of the
// original and the original's pool may die first. Node ids, locations,
// operators and flags are kept; the slots later passes fill
// (TypedNode::reservedPointer) start empty in the copy.
//
// The copy keeps its own stack on the heap, like the tree walks: chains of
// operators of any length are copied without deep recursion.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_TREE_TREECOPY_H
#define QA_CORE_GLSL_FE_TREE_TREECOPY_H

#include "core/glsl_fe/tree/TreeNode.h"

namespace qa {

class TypeTable;

/// The copy of \p root in the current pool, its types the canonical types
/// of \p types (inserted there when missing). Null for a null root or when
/// memory runs out.
TreeNode *copyTree(const TreeNode *root, TypeTable &types);

/// A caller's say over each node of a copy, asked before the node is
/// copied. The hook may make the node's copy itself (its children are then
/// not copied), or hold the node back: it gets no copy, and an aggregate
/// that held it lists its other children without a gap.
struct TreeCopyHook {
  enum class Answer { Copy, Replaced, Failed };
  /// Copy: the node is copied as usual. Replaced: \p *copy is the node's
  /// copy (null holds it back). Failed: the copy stops and fails.
  Answer (*beforeCopy)(const TreeNode &source, TreeNode **copy, TreeCopyHook &hook) = nullptr;
};

/// copyTree with \p hook asked before every node. False when memory ran
/// out or the hook failed; \p *copy is null when the root was held back.
bool copyTree(const TreeNode *root, TypeTable &types, TreeCopyHook &hook, TreeNode **copy);

} // namespace qa

#endif // QA_CORE_GLSL_FE_TREE_TREECOPY_H
