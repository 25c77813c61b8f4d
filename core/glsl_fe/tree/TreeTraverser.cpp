//===- core/glsl_fe/tree/TreeTraverser.cpp - Walking and copying the tree -===//
//
// Both walks keep an explicit stack of frames on the heap, one per node whose
// children are being visited, so a chain of 10^5 operators needs 10^5 small
// frames rather than 10^5 machine stack frames.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/tree/TreeTraverser.h"

#include <cstdlib>

namespace qa {

namespace {

// A node's kind is a virtual call: each walk asks it once per node and
// hands it to the helpers below.

/// Child positions of a node of \p kind, in left-to-right order.
uint32_t childCount(TreeNode *node, NodeKind kind) {
  switch (kind) {
  case NodeKind::Unary:
  case NodeKind::Branch:
  case NodeKind::Case:
    return 1;
  case NodeKind::Binary:
  case NodeKind::Switch:
    return 2;
  case NodeKind::Selection:
  case NodeKind::Loop:
    return 3;
  case NodeKind::Aggregate:
    return static_cast<AggregateNode *>(node)->children.size();
  default:
    return 0;
  }
}

/// The field of a node of \p kind that holds the child at \p position;
/// null when out of range.
TreeNode **childSlot(TreeNode *node, NodeKind kind, uint32_t position) {
  switch (kind) {
  case NodeKind::Unary:
    return &static_cast<UnaryNode *>(node)->operand;
  case NodeKind::Binary: {
    auto *binary = static_cast<BinaryNode *>(node);
    return position == 0 ? &binary->left : &binary->right;
  }
  case NodeKind::Aggregate: {
    NodeList &children = static_cast<AggregateNode *>(node)->children;
    return position < children.size() ? &children[position] : nullptr;
  }
  case NodeKind::Selection: {
    auto *selection = static_cast<SelectionNode *>(node);
    TreeNode **slots[] = {&selection->condition, &selection->trueBranch, &selection->falseBranch};
    return slots[position];
  }
  case NodeKind::Loop: {
    auto *loop = static_cast<LoopNode *>(node);
    TreeNode **slots[] = {&loop->condition, &loop->body, &loop->terminal};
    return slots[position];
  }
  case NodeKind::Branch:
    return &static_cast<BranchNode *>(node)->expression;
  case NodeKind::Switch: {
    auto *switchNode = static_cast<SwitchNode *>(node);
    return position == 0 ? &switchNode->condition : &switchNode->body;
  }
  case NodeKind::Case:
    return &static_cast<CaseNode *>(node)->label;
  default:
    return nullptr;
  }
}

bool hasCallback(const TreeTraverser *t, NodeKind kind) {
  switch (kind) {
  case NodeKind::Binary:
    return t->visitBinary;
  case NodeKind::Unary:
    return t->visitUnary;
  case NodeKind::Selection:
    return t->visitSelection;
  case NodeKind::Switch:
    return t->visitSwitch;
  case NodeKind::Case:
    return t->visitCase;
  case NodeKind::Aggregate:
    return t->visitAggregate;
  case NodeKind::Loop:
    return t->visitLoop;
  case NodeKind::Branch:
    return t->visitBranch;
  default:
    return false;
  }
}

/// Calls the callback of an operator-like node of \p kind; the caller
/// checked that it exists.
bool callVisit(TreeTraverser *t, int visit, TreeNode *node, NodeKind kind) {
  switch (kind) {
  case NodeKind::Binary:
    return t->visitBinary(visit, static_cast<BinaryNode *>(node), t);
  case NodeKind::Unary:
    return t->visitUnary(visit, static_cast<UnaryNode *>(node), t);
  case NodeKind::Selection:
    return t->visitSelection(visit, static_cast<SelectionNode *>(node), t);
  case NodeKind::Switch:
    return t->visitSwitch(visit, static_cast<SwitchNode *>(node), t);
  case NodeKind::Case:
    return t->visitCase(visit, static_cast<CaseNode *>(node), t);
  case NodeKind::Aggregate:
    return t->visitAggregate(visit, static_cast<AggregateNode *>(node), t);
  case NodeKind::Loop:
    return t->visitLoop(visit, static_cast<LoopNode *>(node), t);
  case NodeKind::Branch:
    return t->visitBranch(visit, static_cast<BranchNode *>(node), t);
  default:
    return true;
  }
}

/// Symbol and constant nodes only call their callback, in either mode.
/// Returns false for every other kind.
bool visitLeaf(TreeNode *node, NodeKind kind, TreeTraverser *t) {
  switch (kind) {
  case NodeKind::Symbol:
    if (t->visitSymbol)
      t->visitSymbol(static_cast<SymbolNode *>(node), t);
    return true;
  case NodeKind::Constant:
    if (t->visitConstant)
      t->visitConstant(static_cast<ConstantNode *>(node), t);
    return true;
  default:
    return false;
  }
}

/// One node whose children are being visited. The normal walk pushes one
/// for most nodes, so it carries only what that walk needs.
struct Frame {
  TreeNode *node;
  NodeKind kind;         ///< node's kind (a rebuild target has the same)
  uint32_t count;        ///< child positions, fixed when the frame is made
  uint32_t visited;      ///< positions looked at so far
  uint32_t pending;      ///< position of the child last handed out
  bool raisedDepth;
};

/// The rebuild walk's frame: the copies it fills in besides.
struct RebuildFrame : Frame {
  TreeNode *copy;        ///< the callback's copy of node
  TreeNode *target;      ///< the copy whose child fields get filled
  NodeList newChildren;  ///< children copies of an aggregate
};

template <typename Record> class FrameStack {
public:
  ~FrameStack() { std::free(frames); }
  bool push(const Record &frame) {
    if (size == capacity) {
      uint32_t grown = capacity ? capacity * 2 : 64;
      void *storage = std::realloc(frames, sizeof(Record) * grown);
      if (!storage)
        return false;
      frames = static_cast<Record *>(storage);
      capacity = grown;
    }
    frames[size++] = frame;
    return true;
  }
  Record &top() { return frames[size - 1]; }
  void pop() { --size; }
  bool empty() const { return size == 0; }

private:
  Record *frames = nullptr;
  uint32_t size = 0;
  uint32_t capacity = 0;
};

/// The next non-null child of the top frame in walk order, or null.
TreeNode *nextChild(Frame &frame, const TreeTraverser *t) {
  while (frame.visited < frame.count) {
    uint32_t position = t->rightToLeft ? frame.count - 1 - frame.visited : frame.visited;
    ++frame.visited;
    TreeNode **slot = childSlot(frame.node, frame.kind, position);
    if (slot && *slot) {
      frame.pending = position;
      return *slot;
    }
  }
  return nullptr;
}

Frame makeFrame(TreeNode *node, NodeKind kind) {
  Frame frame = {};
  frame.node = node;
  frame.kind = kind;
  frame.count = childCount(node, kind);
  return frame;
}

//===-- Normal walk -------------------------------------------------------===//

/// Visits a node on the way down; pushes a frame when its children follow.
bool enterNormal(TreeNode *node, TreeTraverser *t, FrameStack<Frame> &stack) {
  const NodeKind kind = node->getKind();
  if (visitLeaf(node, kind, t) || kind == NodeKind::InitializerList)
    return true;
  if (t->preVisit && hasCallback(t, kind) && !callVisit(t, 1, node, kind))
    return true;
  Frame frame = makeFrame(node, kind);
  frame.raisedDepth = kind != NodeKind::Branch || static_cast<BranchNode *>(node)->expression;
  if (!stack.push(frame))
    return false;
  if (frame.raisedDepth)
    ++t->depth;
  return true;
}

bool walkNormal(TreeNode *root, TreeTraverser *t) {
  FrameStack<Frame> stack;
  if (!enterNormal(root, t, stack))
    return false;
  while (!stack.empty()) {
    if (TreeNode *child = nextChild(stack.top(), t)) {
      if (!enterNormal(child, t, stack))
        return false;
      continue;
    }
    Frame done = stack.top();
    stack.pop();
    if (done.raisedDepth)
      --t->depth;
    // The node may be destroyed by this visit: nothing touches it afterwards.
    if (t->postVisit && hasCallback(t, done.kind))
      callVisit(t, 0, done.node, done.kind);
  }
  return true;
}

//===-- Rebuild walk ------------------------------------------------------===//

enum class Entered { Complete, Pushed, Failed };

/// The copy whose child fields receive the children's copies, for a node of
/// \p kind. A binary node's copy may be a unary node wrapped around the
/// binary copy.
TreeNode *rebuildTarget(NodeKind kind, TreeNode *copy) {
  if (!copy || kind != NodeKind::Binary)
    return copy;
  if (BinaryNode *binary = copy->getAsBinary())
    return binary;
  UnaryNode *unary = copy->getAsUnary();
  return unary && unary->operand ? unary->operand->getAsBinary() : nullptr;
}

Entered enterRebuild(TreeNode *node, TreeTraverser *t, FrameStack<RebuildFrame> &stack) {
  const NodeKind kind = node->getKind();
  if (kind == NodeKind::Symbol || kind == NodeKind::Constant) {
    t->rebuiltNode = nullptr;
    visitLeaf(node, kind, t);
    return Entered::Complete;
  }
  if (kind == NodeKind::InitializerList || !hasCallback(t, kind)) {
    // Nothing copies this node: the parent gets no child rather than
    // whatever copy was made last.
    t->rebuiltNode = nullptr;
    return Entered::Complete;
  }
  bool descend = callVisit(t, 1, node, kind);
  TreeNode *copy = t->rebuiltNode;
  if (!descend)
    return Entered::Complete;
  RebuildFrame frame = {};
  static_cast<Frame &>(frame) = makeFrame(node, kind);
  frame.copy = copy;
  frame.target = rebuildTarget(kind, copy);
  frame.newChildren.bindAllocator(getCurrentPoolAllocator());
  if (!stack.push(frame))
    return Entered::Failed;
  ++t->depth;
  return Entered::Pushed;
}

void storeChildCopy(RebuildFrame &frame, TreeNode *childCopy) {
  if (!frame.target || frame.target->getKind() != frame.kind)
    return;
  if (frame.kind == NodeKind::Aggregate) {
    frame.newChildren.pushBack(childCopy);
    return;
  }
  if (TreeNode **slot = childSlot(frame.target, frame.kind, frame.pending))
    *slot = childCopy;
}

bool walkRebuild(TreeNode *root, TreeTraverser *t) {
  FrameStack<RebuildFrame> stack;
  Entered entered = enterRebuild(root, t, stack);
  if (entered != Entered::Pushed)
    return entered == Entered::Complete;
  while (!stack.empty()) {
    if (TreeNode *child = nextChild(stack.top(), t)) {
      entered = enterRebuild(child, t, stack);
      if (entered == Entered::Failed)
        return false;
      if (entered == Entered::Complete)
        storeChildCopy(stack.top(), t->rebuiltNode);
      continue;
    }
    RebuildFrame done = stack.top();
    stack.pop();
    --t->depth;
    if (done.target && done.target->getKind() == NodeKind::Aggregate && done.kind == NodeKind::Aggregate)
      static_cast<AggregateNode *>(done.target)->children = done.newChildren;
    t->rebuiltNode = done.copy;
    if (!stack.empty())
      storeChildCopy(stack.top(), done.copy);
  }
  return true;
}

//===-- Deletion ----------------------------------------------------------===//

template <typename Node> bool destroyAfterChildren(int visit, Node *node, TreeTraverser *) {
  node->~Node();
  return true;
}

template <typename Node> void destroyLeaf(Node *node, TreeTraverser *) { node->~Node(); }

} // namespace

bool traverseTree(TreeNode *root, TreeTraverser *traverser) {
  if (!root)
    return true;
  return traverser->rebuild ? walkRebuild(root, traverser) : walkNormal(root, traverser);
}

void deleteIntermediateTree(TreeNode *root) {
  TreeTraverser deleter;
  deleter.visitSymbol = destroyLeaf<SymbolNode>;
  deleter.visitConstant = destroyLeaf<ConstantNode>;
  deleter.visitBinary = destroyAfterChildren<BinaryNode>;
  deleter.visitUnary = destroyAfterChildren<UnaryNode>;
  deleter.visitSelection = destroyAfterChildren<SelectionNode>;
  deleter.visitSwitch = destroyAfterChildren<SwitchNode>;
  deleter.visitCase = destroyAfterChildren<CaseNode>;
  deleter.visitAggregate = destroyAfterChildren<AggregateNode>;
  deleter.visitLoop = destroyAfterChildren<LoopNode>;
  deleter.visitBranch = destroyAfterChildren<BranchNode>;
  deleter.preVisit = 0;
  deleter.postVisit = 1;
  traverseTree(root, &deleter);
}

} // namespace qa
