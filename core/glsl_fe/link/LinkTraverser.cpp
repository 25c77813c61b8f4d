//===- core/glsl_fe/link/LinkTraverser.cpp - Link pass framework ---------===//
//
// The dispatch, the default visits and the varying remap.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/link/inc/LinkTraverser.h"

#include "core/glsl_fe/tree/TreeNode.h"

namespace qa {

// Walks a shader tree depth first for link passes and rewrites input ids with one such pass.
// runLinkTraverser starts the walk, dispatch picks the visit for a node's kind, and the default
// visits hand the children back to dispatch with the same context. The passes share resultCode:
// once it is not kLinkOk, dispatch returns at once, so visits can call it repeatedly without
// testing for failure. Null children are skipped the same way.
void LinkTraverser::dispatch(TreeNode *node, void *context) {
  if (resultCode != kLinkOk || !node)
    return;
  // Bounds the recursion so a deeply nested tree ends with a result code instead of exhausting the
  // stack. Returning before the increment keeps depth balanced.
  if (depth >= kMaxLinkWalkDepth) {
    resultCode = kLinkOutOfResources;
    return;
  }
  ++depth;
  // The kind names the node's class: a cast, not a second virtual call.
  switch (node->getKind()) {
  case NodeKind::Constant:
    visitConstant(static_cast<ConstantNode *>(node), context);
    break;
  case NodeKind::Symbol:
    visitSymbol(static_cast<SymbolNode *>(node), context);
    break;
  case NodeKind::Unary:
    visitUnary(static_cast<UnaryNode *>(node), context);
    break;
  case NodeKind::Binary:
    visitBinary(static_cast<BinaryNode *>(node), context);
    break;
  case NodeKind::Aggregate:
    visitAggregate(static_cast<AggregateNode *>(node), context);
    break;
  case NodeKind::Selection:
    visitSelection(static_cast<SelectionNode *>(node), context);
    break;
  case NodeKind::Loop:
    visitLoop(static_cast<LoopNode *>(node), context);
    break;
  case NodeKind::Branch:
    visitBranch(static_cast<BranchNode *>(node), context);
    break;
  case NodeKind::Switch:
    visitSwitch(static_cast<SwitchNode *>(node), context);
    break;
  case NodeKind::Case:
    visitCase(static_cast<CaseNode *>(node), context);
    break;
  // Children of an initializer list are not walked.
  case NodeKind::InitializerList:
    break;
  }
  --depth;
}

void LinkTraverser::visitConstant(ConstantNode *, void *) {}

void LinkTraverser::visitSymbol(SymbolNode *, void *) {}

void LinkTraverser::visitUnary(UnaryNode *node, void *context) { dispatch(node->operand, context); }

void LinkTraverser::visitBinary(BinaryNode *node, void *context) {
  dispatch(node->left, context);
  dispatch(node->right, context);
}

void LinkTraverser::visitAggregate(AggregateNode *node, void *context) {
  // Children appended during the walk are not visited; children replaced in
  // place are visited in their new form.
  const uint32_t count = node->children.size();
  // The count is fixed up front, so a visit must not shrink the list while this loop runs.
  for (uint32_t i = 0; i < count && resultCode == kLinkOk; ++i)
    dispatch(node->children[i], context);
}

void LinkTraverser::visitSelection(SelectionNode *node, void *context) {
  dispatch(node->condition, context);
  dispatch(node->trueBranch, context);
  dispatch(node->falseBranch, context);
}

void LinkTraverser::visitSwitch(SwitchNode *node, void *context) {
  dispatch(node->condition, context);
  dispatch(node->body, context);
}

void LinkTraverser::visitCase(CaseNode *node, void *context) { dispatch(node->label, context); }

void LinkTraverser::visitLoop(LoopNode *node, void *context) {
  dispatch(node->condition, context);
  dispatch(node->body, context);
  dispatch(node->terminal, context);
}

void LinkTraverser::visitBranch(BranchNode *node, void *context) { dispatch(node->expression, context); }

void LinkTraverser::begin(TreeNode *) {}

void LinkTraverser::finish() {}

// A code already set, by an earlier run or by begin, suppresses the walk and finish. The code is
// read again after finish, so finish can still fail the pass.
int32_t runLinkTraverser(LinkTraverser &pass, TreeNode *root) {
  pass.begin(root);
  pass.dispatch(root, nullptr);
  if (pass.resultCode == kLinkOk)
    pass.finish();
  return pass.resultCode;
}

void VaryingRemapTraverser::visitSymbol(SymbolNode *node, void *) {
  uint32_t id = uint32_t(node->reservedWord);
  if (id < kFirstInputId || id > kLastInputId)
    return;
  // The range test above keeps this subtraction from wrapping. With a three-entry table,
  // kFirstInputId + 2 takes remapTable[2], while kFirstInputId + 3 keeps its id.
  uint32_t entry = id - kFirstInputId;
  if (entry < remapTable.size())
    node->reservedWord = int32_t(remapTable[entry]);
}

} // namespace qa
