// Tree node classes, operator codes, traversal orders, rebuild copies,
// deletion and constant comparisons.
#include "core/glsl_fe/tree/ConstantFold.h"
#include "core/glsl_fe/tree/TreeNode.h"
#include "core/glsl_fe/tree/TreeTraverser.h"

#include "core/glsl_fe/base/PoolAllocator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace qa {
namespace {

// Exercises the tree classes on small hand-made trees, without a compile. The fixture makes a pool
// current before a test and takes it down afterwards, because nodes, names and constant entries
// are allocated from the current pool. Recorder turns a walk into one string, so visit orders can
// be compared as text. Copier uses the same traverser in rebuild mode: a callback leaves its copy
// in rebuiltNode, and the traverser links the children's copies into it. The tests of operator
// numbers and constant comparisons make no nodes and do without the fixture.
class TreeTest : public ::testing::Test {
protected:
  void SetUp() override {
    pool.initialize(true, 8192, 16);
    ASSERT_TRUE(pool.push());
    // The pool has to be current before the next line, since poolNew takes its memory from the
    // current pool.
    setCurrentPoolAllocator(&pool);
    floatType = poolNew<GlslType>(BasicType::Float);
  }
  void TearDown() override {
    // The pool stops being current before it is emptied, so that no allocation can land in memory
    // about to be released. Most tests never delete their nodes; the memory goes with the pool.
    setCurrentPoolAllocator(nullptr);
    pool.popAll();
    pool.releasePages();
  }

  SourceLocation line(uint32_t n) { return makeSourceLocation(n, 0); }
  // All symbols get the id 7, so tests tell them apart by name or address.
  SymbolNode *symbol(const char *name) {
    return poolNew<SymbolNode>(line(1), floatType, PoolString::create(name), 7);
  }
  // One entry is enough because floatType is a scalar. The memory from the pool is raw until
  // setFloat writes the value.
  ConstantNode *constant(float value) {
    auto *entry = static_cast<ConstantUnion *>(poolAllocate(sizeof(ConstantUnion)));
    entry->setFloat(value);
    return poolNew<ConstantNode>(line(1), floatType, entry, true);
  }
  AggregateNode *aggregate(uint16_t op, std::vector<TreeNode *> children) {
    auto *node = poolNew<AggregateNode>(line(1), floatType, op);
    for (TreeNode *child : children)
      node->children.pushBack(child);
    return node;
  }

  PoolAllocator pool;
  GlslType *floatType = nullptr;
};

/// Records every visit as text: "kind+" before children, "kind-" after,
/// symbols by name, constants by value; with the depth of the visit.
struct Recorder : TreeTraverser {
  std::vector<std::string> events;
  std::string refuse; ///< kind whose pre-visit answers false

