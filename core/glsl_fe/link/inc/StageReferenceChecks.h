//===- core/glsl_fe/link/inc/StageReferenceChecks.h - Merged references --===//
//
// What one shader of a stage cannot check alone, because the answer lies
// in the other shaders of the stage, known only once the stage's globals
// are merged into its symbol table:
//   - the call walk: every call of a user function reaches a function the
//     stage defines, and every symbol takes the type of the merged global
//     of its name (an unsized array the size another shader gives it);
//   - the index walk: an unsized array is indexed only when the stage's
//     globals size it, and a variable index into the result of transpose()
//     indexes a temporary the result is assigned to;
//   - the atomic walk: the first argument of an atomic memory function lives
//     in a buffer block or in shared memory.
// Each walk runs with a LinkWalk whose stage table, info log and type table
// are set, writes its message to the info log with the node's source line
// and leaves 9 (a link error) or 10 (no canonical type) in its result.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_LINK_INC_STAGEREFERENCECHECKS_H
#define QA_CORE_GLSL_FE_LINK_INC_STAGEREFERENCECHECKS_H

#include "core/glsl_fe/link/inc/LinkWalk.h"

namespace qa {

/// Symbol callback of the call walk: the node's type becomes the canonical
/// type that agrees with the merged global of its name.
void resolveGlobalSymbolType(SymbolNode *node, TreeTraverser *traverser);
/// Aggregate callback of the call walk: a call of a user function the stage
/// does not define is an undefined call.
bool checkCalledFunctionDefined(int visit, AggregateNode *node, TreeTraverser *traverser);
/// Binary callback of the index walk.
bool checkIndexedArraySize(int visit, BinaryNode *node, TreeTraverser *traverser);
/// Aggregate callback of the atomic walk.
bool checkAtomicFirstArgument(int visit, AggregateNode *node, TreeTraverser *traverser);

/// Run one walk over \p root (a null root is skipped) with \p walk's fields
/// as they are; false when the walk could not run. The outcome is in
/// walk.result.
bool runCallWalk(LinkWalk &walk, TreeNode *root);
bool runIndexWalk(LinkWalk &walk, TreeNode *root);
bool runAtomicWalk(LinkWalk &walk, TreeNode *root);

} // namespace qa

#endif // QA_CORE_GLSL_FE_LINK_INC_STAGEREFERENCECHECKS_H
