//===- core/glsl_fe/tree/TreeNode.cpp - Intermediate tree node classes ----===//
#include "core/glsl_fe/tree/TreeNode.h"

#include "core/glsl_fe/tree/TreeTraverser.h"

namespace qa {

void TreeNode::traverse(TreeTraverser *traverser) { traverseTree(this, traverser); }

UnaryNode *UnaryNode::clone() const { return poolNew<UnaryNode>(location, type, op); }

BinaryNode *BinaryNode::clone() const { return poolNew<BinaryNode>(location, type, op); }

AggregateNode::AggregateNode(const SourceLocation &where, GlslType *nodeType, uint16_t code)
    : OperatorNode(where, nodeType, code) {
  children.bindAllocator(getCurrentPoolAllocator());
  argumentQualifiers.bindAllocator(getCurrentPoolAllocator());
}

AggregateNode::~AggregateNode() {
  if (name)
    name->release();
}

void AggregateNode::setName(PoolString *newName) {
  if (newName)
    newName->retain();
  if (name)
    name->release();
  name = newName;
}

AggregateNode *AggregateNode::cloneAt(const SourceLocation &where) const {
  AggregateNode *copy = poolNew<AggregateNode>(where, type, op);
  if (!copy)
    return nullptr;
  copy->setName(name);
  copy->userDefined = userDefined;
  copy->pragmaOptimize = pragmaOptimize;
  copy->pragmaDebug = pragmaDebug;
  copy->compileRecordId = compileRecordId;
  return copy;
}

SymbolNode::SymbolNode(const SourceLocation &where, GlslType *nodeType, PoolString *symbolName, int32_t id)
    : TypedNode(where, nodeType), name(symbolName), uniqueId(id) {
  if (name)
    name->retain();
}

SymbolNode::~SymbolNode() {
  if (name)
    name->release();
}

SelectionNode *SelectionNode::clone() const {
  return poolNew<SelectionNode>(location, type, nullptr, nullptr, nullptr);
}

InitializerListNode::InitializerListNode(const SourceLocation &where, GlslType *nodeType)
    : TypedNode(where, nodeType) {
  children.bindAllocator(getCurrentPoolAllocator());
}

BranchNode *BranchNode::clone() const { return poolNew<BranchNode>(location, op); }

SwitchNode *SwitchNode::clone() const { return poolNew<SwitchNode>(location, nullptr, nullptr); }

CaseNode *CaseNode::clone() const { return poolNew<CaseNode>(location, nullptr); }

bool isAssignmentOperator(uint16_t op) { return (op >= 14 && op <= 17) || (op >= 242 && op <= 256); }

bool isAssignmentOperator(const OperatorNode *node) { return isAssignmentOperator(node->op); }

bool isConstructorOperator(const OperatorNode *node) { return isConstructorOperator(node->op); }

bool isConvertedBuiltinOperator(uint16_t op) {
  struct Range {
    uint16_t first, last;
  };
  static constexpr Range kRanges[] = {{11, 11},   {47, 47},   {57, 58},   {75, 130},  {136, 144},
                                      {146, 147}, {157, 186}, {194, 196}, {288, 288}};
  for (const Range &range : kRanges)
    if (op >= range.first && op <= range.last)
      return true;
  return false;
}

void collectArguments(TreeNode *node, std::vector<TreeNode *> &arguments) {
  AggregateNode *aggregate = node ? node->getAsAggregate() : nullptr;
  if (aggregate && aggregate->op == OpNull) {
    arguments.reserve(arguments.size() + aggregate->children.size());
    for (uint32_t i = 0; i < aggregate->children.size(); ++i)
      arguments.push_back(aggregate->children[i]);
  } else if (node) {
    arguments.push_back(node);
  }
}

} // namespace qa