  static Recorder &of(TreeTraverser *t) { return *static_cast<Recorder *>(t); }
  // The depth follows an @ sign: a symbol two levels below the root is noted as "a@2".
  static void note(TreeTraverser *t, std::string what) {
    of(t).events.push_back(what + "@" + std::to_string(t->depth));
  }
  // A nonzero visit number is the visit before the children and zero the one after them. False is
  // returned just for the first visit of the refused kind; it tells the traverser to leave out the
  // children. The comparison is by text, since refuse is a std::string.
  template <typename Node> static bool visit(const char *kind, int visitNumber, Node *, TreeTraverser *t) {
    note(t, std::string(kind) + (visitNumber ? "+" : "-"));
    return !(visitNumber && of(t).refuse == kind);
  }
  // Sets a callback for the node classes that have one; initializer lists get none. Which visits
  // take place is left to the test, through preVisit and postVisit.
  Recorder() {
    visitSymbol = [](SymbolNode *node, TreeTraverser *t) { note(t, node->name->c_str()); };
    visitConstant = [](ConstantNode *node, TreeTraverser *t) { note(t, std::to_string(int(node->values[0].value.f))); };
    visitBinary = [](int v, BinaryNode *n, TreeTraverser *t) { return visit("bin", v, n, t); };
    visitUnary = [](int v, UnaryNode *n, TreeTraverser *t) { return visit("un", v, n, t); };
    visitSelection = [](int v, SelectionNode *n, TreeTraverser *t) { return visit("sel", v, n, t); };
    visitSwitch = [](int v, SwitchNode *n, TreeTraverser *t) { return visit("switch", v, n, t); };
    visitCase = [](int v, CaseNode *n, TreeTraverser *t) { return visit("case", v, n, t); };
    visitAggregate = [](int v, AggregateNode *n, TreeTraverser *t) { return visit("agg", v, n, t); };
    visitLoop = [](int v, LoopNode *n, TreeTraverser *t) { return visit("loop", v, n, t); };
    visitBranch = [](int v, BranchNode *n, TreeTraverser *t) { return visit("branch", v, n, t); };
  }
  std::string joined() const {
    std::string text;
    for (const std::string &event : events)
      text += (text.empty() ? "" : " ") + event;
    return text;
  }
};

TEST_F(TreeTest, KindsAndCasts) {
  // The three arrays run in parallel, so a new node needs an entry at the same index in kinds and
  // in typed, and a higher loop bound.
  TreeNode *nodes[] = {
      constant(1),
      poolNew<NamedConstantNode>(line(1), floatType, constant(2)->values, PoolString::create("k")),
      symbol("s"),
      poolNew<UnaryNode>(line(1), floatType, OpNegate),
      poolNew<BinaryNode>(line(1), floatType, OpAdd),
      aggregate(OpSequence, {}),
      poolNew<SelectionNode>(line(1), floatType, nullptr, nullptr, nullptr),
      poolNew<LoopNode>(line(1), nullptr, nullptr, nullptr, true),
      poolNew<BranchNode>(line(1), OpReturn),
      poolNew<SwitchNode>(line(1), nullptr, nullptr),
      poolNew<CaseNode>(line(1), nullptr),
      poolNew<InitializerListNode>(line(1), floatType),
  };
  const NodeKind kinds[] = {NodeKind::Constant, NodeKind::Constant, NodeKind::Symbol, NodeKind::Unary,
                            NodeKind::Binary, NodeKind::Aggregate, NodeKind::Selection, NodeKind::Loop,
                            NodeKind::Branch, NodeKind::Switch, NodeKind::Case, NodeKind::InitializerList};
  // False for loop, branch, switch and case, which are statements without a value. A selection is
  // typed because it also stands for the conditional operator.
  const bool typed[] = {true, true, true, true, true, true, true, false, false, false, false, true};
  for (int i = 0; i < 12; ++i) {
    TreeNode *node = nodes[i];
    EXPECT_EQ(node->getKind(), kinds[i]) << i;
    EXPECT_EQ(node->getAsTyped() != nullptr, typed[i]) << i;
    // Adds up the answers of the class casts. A sum of 0 would mean that a class has no cast of
    // its own, and 2 that a node passes for two classes.
    int casts = (node->getAsConstant() != nullptr) + (node->getAsSymbol() != nullptr) +
                (node->getAsUnary() != nullptr) + (node->getAsBinary() != nullptr) +
                (node->getAsAggregate() != nullptr) + (node->getAsSelection() != nullptr) +
                (node->getAsLoop() != nullptr) + (node->getAsBranch() != nullptr) +
                (node->getAsSwitch() != nullptr) + (node->getAsCase() != nullptr) +
                (node->getAsInitializerList() != nullptr);
    EXPECT_EQ(casts, 1) << "exactly one class cast answers, node " << i;
  }
  // A named constant has the same kind and cast as a plain one. The variable name, null for the
  // plain constant, is what tells them apart.
  EXPECT_EQ(nodes[0]->getAsConstant()->getSourceVariableName(), nullptr);
  EXPECT_STREQ(nodes[1]->getAsConstant()->getSourceVariableName()->c_str(), "k");
  EXPECT_EQ(int(NodeKind::InitializerList), 10);
}

// Samples spread over the whole range catch an operator that is added or removed in the middle:
// one more before OpRadians would move it from 75 to 76, along with everything after it.
TEST(OperatorCodes, KeepTheirNumbers) {
  struct Case {
    uint16_t op;
    uint16_t code;
  } cases[] = {{OpNull, 0},           {OpSequence, 1},        {OpFunctionCall, 4},      {OpParameters, 8},
               {OpPreDecrement, 17},  {OpConvIntToBool, 18},  {OpSaturate, 30},         {OpConvToImage, 42},
               {OpAdd, 43},           {OpNotEqual, 55},       {OpVectorEqual, 57},      {OpVectorSwizzle, 74},
               {OpRadians, 75},       {OpAtan2, 83},          {OpFtransform, 131},      {OpFwidthFine, 144},
               {OpMatrixTimesMatrix, 145}, {OpAny, 146},      {OpAll, 147},             {OpFloatBitsToInt, 157},
               {OpYuv_2_rgb, 196},    {OpKill, 197},          {OpContinue, 200},        {OpConstructInt, 201},
               {OpConstructDVec4, 220}, {OpConstructMat4x3, 229}, {OpConstructDMat4x3, 238}, {OpConstructStruct, 241},
               {OpAssign, 242},       {OpRightShiftAssign, 256}, {OpArrayLength, 257},  {OpTexture1D, 259},
               {OpTexture3D, 271},    {OpTexelFetchNoLod, 282}, {OpImageSize, 288}};
  for (const Case &c : cases)
    EXPECT_EQ(c.op, c.code);
  // Catches an operator added at the end, which would leave the sampled numbers as they are.
  EXPECT_EQ(kLastFrontEndOperator, 288);
}

TEST(OperatorCodes, AssignmentAndConstructorSets) {
  // Runs past the last operator, 288, so that numbers outside the enumeration are shown to belong
  // to neither set.
  for (uint32_t op = 0; op <= 300; ++op) {
    // Both ranges include their ends. The first holds the increments and decrements, which also
    // write their operand and end with OpPreDecrement at 17; the second runs from OpAssign to
    // OpRightShiftAssign.
    bool assignment = (op >= 14 && op <= 17) || (op >= 242 && op <= 256);
    EXPECT_EQ(isAssignmentOperator(uint16_t(op)), assignment) << op;
    EXPECT_EQ(isConstructorOperator(uint16_t(op)), op >= 201 && op <= 241) << op;
  }
  // The numbers lie at the edges of the set and the second list holds their neighbours outside it.
  // For example, 75 and 130 belong while 74 and 131 do not, so a bound that is off by one fails.
  const uint16_t converted[] = {11, 47, 57, 58, 75, 130, 136, 144, 146, 147, 157, 186, 194, 196, 288};
  const uint16_t notConverted[] = {10, 12, 46, 48, 56, 59, 74, 131, 135, 145, 148, 156, 187, 193, 197, 287, 289};
  for (uint16_t op : converted)
    EXPECT_TRUE(isConvertedBuiltinOperator(op)) << op;
  for (uint16_t op : notConverted)
    EXPECT_FALSE(isConvertedBuiltinOperator(op)) << op;
}

TEST_F(TreeTest, OrdersChildrenLeftToRightAndBackwards) {
  // for (i; cond; incr) body   inside   { a + b; return c; switch (s) { case 1: default: } }
  auto *loop = poolNew<LoopNode>(line(1), symbol("body"), symbol("cond"), symbol("incr"), true);
  auto *sum = poolNew<BinaryNode>(line(1), floatType, OpAdd, symbol("a"), symbol("b"));
  auto *ret = poolNew<BranchNode>(line(1), OpReturn, symbol("c"));
  // A case node without an expression is the default label.
  auto *cases = aggregate(OpSequence, {poolNew<CaseNode>(line(1), constant(1)), poolNew<CaseNode>(line(1), nullptr)});
  auto *sw = poolNew<SwitchNode>(line(1), symbol("s"), cases);
  auto *sel = poolNew<SelectionNode>(line(1), floatType, symbol("t"), symbol("yes"), nullptr);
  auto *root = aggregate(OpSequence, {loop, sum, ret, sw, sel});

  // With both visits enabled, an inner node shows up as a + and a - event around its children. The
  // loop is constructed as body, condition, increment but walked as condition, body, increment,
  // which is the order of execution. The missing else branch of the selection leaves no event.
  Recorder forward;
  forward.preVisit = 1;
  forward.postVisit = 1;
  root->traverse(&forward);
  EXPECT_EQ(forward.joined(),
            "agg+@0 loop+@1 cond@2 body@2 incr@2 loop-@1 bin+@1 a@2 b@2 bin-@1 branch+@1 c@2 branch-@1 "
            "switch+@1 s@2 agg+@2 case+@3 1@4 case-@3 case+@3 case-@3 agg-@2 switch-@1 "
            "sel+@1 t@2 yes@2 sel-@1 agg-@0");
  // The depth has to be back at its start, or a second walk with the same traverser would report
  // wrong depths.
  EXPECT_EQ(forward.depth, 0);

  Recorder backward;
  backward.preVisit = 1;
  // Reverses the children at every level, conditions included: the loop gives increment, body,
  // condition, and the selection visits its branch before its test. Without postVisit there are no
  // - events.
  backward.rightToLeft = 1;
  root->traverse(&backward);
  EXPECT_EQ(backward.joined(), "agg+@0 sel+@1 yes@2 t@2 switch+@1 agg+@2 case+@3 case+@3 1@4 s@2 branch+@1 c@2 "
                               "bin+@1 b@2 a@2 loop+@1 incr@2 body@2 cond@2");
}

TEST_F(TreeTest, RefusedPreVisitSkipsChildrenAndPostVisit) {
  auto *sum = poolNew<BinaryNode>(line(1), floatType, OpAdd, symbol("a"), symbol("b"));
  auto *root = poolNew<UnaryNode>(line(1), floatType, OpNegate, sum);
  Recorder recorder;
  recorder.preVisit = 1;
  recorder.postVisit = 1;
  // The refused addition still logs its first visit, but a, b and its second visit are missing.
  // The negation above it is not affected and gets both of its visits.
  recorder.refuse = "bin";
  root->traverse(&recorder);
  EXPECT_EQ(recorder.joined(), "un+@0 bin+@1 un-@0");
  EXPECT_EQ(recorder.depth, 0);

  // Without preVisit there is no callback before the children and so nothing that could refuse
  // them; the nodes come out children first.
  Recorder postOnly;
  postOnly.postVisit = 1;
  root->traverse(&postOnly);
  EXPECT_EQ(postOnly.joined(), "a@2 b@2 bin-@1 un-@0");
}

TEST_F(TreeTest, MissingCallbacksAndInitializerListsAreSkipped) {
  auto *list = poolNew<InitializerListNode>(line(1), floatType);
  // An initializer list is not entered, so this name must not turn up in the recorded text.
  list->children.pushBack(symbol("hidden"));
  auto *root = aggregate(OpSequence, {symbol("x"), list, poolNew<BranchNode>(line(1), OpBreak)});
  Recorder recorder;
  recorder.preVisit = 1;
  // A missing callback silences the node but not its children: x and the branch are still reached,
  // at depth 1.
  recorder.visitAggregate = nullptr;
  root->traverse(&recorder);
  EXPECT_EQ(recorder.joined(), "x@1 branch+@1");
}

/// Copies each node with its clone; symbols and constants are shared.
struct Copier : TreeTraverser {
  Copier() {
    // In this mode the traverser collects rebuiltNode after a callback and puts the copies of the
    // children into the parent's copy.
    rebuild = 1;
    // A leaf that hands back itself is shared between the two trees. Such trees must not both be
    // deleted, as the shared leaves would be destroyed twice.
    visitSymbol = [](SymbolNode *n, TreeTraverser *t) { t->rebuiltNode = n; };
    visitConstant = [](ConstantNode *n, TreeTraverser *t) { t->rebuiltNode = n; };
    // The comma stores the copy and then returns true, without which the children would be skipped
    // and not be rebuilt.
    visitBinary = [](int, BinaryNode *n, TreeTraverser *t) { return t->rebuiltNode = n->clone(), true; };
    visitUnary = [](int, UnaryNode *n, TreeTraverser *t) { return t->rebuiltNode = n->clone(), true; };
    visitSelection = [](int, SelectionNode *n, TreeTraverser *t) { return t->rebuiltNode = n->clone(), true; };
    visitSwitch = [](int, SwitchNode *n, TreeTraverser *t) { return t->rebuiltNode = n->clone(), true; };
    visitCase = [](int, CaseNode *n, TreeTraverser *t) { return t->rebuiltNode = n->clone(), true; };
    visitAggregate = [](int, AggregateNode *n, TreeTraverser *t) { return t->rebuiltNode = n->clone(), true; };
    // The new loop starts without body, test and terminal; the walk fills in those that the source
    // has. testFirst has to be passed on, because it separates a while loop from a do loop.
    visitLoop = [](int, LoopNode *n, TreeTraverser *t) {
      return t->rebuiltNode = poolNew<LoopNode>(n->location, nullptr, nullptr, nullptr, n->testFirst), true;
    };
    visitBranch = [](int, BranchNode *n, TreeTraverser *t) { return t->rebuiltNode = n->clone(), true; };
  }
};

TEST_F(TreeTest, RebuildCopiesTheWholeTree) {
  auto *a = symbol("a");
  auto *sum = poolNew<BinaryNode>(line(1), floatType, OpAdd, a, constant(2));
  // A do loop without a terminal expression: this covers both the testFirst flag and a child that
  // is missing in the source.
  auto *loop = poolNew<LoopNode>(line(1), aggregate(OpSequence, {}), symbol("c"), nullptr, false);
  auto *sel = poolNew<SelectionNode>(line(1), floatType, symbol("t"), poolNew<BranchNode>(line(1), OpKill), nullptr);
  auto *root = aggregate(OpSequence, {sum, loop, sel});
  root->setName(PoolString::create("main("));

  Copier copier;
  root->traverse(&copier);
  auto *copy = copier.rebuiltNode->getAsAggregate();
  ASSERT_NE(copy, nullptr);
  // Guards the checks that follow, which would hold trivially if the walk had handed back the
  // source itself.
  ASSERT_NE(copy, root);
  EXPECT_STREQ(copy->name->c_str(), "main(");
  ASSERT_EQ(copy->children.size(), 3u);
  auto *sumCopy = copy->children[0]->getAsBinary();
  ASSERT_NE(sumCopy, nullptr);
  EXPECT_NE(sumCopy, sum);
  EXPECT_EQ(sumCopy->op, OpAdd);
  // The same pointer is expected here because Copier shares symbols and constants, whereas the
  // addition above them must be a new node.
  EXPECT_EQ(sumCopy->left, a);
  EXPECT_EQ(sumCopy->right, sum->right);
  auto *loopCopy = copy->children[1]->getAsLoop();
  ASSERT_NE(loopCopy, nullptr);
  EXPECT_EQ(loopCopy->testFirst, 0);
  EXPECT_EQ(loopCopy->terminal, nullptr);
  ASSERT_NE(loopCopy->body, nullptr);
  EXPECT_NE(loopCopy->body, loop->body);
  auto *selCopy = copy->children[2]->getAsSelection();
  ASSERT_NE(selCopy, nullptr);
  EXPECT_EQ(selCopy->falseBranch, nullptr);
  ASSERT_NE(selCopy->trueBranch, nullptr);
  EXPECT_EQ(selCopy->trueBranch->getAsBranch()->op, OpKill);
  EXPECT_EQ(root->children.size(), 3u) << "the original is untouched";
  EXPECT_EQ(copier.depth, 0);
}

TEST_F(TreeTest, RebuildLinksIntoTheBinaryInsideAUnaryWrapper) {
  auto *sum = poolNew<BinaryNode>(line(1), floatType, OpAdd, symbol("a"), symbol("b"));
  Copier copier;
  copier.visitBinary = [](int, BinaryNode *n, TreeTraverser *t) {
    // The callback answers with a negation around the copied addition. The traverser has to look
    // through this wrapper and link the operands into the addition inside it, not into the
    // negation.
    t->rebuiltNode = poolNew<UnaryNode>(n->location, n->type, OpNegate, n->clone());
    return true;
  };
  // Walking backwards visits the right operand first. The copies must still land on their own
  // sides, so linking goes by side and not by the order of the visits.
  copier.rightToLeft = 1;
  sum->traverse(&copier);
  auto *wrapper = copier.rebuiltNode->getAsUnary();
  ASSERT_NE(wrapper, nullptr);
  auto *inner = wrapper->operand->getAsBinary();
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->left, sum->left);
  EXPECT_EQ(inner->right, sum->right);
}

