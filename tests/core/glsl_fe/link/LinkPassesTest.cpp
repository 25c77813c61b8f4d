// The link passes: the traverser framework and the varying remap, the member
// register maps, the preliminary pass's contexts and precision, the pass
// driver and the shader-set object's back-end generation, over hand-built
// trees and shaders compiled by the real front end.
#include "tests/core/glsl_fe/link/LinkFixture.h"

#include "core/context/Settings.h"
#include "core/shader_ir/IntermediateShader.h"
#include "core/glsl_fe/API_impl/link/glsl_fe_link.h"
#include "core/glsl_fe/base/ObjectInfoLog.h"
#include "core/glsl_fe/link/inc/LinkPasses.h"
#include "core/glsl_fe/link/inc/LinkShaders.h"
#include "core/glsl_fe/link/inc/LinkTraverser.h"
#include "core/glsl_fe/link/inc/MemberRegisterMap.h"
#include "core/glsl_fe/link/inc/MotionBlurRewrite.h"
#include "core/glsl_fe/link/inc/StageCodeGenerator.h"
#include "core/glsl_fe/link/inc/p_glsl_regmanager.h"
#include "core/glsl_fe/link/inc/p_traverser_allocate.h"
#include "core/glsl_fe/link/inc/p_traverser_preliminary.h"
#include "core/glsl_fe/program_metadata/ProgramMetadata.h"
#include "core/glsl_fe/types/TypeTable.h"
#include "core/shader_ir/ShaderIrModule.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

namespace qa {
namespace {

// These stage codes match the numbering the tests loop over: codes 0 to 5 are treated as real
// stages, and the shader-set tests use 6 to provoke the failure to create a register manager.
constexpr uint8_t kVertex = 0;
constexpr uint8_t kGeometry = 3;
constexpr uint8_t kFragment = 4;

//===----------------------------------------------------------------------===//
// Hand-built trees.
//===----------------------------------------------------------------------===//

class TreeBuilder {
public:
  // Makes a new type object on each call, so two nodes share a type only when the same pointer is
  // handed to both. The precision test depends on this to tell a replaced type pointer from an
  // untouched one.
  GlslType *type(uint8_t precision = 0) {
    GlslType *made = poolNew<GlslType>(BasicType::Float);
    made->qualifiers.precision = precision;
    return made;
  }
  // The register id goes into reservedWord, the field that the varying remap reads and rewrites.
  // All symbols get the same last constructor argument, so tests tell them apart by name or by
  // node pointer.
  SymbolNode *symbol(const char *name, int32_t registerId = 0, GlslType *withType = nullptr) {
    SymbolNode *node = poolNew<SymbolNode>(SourceLocation(), withType ? withType : type(), PoolString::create(name), 1);
    node->reservedWord = registerId;
    return node;
  }
  AggregateNode *aggregate(std::vector<TreeNode *> children, uint16_t op = OpSequence) {
    AggregateNode *node = poolNew<AggregateNode>(SourceLocation(), type(), op);
    for (TreeNode *child : children)
      node->children.pushBack(child);
    return node;
  }
  // A null type gives the operation a fresh float type of precision 0. The precision test passes a
  // type of its own here, because the operation's precision is what the pass hands down to its
  // operand.
  BinaryNode *binary(uint16_t op, TreeNode *left, TreeNode *right, GlslType *withType = nullptr) {
    return poolNew<BinaryNode>(SourceLocation(), withType ? withType : type(), op, left, right);
  }
  // Wrapping a node adds one level of nesting, which is how the depth tests build trees of an
  // exact depth from a single leaf.
  UnaryNode *unary(TreeNode *operand, uint16_t op = OpNegate) {
    return poolNew<UnaryNode>(SourceLocation(), type(), op, operand);
  }
};

/// Records every visit as "kind" or "kind:name" and can stop at a name.
class RecordingTraverser : public LinkTraverser {
public:
  // Both base arguments are null, so these walks show the framework's behaviour with no
  // surrounding context to work on.
  RecordingTraverser() : LinkTraverser(nullptr, nullptr) {}

  void visitSymbol(SymbolNode *node, void *context) override {
    std::string name = node->name->c_str();
    // The visit is recorded before stopAt is checked, so the symbol that stops the walk is itself
    // the last entry in the list.
    visits.push_back("symbol:" + name);
    if (name == stopAt)
      resultCode = kLinkError;
    if (name == growAt && growInto)
      growInto->children.pushBack(builder.symbol("late"));
    // Control goes on to the base method even after an error was set above. The walk ends because
    // the framework looks at resultCode, not because this override returns early.
    LinkTraverser::visitSymbol(node, context);
  }
  void visitConstant(ConstantNode *node, void *context) override {
    visits.push_back("constant");
    LinkTraverser::visitConstant(node, context);
  }
  // Like the overrides around it, this records the node first and then lets the base method walk
  // the children. A parent's entry therefore comes before those of its children, and dropping the
  // base call would lose the children's entries.
  void visitSelection(SelectionNode *node, void *context) override {
    visits.push_back("selection");
    LinkTraverser::visitSelection(node, context);
  }
  void visitSwitch(SwitchNode *node, void *context) override {
    visits.push_back("switch");
    LinkTraverser::visitSwitch(node, context);
  }
  void visitCase(CaseNode *node, void *context) override {
    visits.push_back("case");
    LinkTraverser::visitCase(node, context);
  }
  void visitLoop(LoopNode *node, void *context) override {
    visits.push_back("loop");
    LinkTraverser::visitLoop(node, context);
  }
  void visitBranch(BranchNode *node, void *context) override {
    visits.push_back("branch");
    LinkTraverser::visitBranch(node, context);
  }
  // Fails through the result code, since begin returns nothing. runLinkTraverser has to look at
  // the code after this call and before it enters the tree.
  void begin(TreeNode *) override {
    if (failBegin)
      resultCode = kLinkError;
  }
  void finish() override { finished = true; }

