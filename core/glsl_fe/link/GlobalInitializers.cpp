//===- core/glsl_fe/link/GlobalInitializers.cpp - Global initializers ----===//
//
// The check walk and the evaluation walk over a stage's shader trees, the
// classification and comparison of initialization statements, and the
// process-wide state map.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/link/inc/GlobalInitializers.h"

#include "core/glsl_fe/base/ObjectInfoLog.h"
#include "core/glsl_fe/base/PoolAllocator.h"
#include "core/glsl_fe/link/inc/LinkShaders.h"
#include "core/glsl_fe/link/inc/LinkWalk.h"
#include "core/glsl_fe/link/inc/StageSymbolTable.h"
#include "core/glsl_fe/tree/TreeNode.h"
#include "core/glsl_fe/types/Symbol.h"
#include "core/glsl_fe/types/TypeTable.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace qa {
namespace {

/// Ordered by name; looked up by the names the trees hold, without
/// copying them.
using StateMap = std::map<std::string, uint8_t, std::less<>>;

StateMap &initializerStates() {
  static StateMap states;
  return states;
}

/// The storage qualifiers of what a shader reads from outside it: inputs of
/// every class, parameters and the built-in inputs.
constexpr uint8_t kInputQualifiers[] = {3,  4,  6,  8,  12, 14, 15, 16, 17, 18, 19, 24, 26, 28, 30, 32, 35,
                                        36, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53,
                                        54, 55, 56, 57, 62, 64, 66, 67, 73, 74, 75, 76, 78, 84, 85, 86};

bool isInputQualifier(uint8_t qualifier) {
  return std::find(std::begin(kInputQualifiers), std::end(kInputQualifiers), qualifier) != std::end(kInputQualifiers);
}

bool isInterfaceQualifier(uint8_t qualifier) {
  return qualifier >= uint8_t(StorageQualifier::Attribute) && qualifier <= uint8_t(StorageQualifier::SampleOut);
}

LinkWalk &walkOf(TreeTraverser *traverser) { return *static_cast<LinkWalk *>(traverser); }

VariableSymbol *findGlobal(const StageSymbolTable &table, const char *name) {
  return asVariableSymbol(table.findByName(name));
}

/// The one assignment of a statement, or null.
BinaryNode *singleAssignment(const TreeNode &statement) {
  const TreeNode *node = &statement;
  if (const AggregateNode *sequence = statement.getAsAggregate()) {
    if (sequence->op != OpSequence || sequence->children.size() != 1 || !sequence->children[0])
      return nullptr;
    node = sequence->children[0];
  }
  BinaryNode *assignment = const_cast<BinaryNode *>(node->getAsBinary());
  if (!assignment || assignment->op != OpAssign || !assignment->left || !assignment->left->getAsSymbol() ||
      !assignment->right)
    return nullptr;
  return assignment;
}

/// Takes child \p index out of \p parent, leaving a hole that
/// closeHoles removes: a sequence that gives up many statements is closed
/// once rather than shifted for each.
void removeChild(AggregateNode &parent, uint32_t index) { parent.children[index] = nullptr; }

void closeHoles(AggregateNode &parent) {
  NodeList &children = parent.children;
  uint32_t kept = 0;
  for (uint32_t i = 0; i < children.size(); ++i)
    if (children[i])
      children[kept++] = children[i];
  while (children.size() > kept)
    children.popBack();
}

//===----------------------------------------------------------------------===//
// The non-constant scan
//===----------------------------------------------------------------------===//

struct NonConstantScan : TreeTraverser {
  bool nonConstant = false;
};

NonConstantScan &scanOf(TreeTraverser *traverser) { return *static_cast<NonConstantScan *>(traverser); }

void scanSymbol(SymbolNode *node, TreeTraverser *traverser) {
  NonConstantScan &scan = scanOf(traverser);
  uint8_t qualifier = node->type->storageQualifier;
  if (qualifier == uint8_t(StorageQualifier::Uniform) || qualifier == uint8_t(StorageQualifier::BufferBlock) ||
      isInputQualifier(qualifier) ||
      (node->name && getInitializerState(node->name->c_str()) == InitializerState::NonConstant))
    scan.nonConstant = true;
}

bool scanUnary(int, UnaryNode *node, TreeTraverser *traverser) {
  NonConstantScan &scan = scanOf(traverser);
  if (node->op == OpPostIncrement || node->op == OpPostDecrement || node->op == OpPreIncrement ||
      node->op == OpPreDecrement)
    scan.nonConstant = true;
  return !scan.nonConstant;
}

bool scanAggregate(int, AggregateNode *node, TreeTraverser *traverser) {
  NonConstantScan &scan = scanOf(traverser);
  if (node->op == OpFunctionCall || node->op == OpSubroutineCall)
    scan.nonConstant = true;
  return !scan.nonConstant;
}

template <typename Node> bool scanChildren(int, Node *, TreeTraverser *traverser) {
  return !scanOf(traverser).nonConstant;
}

//===----------------------------------------------------------------------===//
// The walks
//===----------------------------------------------------------------------===//

constexpr const char kNonConstantUniform[] = "ERROR: Uniform \"";
constexpr const char kNonConstantUniformEnd[] = "\" is not initialized by constant expression.";
constexpr const char kMultipleInitialization[] = "ERROR: Multiple global initialization of \"";
constexpr const char kMultipleInitializationEnd[] = "\" are not identical.\n";

void report(LinkWalk &walk, const char *head, const char *name, const char *tail) {
  if (walk.infoLog)
    walk.infoLog->appendLine(kLinkerCategory, "", 0, (std::string(head) + name + tail).c_str());
  walk.result = LinkWalkResult::LinkError;
}

using AggregateCallback = bool (*)(int, AggregateNode *, TreeTraverser *);

AggregateCallback callbackOf(bool evaluating) {
  return evaluating ? checkMultipleGlobalInitializations : checkGlobalInitializers;
}

/// Evaluates \p statement when it still needs it.
void evaluateIfNeeded(TreeNode &statement, LinkWalk &walk) {
  if (classifyInitializer(statement) == InitializerState::NeedsEvaluation)
    evaluateInitializer(&statement, *walk.stageTable, walk.typeTable);
}

void resetFollowing(LinkWalk &walk) {
  walk.firstSequence = nullptr;
  walk.capturedSequence = nullptr;
  walk.currentGlobal = nullptr;
  walk.foundFlag = 0;
  walk.visitAggregate = captureSequence;
}

/// Follows the global through every tree after the one being searched
/// that can hold it.
void followInLaterTrees(LinkWalk &walk, bool evaluating) {
  for (uint32_t k = walk.shaderIndex + 1; walk.shaderTrees && k < walk.shaderTrees->size(); ++k) {
    if (walk.followedNames && !(*walk.followedNames)[k].count(walk.currentGlobal))
      continue;
    walk.foundFlag = 0;
    walk.capturedSequence = nullptr;
    walk.visitAggregate = callbackOf(evaluating);
    if (!traverseTree((*walk.shaderTrees)[k], &walk))
      walk.result = LinkWalkResult::OutOfResources;
    if (walk.result)
      return;
  }
}

/// The statement a child of a shader's sequence holds: the sequence met
/// last in it, else the child itself.
TreeNode *statementOf(TreeNode *child, const LinkWalk &walk) {
  return walk.capturedSequence ? walk.capturedSequence : child;
}

/// A later shader's child \p index of \p sequence initializes the followed
/// global again.
void handleLaterInitialization(AggregateNode &sequence, uint32_t index, LinkWalk &walk, bool evaluating) {
  const char *global = walk.currentGlobal;
  if (getInitializerState(global) == InitializerState::NeedsEvaluation)
    return;
  TreeNode *later = statementOf(sequence.children[index], walk);
  // The later initialization is computed first, so that one that differs
  // is reported rather than dropped as not comparable.
  if (evaluating)
    evaluateIfNeeded(*later, walk);
  uint32_t comparison = compareInitializers(*walk.firstSequence, *later);
  if (comparison == 1) {
    report(walk, kMultipleInitialization, global, kMultipleInitializationEnd);
    return;
  }
  if (comparison == 2 && !evaluating) {
    // Not comparable yet: the evaluation walk decides.
    recordInitializerState(global, InitializerState::NeedsEvaluation);
    return;
  }
  // A duplicate, or in the evaluation walk one that cannot be compared:
  // the first initialization, which moves to the merged root, stays the
  // global's only one.
  TreeNode *removed = sequence.children[index];
  removeChild(sequence, index);
  deleteIntermediateTree(removed);
  if (comparison == 0)
    recordInitializerState(global, InitializerState::Captured);
}

/// The searched shader's child \p index of \p sequence initializes
/// walk.currentGlobal. False when the callback ends (result set).
bool handleFirstInitialization(AggregateNode &sequence, uint32_t index, LinkWalk &walk, bool evaluating) {
  TreeNode *first = statementOf(sequence.children[index], walk);
  std::string global = walk.currentGlobal;
  walk.firstSequence = first;
  if (evaluating)
    evaluateIfNeeded(*first, walk);
  followInLaterTrees(walk, evaluating);
  if (walk.result)
    return false;
  uint8_t state = getInitializerState(global.c_str());
  bool move = evaluating;
  if (evaluating) {
    if (state == InitializerState::Captured)
      captureInitializerValue(*first, walk);
  } else {
    if (state == InitializerState::Seen)
      state = classifyInitializer(*first);
    if (state == InitializerState::Captured) {
      captureInitializerValue(*first, walk);
      recordInitializerState(global.c_str(), InitializerState::Captured);
      move = true;
    } else if (state == InitializerState::NonConstant) {
      VariableSymbol *symbol = findGlobal(*walk.stageTable, global.c_str());
      if (symbol && symbol->type.storageQualifier == uint8_t(StorageQualifier::Uniform)) {
        report(walk, kNonConstantUniform, global.c_str(), kNonConstantUniformEnd);
        return false;
      }
      move = true;
    } else {
      walk.needsEvaluation = 1;
    }
  }
  if (move) {
    if (!walk.mergedRoot->children.pushBack(first)) {
      walk.result = LinkWalkResult::OutOfResources;
      return false;
    }
    removeChild(sequence, index);
  }
  resetFollowing(walk);
  return true;
}

/// Walks one child of a shader's sequence. A binary node with a symbol on
/// its left, the form of almost every declaration, is taken directly: the
/// walk would visit that symbol alone.
bool walkChild(TreeNode *child, LinkWalk &walk) {
  BinaryNode *binary = child->getAsBinary();
  SymbolNode *left = binary && binary->left ? binary->left->getAsSymbol() : nullptr;
  if (!left)
    return traverseTree(child, &walk);
  trackGlobalReference(left, &walk);
  return true;
}

/// The children of \p node: in searching mode (no global followed) each
/// initialization found starts following its global through the later
/// trees; in following mode the first child that initializes the followed
/// global again is handled and ends the sequence.
bool handleSequence(AggregateNode *node, TreeTraverser *traverser, bool evaluating) {
  LinkWalk &walk = walkOf(traverser);
  if (node->op != OpSequence || walk.result)
    return false;
  bool following = walk.currentGlobal != nullptr;
  walk.visitAggregate = captureSequence;
  for (uint32_t i = 0; i < node->children.size(); ++i) {
    TreeNode *child = node->children[i];
    if (!child)
      continue;
    walk.capturedSequence = nullptr;
    walk.foundFlag = 0;
    if (!walkChild(child, walk))
      walk.result = LinkWalkResult::OutOfResources;
    if (walk.result)
      break;
    if (following) {
      if (!walk.foundFlag)
        continue;
      handleLaterInitialization(*node, i, walk, evaluating);
      break;
    }
    if (walk.currentGlobal && !handleFirstInitialization(*node, i, walk, evaluating))
      break;
  }
  closeHoles(*node);
  walk.visitAggregate = callbackOf(evaluating);
  return false;
}

struct NameCollection : TreeTraverser {
  std::unordered_set<std::string> *names = nullptr;
};

void collectName(SymbolNode *node, TreeTraverser *traverser) {
  if (node->name)
    static_cast<NameCollection *>(traverser)->names->insert(node->name->c_str());
}

bool collectLeftOperand(int, BinaryNode *node, TreeTraverser *traverser) {
  if (node->left)
    traverseTree(node->left, traverser);
  return false;
}

bool collectInSequences(int, AggregateNode *node, TreeTraverser *) { return node->op == OpSequence; }

/// The names of the symbols the initializer walks visit in each tree: left
/// operands, and whatever lies outside binary nodes, inside sequences. The
/// walks only ever take statements out of a tree or make right sides
/// constants, so each set stays a superset of what its tree holds.
bool collectFollowedNames(const std::vector<TreeNode *> &trees, std::vector<std::unordered_set<std::string>> &names) {
  names.assign(trees.size(), {});
  NameCollection walk;
  walk.preVisit = 1;
  walk.visitSymbol = collectName;
  walk.visitBinary = collectLeftOperand;
  walk.visitAggregate = collectInSequences;
  walk.visitUnary = visitChildren<UnaryNode>;
  walk.visitSelection = visitChildren<SelectionNode>;
  walk.visitLoop = visitChildren<LoopNode>;
  walk.visitBranch = visitChildren<BranchNode>;
  for (uint32_t i = 0; i < trees.size(); ++i) {
    walk.names = &names[i];
    if (trees[i] && !traverseTree(trees[i], &walk))
      return false;
  }
  return true;
}

/// A shader of one statement has that statement as its tree; the walks
/// take it as the one child of a sequence, which the merge of the stage's
/// statements unwraps again.
bool wrapSingleStatementTrees(LinkWalk &walk) {
  GlslType *voidType = walk.typeTable ? walk.typeTable->getCanonicalType(GlslType(BasicType::Void)) : nullptr;
  for (uint32_t i = 0; walk.shaderTrees && i < walk.shaderTrees->size(); ++i) {
    TreeNode *&root = (*walk.shaderTrees)[i];
    AggregateNode *sequence = root ? root->getAsAggregate() : nullptr;
    if (!root || (sequence && sequence->op == OpSequence))
      continue;
    AggregateNode *wrapper = voidType ? poolNew<AggregateNode>(root->location, voidType, OpSequence) : nullptr;
    if (!wrapper || !wrapper->children.pushBack(root))
      return false;
    root = wrapper;
  }
  return true;
}

} // namespace