TEST_F(TreeTest, RebuildAggregatesCollectChildrenInVisitOrder) {
  auto *root = aggregate(OpSequence, {symbol("a"), symbol("b"), symbol("c")});
  Copier copier;
  // Unlike a binary node, an aggregate appends the copies as they come. A backward walk over a, b,
  // c therefore yields a copy with c, b, a.
  copier.rightToLeft = 1;
  root->traverse(&copier);
  auto *copy = copier.rebuiltNode->getAsAggregate();
  ASSERT_EQ(copy->children.size(), 3u);
  EXPECT_STREQ(copy->children[0]->getAsSymbol()->name->c_str(), "c");
  EXPECT_STREQ(copy->children[2]->getAsSymbol()->name->c_str(), "a");
}

TEST_F(TreeTest, RebuildGivesUncopiedNodesNoStaleCopy) {
  // Copier has no callback for this class, so nothing sets rebuiltNode for it. Unless the
  // traverser clears that field, the copy of a would appear a second time.
  auto *list = poolNew<InitializerListNode>(line(1), floatType);
  auto *root = aggregate(OpSequence, {symbol("a"), list, symbol("b")});
  Copier copier;
  root->traverse(&copier);
  auto *copy = copier.rebuiltNode->getAsAggregate();
  // The uncopied child keeps its slot, as null, so b stays at index 2.
  ASSERT_EQ(copy->children.size(), 3u);
  EXPECT_EQ(copy->children[1], nullptr) << "not the previous sibling's copy";
  EXPECT_STREQ(copy->children[2]->getAsSymbol()->name->c_str(), "b");
}