  TreeBuilder builder;
  std::vector<std::string> visits;
  std::string stopAt;
  std::string growAt;
  // Growth needs both this pointer and a symbol whose name equals growAt; while the pointer is
  // null the tree is left as it was built.
  AggregateNode *growInto = nullptr;
  bool failBegin = false;
  bool finished = false;
};

class LinkTraverserTest : public LinkFixture {
protected:
  TreeBuilder build;
};

TEST_F(LinkTraverserTest, WalksOptionalChildrenAndSkipsInitializerLists) {
  struct Case {
    const char *what;
    TreeNode *root;
    std::vector<std::string> visits;
  };
  // The list has a symbol child, so a walk that entered initializer lists would show
  // "symbol:hidden" between a and c.
  InitializerListNode *list = poolNew<InitializerListNode>(SourceLocation(), build.type());
  list->children.pushBack(build.symbol("hidden"));
  // Null stands for an optional child that is absent. In the full loop the constructor takes body,
  // test, step, while the expected visits run test, body, step, so the row checks execution order
  // and not storage order.
  const Case cases[] = {
      {"initializer list", build.aggregate({build.symbol("a"), list, build.symbol("c")}),
       {"symbol:a", "symbol:c"}},
      {"selection without false branch",
       poolNew<SelectionNode>(SourceLocation(), build.type(), build.symbol("test"), build.symbol("then"), nullptr),
       {"selection", "symbol:test", "symbol:then"}},
      {"switch without body", poolNew<SwitchNode>(SourceLocation(), build.symbol("selector"), nullptr),
       {"switch", "symbol:selector"}},
      {"default label", poolNew<CaseNode>(SourceLocation(), nullptr), {"case"}},
      {"loop without test or terminal",
       poolNew<LoopNode>(SourceLocation(), build.symbol("body"), nullptr, nullptr, true), {"loop", "symbol:body"}},
      {"loop in full",
       poolNew<LoopNode>(SourceLocation(), build.symbol("body"), build.symbol("test"), build.symbol("step"), true),
       {"loop", "symbol:test", "symbol:body", "symbol:step"}},
      {"bare return", poolNew<BranchNode>(SourceLocation(), OpReturn), {"branch"}},
  };
  for (const Case &c : cases) {
    // A new pass for each row, because visits and resultCode would otherwise carry over from the
    // row before.
    RecordingTraverser pass;
    EXPECT_EQ(runLinkTraverser(pass, c.root), kLinkOk) << c.what;
    EXPECT_EQ(pass.visits, c.visits) << c.what;
    EXPECT_TRUE(pass.finished) << c.what;
  }
}

TEST_F(LinkTraverserTest, AResultCodeStopsEveryEnclosingWalkAndSkipsFinish) {
  // The stopping symbol sits in an inner sequence. Its sibling y checks that the inner walk ends,
  // while the addition and z, which belong to the outer sequence, check that the outer walk ends
  // too.
  TreeNode *root = build.aggregate({build.aggregate({build.symbol("x"), build.symbol("stop"), build.symbol("y")}),
                                    build.binary(OpAdd, build.symbol("l"), build.symbol("r")), build.symbol("z")});
  RecordingTraverser pass;
  pass.stopAt = "stop";
  EXPECT_EQ(runLinkTraverser(pass, root), kLinkError);
  EXPECT_EQ(pass.visits, (std::vector<std::string>{"symbol:x", "symbol:stop"}));
  EXPECT_FALSE(pass.finished);
}

TEST_F(LinkTraverserTest, AFailingBeginSkipsTheWalk) {
  RecordingTraverser pass;
  pass.failBegin = true;
  EXPECT_EQ(runLinkTraverser(pass, build.aggregate({build.symbol("a")})), kLinkError);
  EXPECT_TRUE(pass.visits.empty());
  EXPECT_FALSE(pass.finished);
}

TEST_F(LinkTraverserTest, ChildrenAppendedDuringTheWalkAreNotVisited) {
  // The pass appends "late" to this same root while its first child is being visited. The walk
  // covers the two children present when it began, so the third is in the tree afterwards but has
  // no visit.
  AggregateNode *root = build.aggregate({build.symbol("grow"), build.symbol("b")});
  RecordingTraverser pass;
  pass.growAt = "grow";
  pass.growInto = root;
  EXPECT_EQ(runLinkTraverser(pass, root), kLinkOk);
  EXPECT_EQ(pass.visits, (std::vector<std::string>{"symbol:grow", "symbol:b"}));
  EXPECT_EQ(root->children.size(), 3u);
}

TEST_F(LinkTraverserTest, NestingBeyondTheBoundFailsWithOutOfResources) {
  struct Case {
    uint32_t depth;
    int32_t result;
  };
  // A chain one level under the bound must pass and one level over it must fail. The 50000 case
  // lies far past the bound and checks that the walk gives up instead of recursing all the way
  // down.
  for (const Case &c : {Case{kMaxLinkWalkDepth - 1, kLinkOk}, Case{kMaxLinkWalkDepth + 1, kLinkOutOfResources},
                        Case{50000, kLinkOutOfResources}}) {
    TreeNode *root = build.symbol("leaf");
    for (uint32_t i = 0; i < c.depth; ++i)
      root = build.unary(root);
    RecordingTraverser pass;
    EXPECT_EQ(runLinkTraverser(pass, root), c.result) << c.depth;
    // Unary nodes are not recorded by this pass, so a walk that reaches the end shows exactly one
    // visit, the leaf. A refused walk stops above the leaf and shows none.
    EXPECT_EQ(pass.visits.size(), c.result == kLinkOk ? 1u : 0u) << c.depth;
  }
}

TEST_F(LinkTraverserTest, VaryingRemapRenumbersOnlyTheInputRange) {
  struct Case {
    int32_t id;
    int32_t remapped;
  };
  // The input range is the 128 ids from 17 to 144, and an id's table index is id - 17. Id 80 takes
  // entry 63, which is 1000 + 63 = 1063, and 144 takes entry 127, which is 1127. The neighbours 16
  // and 145 lie just outside and stay as they are.
  const Case cases[] = {{16, 16}, {17, 1000}, {80, 1063}, {144, 1127}, {145, 145}, {0, 0}};
  std::vector<SymbolNode *> symbols;
  AggregateNode *root = build.aggregate({});
  for (const Case &c : cases) {
    symbols.push_back(build.symbol("v", c.id));
    root->children.pushBack(symbols.back());
  }
  VaryingRemapTraverser remap(nullptr, nullptr, nullptr);
  for (uint32_t k = 0; k < 128; ++k)
    remap.remapTable.push_back(1000 + k);
  EXPECT_EQ(runLinkTraverser(remap, root), kLinkOk);
  for (uint32_t i = 0; i < symbols.size(); ++i)
    EXPECT_EQ(symbols[i]->reservedWord, cases[i].remapped) << cases[i].id;
}

TEST_F(LinkTraverserTest, VaryingRemapKeepsIdsPastTheTable) {
  SymbolNode *inTable = build.symbol("a", 17);
  SymbolNode *pastTable = build.symbol("b", 19);
  VaryingRemapTraverser remap(nullptr, nullptr, nullptr);
  // Two entries cover ids 17 and 18. Id 19 would need index 2, past the end of the table, so it
  // keeps its number even though it lies in the input range.
  remap.remapTable = {30, 31};
  EXPECT_EQ(runLinkTraverser(remap, build.aggregate({inTable, pastTable})), kLinkOk);
  EXPECT_EQ(inTable->reservedWord, 30);
  EXPECT_EQ(pastTable->reservedWord, 19);
}

//===----------------------------------------------------------------------===//
// Member register maps.
//===----------------------------------------------------------------------===//

class MemberMapTest : public ::testing::Test {
protected:
  // The shared structure and block maps outlive a single test, so they are destroyed here to keep
  // entries made by one test out of the next.
  void TearDown() override { destroyMemberRegisterMaps(); }
  MemberRegisterMap map;
};

TEST_F(MemberMapTest, LookupsClampToTheLastEntry) {
  // Aggregates are laid out one after another in a single list: 100 takes entries 0 and 1, and 200
  // takes entries 2 to 4.
  map.addAggregate(100, 2);
  map.addAggregate(200, 3);
  for (uint32_t i = 0; i < 2; ++i)
    map.setMember(100, i, 10 + i, nullptr, "s" + std::to_string(i));
  for (uint32_t i = 0; i < 3; ++i)
    map.setMember(200, i, 20 + i, nullptr, "t" + std::to_string(i));
  struct Case {
    uint32_t id, index, registerId;
  };
  // An index is bounded by the end of the whole list, not by the aggregate's own count. Member 2
  // of aggregate 100 is entry 0 + 2, the first member of 200, with register 20. Member 3 of 200
  // would be entry 5, so it falls back to entry 4, with register 22.
  for (const Case &c : {Case{100, 0, 10}, Case{100, 1, 11}, Case{100, 2, 20}, Case{200, 2, 22}, Case{200, 3, 22},
                        Case{200, 1000, 22}}) {
    MemberEntry *entry = map.getMember(c.id, c.index);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->registerId, c.registerId) << c.id << "[" << c.index << "]";
  }
  // Element 1 of member 0 of an aggregate of count 2 is its third entry.
  EXPECT_EQ(map.getArrayMember(100, 0, 1)->registerId, 20u);
  // Element 5 of member 1 with a count of 3 is offset 5 * 3 + 1 = 16, far past the end, so the
  // last entry answers.
  EXPECT_EQ(map.getArrayMember(200, 1, 5)->registerId, 22u);
  EXPECT_EQ(map.getMember(200, 0)->name, "t0");
}

TEST_F(MemberMapTest, ARepeatedAggregateKeepsItsFirstRange) {
  map.addAggregate(5, 2);
  // The second call still appends its 4 entries, which makes 6 in all, but id 5 goes on pointing
  // at its first range of 2. The next aggregate therefore starts at entry 6.
  map.addAggregate(5, 4);
  EXPECT_EQ(map.getMemberCount(5), 2u);
  EXPECT_EQ(map.entryCount(), 6u);
  map.addAggregate(6, 1);
  map.setMember(6, 0, 77, nullptr, "m");
  EXPECT_EQ(map.getMember(6, 0)->registerId, 77u);
  // Index 2 runs past the first range into an entry appended by the repeated call. That entry has
  // had no member set, so its register id is still 0.
  EXPECT_EQ(map.getMember(5, 2)->registerId, 0u);
}

TEST_F(MemberMapTest, UnknownIdsAndEmptyMapsGiveNothing) {
  EXPECT_EQ(map.getMember(1, 0), nullptr);
  EXPECT_EQ(map.getMemberCount(1), 0u);
  // An aggregate of no members is known to the map yet adds no entries. The list is still empty,
  // so there is no last entry to fall back to and the lookup gives null.
  map.addAggregate(1, 0);
  EXPECT_TRUE(map.contains(1));
  EXPECT_EQ(map.getMember(1, 0), nullptr);
  map.addAggregate(2, 2);
  // The map now has entries, yet an unknown id still gives null: falling back to the last entry
  // applies to indices of known ids only.
  EXPECT_EQ(map.getMember(3, 0), nullptr);
  EXPECT_EQ(map.getMemberCount(3), 0u);
  map.clear();
  EXPECT_FALSE(map.contains(2));
  EXPECT_EQ(map.entryCount(), 0u);
}

TEST_F(MemberMapTest, NoRangeEntryExistsForAnyId) {
  for (uint32_t id : {0u, 1u, 17u, 144u, 0x10000000u, 0x70000000u, UINT32_MAX})
    EXPECT_EQ(findRangeEntryForId(id), nullptr) << id;
}

TEST_F(MemberMapTest, TheSharedMapsAreCreatedEmptyAfterDestruction) {
  MemberRegisterMap *structures = getStructMemberMap();
  ASSERT_NE(structures, nullptr);
  EXPECT_EQ(getStructMemberMap(), structures);
  structures->addAggregate(9, 3);
  getBlockMemberMap()->addAggregate(9, 1);
  // This ends the maps fetched above, so `structures` must not be used past this point. The checks
  // below ask for the maps again, and that request is what creates them anew.
  destroyMemberRegisterMaps();
  EXPECT_EQ(getStructMemberMap()->entryCount(), 0u);
  EXPECT_EQ(getBlockMemberMap()->getMemberCount(9), 0u);
}

//===----------------------------------------------------------------------===//
// The preliminary pass.
//===----------------------------------------------------------------------===//

/// (name, write context, read context) at every symbol visit.
using ContextRecord = std::tuple<std::string, int, int>;

class RecordingPreliminary : public PreliminaryTraverser {
public:
  // The fourth base argument, the shader metadata, is null here. Tests that need the list of
  // fragment outputs read use PreliminaryTraverser directly and pass metadata.
  RecordingPreliminary(uint8_t stageCode, TypeTable *types)
      : PreliminaryTraverser(nullptr, nullptr, stageCode, nullptr, types) {}
  void visitSymbol(SymbolNode *node, void *context) override {
    // The contexts are taken before the base method runs, so the record holds what the parent
    // operator set up for this operand. A symbol without a name is recorded under an empty one.
    seen.emplace_back(node->name ? node->name->c_str() : "", writeContext, readContext);
    PreliminaryTraverser::visitSymbol(node, context);
  }
  std::vector<ContextRecord> named(const std::string &name) const {
    std::vector<ContextRecord> out;
    for (const ContextRecord &record : seen)
      if (std::get<0>(record) == name)
        out.push_back(record);
    return out;
  }
  std::vector<ContextRecord> seen;
};

class PreliminaryTest : public LinkFixture {
protected:
  TreeBuilder build;
  // Serves the hand-built trees only. Compiled shaders bring a type table in their result, and the
  // pass has to be given that one.
  TypeTable types;
};

TEST_F(PreliminaryTest, OperatorsSetTheReadAndWriteContexts) {
  struct Row {
    const char *body;
    std::vector<ContextRecord> expected;
  };
  const std::string globals = "#version 130\nuniform int i; uniform float y; float x; float a[4];\n";
  // Plain assignment only writes its left side, while += and ++ both read and write it. In a[i] =
  // y the array keeps the write context but the subscript is read, so i is (0, 1). The same holds
  // for i in a[i] * y, where the array is read as well.
  const Row rows[] = {
      {"x = y;", {{"x", 1, 0}, {"y", 0, 1}}},
      {"x += y;", {{"x", 1, 1}, {"y", 0, 1}}},
      {"a[i] = y;", {{"a", 1, 0}, {"i", 0, 1}, {"y", 0, 1}}},
      {"x++;", {{"x", 1, 1}}},
      {"x = a[i] * y;", {{"x", 1, 0}, {"a", 0, 1}, {"i", 0, 1}, {"y", 0, 1}}},
  };
  for (const Row &row : rows) {
    KeptShader *shader = compileKept(kFragment, globals + "void main() { " + row.body + " }\n");
    ASSERT_NE(shader, nullptr) << row.body;
    RecordingPreliminary pass(kFragment, &shader->result->typeTable);
    EXPECT_EQ(runLinkTraverser(pass, shader->result->root), kLinkOk) << row.body;
    // The compiled tree may hold symbols besides the four under test, so the visits are narrowed
    // to those names. Their order is kept, because the expected lists are compared in visit order.
    std::vector<ContextRecord> seen;
    for (const ContextRecord &record : pass.seen)
      if (std::get<0>(record) == "x" || std::get<0>(record) == "y" || std::get<0>(record) == "a" ||
          std::get<0>(record) == "i")
        seen.push_back(record);
    EXPECT_EQ(seen, row.expected) << row.body;
  }
}

TEST_F(PreliminaryTest, ReadFragmentOutputsAreListedOnce) {
  struct Row {
    const char *body;
    std::vector<std::string> read;
  };
  // The first row reads gl_FragColor more than once and expects one entry. The second only writes,
  // so nothing is listed. In the third, reading one element lists the whole array by name, and the
  // written gl_FragDepth stays off the list.
  const Row rows[] = {
      {"gl_FragColor = vec4(1.0); vec4 c = gl_FragColor; c = gl_FragColor * c; gl_FragColor = c;",
       {"gl_FragColor"}},
      {"gl_FragColor = vec4(1.0);", {}},
      {"gl_FragData[1] = vec4(0.5); gl_FragDepth = gl_FragData[1].x;", {"gl_FragData"}},
  };
  for (const Row &row : rows) {
    KeptShader *shader = compileKept(kFragment, std::string("void main() { ") + row.body + " }\n");
    ASSERT_NE(shader, nullptr) << row.body;
    PreliminaryTraverser pass(nullptr, nullptr, kFragment, &shader->metadata, &shader->result->typeTable);
    EXPECT_EQ(runLinkTraverser(pass, shader->result->root), kLinkOk) << row.body;
    EXPECT_EQ(pass.fragmentOutputsRead.names(), row.read) << row.body;
  }
}

TEST_F(PreliminaryTest, ASequenceResetsBothContexts) {
  // x = (y; z): the statements of the inner sequence are walked with
  // neither context left over from the assignment.
  TreeNode *root = build.aggregate(
      {build.binary(OpAssign, build.symbol("x"), build.aggregate({build.symbol("y"), build.symbol("z")}))});
  RecordingPreliminary pass(kFragment, &types);
  EXPECT_EQ(runLinkTraverser(pass, root), kLinkOk);
  // The right side of an assignment is normally read, as y is in x = y. Without the reset, y and z
  // would be recorded as (0, 1).
  EXPECT_EQ(pass.seen, (std::vector<ContextRecord>{{"x", 1, 0}, {"y", 0, 0}, {"z", 0, 0}}));
}

TEST_F(PreliminaryTest, AReturnedValueIsRead) {
  TreeNode *root = build.aggregate({poolNew<BranchNode>(SourceLocation(), OpReturn, build.symbol("r"))});
  RecordingPreliminary pass(kVertex, &types);
  EXPECT_EQ(runLinkTraverser(pass, root), kLinkOk);
  EXPECT_EQ(pass.seen, (std::vector<ContextRecord>{{"r", 0, 1}}));
}

TEST_F(PreliminaryTest, OperandsWithoutPrecisionTakeTheOperationsCanonicalType) {
  constexpr uint8_t kMediump = 2;
  constexpr uint8_t kHighp = 3;
  // Five symbols share this type object on purpose. A pass that wrote the precision into the type,
  // and not into a new pointer on the node, would change all of them at once, which the check on
  // plain's precision would catch.
  GlslType *plain = build.type();
  SymbolNode *left = build.symbol("l", 0, plain);
  SymbolNode *right = build.symbol("r", 0, plain);
  SymbolNode *secondLeft = build.symbol("l2", 0, plain);
  // This operand brings a precision of its own, so the mediump addition above it must leave it at
  // highp.
  SymbolNode *precise = build.symbol("p", 0, build.type(kHighp));
  SymbolNode *negated = build.symbol("n", 0, plain);
  SymbolNode *argument = build.symbol("c", 0, plain);
  AggregateNode *constructor = build.aggregate({argument}, OpConstructFloat);
  // The result type is set after construction because the builder gives aggregates and unary nodes
  // a type of precision 0, which would leave nothing to hand down.
  constructor->type = build.type(kMediump);
  UnaryNode *negation = build.unary(negated);
  negation->type = build.type(kMediump);
  TreeNode *root = build.aggregate({build.binary(OpMul, left, right, build.type(kMediump)),
                                    build.binary(OpAdd, secondLeft, right, build.type(kMediump)),
                                    build.binary(OpAdd, precise, right, build.type(kMediump)), negation,
                                    constructor});
  PreliminaryTraverser pass(nullptr, nullptr, kFragment, nullptr, &types);
  EXPECT_EQ(runLinkTraverser(pass, root), kLinkOk);

  GlslType expected(BasicType::Float);
  expected.qualifiers.precision = kMediump;
  // The canonical type is looked up by value in the table the pass used, so the comparisons below
  // can be made on pointers: equal types from one table are the same object.
  GlslType *canonical = types.getCanonicalType(expected);
  EXPECT_EQ(left->type, canonical);
  EXPECT_EQ(secondLeft->type, canonical);
  EXPECT_EQ(negated->type, canonical);
  EXPECT_EQ(argument->type, canonical);
  // The right operand of all three binary operations keeps the type it was built with, although it
  // has no precision either. In these operations the type is handed to the left operand.
  EXPECT_EQ(right->type, plain);
  EXPECT_EQ(plain->qualifiers.precision, 0);
  EXPECT_EQ(precise->type->qualifiers.precision, kHighp);
}

//===----------------------------------------------------------------------===//
// The pass driver and the shader-set object.
//===----------------------------------------------------------------------===//

/// A code generator that records its calls and answers the codes it is
/// given.
class RecordingGenerator : public StageCodeGenerator {
public:
  // Kept outside the generator and reached by reference, because the shader-set object destroys
  // the generator before the test reads the calls, and the destructor itself still counts into it.
  struct Log {
    std::vector<std::string> calls;
    PoolAllocator *poolAtSetUp = nullptr;
    bool mapsEmptyAtSetUp = false;
    int32_t released = 0;
  };

