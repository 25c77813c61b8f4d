//===- core/glsl_fe/tree/TreeCopy.cpp - A whole tree copied into a pool --===//
//
// Each node is copied on its own first; its children are then queued with
// the copy's slot they go into, so the copy of a child is written straight
// into its parent. An aggregate's child list is sized before its children
// are queued, so the queued slots never move.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/tree/TreeCopy.h"

#include "core/glsl_fe/types/ConstantUnion.h"
#include "core/glsl_fe/types/Symbol.h"
#include "core/glsl_fe/types/TypeTable.h"

#include <cstdint>
#include <vector>

namespace qa {
namespace {

/// One node still to copy and the slot its copy goes into.
struct PendingCopy {
  const TreeNode *source;
  TreeNode **slot;
};

class TreeCopier {
public:
  explicit TreeCopier(TypeTable &table, TreeCopyHook *copyHook = nullptr) : types(table), hook(copyHook) {}

  bool run(const TreeNode *root, TreeNode **copy) {
    *copy = nullptr;
    pending.push_back({root, copy});
    while (!pending.empty()) {
      PendingCopy next = pending.back();
      pending.pop_back();
      if (!next.source)
        continue;
      if (hook && hook->beforeCopy) {
        TreeCopyHook::Answer answer = hook->beforeCopy(*next.source, next.slot, *hook);
        if (answer == TreeCopyHook::Answer::Failed)
          return false;
        if (answer == TreeCopyHook::Answer::Replaced)
          continue;
      }
      *next.slot = copyNode(*next.source);
      if (!*next.slot)
        return false;
    }
    closeHeldBackGaps();
    return true;
  }

private:
  void queue(const TreeNode *child, TreeNode **slot) {
    *slot = nullptr;
    pending.push_back({child, slot});
  }

  // A tree holds few distinct types, each met at many nodes: the canonical
  // type found for a source type is remembered for the rest of the copy.
  // The table answers the same entry for the same query while it grows, so
  // the remembered answer is the one a lookup would give.
  GlslType *typeOf(const TypedNode &node) {
    if (!node.type)
      return nullptr;
    const uintptr_t address = reinterpret_cast<uintptr_t>(node.type);
    KnownType &known = knownTypes[((address >> 4) ^ (address >> 11)) % kKnownTypeSlots];
    if (known.source != node.type) {
      GlslType *canonical = types.getCanonicalType(*node.type);
      if (!canonical)
        return nullptr;
      known = {node.type, canonical};
    }
    return known.canonical;
  }

  static PoolString *copyName(const PoolString *name) {
    return name ? PoolString::create(name->c_str(), name->length()) : nullptr;
  }

  // A typed node whose source had a type keeps one; a failed lookup is a
  // pool out of room.
  bool copyTyped(const TypedNode &source, TypedNode &copy) {
    copy.type = typeOf(source);
    copy.reservedByte = source.reservedByte;
    return copy.type || !source.type;
  }

  TreeNode *copyNode(const TreeNode &source) {
    switch (source.getKind()) {
    case NodeKind::Constant:
      return copyConstant(*source.getAsConstant());
    case NodeKind::Symbol:
      return copySymbol(*source.getAsSymbol());
    case NodeKind::Unary:
      return copyUnary(*source.getAsUnary());
    case NodeKind::Binary:
      return copyBinary(*source.getAsBinary());
    case NodeKind::Aggregate:
      return copyAggregate(*source.getAsAggregate());
    case NodeKind::Selection:
      return copySelection(*source.getAsSelection());
    case NodeKind::Loop:
      return copyLoop(*source.getAsLoop());
    case NodeKind::Branch:
      return copyBranch(*source.getAsBranch());
    case NodeKind::Switch:
      return copySwitch(*source.getAsSwitch());
    case NodeKind::Case:
      return copyCase(*source.getAsCase());
    case NodeKind::InitializerList:
      return copyInitializerList(*source.getAsInitializerList());
    }
    return nullptr;
  }

  /// As many values as the type has components: none for a type with an
  /// unsized dimension, whose constant holds no value to read.
  static uint32_t valueCount(const ConstantNode &source) {
    return source.values && source.type ? source.type->getComponentCount() : 0;
  }

  ConstantUnion *copyValues(const ConstantNode &source) {
    uint32_t count = valueCount(source);
    if (count == 0)
      return nullptr;
    PoolAllocator *pool = getCurrentPoolAllocator();
    ConstantUnion *values = pool ? pool->allocateArray<ConstantUnion>(count) : nullptr;
    if (values)
      for (uint32_t i = 0; i < count; ++i)
        values[i] = source.values[i];
    return values;
  }

  TreeNode *copyConstant(const ConstantNode &source) {
    ConstantUnion *values = copyValues(source);
    if (valueCount(source) && !values)
      return nullptr;
    ConstantNode *copy = nullptr;
    if (const PoolString *variable = source.getSourceVariableName()) {
      PoolString *name = copyName(variable);
      copy = name ? poolNew<NamedConstantNode>(source.location, nullptr, values, name) : nullptr;
    } else {
      copy = poolNew<ConstantNode>(source.location, nullptr, values, source.isSourceLiteral != 0);
    }
    return copy && copyTyped(source, *copy) ? copy : nullptr;
  }