void clearInitializerStates() { initializerStates().clear(); }

uint8_t getInitializerState(const char *name) {
  auto found = initializerStates().find(std::string_view(name));
  return found == initializerStates().end() ? InitializerState::Seen : found->second;
}

void recordInitializerState(const char *name, uint8_t state) {
  StateMap &states = initializerStates();
  std::string_view key(name);
  auto place = states.lower_bound(key);
  if (place != states.end() && place->first == key)
    place->second = state;
  else
    states.emplace_hint(place, key, state);
}

bool checkGlobalInitializers(int, AggregateNode *node, TreeTraverser *traverser) {
  return handleSequence(node, traverser, false);
}

bool checkMultipleGlobalInitializations(int, AggregateNode *node, TreeTraverser *traverser) {
  return handleSequence(node, traverser, true);
}

void trackGlobalReference(SymbolNode *node, TreeTraverser *traverser) {
  LinkWalk &walk = walkOf(traverser);
  const char *name = node->name ? node->name->c_str() : "";
  if (walk.currentGlobal) {
    if (std::strcmp(name, walk.currentGlobal) != 0)
      return;
    walk.foundFlag = 1;
    VariableSymbol *global = findGlobal(*walk.stageTable, name);
    walk.values = global ? global->getConstantArray() : nullptr;
    return;
  }
  VariableSymbol *global = findGlobal(*walk.stageTable, name);
  if (!global) {
    walk.result = LinkWalkResult::LinkError;
    return;
  }
  walk.currentGlobal = global->name->c_str();
  bool interface = isInterfaceQualifier(global->type.storageQualifier);
  walk.values = global->getConstantArray();
  if (!walk.values && global->type.basicType == BasicType::Block) {
    walk.currentGlobal = nullptr;
    return;
  }
  if (interface) {
    recordInitializerState(walk.currentGlobal, InitializerState::Interface);
    if (!walk.values)
      walk.needsEvaluation = 1;
  }
}