  RecordingGenerator(uint8_t stage, Log &log) : StageCodeGenerator(stage), log(log) {}
  ~RecordingGenerator() override { ++log.released; }

  void setGeometryLayout(const GeometryLayoutValues &) override { log.calls.push_back("geometry layout"); }
  void setFragmentLayout(uint8_t, uint8_t) override { log.calls.push_back("fragment layout"); }
  void setTessControlLayout(const DefaultStateRecord *, const TessControlPair &, const ShaderMetadataImpl &) override {
    log.calls.push_back("tess control layout");
  }
  void setTessLayout(const DefaultStateRecord *, const TessControlPair &, const TessEvalLayoutValues &) override {
    log.calls.push_back("tess layout");
  }
  void setComputeLayout(int32_t, int32_t, int32_t, bool) override { log.calls.push_back("compute layout"); }
  uint32_t setUpStage(const PreliminaryTraverser &, AllocationTraverser *allocation, const DefaultStateRecord *,
                      uint8_t) override {
    log.calls.push_back("set up");
    // Records which pool is current at this moment, so a test can compare it with the pool that
    // was current before the driver was called.
    log.poolAtSetUp = getCurrentPoolAllocator();
    // Stays false when there is no allocation pass, so a true value proves both that the pass
    // exists and that it left the two shared maps empty by this time.
    log.mapsEmptyAtSetUp =
        allocation && getStructMemberMap()->entryCount() == 0 && getBlockMemberMap()->entryCount() == 0;
    // What the stage's declarations record in its register manager.
    if (allocation && declaresDriverUniform)
      allocation->regManager->driverUniformsAdded = 1;
    if (allocation && declaresUniform)
      allocation->regManager->uniforms.emplace_back();
    // Whatever the test put here is handed back unchanged, which lets a failure be placed at this
    // step; generateStage and finishStage do the same with their own results.
    return setUpResult;
  }
  uint32_t generateStage(CompileResult &) override {
    log.calls.push_back("generate");
    return generateResult;
  }
  ShaderIrModule *getIrContainer() override {
    log.calls.push_back("container");
    return nullptr;
  }
  ShaderIrHandle *finishModule() override {
    log.calls.push_back("finish module");
    return finishedHandle;
  }
  uint32_t finishStage(GenerationSlot &, ShaderMetadataImpl &, const DefaultStateRecord *, uint8_t,
                       const TessControlPair &) override {
    log.calls.push_back("finish");
    return finishResult;
  }

