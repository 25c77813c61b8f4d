//===- tests/core/glsl_fe/semantics/InitializerListsTest.cpp - Lists and parameters ===//
//
// Brace initializer lists and their void[N] types, parameter storage and
// the "(void)" rule, per-vertex array sizes of the geometry and
// tessellation stages, and scope exit.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/semantics/InitializerLists.h"

#include "core/glsl_fe/tree/ConstantFold.h"
#include "core/glsl_fe/types/Symbol.h"
#include "tests/core/glsl_fe/ParserTestFixture.h"

#include <string>
#include <vector>

namespace qa {
namespace {

// Calls the list, parameter, array size and scope functions directly on a live ParseContext
// instead of reaching them through shader source. prepare() builds a compiler for one stage and
// parses a trivial shader, after which the tests pass in nodes, types and storage words made by
// hand. The compiler member owns the context, symbols, builder and log, so each test calls
// prepare() before it uses any other helper. Calling prepare() again destroys the earlier
// compiler, so nothing obtained from that one may be kept.
class InitializerListsTest : public ::testing::Test {
protected:
  // The stage number selects the rules that later calls apply: 1 is tessellation control, 2
  // tessellation evaluation, 3 geometry and 4 fragment.
  void prepare(int32_t stage) {
    // The previous compiler restores the current pool it found, so it goes first.
    compiler.reset();
    // Assigning over a live pointer would construct the new compiler first and destroy the old one
    // afterwards, and that late destructor would put an older pool back underneath the new
    // compiler.
    compiler = std::make_unique<StageCompiler>(stage);
    ASSERT_TRUE(compiler->parse("#version 440\nvoid main() {}\n")) << compiler->text;
    compiler->log.clear();
  }
  ParseContext &context() { return *compiler->context; }
  TreeNode *element(float value) {
    ConstantUnion *entry = allocateConstantArray(1);
    entry->setFloat(value);
    return compiler->builder.addConstantUnion(entry, GlslType(BasicType::Float), makeSourceLocation(3, 0), true);
  }
  // Reads the size from the list's type and not from its children, so a type that was not updated
  // shows up. The failure value -100 cannot be mistaken for a count or for -1, the unsized marker.
  static int32_t listSize(TreeNode *node) {
    InitializerListNode *list = node ? node->getAsInitializerList() : nullptr;
    if (!list || !list->type || !list->type->isArray())
      return -100;
    EXPECT_EQ(list->type->basicType, BasicType::Void);
    return list->type->arraySizes[0];
  }
  /// in/out T name[declared...] of the given storage qualifier: the
  /// type's per-vertex sizes and the declarator's sizes left.
  std::string sizeDeclaration(StorageQualifier q, std::vector<int32_t> declared, std::vector<int32_t> &typeSizes,
                              std::vector<int32_t> &leftSizes) {
    GlslType type(BasicType::Float);
    // Four rows turn the float into a vec4.
    type.rows = 4;
    type.storageQualifier = uint8_t(q);
    PoolVector<int32_t> *sizes = PoolVector<int32_t>::create();
    for (int32_t size : declared)
      sizes->pushBack(size);
    // Only the text is cleared. The error count keeps growing across calls, so callers compare it
    // with a count taken beforehand.
    compiler->log.clear();
    sizePerVertexArray(context(), makeSourceLocation(6, 0), type, sizes);
    typeSizes.clear();
    leftSizes.clear();
    // The moved size is the per-vertex dimension; the declared sizes stay out of the type.
    EXPECT_FALSE(type.arraySizes.exists());
    for (uint32_t i = 0; i < type.vertexArraySizes.count(); ++i)
      typeSizes.push_back(type.vertexArraySizes[i]);
    // A null list after the call counts as no sizes left, the same as an empty one.
    for (uint32_t i = 0; sizes && i < sizes->size(); ++i)
      leftSizes.push_back((*sizes)[i]);
    return compiler->log.c_str();
  }