  TreeNode *copySymbol(const SymbolNode &source) {
    PoolString *name = copyName(source.name);
    if (source.name && !name)
      return nullptr;
    SymbolNode *copy = poolNew<SymbolNode>(source.location, nullptr, name, source.uniqueId);
    if (!copy || !copyTyped(source, *copy))
      return nullptr;
    copy->reservedWord = source.reservedWord;
    for (uint32_t i = 0; i < 3; ++i)
      copy->flags[i] = source.flags[i];
    copy->compileRecordId = source.compileRecordId;
    copy->declarationId = source.declarationId;
    return copy;
  }

  TreeNode *copyUnary(const UnaryNode &source) {
    UnaryNode *copy = source.clone();
    if (!copy || !copyTyped(source, *copy))
      return nullptr;
    queue(source.operand, &copy->operand);
    return copy;
  }

  TreeNode *copyBinary(const BinaryNode &source) {
    BinaryNode *copy = source.clone();
    if (!copy || !copyTyped(source, *copy))
      return nullptr;
    queue(source.right, &copy->right);
    queue(source.left, &copy->left);
    return copy;
  }

  /// A node the hook held back leaves no entry in its aggregate's list.
  void closeHeldBackGaps() {
    for (NodeList *list : hookedLists) {
      uint32_t kept = 0;
      for (uint32_t i = 0; i < list->size(); ++i)
        if ((*list)[i])
          (*list)[kept++] = (*list)[i];
      list->resize(kept, nullptr);
    }
  }

  bool queueChildren(const NodeList &from, NodeList &into) {
    if (!into.resize(from.size(), nullptr))
      return false;
    if (hook)
      hookedLists.push_back(&into);
    for (uint32_t i = from.size(); i-- > 0;)
      queue(from[i], &into[i]);
    return true;
  }

  TreeNode *copyAggregate(const AggregateNode &source) {
    // cloneAt shares the name; the copy takes its own text.
    AggregateNode *copy = source.clone();
    if (!copy || !copyTyped(source, *copy))
      return nullptr;
    PoolString *name = copyName(source.name);
    if (source.name && !name)
      return nullptr;
    copy->setName(name);
    copy->reservedAggregateByte = source.reservedAggregateByte;
    for (uint8_t qualifier : source.argumentQualifiers)
      if (!copy->argumentQualifiers.pushBack(qualifier))
        return nullptr;
    if (source.subroutineTypes && !(copy->subroutineTypes = cloneSymbolList(source.subroutineTypes)))
      return nullptr;
    return queueChildren(source.children, copy->children) ? copy : nullptr;
  }

  TreeNode *copySelection(const SelectionNode &source) {
    SelectionNode *copy = source.clone();
    if (!copy || !copyTyped(source, *copy))
      return nullptr;
    queue(source.falseBranch, &copy->falseBranch);
    queue(source.trueBranch, &copy->trueBranch);
    queue(source.condition, &copy->condition);
    return copy;
  }

  TreeNode *copyLoop(const LoopNode &source) {
    LoopNode *copy = poolNew<LoopNode>(source.location, nullptr, nullptr, nullptr, source.testFirst != 0);
    if (!copy)
      return nullptr;
    queue(source.terminal, &copy->terminal);
    queue(source.condition, &copy->condition);
    queue(source.body, &copy->body);
    return copy;
  }

  TreeNode *copyBranch(const BranchNode &source) {
    BranchNode *copy = source.clone();
    if (!copy)
      return nullptr;
    queue(source.expression, &copy->expression);
    return copy;
  }

  TreeNode *copySwitch(const SwitchNode &source) {
    SwitchNode *copy = source.clone();
    if (!copy)
      return nullptr;
    queue(source.body, &copy->body);
    queue(source.condition, &copy->condition);
    return copy;
  }

  TreeNode *copyCase(const CaseNode &source) {
    CaseNode *copy = source.clone();
    if (!copy)
      return nullptr;
    queue(source.label, &copy->label);
    return copy;
  }

  TreeNode *copyInitializerList(const InitializerListNode &source) {
    InitializerListNode *copy = poolNew<InitializerListNode>(source.location, nullptr);
    if (!copy || !copyTyped(source, *copy))
      return nullptr;
    copy->closed = source.closed;
    return queueChildren(source.children, copy->children) ? copy : nullptr;
  }

  struct KnownType {
    const GlslType *source;
    GlslType *canonical;
  };
  static constexpr uint32_t kKnownTypeSlots = 64;

  TypeTable &types;
  TreeCopyHook *hook;
  std::vector<PendingCopy> pending;
  KnownType knownTypes[kKnownTypeSlots] = {};
  std::vector<NodeList *> hookedLists;
};

} // namespace

TreeNode *copyTree(const TreeNode *root, TypeTable &types) {
  TreeNode *copy = nullptr;
  if (!root || !TreeCopier(types).run(root, &copy))
    return nullptr;
  return copy;
}

bool copyTree(const TreeNode *root, TypeTable &types, TreeCopyHook &hook, TreeNode **copy) {
  *copy = nullptr;
  return !root || TreeCopier(types, &hook).run(root, copy);
}

} // namespace qa