  // Not owned: the log has to outlive the generator, including its destructor.
  Log &log;
  uint32_t setUpResult = 0;
  uint32_t generateResult = 0;
  /// What finishModule answers; null means no module to finish.
  ShaderIrHandle *finishedHandle = nullptr;
  uint32_t finishResult = 0;
  bool declaresDriverUniform = false;
  bool declaresUniform = false;
};

class LinkDriverTest : public LinkFixture {
protected:
  void TearDown() override { destroyMemberRegisterMaps(); }

  // Runs the driver on one stage with a register manager of the matching kind, fragment or vertex.
  // The manager lives only for this call, so tests can judge the result code, the log and the
  // tree, but not the manager's contents.
  int32_t run(CompileResult &stage, uint8_t stageCode, RecordingGenerator &generator) {
    RegManagerSetup setup;
    std::unique_ptr<GlslRegManager> manager;
    if (stageCode == kFragment)
      manager.reset(new FragmentRegManager(setup));
    else
      manager.reset(new VertexRegManager(setup));
    return runLinkPasses(nullptr, nullptr, stage, &metadata, *manager, generator, &infoLog, &internalLog);
  }

  ShaderMetadataImpl metadata;
  ObjectInfoLog infoLog{false, true};
  ObjectInfoLog internalLog{false, true};
  TreeBuilder build;
};

TEST_F(LinkDriverTest, AStageRunsItsPassesThenGeneratesInTheCallersPool) {
  KeptShader *shader = compileKept(kFragment, "void main() { gl_FragColor = vec4(1.0); }\n");
  ASSERT_NE(shader, nullptr);
  // Plants an entry before the run. Were the driver to work on the maps it finds, the set-up step
  // would see this entry and mapsEmptyAtSetUp would be false.
  getStructMemberMap()->addAggregate(3, 2);
  PoolAllocator *caller = getCurrentPoolAllocator();
  RecordingGenerator::Log log;
  RecordingGenerator generator(kFragment, log);
  EXPECT_EQ(run(*shader->result, kFragment, generator), kLinkOk);
  EXPECT_EQ(log.calls, (std::vector<std::string>{"set up", "generate"}));
  EXPECT_EQ(log.poolAtSetUp, caller);
  EXPECT_TRUE(log.mapsEmptyAtSetUp);
  EXPECT_EQ(getCurrentPoolAllocator(), caller);
  // The allocation pass took the maps with it: the next one is new.
  EXPECT_EQ(getStructMemberMap()->getMemberCount(3), 0u);
  // The log may give null when nothing was written, and a string comparison of null with an empty
  // text would fail, so null is turned into an empty text first.
  EXPECT_STREQ(infoLog.getText() ? infoLog.getText() : "", "");
}

TEST_F(LinkDriverTest, AFailingStepSkipsEveryLaterStep) {
  struct Case {
    const char *what;
    bool deepTree;
    uint32_t setUpResult;
    uint32_t generateResult;
    int32_t result;
    std::vector<std::string> calls;
  };
  // Generator codes come back from the driver as they are: 5 from set-up is 5 from the run, and 7
  // from generation is 7. The deep tree fails in the walk, before the generator is called at all,
  // so its call list is empty.
  const Case cases[] = {
      {"preliminary pass", true, 0, 0, kLinkOutOfResources, {}},
      {"stage set-up", false, 5, 0, 5, {"set up"}},
      {"stage generation", false, 0, 7, 7, {"set up", "generate"}},
  };
  for (const Case &c : cases) {
    KeptShader *shader = compileKept(kVertex, "void main() { gl_Position = vec4(0.0); }\n");
    ASSERT_NE(shader, nullptr);
    if (c.deepTree) {
      TreeNode *chain = build.symbol("leaf");
      // Ten levels past the bound, so the preliminary pass gives up. The chain replaces the
      // compiled tree's root, while the rest of the compile result stays in use.
      for (uint32_t i = 0; i < kMaxLinkWalkDepth + 10; ++i)
        chain = build.unary(chain);
      shader->result->root = build.aggregate({chain});
    }
    getBlockMemberMap()->addAggregate(4, 1);
    PoolAllocator *caller = getCurrentPoolAllocator();
    RecordingGenerator::Log log;
    RecordingGenerator generator(kVertex, log);
    generator.setUpResult = c.setUpResult;
    generator.generateResult = c.generateResult;
    EXPECT_EQ(run(*shader->result, kVertex, generator), c.result) << c.what;
    EXPECT_EQ(log.calls, c.calls) << c.what;
    EXPECT_EQ(getCurrentPoolAllocator(), caller) << c.what;
    // The deep tree already fails in the preliminary pass, so nothing is claimed about the maps in
    // that case. The destruction at the end of the loop body clears the planted entry before the
    // next case.
    if (!c.deepTree) {
      EXPECT_EQ(getBlockMemberMap()->getMemberCount(4), 0u) << c.what;
    }
    destroyMemberRegisterMaps();
  }
}

TEST_F(LinkDriverTest, TheDeepestChainTheFrontEndBuildsFailsCleanly) {
  // Addition groups from the left, so u + u + u becomes (u + u) + u and each further term nests
  // the tree one level deeper. With 20000 terms the front end still compiles it, and the link pass
  // is the step that refuses it.
  std::string chain = "uniform float u;\nvoid main() { gl_FragColor = vec4(u";
  for (uint32_t i = 0; i < 20000; ++i)
    chain += " + u";
  chain += "); }\n";
  KeptShader *shader = compileKept(kFragment, chain);
  ASSERT_NE(shader, nullptr);
  RecordingGenerator::Log log;
  RecordingGenerator generator(kFragment, log);
  EXPECT_EQ(run(*shader->result, kFragment, generator), kLinkOutOfResources);
  EXPECT_TRUE(log.calls.empty());
}

TEST_F(LinkDriverTest, OnlyFragmentStagesReorderDiscards) {
  SettingsValues &values = settings();
  // The settings object is shared by the whole process, so the value is put back at the end;
  // otherwise later tests would run under the last setting tried here.
  const int32_t saved = values.OGL_discardOptEnable;
  for (int32_t setting : {0, 1, 2})
    for (uint8_t stage = 0; stage <= 5; ++stage) {
      values.OGL_discardOptEnable = setting;
      // Any setting other than 0 turns the reordering on, and then for the fragment stage alone:
      // of the 18 combinations, just two are true.
      EXPECT_EQ(runsDiscardReordering(stage), stage == kFragment && setting != 0)
          << "stage " << int(stage) << " setting " << setting;
    }
  values.OGL_discardOptEnable = saved;
}

//===----------------------------------------------------------------------===//
// The motion-blur rewrite.
//===----------------------------------------------------------------------===//

/// A blur shader: \p loops goes into main()'s body between the accumulator
/// and the output.
std::string blurShader(const std::string &loops) {
  // With no #version line the shader may use varying, texture2D and gl_FragColor. For a single
  // loop, main() has three statements: the accumulator's declaration, the loop and the output, so
  // the loop is at index 1.
  return "uniform sampler2D s;\nuniform vec2 velocity;\nvarying vec2 coord;\n"
         "void main() {\n  vec3 acc = vec3(0.0);\n" +
         loops + "  gl_FragColor = vec4(acc, 1.0);\n}\n";
}

// The defaults build the shape that the rewrite accepts: 8 samples along the velocity, each
// divided by 8.0 and summed. Each parameter replaces one part of it, and extra adds statements
// after the accumulation.
std::string blurLoop(const char *test = "i < 8", const char *step = "++i", const char *divisor = "8.0",
                     const char *extra = "") {
  return std::string("  for (int i = 0; ") + test + "; " + step + ") {\n" +
         "    vec2 offset = coord - velocity.xy * float(i);\n" + "    acc += texture2D(s, offset).xyz / " + divisor +
         ";\n" + extra + "  }\n";
}

/// The statements of main()'s body.
NodeList *mainBody(TreeNode *root) {
  // Looks through the top-level sequence for the function node named "main(", then for the first
  // sequence among that function's children. The result points into the tree, so it shows later
  // changes to the body, and it is null when there is no such function.
  AggregateNode *sequence = root ? root->getAsAggregate() : nullptr;
  for (uint32_t i = 0; sequence && i < sequence->children.size(); ++i) {
    AggregateNode *function = sequence->children[i] ? sequence->children[i]->getAsAggregate() : nullptr;
    if (!function || function->op != OpFunction || !function->name || !function->name->equals("main("))
      continue;
    for (TreeNode *part : function->children)
      if (AggregateNode *body = part ? part->getAsAggregate() : nullptr; body && body->op == OpSequence)
        return &body->children;
  }
  return nullptr;
}

std::string symbolName(const TreeNode *node) {
  const SymbolNode *symbol = node ? node->getAsSymbol() : nullptr;
  return symbol && symbol->name ? std::string(symbol->name->c_str()) : "<none>";
}

/// The components of a float vector swizzle's type, or 0 when \p node is
/// not one over a symbol or call.
uint32_t swizzleWidth(const TreeNode *node) {
  const BinaryNode *swizzle = node ? node->getAsBinary() : nullptr;
  return swizzle && swizzle->op == OpVectorSwizzle && swizzle->type->basicType == BasicType::Float
             ? swizzle->type->rows
             : 0;
}

class MotionBlurTest : public LinkFixture {
protected:
  /// Runs the rewrite on a compiled \p source; main()'s body afterwards.
  /// \p intDivisor: the float constant 8.0 becomes the int 8 first (the
  /// front end converts a written int divisor to float).
  NodeList *rewrite(const std::string &source, bool intDivisor = false) {
    KeptShader *shader = compileKept(kFragment, source);
    if (!shader)
      return nullptr;
    // Makes the shader's own pool current during the rewrite, so new nodes belong to the same pool
    // as the tree they are linked into.
    CurrentPoolScope stagePool(shader->result->pool);
    result = shader->result;
    if (intDivisor)
      makeEightsInts(result->root);
    // The statement pointers are copied after the int conversion and just before the rewrite, so
    // the comparison covers the rewrite alone.
    before.clear();
    if (NodeList *body = mainBody(result->root))
      before.assign(body->begin(), body->end());
    rewriteMotionBlurLoops(*result, &infoLog, &internalLog);
    // The body is looked up again from the root, so the test sees the tree as the rewrite left it.
    return mainBody(result->root);
  }
  static void makeEightsInts(TreeNode *root) {
    TreeTraverser walk;
    walk.preVisit = 1;
    walk.visitConstant = [](ConstantNode *node, TreeTraverser *) {
      // Only the first component is examined, which is enough for the scalar divisor. 8.0 is exact
      // in a float, so the equality test is reliable, and the loop bound 8 is left alone because
      // it is already tagged as an int.
      ConstantUnion &entry = node->values[0];
      if (entry.tag == uint8_t(ConstantTag::Float) && entry.value.f == 8.0f)
        entry.setInt(8);
    };
    traverseTree(root, &walk);
  }
  /// Whether main()'s body holds the statements it held before.
  bool unchanged(const NodeList *body) const {
    // Compares statement nodes by pointer, count and order. A change inside a statement that keeps
    // its node would go unnoticed.
    return body && std::vector<TreeNode *>(body->begin(), body->end()) == before;
  }

