// The construct stack's searches, the register id of a member-selection
// chain, and which function definitions are lowered in which phase.
#include "tests/core/glsl_fe/llvm_codegen/GeneratorFixture.h"
#include "tests/core/glsl_fe/llvm_codegen/IrTestSupport.h"

#include "core/glsl_fe/link/inc/MemberRegisterMap.h"
#include "core/glsl_fe/llvm_codegen/ScopeStack.h"
#include "core/glsl_fe/tree/TreeNode.h"
#include "tests/core/glsl_fe/PoolTestFixture.h"

#include <llvm/IR/BasicBlock.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/LLVMContext.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace qa {
namespace {

//===-- Scope stack -----------------------------------------------------===//

ScopeEntry entryOf(ScopeKind kind, llvm::BasicBlock *end) {
  ScopeEntry entry;
  entry.kind = kind;
  entry.end = end;
  return entry;
}

TEST(ScopeStackSearch, AnEmptyStackAnswersTheEndAndNothingElse) {
  ScopeStack stack;
  EXPECT_EQ(stack.findInnermost(ScopeKind::Loop), stack.end());
  EXPECT_EQ(stack.findBreakScope(), stack.end());
  EXPECT_EQ(stack.topTargetBlock(), nullptr);
  EXPECT_FALSE(stack.isTerminated());
  stack.clearTerminated();
  EXPECT_TRUE(stack.empty());
  EXPECT_FALSE(stack.isTerminated());
}

TEST(ScopeStackSearch, SearchesStopAtTheInnermostMatch) {
  llvm::LLVMContext context;
  std::unique_ptr<llvm::BasicBlock> blocks[4];
  for (auto &block : blocks)
    block.reset(llvm::BasicBlock::Create(context));
  ScopeStack stack;
  stack.push(entryOf(ScopeKind::FunctionBody, blocks[0].get()));
  stack.push(entryOf(ScopeKind::Loop, blocks[1].get()));
  stack.push(entryOf(ScopeKind::If, blocks[2].get()));

  // A break inside a selection inside a loop leaves the loop.
  ScopeEntry *breakScope = stack.findBreakScope();
  ASSERT_NE(breakScope, stack.end());
  EXPECT_EQ(breakScope->kind, ScopeKind::Loop);
  EXPECT_EQ(breakScope->targetBlock(), blocks[1].get());
  // The bottom entry is searched too; a kind that is not open gives the end.
  ScopeEntry *function = stack.findInnermost(ScopeKind::FunctionBody);
  ASSERT_NE(function, stack.end());
  EXPECT_EQ(function->end, blocks[0].get());
  EXPECT_EQ(stack.findInnermost(ScopeKind::Switch), stack.end());
  EXPECT_EQ(stack.topTargetBlock(), blocks[2].get());

  // The further breakable kind is found like a loop, and before it.
  stack.push(entryOf(ScopeKind::Breakable, blocks[3].get()));
  EXPECT_EQ(stack.findBreakScope()->kind, ScopeKind::Breakable);

  stack.markTerminated();
  EXPECT_TRUE(stack.isTerminated());
  stack.pop();
  EXPECT_FALSE(stack.isTerminated()) << "the byte belongs to the entry that was popped";
}

TEST(ScopeStackSearch, EachKindHasItsTargetBlock) {
  llvm::LLVMContext context;
  std::unique_ptr<llvm::BasicBlock> end(llvm::BasicBlock::Create(context));
  struct Case {
    ScopeKind kind;
    bool hasTarget;
  } cases[] = {
      {ScopeKind::None, false},  {ScopeKind::If, true},           {ScopeKind::Loop, true},
      {ScopeKind::Switch, true}, {ScopeKind::FunctionBody, true}, {ScopeKind::Breakable, true},
      {ScopeKind(6), false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(entryOf(c.kind, end.get()).targetBlock(), c.hasTarget ? end.get() : nullptr) << uint32_t(c.kind);
}

//===-- Member selections -----------------------------------------------===//

class MemberChains : public PoolTest {
protected:
  void TearDown() override {
    destroyMemberRegisterMaps();
    PoolTest::TearDown();
  }

  GlslType *typeOf(BasicType basic) {
    auto *type = poolNew<GlslType>();
    type->basicType = basic;
    return type;
  }
  SymbolNode *symbol(BasicType basic, int32_t registerId, int32_t uniqueId) {
    auto *node = poolNew<SymbolNode>(SourceLocation(), typeOf(basic), PoolString::create("a"), uniqueId);
    node->reservedWord = registerId;
    return node;
  }
  ConstantNode *integer(int32_t value) {
    auto *entry = poolNew<ConstantUnion>();
    entry->setInt(value);
    return poolNew<ConstantNode>(SourceLocation(), typeOf(BasicType::Int), entry);
  }
  BinaryNode *select(uint16_t op, TreeNode *base, TreeNode *right) {
    return poolNew<BinaryNode>(SourceLocation(), typeOf(BasicType::Structure), op, base, right);
  }
};

TEST_F(MemberChains, AMemberOfAnArrayElementOfAMemberResolvesThroughBothMembers) {
  // a.b[2].c, with b member 1 of a (register 200) and c member 0 of b
  // (register 300); a itself is register 100.
  MemberRegisterMap *members = getStructMemberMap();
  ASSERT_NE(members, nullptr);
  members->addAggregate(100, 2);
  members->setMember(100, 0, 150, nullptr, "x");
  members->setMember(100, 1, 200, nullptr, "b");
  members->addAggregate(200, 1);
  members->setMember(200, 0, 300, nullptr, "c");

  SymbolNode *a = symbol(BasicType::Structure, 100, 7);
  TreeNode *chain =
      select(OpIndexStruct, select(OpIndexDirect, select(OpIndexStruct, a, integer(1)), integer(2)), integer(0));
  std::vector<uint32_t> indices;
  EXPECT_EQ(collectMemberSelections(chain, indices), a);
  EXPECT_EQ(indices, (std::vector<uint32_t>{0, 1})) << "outermost first; the subscript adds nothing";

  test::RecordingGenerator generator(nullptr, 4);
  EXPECT_EQ(generator.resolveSymbolRegisterId(chain), 300u);
  EXPECT_EQ(generator.resolveSymbolRegisterId(a), 100u);
  // A chain that does not end in a symbol has no register.
  EXPECT_EQ(generator.resolveSymbolRegisterId(select(OpIndexDirect, integer(3), integer(0))), 0u);
  EXPECT_FALSE(generator.hasSymbolSubstitution(*a));
  EXPECT_EQ(generator.getSubstitutionFlag(*a), 0u);
  ComponentVector out;
  EXPECT_EQ(generator.lowerSubstitutedSymbol(*a, nullptr, out), uint32_t(kCodeGenUnsupported));
}

//===-- Return merges ---------------------------------------------------===//

TEST(ReturnMerges, EachPredecessorGivesItsReturnSitesValuesOrUndefinedOnes) {
  test::EmittingGenerator generator(4);
  ASSERT_EQ(generator.status, 0u);
  llvm::IRBuilder<> &builder = generator.builder();
  llvm::Function *function = builder.GetInsertBlock()->getParent();
  llvm::LLVMContext &context = builder.getContext();
  // Two blocks that returned (a float and an int each), one that did not,
  // and one that reaches the exit by both edges of its branch.
  llvm::BasicBlock *first = llvm::BasicBlock::Create(context, "first", function);
  llvm::BasicBlock *second = llvm::BasicBlock::Create(context, "second", function);
  llvm::BasicBlock *passing = llvm::BasicBlock::Create(context, "passing", function);
  llvm::BasicBlock *twice = llvm::BasicBlock::Create(context, "twice", function);
  llvm::BasicBlock *exit = llvm::BasicBlock::Create(context, "exit", function);
  builder.CreateBr(first);
  for (llvm::BasicBlock *block : {first, second, passing}) {
    builder.SetInsertPoint(block);
    builder.CreateBr(exit);
  }
  builder.SetInsertPoint(twice);
  builder.CreateCondBr(builder.getTrue(), exit, exit);

  FunctionFrame frame;
  auto returned = [&](float x, int32_t n) {
    ComponentVector values;
    resizeComponentVector(values, 2);
    values[0] = llvm::ConstantFP::get(builder.getFloatTy(), x);
    values[1] = builder.getInt32(n);
    return values;
  };
  frame.returnSites.record(first, returned(1.0f, 1));
  frame.returnSites.record(second, returned(2.0f, 2));
  frame.returnSites.record(first, returned(9.0f, 9));
  EXPECT_EQ(frame.returnSites.size(), 2u) << "a block's first return stands";

  builder.SetInsertPoint(exit);
  ComponentVector phis;
  resizeComponentVector(phis, 2);
  ASSERT_EQ(generator->createMergePhis(frame, phis), 0u);
  const struct {
    llvm::BasicBlock *block;
    const char *x;
    const char *n;
  } expected[] = {{first, "1.0", "1"}, {second, "2.0", "2"}, {passing, "undef", "undef"}, {twice, "undef", "undef"}};
  auto text = [](llvm::Value *value) {
    if (llvm::isa<llvm::UndefValue>(value))
      return std::string("undef");
    if (auto *real = llvm::dyn_cast<llvm::ConstantFP>(value))
      return std::to_string(int(real->getValueAPF().convertToFloat())) + ".0";
    return std::to_string(llvm::cast<llvm::ConstantInt>(value)->getSExtValue());
  };
  for (uint32_t i = 0; i < 2; ++i) {
    auto *phi = llvm::dyn_cast<llvm::PHINode>(phis[i]);
    ASSERT_NE(phi, nullptr);
    EXPECT_EQ(phi->getParent(), exit);
    EXPECT_EQ(phi->getType(), i == 0 ? builder.getFloatTy() : builder.getInt32Ty());
    EXPECT_EQ(phi->getNumIncomingValues(), 5u) << "one per edge";
    for (const auto &e : expected) {
      int index = phi->getBasicBlockIndex(e.block);
      ASSERT_GE(index, 0) << e.block->getName().str();
      EXPECT_EQ(text(phi->getIncomingValue(unsigned(index))), i == 0 ? e.x : e.n) << e.block->getName().str();
    }
  }
  EXPECT_EQ(test::closeAndVerify(generator.module()), "");

  FunctionFrame none;
  EXPECT_EQ(generator->createMergePhis(none, phis), uint32_t(kCodeGenUnsupported));
}

//===-- Function definitions --------------------------------------------===//

/// Records the phases selected; a barrier call in a body shows the body
/// was lowered.
class PhaseRecorder : public test::RecordingGenerator {
public:
  PhaseRecorder() : RecordingGenerator(nullptr, 4) { controlFlow = &scopes; }
  uint32_t switchToPhase(int32_t phase) override {
    phases.push_back(phase);
    return kCodeGenOk;
  }
  std::vector<int32_t> phases;
  ScopeStack scopes;
};

class FunctionDefinitions : public PoolTest {};

TEST_F(FunctionDefinitions, OnlyMainAndThePhaseFunctionsAreLowered) {
  constexpr int32_t kDefaultPhase = 0;
  struct Case {
    const char *name;
    uint8_t marker;
    bool lowered;
    std::vector<int32_t> phases;
  } cases[] = {
      {"main(", 0, true, {}},
      {"main(", 0x53, true, {}},
      {"main(i1;", 0, false, {}},
      {"main(i1;", 0x51, true, {0, kDefaultPhase}},
      {"perSample(", 0x53, true, {1, kDefaultPhase}},
      {"perPixel(", 0x51, true, {0, kDefaultPhase}},
      {"helper(", 0x52, false, {}},
      {"helper(", 0, false, {}},
  };
  for (const Case &c : cases) {
    PhaseRecorder generator;
    generator.mLowestPhase = kDefaultPhase;
    auto *type = poolNew<GlslType>();
    type->storageQualifier = c.marker;
    auto *definition = poolNew<AggregateNode>(SourceLocation(), type, uint16_t(OpFunction));
    definition->setName(PoolString::create(c.name));
    auto *barrier = poolNew<AggregateNode>(SourceLocation(), nullptr, uint16_t(OpFunctionCall));
    barrier->setName(PoolString::create("barrier("));
    definition->children.pushBack(barrier);
    ComponentVector out;
    EXPECT_EQ(generator.lowerFunctionDefinition(definition, nullptr, out), uint32_t(kCodeGenOk)) << c.name;
    EXPECT_EQ(generator.route == test::RecordingGenerator::Route::Barrier, c.lowered) << c.name << " " << int(c.marker);
    EXPECT_EQ(generator.phases, c.phases) << c.name << " " << int(c.marker);
    EXPECT_TRUE(generator.scopes.empty()) << "the body's scope is closed";
  }
}

} // namespace
} // namespace qa
