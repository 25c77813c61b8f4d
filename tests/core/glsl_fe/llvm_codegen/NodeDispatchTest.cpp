// Node dispatch: by node kind, by operator row, and built-in calls by
// mangled name; the forwarding and refusing handlers.
#include "tests/core/glsl_fe/llvm_codegen/GeneratorFixture.h"

#include "core/glsl_fe/llvm_codegen/HandlerTables.h"
#include "core/glsl_fe/tree/TreeNode.h"
#include "tests/core/glsl_fe/PoolTestFixture.h"

#include <gtest/gtest.h>

namespace qa {
namespace {

using Route = test::RecordingGenerator::Route;

// Fixture for the dispatch tests. Each builds nodes in the pool that PoolTest sets up, passes them
// to emitNode and reads back what the recording generator noted: the route taken, the operation
// code and the node, path and output pointers. One generator serves a whole test, so the loops set
// its route to None before every emission; otherwise a case that reached no handler would still
// show the previous route.
class DispatchTest : public PoolTest {
protected:
  void SetUp() override {
    PoolTest::SetUp();
    manager = test::makeRegManager(3);
    generator = std::make_unique<test::RecordingGenerator>(manager.get(), 3);
  }
  // The generator goes before the base class tears the pool down. It was built from the raw
  // pointer of manager, which therefore has to stay alive until the generator is gone.
  void TearDown() override {
    generator.reset();
    PoolTest::TearDown();
  }

  // Builds a call node with a name but no type and no operands, so a test using it exercises
  // routing by operator and mangled name alone.
  AggregateNode *call(const char *name, uint16_t op = OpFunctionCall) {
    auto *node = poolNew<AggregateNode>(SourceLocation(), nullptr, op);
    node->setName(PoolString::create(name));
    return node;
  }
  AggregateNode *aggregate(uint16_t op) { return poolNew<AggregateNode>(SourceLocation(), nullptr, op); }