TEST_F(TreeTest, AggregateClonesKeepNameAndOperatorButNoChildren) {
  auto *call = aggregate(OpFunctionCall, {symbol("x")});
  call->setName(PoolString::create("f(f1;"));
  call->userDefined = 1;
  call->pragmaDebug = 1;
  call->compileRecordId = 12;
  // cloneAt gives the copy a new location, while clone, checked further down, keeps that of the
  // source.
  AggregateNode *copy = call->cloneAt(line(9));
  EXPECT_EQ(copy->op, OpFunctionCall);
  EXPECT_STREQ(copy->name->c_str(), "f(f1;");
  EXPECT_EQ(copy->userDefined, 1);
  EXPECT_EQ(copy->pragmaDebug, 1);
  EXPECT_EQ(copy->compileRecordId, 12);
  EXPECT_EQ(copy->subroutineTypes, nullptr);
  // The children are left out on purpose: in a rebuild the traverser appends their copies, and
  // children that were already there would come out twice.
  EXPECT_TRUE(copy->children.empty());
  EXPECT_EQ(getSourceLine(copy->location), 9u);
  EXPECT_EQ(call->clone()->location.word, call->location.word);
  EXPECT_TRUE(copy->children.pushBack(symbol("y"))) << "a clone's child list can grow";
}