  CompileResult *result = nullptr;
  std::vector<TreeNode *> before;
  ObjectInfoLog infoLog{false, true};
  ObjectInfoLog internalLog{false, true};
};

TEST_F(MotionBlurTest, AForStatementInMainsBodyIsGuardedByAZeroVelocityTest) {
  NodeList *body = rewrite(blurShader(blurLoop()));
  ASSERT_NE(body, nullptr);
  ASSERT_EQ(body->size(), before.size());
  // The accumulator's declaration, the for statement, the output.
  ASSERT_EQ(body->size(), 3u);
  EXPECT_EQ((*body)[0], before[0]);
  EXPECT_EQ((*body)[2], before[2]);
  // When the velocity is zero every offset equals coord, so the loop adds the same sample 8 times
  // at one eighth each, which is one plain sample. The guard takes that short branch and otherwise
  // runs the loop.
  SelectionNode *guard = (*body)[1] ? (*body)[1]->getAsSelection() : nullptr;
  ASSERT_NE(guard, nullptr);
  EXPECT_EQ(guard->type->basicType, BasicType::Void);
  // The original for node itself becomes the false branch; it is moved under the guard and not
  // copied.
  EXPECT_EQ(guard->falseBranch, before[1]);

  // velocity.xy == vec2(0.0, 0.0)
  BinaryNode *test = guard->condition ? guard->condition->getAsBinary() : nullptr;
  ASSERT_NE(test, nullptr);
  EXPECT_EQ(test->op, OpEqual);
  EXPECT_EQ(test->type->basicType, BasicType::Bool);
  // OpEqual on two vec2 operands compares them as a whole and gives a single bool, which a
  // selection's condition needs.
  EXPECT_TRUE(test->type->isScalar());
  ASSERT_EQ(swizzleWidth(test->left), 2u);
  BinaryNode *velocity = test->left->getAsBinary();
  EXPECT_EQ(symbolName(velocity->left), "velocity");
  EXPECT_EQ(velocity->left->getAsSymbol()->reservedWord, 0);
  // The right operand of a swizzle is a list of int constants naming the components, so .xy is 0
  // followed by 1.
  AggregateNode *xy = velocity->right ? velocity->right->getAsAggregate() : nullptr;
  ASSERT_NE(xy, nullptr);
  ASSERT_EQ(xy->children.size(), 2u);
  for (int32_t c = 0; c < 2; ++c)
    EXPECT_EQ(xy->children[uint32_t(c)]->getAsConstant()->values[0].value.i, c);
  ConstantNode *zero = test->right ? test->right->getAsConstant() : nullptr;
  ASSERT_NE(zero, nullptr);
  EXPECT_EQ(zero->type->rows, 2);
  EXPECT_EQ(zero->type->storageQualifier, uint8_t(StorageQualifier::Const));
  for (uint32_t c = 0; c < 2; ++c) {
    EXPECT_EQ(zero->values[c].tag, uint8_t(ConstantTag::Float));
    EXPECT_EQ(zero->values[c].value.f, 0.0f);
  }

  // { acc = texture2D(s, coord).xyz; }
  AggregateNode *branch = guard->trueBranch ? guard->trueBranch->getAsAggregate() : nullptr;
  ASSERT_NE(branch, nullptr);
  EXPECT_EQ(branch->op, OpSequence);
  // One assignment and no addition: acc starts at vec3(0.0) in this shader, so storing the sample
  // gives the same sum as accumulating it.
  ASSERT_EQ(branch->children.size(), 1u);
  BinaryNode *assignment = branch->children[0]->getAsBinary();
  ASSERT_NE(assignment, nullptr);
  EXPECT_EQ(assignment->op, OpAssign);
  EXPECT_EQ(assignment->type->rows, 3);
  EXPECT_EQ(symbolName(assignment->left), "acc");
  ASSERT_EQ(swizzleWidth(assignment->right), 3u);
  // Under the swizzle sits the texture call, whose coordinate is coord directly. The offset
  // variable is declared inside the loop body and does not exist in this branch.
  AggregateNode *call = assignment->right->getAsBinary()->left->getAsAggregate();
  ASSERT_NE(call, nullptr);
  EXPECT_EQ(call->op, OpTexture2D);
  ASSERT_EQ(call->children.size(), 2u);
  EXPECT_EQ(symbolName(call->children[0]), "s");
  EXPECT_EQ(symbolName(call->children[1]), "coord");
  EXPECT_STREQ(infoLog.getText() ? infoLog.getText() : "", "");
}

TEST_F(MotionBlurTest, OnlyTheExactShapeInMainsBodyIsRewritten) {
  struct Case {
    const char *what;
    std::string loops;
    bool intDivisor;
  };
  // The match goes by shape and not by effect. Multiplying acc by 1.0 changes nothing in the
  // result, and 8 > i means the same as i < 8, yet both rows must be left alone. The block row
  // holds the accepted loop, but not directly in main()'s body.
  const Case cases[] = {
      {"one block deeper", "  {\n" + blurLoop() + "  }\n", false},
      {"counter <= N", blurLoop("i <= 8"), false},
      {"counter += 1", blurLoop("i < 8", "i += 1"), false},
      {"a third statement in the body", blurLoop("i < 8", "++i", "8.0", "    acc *= 1.0;\n"), false},
      {"an int divisor", blurLoop(), true},
      {"a counter compared from the right", blurLoop("8 > i"), false},
      {"a while loop", "  int i = 0;\n  while (i < 8) {\n    vec2 offset = coord - velocity.yx * float(i);\n"
                       "    acc += texture2D(s, offset).xyz / 8.0;\n  }\n", false},
  };
  for (const Case &c : cases) {
    NodeList *body = rewrite(blurShader(c.loops), c.intDivisor);
    ASSERT_NE(body, nullptr) << c.what;
    EXPECT_TRUE(unchanged(body)) << c.what;
  }
}

TEST_F(MotionBlurTest, ThePostIncrementMatchesAndOnlyTheFirstOfTwoLoopsIsTaken) {
  // Here the count and the divisor are both 4 and the step is i++, so neither the number 8 nor the
  // prefix form is built into the match. The second loop, in the default shape, would match on its
  // own.
  NodeList *body = rewrite(blurShader(blurLoop("i < 4", "i++", "4.0") + blurLoop()));
  ASSERT_NE(body, nullptr);
  ASSERT_EQ(body->size(), 4u);
  SelectionNode *first = (*body)[1] ? (*body)[1]->getAsSelection() : nullptr;
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->falseBranch, before[1]);
  // The second loop keeps its node and its place, since guarding the first one replaces a
  // statement without adding any.
  EXPECT_EQ((*body)[2], before[2]);
  EXPECT_EQ((*body)[2]->getAsSelection(), nullptr);
}