bool visitLeftOperand(int, BinaryNode *node, TreeTraverser *traverser) {
  if (node->left && !traverseTree(node->left, traverser))
    walkOf(traverser).result = LinkWalkResult::OutOfResources;
  return false;
}

bool captureSequence(int, AggregateNode *node, TreeTraverser *traverser) {
  if (node->op != OpSequence)
    return false;
  walkOf(traverser).capturedSequence = node;
  return true;
}

uint8_t classifyInitializer(TreeNode &statement) {
  BinaryNode *assignment = singleAssignment(statement);
  if (!assignment)
    return InitializerState::NeedsEvaluation;
  if (assignment->right->getAsConstant())
    return InitializerState::Captured;
  NonConstantScan scan;
  scan.preVisit = 1;
  scan.visitSymbol = scanSymbol;
  scan.visitUnary = scanUnary;
  scan.visitAggregate = scanAggregate;
  scan.visitBinary = scanChildren<BinaryNode>;
  scan.visitSelection = scanChildren<SelectionNode>;
  scan.visitSwitch = scanChildren<SwitchNode>;
  scan.visitCase = scanChildren<CaseNode>;
  scan.visitLoop = scanChildren<LoopNode>;
  scan.visitBranch = scanChildren<BranchNode>;
  // A scan that cannot run proves nothing constant.
  if (!traverseTree(assignment->right, &scan))
    scan.nonConstant = true;
  if (!scan.nonConstant)
    return InitializerState::NeedsEvaluation;
  const PoolString *name = assignment->left->getAsSymbol()->name;
  recordInitializerState(name ? name->c_str() : "", InitializerState::NonConstant);
  return InitializerState::NonConstant;
}