TEST_F(TreeTest, DeletionRunsEveryDestructorOnce) {
  PoolString *shared = PoolString::create("v");
  // Includes the reference from the string's creation, so the checks compare with this number and
  // not with a fixed one.
  const int32_t before = shared->getRefCount();
  auto use = [&] { return poolNew<SymbolNode>(line(1), floatType, shared, 1); };
  // Six holders of the name in all: two arguments of the call, the call itself, the left side of
  // the assignment, the returned symbol and the root.
  auto *inner = aggregate(OpFunctionCall, {use(), use()});
  inner->setName(shared);
  auto *root = aggregate(OpSequence, {poolNew<BinaryNode>(line(1), floatType, OpAssign, use(), inner),
                                      poolNew<BranchNode>(line(1), OpReturn, use())});
  root->setName(shared);
  EXPECT_EQ(shared->getRefCount(), before + 6);
  // The names are reference counted, and giving back pool memory runs no destructors. The count
  // returns to its old value only if the deletion destroys each node once: a skipped node leaves
  // it too high, a repeated one too low.
  deleteIntermediateTree(root);
  EXPECT_EQ(shared->getRefCount(), before) << "each of the six holders released its name exactly once";
}

TEST_F(TreeTest, VeryDeepTreesAreWalkedCopiedAndDeleted) {
  // Recursion this deep could exhaust the call stack, so walking, copying and deleting must keep
  // their pending nodes elsewhere.
  constexpr int kDepth = 100000;
  TreeNode *node = symbol("leaf");
  // Unary and binary nodes alternate, starting with a binary one, so both classes are handled at
  // depth. The binary nodes hold the chain on the left and a constant on the right.
  for (int i = 0; i < kDepth; ++i)
    node = (i % 2) ? static_cast<TreeNode *>(poolNew<UnaryNode>(line(1), floatType, OpNegate, node))
                   : poolNew<BinaryNode>(line(1), floatType, OpAdd, node, constant(1));
  struct Counter : TreeTraverser {
    int32_t deepest = 0;
  } counter;
  counter.preVisit = 1;
  counter.visitSymbol = [](SymbolNode *, TreeTraverser *t) {
    // The one symbol is the leaf at the bottom. The root has depth 0 and there are 100000 nodes
    // above the leaf, so its depth is 100000.
    static_cast<Counter *>(t)->deepest = t->depth;
  };
  node->traverse(&counter);
  EXPECT_EQ(counter.deepest, kDepth);
  EXPECT_EQ(counter.depth, 0);

  Copier copier;
  node->traverse(&copier);
  ASSERT_NE(copier.rebuiltNode, nullptr);
  EXPECT_NE(copier.rebuiltNode, node);
  // The copy shares the original's leaves, so only one of the two is deleted.
  deleteIntermediateTree(copier.rebuiltNode);
}