TEST_F(LinkDriverTest, TheMotionBlurRewriteRunsFirstOnlyUnderItsSetting) {
  SettingsValues &values = settings();
  const int32_t saved = values.OGL_motionBlurOptEnable;
  for (int32_t setting : {0, 1}) {
    values.OGL_motionBlurOptEnable = setting;
    KeptShader *shader = compileKept(kFragment, blurShader(blurLoop()));
    ASSERT_NE(shader, nullptr);
    RecordingGenerator::Log log;
    RecordingGenerator generator(kFragment, log);
    EXPECT_EQ(run(*shader->result, kFragment, generator), kLinkOk) << setting;
    NodeList *body = mainBody(shader->result->root);
    ASSERT_NE(body, nullptr);
    ASSERT_EQ(body->size(), 3u);
    // The loop is at index 1 of the body, so finding a selection there means the driver ran the
    // rewrite. With the setting at 0 the for statement must still be there.
    EXPECT_EQ((*body)[1]->getAsSelection() != nullptr, setting != 0) << setting;
    destroyMemberRegisterMaps();
  }
  values.OGL_motionBlurOptEnable = saved;
}

TEST_F(LinkDriverTest, RemappedInputsRewriteTheirParentsMemberEntries) {
  struct Case {
    const char *what;
    RegisterCategory parentCategory;
    std::vector<uint32_t> table;
    uint32_t memberAfter;
  };
  // The first table entry belongs to input id 17, so {17, 18} leaves 17 alone and {18, 18} turns
  // it into 18.
  const Case cases[] = {
      {"identity, structure", RegisterCategory::Structure, {17, 18}, 17},
      {"moved, structure", RegisterCategory::Structure, {18, 18}, 18},
      {"moved, block", RegisterCategory::Block, {18, 18}, 18},
  };
  for (const Case &c : cases) {
    RegManagerSetup setup;
    FragmentRegManager manager(setup);
    // The first id of the category, which the single structure or block added below stands for.
    // The input refers back to it through parentRegisterId.
    const RegisterId parent = registerIdBase(c.parentCategory);
    if (c.parentCategory == RegisterCategory::Block)
      manager.blocks.emplace_back();
    else
      manager.structures.emplace_back();
    manager.inputVariables.resize(2);
    manager.inputVariables[1].variableType.parentRegisterId = parent;
    MemberRegisterMap *owner =
        c.parentCategory == RegisterCategory::Block ? getBlockMemberMap() : getStructMemberMap();
    MemberRegisterMap *other =
        c.parentCategory == RegisterCategory::Block ? getStructMemberMap() : getBlockMemberMap();
    owner->addAggregate(parent, 2);
    owner->setMember(parent, 0, 17, nullptr, "a");
    // Register 99 has no entry in the two-entry table, so this member has to keep it whatever the
    // table says.
    owner->setMember(parent, 1, 99, nullptr, "b");
    // The other map gets the same aggregate id and the same register 17. It must not change, which
    // shows that the parent's category decides which map is rewritten.
    other->addAggregate(parent, 1);
    other->setMember(parent, 0, 17, nullptr, "a");
    remapMemberEntries(manager, c.table);
    EXPECT_EQ(owner->getMember(parent, 0)->registerId, c.memberAfter) << c.what;
    EXPECT_EQ(owner->getMember(parent, 1)->registerId, 99u) << c.what;
    EXPECT_EQ(other->getMember(parent, 0)->registerId, 17u) << c.what;
    destroyMemberRegisterMaps();
  }
}