uint32_t compareInitializers(const TreeNode &a, const TreeNode &b) {
  BinaryNode *first = singleAssignment(a);
  BinaryNode *second = singleAssignment(b);
  ConstantNode *x = first ? first->right->getAsConstant() : nullptr;
  ConstantNode *y = second ? second->right->getAsConstant() : nullptr;
  if (!x || !y)
    return 2;
  uint32_t count = x->type->getComponentCount();
  if (count != y->type->getComponentCount())
    return 1;
  for (uint32_t i = 0; i < count; ++i)
    if (!equalConstantEntries(x->values[i], y->values[i]))
      return 1;
  return 0;
}

void captureInitializerValue(TreeNode &statement, LinkWalk &walk) {
  BinaryNode *assignment = singleAssignment(statement);
  ConstantNode *constant = assignment ? assignment->right->getAsConstant() : nullptr;
  VariableSymbol *global = walk.currentGlobal ? findGlobal(*walk.stageTable, walk.currentGlobal) : nullptr;
  ConstantUnion *values = global ? global->getConstantArray() : nullptr;
  if (!constant || !values)
    return;
  uint32_t count = std::min(global->type.getComponentCount(), constant->type->getComponentCount());
  std::memcpy(static_cast<void *>(values), constant->values, count * sizeof(ConstantUnion));
}

uint32_t checkStageInitializers(LinkWalk &walk) {
  if (!walk.shaderTrees)
    return LinkWalkResult::Ok;
  std::vector<std::unordered_set<std::string>> followedNames;
  if (!wrapSingleStatementTrees(walk) || !collectFollowedNames(*walk.shaderTrees, followedNames))
    return LinkWalkResult::OutOfResources;
  walk.followedNames = &followedNames;
  for (bool evaluating : {false, true}) {
    if (walk.result || (evaluating && !walk.needsEvaluation))
      break;
    prepareLinkWalk(walk, trackGlobalReference);
    walk.visitBinary = visitLeftOperand;
    resetFollowing(walk);
    for (uint32_t i = 0; i < walk.shaderTrees->size(); ++i) {
      walk.shaderIndex = i;
      walk.visitAggregate = callbackOf(evaluating);
      if (!traverseTree((*walk.shaderTrees)[i], &walk))
        walk.result = LinkWalkResult::OutOfResources;
      if (walk.result)
        break;
    }
  }
  walk.followedNames = nullptr;
  return walk.result;
}

} // namespace qa