  std::unique_ptr<StageCompiler> compiler;
};

TEST_F(InitializerListsTest, BuildsListsElementByElement) {
  prepare(4);
  // {1.0}
  TreeNode *single = beginInitializerList(context(), element(1.0f));
  ASSERT_NE(single, nullptr);
  EXPECT_EQ(listSize(single), 1);
  EXPECT_EQ(single->getAsInitializerList()->closed, 1);

  // {1.0, 2.0, 3.0}
  TreeNode *list = appendInitializer(context(), element(1.0f), element(2.0f), {});
  EXPECT_EQ(listSize(list), 2);
  EXPECT_EQ(list->location.word, 3u);
  list = appendInitializer(context(), list, element(3.0f), {});
  EXPECT_EQ(listSize(list), 3);
  // An appended list stays open, because a further element may still join it.
  EXPECT_EQ(list->getAsInitializerList()->closed, 0);
  TreeNode *closed = beginInitializerList(context(), list);
  // An open list is closed in place and returned as the same node. Wrapping it again would give a
  // list of one list, with size 1 instead of 3.
  EXPECT_EQ(closed, list);
  EXPECT_EQ(closed->getAsInitializerList()->children.size(), 3u);
  EXPECT_EQ(closed->getAsInitializerList()->closed, 1);

  // {{1, 2}, {3, 4}}: a closed list of two closed lists.
  TreeNode *first = beginInitializerList(context(), appendInitializer(context(), element(1), element(2), {}));
  TreeNode *second = beginInitializerList(context(), appendInitializer(context(), element(3), element(4), {}));
  TreeNode *outer = beginInitializerList(context(), appendInitializer(context(), first, second, {}));
  ASSERT_NE(outer, nullptr);
  InitializerListNode *node = outer->getAsInitializerList();
  // A closed list counts as a single element. If the append had extended the first list instead,
  // the result would be {1, 2, {3, 4}} with size 3.
  EXPECT_EQ(listSize(outer), 2);
  ASSERT_EQ(node->children.size(), 2u);
  EXPECT_EQ(node->children[0], first);
  EXPECT_EQ(node->children[1], second);
  EXPECT_EQ(first->getAsInitializerList()->closed, 1);
}

TEST_F(InitializerListsTest, ParameterStorageAndTheVoidRule) {
  prepare(4);
  struct Case {
    StorageKeyword keyword;
    StorageQualifier qualifier;
  } cases[] = {
      {StorageKeyword::None, StorageQualifier::In},       {StorageKeyword::In, StorageQualifier::In},
      {StorageKeyword::Const, StorageQualifier::ConstIn}, {StorageKeyword::ConstIn, StorageQualifier::ConstIn},
      {StorageKeyword::Out, StorageQualifier::Out},       {StorageKeyword::InOut, StorageQualifier::InOut},
  };
  // A parameter without a storage word is an input, and const alone means the same as const in.
  for (const Case &c : cases)
    EXPECT_EQ(getParameterStorageQualifier(uint8_t(c.keyword)), uint8_t(c.qualifier));

  // Fills in only the keyword. The storage qualifier is left for the context to derive, which the
  // checks on g's parameters rely on.
  auto parameter = [](BasicType basic, StorageKeyword keyword) {
    SemanticValue p{};
    p.type.type = poolNew<GlslType>(basic);
    p.type.type->qualifiers.storageKeyword = uint8_t(keyword);
    return p;
  };
  auto header = [](FunctionSymbol *function) {
    NodeValue h{};
    h.call.function = function;
    return h;
  };
  // void f(void) declares no parameter; the result is the header.
  FunctionSymbol *f = poolNew<FunctionSymbol>();
  NodeValue fHeader = header(f), fResult{};
  ASSERT_TRUE(context().addFirstParameter(fResult, fHeader, parameter(BasicType::Void, StorageKeyword::None)));
  EXPECT_EQ(fResult.call.function, f);
  // Both a missing and an empty parameter vector mean that there are no parameters.
  EXPECT_TRUE(!f->parameters || f->parameters->size() == 0);

  // void g(out int a, inout float b, void) reports the void and keeps two.
  FunctionSymbol *g = poolNew<FunctionSymbol>();
  NodeValue gHeader = header(g);
  // The header is passed as input and result at once, so the call has to work when both are the
  // same object.
  ASSERT_TRUE(context().addFirstParameter(gHeader, gHeader, parameter(BasicType::Int, StorageKeyword::Out)));
  SemanticValue b = parameter(BasicType::Float, StorageKeyword::InOut);
  ASSERT_TRUE(context().addNextParameter(gHeader, gHeader, b, {}));
  SemanticValue v = parameter(BasicType::Void, StorageKeyword::None);
  ASSERT_TRUE(context().addNextParameter(gHeader, gHeader, v, makeSourceLocation(4, 0)));
  ASSERT_NE(g->parameters, nullptr);
  ASSERT_EQ(g->parameters->size(), 2u);
  EXPECT_EQ((*g->parameters)[0].type->storageQualifier, uint8_t(StorageQualifier::Out));
  EXPECT_EQ((*g->parameters)[1].type->storageQualifier, uint8_t(StorageQualifier::InOut));
  EXPECT_TRUE(compiler->log.contains("ERROR: 0:4: 'void' : cannot be an argument type except for '(void)'"))
      << compiler->log.c_str();
  EXPECT_EQ(context().diagnostics.getErrorCount(), 1);
}

TEST_F(InitializerListsTest, GeometryInputsMatchTheInputPrimitive) {
  prepare(3);
  std::vector<int32_t> type, left;
  // Without an input layout, the first sized input records its primitive.
  EXPECT_EQ(sizeDeclaration(StorageQualifier::VaryingIn, {4}, type, left), "");
  EXPECT_EQ(type, (std::vector<int32_t>{4}));
  EXPECT_TRUE(left.empty());
  // Primitive codes are not vertex counts: size 4 is recorded as code 10, while code 4 below means
  // triangles and asks for size 3.
  EXPECT_EQ(context().geometryInputPrimitive, 10);

  context().geometryInputPrimitive = 4; // layout(triangles) in;
  EXPECT_EQ(sizeDeclaration(StorageQualifier::VaryingIn, {3}, type, left), "");
  int32_t errors = context().diagnostics.getErrorCount();
  std::string log = sizeDeclaration(StorageQualifier::VaryingIn, {2, 5}, type, left);
  EXPECT_NE(log.find("input array sizes have to be same as derived from layout (size=2 != 3 from layout)"),
            std::string::npos)
      << log;
  // A single mismatch raises the count by two. The declared 2 is still moved into the type, and 5
  // remains with the declarator.
  EXPECT_EQ(context().diagnostics.getErrorCount() - errors, 2);
  EXPECT_EQ(type, (std::vector<int32_t>{2}));
  EXPECT_EQ(left, (std::vector<int32_t>{5}));

  // in vec4 c[]; keeps an unsized outer size.
  EXPECT_EQ(sizeDeclaration(StorageQualifier::VaryingIn, {-1}, type, left), "");
  EXPECT_EQ(type, (std::vector<int32_t>{-1}));
  // Outputs of the geometry stage are not per-vertex arrays.
  sizeDeclaration(StorageQualifier::VaryingOut, {3}, type, left);
  EXPECT_TRUE(type.empty());
  EXPECT_EQ(left, (std::vector<int32_t>{3}));
}

TEST_F(InitializerListsTest, TessellationSizes) {
  std::vector<int32_t> type, left;
  prepare(2);
  sizeDeclaration(StorageQualifier::VaryingIn, {-1}, type, left);
  // An unsized tessellation input receives 32, whereas the unsized geometry input keeps -1.
  EXPECT_EQ(type, (std::vector<int32_t>{32}));

  prepare(1);
  sizeDeclaration(StorageQualifier::VaryingIn, {-1}, type, left);
  EXPECT_EQ(type, (std::vector<int32_t>{32}));
  context().tcsOutputVertices = 3; // layout(vertices = 3) out;
  sizeDeclaration(StorageQualifier::VaryingOut, {-1}, type, left);
  EXPECT_EQ(type, (std::vector<int32_t>{3}));
  int32_t errors = context().diagnostics.getErrorCount();
  std::string log = sizeDeclaration(StorageQualifier::VaryingOut, {4}, type, left);
  EXPECT_NE(log.find("output array sizes have to be same as derived from layout (size=4 != 3 from layout)"),
            std::string::npos)
      << log;
  EXPECT_EQ(context().diagnostics.getErrorCount() - errors, 2);
  // The declared 4 stays in the type although the layout asks for 3.
  EXPECT_EQ(type, (std::vector<int32_t>{4}));
}

TEST_F(InitializerListsTest, ClosingAScopeLowersItsCounters) {
  prepare(4);
  uint32_t levels = compiler->symbols.getLevelCount();
  context().pushNestedScope(kScopeLoop | kScopeCompound, {});
  ASSERT_EQ(compiler->symbols.getLevelCount(), levels + 1);
  // The depths are read after the push, so closing must bring each of them down by exactly one.
  // Both calls take the same flags, since each flag has its own counter.
  int32_t loops = context().loopDepth, compounds = context().compoundDepth;
  closeScope(context(), kScopeLoop | kScopeCompound, {});
  EXPECT_EQ(compiler->symbols.getLevelCount(), levels);
  EXPECT_EQ(context().loopDepth, loops - 1);
  EXPECT_EQ(context().compoundDepth, compounds - 1);
}

} // namespace
} // namespace qa