class ShaderSetTest : public LinkFixture {
protected:
  // Passed as a plain function pointer, so it cannot capture anything and reaches the running test
  // through `current`. The caller owns the generator it returns; the released count in the log
  // shows that the shader-set object frees it.
  static StageCodeGenerator *makeRecording(const CodeGeneratorSetup &setup) {
    auto *generator = new RecordingGenerator(setup.stage, current->log);
    generator->setUpResult = current->setUpResult;
    generator->declaresDriverUniform = current->declaresDriverUniform;
    generator->declaresUniform = current->declaresUniform;
    generator->finishedHandle = current->finishedHandle;
    generator->finishResult = current->finishResult;
    return generator;
  }
  static StageCodeGenerator *makeNone(const CodeGeneratorSetup &) { return nullptr; }

  void SetUp() override { current = this; }
  // Releases the set unless the test has already done so and cleared the pointer. The slot's
  // register manager was handed over by the generation call, so it is the test's to delete;
  // deleting null does nothing.
  void TearDown() override {
    if (set)
      set->release();
    delete slot.regManager;
    current = nullptr;
  }

  // Overwrites `set` without releasing the earlier object, so a test that calls this in a loop
  // must release the old one first. The logs and metadata are borrowed from the fixture and have
  // to outlive the set.
  ShaderSetObject *makeSet(uint8_t stage) {
    set = new ShaderSetObject;
    set->infoLog = &infoLog;
    set->internalLog = &internalLog;
    set->stage = stage;
    // A code above 5 has no bit of its own here and uses bit 0, so the set for stage 6 still has a
    // mask.
    set->stageMask = 1u << (stage > 5 ? 0 : stage);
    set->compileResult = createStageCompileResult();
    set->metadata = &metadata;
    set->ownInputs = &metadata.inputSymbols;
    return set;
  }

  static ShaderSetTest *current;
  RecordingGenerator::Log log;
  uint32_t setUpResult = 0;
  bool declaresDriverUniform = false;
  bool declaresUniform = false;
  ShaderIrHandle *finishedHandle = nullptr;
  uint32_t finishResult = 0;
  ShaderSetObject *set = nullptr;
  GenerationSlot slot;
  ShaderMetadataImpl metadata;
  ObjectInfoLog infoLog{false, true};
  ObjectInfoLog internalLog{false, true};
};

ShaderSetTest *ShaderSetTest::current = nullptr;

TEST_F(ShaderSetTest, EachFailureWritesItsTwoLines) {
  struct Case {
    const char *what;
    uint8_t stage;
    bool generator;
    uint32_t setUpResult;
    int32_t result;
    const char *internalLine;
    const char *infoLine;
  };
  // The internal log names the step that failed, and the info log gets the general reason. Both
  // stage failures share one internal line, while their codes differ in the info line: 5 reports
  // memory and 10 reports resources.
  const Case cases[] = {
      {"no register manager", 6, true, 0, kLinkOutOfResources, "[VRM] Unable to create vrm in BE compile.\n",
       "[VRM] Out of resource error.\n"},
      {"no code generator", kFragment, false, 0, kLinkOutOfResources,
       "[SSO] Unable to create code generator in BE compile.\n", "[SSO] Out of resource error.\n"},
      {"passes out of memory", kFragment, true, 5, 5, "[SSO] Error during BE shader generation\n",
       "[SSO] Out of memory.\n"},
      {"passes out of resources", kFragment, true, 10, 10, "[SSO] Error during BE shader generation\n",
       "[SSO] Out of resource error.\n"},
  };
  for (const Case &c : cases) {
    // Each row has its own pair of logs, so the texts compared are from that row alone. The set
    // points at them, which is why it is released before the loop body ends.
    ObjectInfoLog info{false, true};
    ObjectInfoLog internal{false, true};
    ShaderSetObject *object = makeSet(c.stage);
    object->infoLog = &info;
    object->internalLog = &internal;
    setUpResult = c.setUpResult;
    log = RecordingGenerator::Log();
    EXPECT_EQ(object->generateBackEndShader(nullptr, nullptr, &metadata, slot, c.generator ? makeRecording : makeNone),
              c.result)
        << c.what;
    EXPECT_STREQ(internal.getText(), c.internalLine) << c.what;
    EXPECT_STREQ(info.getText(), c.infoLine) << c.what;
    EXPECT_EQ(slot.regManager, nullptr) << c.what;
    // Stage 6 fails before a generator is asked for, so nothing is released even though a factory
    // was given. In the rows where a generator was made, it is freed despite the failure.
    EXPECT_EQ(log.released, c.generator && c.stage <= 5 ? 1 : 0) << c.what;
    set->release();
    set = nullptr;
  }
}