  std::unique_ptr<GlslRegManager> manager;
  std::unique_ptr<test::RecordingGenerator> generator;
  AccessPath path;
  ComponentVector out;
};

// The mangled name includes the parameter types, so overloads of one function get different codes:
// atomicMax is 272 for u1 and 271 for i1, and imageLoad is 231 or 229 depending on its argument
// list.
TEST_F(DispatchTest, BuiltinCallsRouteByMangledName) {
  struct Case {
    const char *name;
    Route route;
    uint32_t code;
  } cases[] = {
      {"atomicMax(u1;u1;", Route::Atomic, 272},
      {"atomicMax(i1;i1;", Route::Atomic, 271},
      {"atomicAdd(i1;i1;", Route::Atomic, 268},
      {"atomicCompSwap(u1;u1;u1;", Route::Atomic, 277},
      {"imageLoad(pMA21;vi3;i1;", Route::Image, 231},
      {"imageLoad(pA21;vi3;", Route::Image, 229},
      {"atomicCounterIncrement(au1;", Route::AtomicCounter, 254},
      {"atomicCounter(au1;", Route::AtomicCounter, 256},
      {"barrier(", Route::Barrier, 260},
      {"groupMemoryBarrier(", Route::Barrier, 266},
  };
  for (const Case &c : cases) {
    generator->route = Route::None;
    AggregateNode *node = call(c.name);
    EXPECT_EQ(generator->emitNode(node, &path, out), 0u) << c.name;
    EXPECT_EQ(generator->route, c.route) << c.name;
    EXPECT_EQ(generator->code, c.code) << c.name;
    // A barrier handler receives only the operation code, as the emitBarrierOperation call further
    // down shows, so there is no node, path or output to compare for that route.
    if (c.route != Route::Barrier) {
      EXPECT_EQ(generator->node, node) << c.name;
      EXPECT_EQ(generator->path, &path) << c.name;
      EXPECT_EQ(generator->out, &out) << c.name;
    }
  }
}

TEST_F(DispatchTest, CallsWithoutACallRoute) {
  struct Case {
    const char *name;
    uint32_t status;
  } cases[] = {
      // Arrive as operator nodes instead.
      {"EmitVertex(", 3},
      {"EndPrimitive(", 3},
      {"beginInvocationInterlockARB(", 3},
      // A user function: lowered as a user call, which is not built yet.
      {"shade(vf4;", 10},
      {"", 10},
  };
  for (const Case &c : cases) {
    generator->route = Route::None;
    // Two null entries are put in beforehand so that a refused call which resized the vector or
    // wrote its first component would be noticed.
    out.values.assign(2, nullptr);
    EXPECT_EQ(generator->emitNode(call(c.name), &path, out), c.status) << c.name;
    EXPECT_EQ(generator->route, Route::None) << c.name;
    EXPECT_EQ(out.size(), 2u) << c.name;
    EXPECT_EQ(out[0], nullptr) << c.name;
  }
}

// The enumerators are turned into operation codes on the way: the handler has to receive the code
// listed beside each operator, together with the caller's own path and output objects.
TEST_F(DispatchTest, OperatorNodesForwardTheirOperationCode) {
  struct Case {
    uint16_t op;
    Route route;
    uint32_t code;
  } cases[] = {
      {OpEmitVertex, Route::Statement, 95},
      {OpEndPrimitive, Route::Statement, 96},
      {OpBeginFragmentShaderOrderingZAREL, Route::Statement, 257},
      {OpBeginInvocationInterlockARB, Route::Statement, 258},
      {OpEndInvocationInterlockARB, Route::Statement, 259},
  };
  // 7 differs from the statuses 0, 3 and 10 expected elsewhere in these tests, so getting it back
  // shows that emitNode returns the handler's own answer.
  generator->answer = 7;
  for (const Case &c : cases) {
    generator->route = Route::None;
    EXPECT_EQ(generator->emitNode(aggregate(c.op), &path, out), 7u) << c.op << ": statuses pass unchanged";
    EXPECT_EQ(generator->route, c.route) << c.op;
    EXPECT_EQ(generator->code, c.code) << c.op;
    EXPECT_EQ(generator->path, &path) << c.op;
    EXPECT_EQ(generator->out, &out) << c.op;
  }
}

TEST_F(DispatchTest, BreakAndContinueAnswerZero) {
  struct Case {
    uint16_t op;
    Route route;
  } cases[] = {{OpBreak, Route::Break}, {OpContinue, Route::Continue}};
  for (const Case &c : cases) {
    generator->route = Route::None;
    EXPECT_EQ(generator->emitNode(poolNew<BranchNode>(SourceLocation(), c.op), nullptr, out), 0u) << c.op;
    EXPECT_EQ(generator->route, c.route) << c.op;
  }
}

// Refusal means status 10 with no recorded route, whether the operator has no lowering, the number
// lies outside the table (291, one past the row for 290) or the node kind itself is not handled.
TEST_F(DispatchTest, RefusedNodes) {
  struct Case {
    const char *what;
    TreeNode *node;
  } cases[] = {
      {"aggregate with operator 0", aggregate(OpNull)},
      {"operator 3, no front-end code", aggregate(3)},
      {"operator 239", aggregate(239)},
      {"operator past the table", aggregate(291)},
      {"unary with operator 56", poolNew<UnaryNode>(SourceLocation(), nullptr, 56)},
      {"initializer list", poolNew<InitializerListNode>(SourceLocation(), nullptr)},
  };
  for (const Case &c : cases) {
    generator->route = Route::None;
    EXPECT_EQ(generator->emitNode(c.node, nullptr, out), 10u) << c.what;
    EXPECT_EQ(generator->route, Route::None) << c.what;
  }
}

// The generator is reached through two base classes. A call through either pointer must land in
// the same override, which shows in the shared route, code and answer.
TEST_F(DispatchTest, BothInterfacesReachOneImplementation) {
  CodeGeneratorBase *linkerView = generator.get();
  CodeGenInterface *emitterView = generator.get();
  generator->answer = 4;
  EXPECT_EQ(linkerView->emitStatementOperation(95, &path, out), 4u);
  EXPECT_EQ(generator->route, Route::Statement);
  // Cleared so that the second call has to set the route itself.
  generator->route = Route::None;
  EXPECT_EQ(emitterView->emitStatementOperation(96, &path, out), 4u);
  EXPECT_EQ(generator->route, Route::Statement);
  EXPECT_EQ(generator->code, 96u);
  EXPECT_EQ(linkerView->emitBarrierOperation(263), 4u);
  EXPECT_EQ(generator->route, Route::Barrier);
}

// An operator's number and its operation kind are separate values: operator 258 has kind 159 and
// operator 290 has kind 228. Rows without a kind hold -1 and point to handleUnsupported.
TEST(OperatorRows, KindsOfRowsWithoutAFrontEndName) {
  struct Case {
    uint32_t op;
    int32_t kind;
    NodeHandler handler;
  } cases[] = {
      {258, 159, &CodeGenInterface::lowerTextureCall},
      {289, 185, &CodeGenInterface::lowerTextureCall},
      {290, 228, &CodeGenInterface::lowerTextureCall},
      {3, -1, &CodeGenInterface::handleUnsupported},
      {56, -1, &CodeGenInterface::handleUnsupported},
      {148, -1, &CodeGenInterface::handleUnsupported},
      {156, -1, &CodeGenInterface::handleUnsupported},
  };
  for (const Case &c : cases) {
    const OperatorHandlerEntry &row = operatorHandlerEntry(c.op);
    EXPECT_EQ(row.operationKind, c.kind) << c.op;
    EXPECT_TRUE(row.handler == c.handler) << c.op;
  }
}

TEST(BuiltinCallRows, EveryNameHasARoutedCategory) {
  // Every built-in kept as a call is an image, atomic-counter, atomic or
  // barrier call, or one that arrives as an operator node.
  for (uint32_t i = 0; i < kBuiltinCallCount; ++i) {
    // The lookup has two steps, from row to category and from category to dispatch kind, so a row
    // added with an unrouted category fails here and is named by its index.
    BuiltinDispatchKind kind = builtinCallDispatchKind(builtinCallEntry(i).category);
    EXPECT_NE(kind, BuiltinDispatchKind::None) << "row " << i;
  }
}

} // namespace
} // namespace qa