TEST(ConstantCompare, ComponentsByOperatorAndTag) {
  ConstantUnion one, two, nan, intOne, uintBig, intMinus, boolTrue, boolTrue2, dbl;
  one.setFloat(1.0f);
  two.setFloat(2.0f);
  nan.setFloat(std::nanf(""));
  intOne.setInt(1);
  uintBig.setUint(0x80000000u);
  intMinus.setInt(-1);
  boolTrue.setBool(true);
  boolTrue2.setBool(true);
  dbl.setDouble(1.0);
  // The ordering rows with NaN show how the operators work: <= is answered as "not greater" and >=
  // as "not less", so 1 <= NaN and NaN >= 1 are both true while < and > are false. Equality
  // follows the usual rule that NaN differs from itself. Entries with different tags are unequal
  // even when the numbers agree, as with 1.0 and the int 1. Two true bools are neither less nor
  // greater, so <= holds. An operator that compares nothing, such as OpAdd, gives false.
  struct Case {
    const ConstantUnion *left;
    const ConstantUnion *right;
    uint16_t op;
    bool result;
  } cases[] = {
      {&one, &two, OpLessThan, true},          {&two, &one, OpLessThan, false},
      {&one, &nan, OpLessThan, false},         {&one, &nan, OpLessThanEqual, true},
      {&nan, &one, OpGreaterThanEqual, true},  {&nan, &one, OpGreaterThan, false},
      {&one, &one, OpLessThanEqual, true},     {&two, &one, OpGreaterThanEqual, true},
      {&intMinus, &intOne, OpLessThan, true},  {&uintBig, &uintBig, OpVectorEqual, true},
      {&one, &intOne, OpVectorEqual, false},   {&one, &intOne, OpVectorNotEqual, true},
      {&boolTrue, &boolTrue2, OpVectorEqual, true}, {&boolTrue, &boolTrue2, OpVectorNotEqual, false},
      {&dbl, &dbl, OpVectorEqual, true},       {&nan, &nan, OpVectorEqual, false},
      {&nan, &nan, OpVectorNotEqual, true},    {&boolTrue, &boolTrue2, OpLessThan, false},
      {&boolTrue, &boolTrue2, OpLessThanEqual, true}, {&one, &two, OpAdd, false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(compareConstantComponents(*c.left, c.left->tag, *c.right, c.right->tag, c.op), c.result)
        << "op " << c.op;
  // Tag 0 names no value type, so there is nothing to compare and two such entries count as
  // different, even when they are the same object.
  ConstantUnion unset = {};
  EXPECT_TRUE(compareConstantComponents(unset, 0, unset, 0, OpVectorNotEqual));
  EXPECT_FALSE(compareConstantComponents(unset, 0, unset, 0, OpVectorEqual));
  EXPECT_TRUE(two.greaterThan(one));
  EXPECT_FALSE(intMinus.greaterThan(intOne));
  ConstantUnion uintOne;
  uintOne.setUint(1);
  // Read as a signed int, 0x80000000 would be -2147483648 and the answer false. The tag of the
  // left entry selects the unsigned comparison.
  EXPECT_TRUE(uintBig.greaterThan(uintOne)) << "unsigned comparison by this entry's tag";
  // Bools have no order, so neither one is greater.
  EXPECT_FALSE(boolTrue.greaterThan(boolTrue2));
}

} // namespace
} // namespace qa