TEST_F(ShaderSetTest, ASuccessfulStageHandsOverItsRegisterManager) {
  ShaderSetObject *object = makeSet(kFragment);
  EXPECT_EQ(object->generateBackEndShader(nullptr, nullptr, &metadata, slot, makeRecording), kLinkOk);
  // The generator is gone after the call, but its register manager lives on in the slot, and the
  // fixture deletes it during tear-down.
  ASSERT_NE(slot.regManager, nullptr);
  EXPECT_EQ(slot.regManager->getStage(), kFragment);
  EXPECT_EQ(slot.irHandle, nullptr);
  // Layout first, then the passes; no module to finish, so no results.
  EXPECT_EQ(log.calls, (std::vector<std::string>{"fragment layout", "set up", "generate", "finish module"}));
  EXPECT_EQ(log.released, 1);
  EXPECT_EQ(object->usesUniforms, 0);
  EXPECT_EQ(object->usesDriverUniforms, 0);
  EXPECT_STREQ(infoLog.getText() ? infoLog.getText() : "", "");
}

TEST_F(ShaderSetTest, AStageWhoseResultsCannotBeRecordedFailsTheLink) {
  // A handle the generator keeps: the failing results never move it out.
  ShaderIrHandle handle = {};
  finishedHandle = &handle;
  // With a handle present the finish step runs, and its code 5 becomes the result of the whole
  // call. The register manager is then not handed over, although set-up and generation had both
  // succeeded.
  finishResult = 5;
  ShaderSetObject *object = makeSet(kFragment);
  EXPECT_EQ(object->generateBackEndShader(nullptr, nullptr, &metadata, slot, makeRecording), 5);
  EXPECT_EQ(log.calls, (std::vector<std::string>{"fragment layout", "set up", "generate", "finish module", "finish"}));
  EXPECT_EQ(slot.regManager, nullptr);
  EXPECT_EQ(slot.irHandle, nullptr);
  EXPECT_EQ(log.released, 1);
  EXPECT_STREQ(internalLog.getText(), "[SSO] Error during BE shader generation\n");
  EXPECT_STREQ(infoLog.getText(), "[SSO] Out of memory.\n");
}

TEST_F(ShaderSetTest, TheStagesUniformsSetItsResultBytes) {
  struct Case {
    bool uniform;
    bool driverUniform;
    uint8_t usesUniforms;
    uint8_t usesDriverUniforms;
  };
  for (const Case &c : {Case{false, false, 0, 0}, Case{true, false, 1, 0}, Case{false, true, 0, 1},
                        Case{true, true, 1, 1}}) {
    // makeRecording copies these flags into the generator, whose set-up step puts entries into the
    // register manager. The two result bytes are thus derived from the manager after the passes
    // have run.
    declaresUniform = c.uniform;
    declaresDriverUniform = c.driverUniform;
    ShaderSetObject *object = makeSet(kVertex);
    EXPECT_EQ(object->generateBackEndShader(nullptr, nullptr, &metadata, slot, makeRecording), kLinkOk);
    EXPECT_EQ(object->usesUniforms, c.usesUniforms) << c.uniform << c.driverUniform;
    EXPECT_EQ(object->usesDriverUniforms, c.usesDriverUniforms) << c.uniform << c.driverUniform;
    // The slot's manager is deleted and cleared in each round, so the next round starts with an
    // empty slot and tear-down does not delete it again.
    delete slot.regManager;
    slot.regManager = nullptr;
    set->release();
    set = nullptr;
  }
}

//===----------------------------------------------------------------------===//
// The link entry's back-end generation.
//===----------------------------------------------------------------------===//

class ProgramGenerationTest : public LinkFixture {
protected:
  // Gives back the one reference held on each output. A slot may be null, either because fewer
  // stages were linked or because the link failed.
  ~ProgramGenerationTest() override {
    for (IntermediateShader *shader : outputs)
      if (shader)
        shader->release();
    delete program;
  }

  // Compiles the sources in the order given and links them in that order. The value 2 stands for a
  // source that did not compile, which keeps it apart from the 1 and 0 the tests expect from the
  // link itself.
  uint8_t link(const std::vector<std::pair<uint8_t, std::string>> &sources) {
    std::vector<CompileResult *> compiles;
    for (const auto &source : sources) {
      KeptShader *shader = compileKept(source.first, source.second);
      if (!shader)
        return 2;
      compiles.push_back(shader->result);
    }
    return linkProgramGlsl(compiles.data(), uint32_t(compiles.size()), &compilers.context->compiler, LinkBindings(),
                           GeometryProgramParameters(), 0, outputs, &stageCount, &program);
  }

  IntermediateShader *outputs[kProgramStageCount] = {};
  uint32_t stageCount = 0;
  ProgramMetadataImpl *program = nullptr;
};

TEST_F(ProgramGenerationTest, EachGeneratedStageYieldsOneIntermediateShaderInStageOrder) {
  // The stages are passed in reverse, fragment first, so the vertex, geometry, fragment order
  // checked below has to come from the link and not from the argument order.
  ASSERT_EQ(link({{kFragment, "#version 330\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n"},
                  {kGeometry, "#version 330\nlayout(points) in;\nlayout(points, max_vertices = 1) out;\n"
                              "void main() { gl_Position = gl_in[0].gl_Position; EmitVertex(); }\n"},
                  {kVertex, "#version 330\nvoid main() { gl_Position = vec4(0.0); }\n"}}),
            1)
      << program->infoLog.getText();
  ASSERT_EQ(stageCount, 3u);
  const uint8_t stages[] = {kVertex, kGeometry, kFragment};
  for (uint32_t i = 0; i < stageCount; ++i) {
    ASSERT_NE(outputs[i], nullptr) << i;
    EXPECT_EQ(outputs[i]->getStage(), stages[i]);
    EXPECT_EQ(outputs[i]->getOriginFlag(), 1);
    // A count of 1 means the output array holds the sole reference, which the fixture's destructor
    // then releases.
    EXPECT_EQ(outputs[i]->referenceCount(), 1);
    ShaderIrHandle *handle = outputs[i]->getHandle();
    ASSERT_NE(handle, nullptr) << i;
    ASSERT_NE(handle->module, nullptr) << i;
    EXPECT_EQ(handle->module->stage, stages[i]);
    // Flattened before its generator and LLVM context went.
    EXPECT_EQ(handle->module->llvmModule(), nullptr) << i;
    EXPECT_FALSE(handle->module->bitcode().empty()) << i;
  }
  // Outputs are packed from the front and not indexed by stage code: geometry has code 3 but sits
  // in slot 1, and slot 3 is empty with three stages.
  EXPECT_EQ(outputs[3], nullptr);
}

TEST_F(ProgramGenerationTest, AStageWhosePassesFailLeavesNoIntermediateShader) {
  // The chain of additions nests 5000 levels deep, beyond what the link passes walk. The vertex
  // stage is fine by itself, so the test shows that one failing stage leaves no output for either.
  std::string chain = "#version 330\nout vec4 c;\nuniform float u;\nvoid main() { c = vec4(u";
  for (uint32_t i = 0; i < 5000; ++i)
    chain += " + u";
  chain += "); }\n";
  EXPECT_EQ(link({{kVertex, "#version 330\nvoid main() { gl_Position = vec4(0.0); }\n"}, {kFragment, chain}}), 0);
  EXPECT_EQ(stageCount, 0u);
  for (IntermediateShader *shader : outputs)
    EXPECT_EQ(shader, nullptr);
  // The program object is produced even when the link fails, because its log is where the caller
  // finds the reason.
  ASSERT_NE(program, nullptr);
  EXPECT_STREQ(program->infoLog.getText(), "Out of resource error.\n");
}

} // namespace
} // namespace qa
