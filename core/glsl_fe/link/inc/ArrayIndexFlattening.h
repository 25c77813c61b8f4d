//===- core/glsl_fe/link/inc/ArrayIndexFlattening.h - Flat array indices ===//
//
// Arrays of arrays reach the back end as flat arrays. Between the
// preliminary pass and the allocation pass one walk over a stage's tree
// gives every implicitly sized array symbol the size the preliminary pass
// found for it, rewrites every chain of index operations on an array of
// arrays (a[i][j][k]) into one index operation on the base variable with a
// single flattened index, and records per array name which rows (innermost
// sub-arrays) an access can reach, in the preliminary pass's
// usedArrayRows. The tree is changed in place, new nodes and types coming
// from the current pool.
//
// Flattened constant indices, strides and element totals are computed
// wide: a value that does not fit in 32 bits fails the stage instead of
// giving a wrapped index or size.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_LINK_INC_ARRAYINDEXFLATTENING_H
#define QA_CORE_GLSL_FE_LINK_INC_ARRAYINDEXFLATTENING_H

#include <cstdint>

namespace qa {

class ConstantNode;
class PreliminaryTraverser;
class TreeNode;
class TypeTable;

/// Flattens the index chains of the tree at \p root with the sizes and the
/// type table of \p pass, filling pass.usedArrayRows. 0, or
/// kLinkOutOfResources when a flattened index, stride or element total
/// does not fit in 32 bits (the tree may then be partly rewritten). Nothing
/// for a null root.
int32_t flattenArrayIndexChains(TreeNode *root, PreliminaryTraverser &pass);

/// A new constant node holding the int \p value, of the canonical type int
/// of \p types, at the zero location; null without a table or memory.
ConstantNode *makeIntConstantNode(TypeTable *types, int32_t value);

} // namespace qa

#endif // QA_CORE_GLSL_FE_LINK_INC_ARRAYINDEXFLATTENING_H
