// Control-flow lowering as block shapes: the blocks of the entry function in
// order and where each block's terminator leads, for the statement forms the
// tree walk lowers through the construct operations.
#include "tests/core/glsl_fe/llvm_codegen/IrTestSupport.h"

#include "core/glsl_fe/llvm_codegen/BlockBuilder.h"
#include "core/glsl_fe/llvm_codegen/ScopeStack.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace qa {
namespace {

using test::blockNames;
using test::closeAndVerify;
using test::EmittingGenerator;
using test::successorNames;
using Names = std::vector<std::string>;

// Each test plays the tree walk by calling the generator's construct operations in source order,
// then reads the function back as block names and edges. The constructs share the builder's
// position and the construct stack: a break or continue closes the current block, and the next end
// or label call opens another. The block-shape tests inspect the graph after finish(), because
// closing the function supplies the last branches.
class ControlFlow : public ::testing::Test {
protected:
  // A fatal failure here makes the test framework skip the test body, so no test runs on a
  // generator that did not start. The body frame pushed here is the one finish() pops.
  void SetUp() override {
    ASSERT_EQ(generator.status, 0u);
    generator->pushFunctionBodyFrame();
  }

  /// A condition the builder cannot fold.
  llvm::Value *condition() { return generator.variable(generator->types().i1Type); }
  /// A statement: one store, so blocks that hold statements can be told
  /// apart from empty ones.
  void statement() {
    // The store goes wherever the builder stands, so call this only while the construct stack is
    // not terminated. The constant 7 is the mark holdsStatement() searches for.
    llvm::AllocaInst *slot = nullptr;
    generator->createEntryVariable(generator->types().i32Type, &slot);
    generator.builder().CreateStore(generator.builder().getInt32(7), slot);
    ++statements;
  }
  // Matches on the stored constant, not on the presence of a store, so other stores in a block do
  // not count as statements.
  bool holdsStatement(const llvm::BasicBlock &block) {
    for (const llvm::Instruction &instruction : block)
      if (auto *store = llvm::dyn_cast<llvm::StoreInst>(&instruction))
        if (auto *value = llvm::dyn_cast<llvm::ConstantInt>(store->getValueOperand()))
          if (value->getZExtValue() == 7)
            return true;
    return false;
  }
  /// Finishes the function and answers its blocks.
  Names finish() {
    // The frame is popped before the checks: only then should the construct stack be empty and the
    // function complete enough for the verifier. Both checks are non-fatal, so the block names are
    // still returned for comparison.
    generator->popFunctionBodyFrame();
    EXPECT_TRUE(generator->constructStack()->empty());
    EXPECT_EQ(closeAndVerify(generator.module()), "");
    return blockNames(*generator->entryFunction());
  }
  // A reference must be returned even when the name is missing, so the failure is recorded and the
  // first block stands in for it. The test goes on, and later mismatches may just follow from
  // that.
  llvm::BasicBlock &block(const char *name) {
    for (llvm::BasicBlock &b : *generator->entryFunction())
      if (b.getName() == name)
        return b;
    ADD_FAILURE() << "no block " << name;
    return generator->entryFunction()->front();
  }
  // Names come in the function's block order, not in the order the edges were made.
  std::vector<std::string> predecessors(const char *name) {
    std::vector<std::string> names;
    for (llvm::BasicBlock &b : *generator->entryFunction())
      for (const std::string &successor : successorNames(b))
        if (successor == name)
          names.push_back(b.getName().str());
    return names;
  }

  EmittingGenerator generator;
  uint32_t statements = 0;
};

TEST_F(ControlFlow, IfWithoutElseEndingInBreak) {
  // for (;;) { if (c) break; x = 7; }
  generator->beginLoop();
  llvm::Value *c = condition();
  generator->beginIf(c);
  generator->emitBreak();
  // The break has already closed if.then, so endIf() must not add a branch from there to if.end.
  // The block if.end is still reachable through the false edge of the condition, which is why the
  // stack counts as open again afterwards.
  EXPECT_TRUE(generator->constructStack()->isTerminated());
  generator->endIf();
  EXPECT_FALSE(generator->constructStack()->isTerminated());
  statement();
  // No continue was emitted, so no loop.terminal block appears in the names below and if.end
  // itself carries the back edge.
  generator->beginLoopContinue();
  generator->endLoop();
  EXPECT_EQ(finish(), (Names{"CodeBB0", "loop.header", "if.then", "if.end", "loop.end", "EndBB"}));
  EXPECT_EQ(successorNames(block("loop.header")), (Names{"if.then", "if.end"}));
  EXPECT_EQ(successorNames(block("if.then")), (Names{"loop.end"}));
  EXPECT_TRUE(holdsStatement(block("if.end")));
  EXPECT_EQ(successorNames(block("if.end")), (Names{"loop.header"}));
  // A loop without condition has no body block and no exit branch: its end
  // is reached only from the break.
  EXPECT_EQ(predecessors("loop.end"), (Names{"if.then"}));
}

// Neither arm is closed by a jump, so both need a branch to if.end. With an else present the false
// edge leads to if.else instead of if.end.
TEST_F(ControlFlow, IfElseJoinsInItsEndBlock) {
  generator->beginIf(condition());
  statement();
  generator->beginElse();
  statement();
  generator->endIf();
  statement();
  EXPECT_EQ(finish(), (Names{"CodeBB0", "if.then", "if.else", "if.end", "EndBB"}));
  EXPECT_EQ(successorNames(block("CodeBB0")), (Names{"if.then", "if.else"}));
  EXPECT_EQ(successorNames(block("if.then")), (Names{"if.end"}));
  EXPECT_EQ(successorNames(block("if.else")), (Names{"if.end"}));
  EXPECT_TRUE(holdsStatement(block("if.end")));
}

TEST_F(ControlFlow, ContinueMakesTheTerminalBlockThatHoldsTheIncrement) {
  // for (; i < n; ++i) { if (c) continue; x = 7; }
  generator->beginLoop();
  llvm::Value *exit = condition();
  // The argument is the condition for leaving: its true edge goes to loop.end and its false edge
  // to loop.body. A source condition such as i < n therefore has to arrive here negated.
  generator->beginLoopBody(exit);
  generator->beginIf(condition());
  generator->emitContinue();
  generator->endIf();
  statement();
  generator->beginLoopContinue();
  // Fatal on purpose, since the increment below would otherwise be stored behind a terminator.
  ASSERT_FALSE(generator->constructStack()->isTerminated());
  statement(); // the increment
  generator->endLoop();
  EXPECT_EQ(finish(), (Names{"CodeBB0", "loop.header", "loop.body", "if.then", "if.end", "loop.terminal", "loop.end",
                             "EndBB"}));
  EXPECT_EQ(successorNames(block("loop.header")), (Names{"loop.end", "loop.body"}));
  EXPECT_EQ(successorNames(block("if.then")), (Names{"loop.terminal"}));
  // The normal end of the body and the continue meet in loop.terminal, so the increment runs on
  // both paths before the jump back to the header.
  EXPECT_EQ(successorNames(block("if.end")), (Names{"loop.terminal"}));
  EXPECT_TRUE(holdsStatement(block("loop.terminal")));
  EXPECT_EQ(successorNames(block("loop.terminal")), (Names{"loop.header"}));
}

// With the body closed by the break and no continue, nothing could reach an increment, so no
// loop.terminal is made and endLoop() adds no back edge.
TEST_F(ControlFlow, BodyEndingInBreakLeavesNoPlaceForTheIncrement) {
  // for (; c; ++i) { break; }
  generator->beginLoop();
  generator->beginLoopBody(condition());
  generator->emitBreak();
  generator->beginLoopContinue();
  // The statement walk emits the increment only into an open block.
  EXPECT_TRUE(generator->constructStack()->isTerminated());
  generator->endLoop();
  EXPECT_EQ(finish(), (Names{"CodeBB0", "loop.header", "loop.body", "loop.end", "EndBB"}));
  EXPECT_EQ(successorNames(block("loop.body")), (Names{"loop.end"}));
  // A back edge would show up here as a second name.
  EXPECT_EQ(predecessors("loop.header"), (Names{"CodeBB0"}));
}

// There is no beginLoopBody() call, so the header has no exit test and takes the body's statements
// itself.
TEST_F(ControlFlow, DoWhileTestsAtTheBottomThroughAnIf) {
  // do { x = 7; } while (c);
  generator->beginLoop();
  statement();
  generator->beginLoopContinue();
  ASSERT_FALSE(generator->constructStack()->isTerminated());
  llvm::Value *c = condition();
  // The loop repeats while c holds, so the break sits under its negation: c false goes to if.then
  // and on to loop.end, c true goes to if.end and back to loop.header.
  generator->beginIf(generator.builder().CreateNot(c));
  generator->emitBreak();
  generator->endIf();
  generator->endLoop();
  EXPECT_EQ(finish(), (Names{"CodeBB0", "loop.header", "if.then", "if.end", "loop.end", "EndBB"}));
  EXPECT_TRUE(holdsStatement(block("loop.header")));
  EXPECT_EQ(successorNames(block("loop.header")), (Names{"if.then", "if.end"}));
  EXPECT_EQ(successorNames(block("if.then")), (Names{"loop.end"}));
  EXPECT_EQ(successorNames(block("if.end")), (Names{"loop.header"}));
}

TEST_F(ControlFlow, SwitchFallsThroughAndDefaultReplacesTheEnd) {
  // switch (s) { x = 7; case 1: x = 7; case 2: x = 7; break; default: x = 7; }
  generator->beginSwitch(generator.variable(generator->types().i32Type));
  // Statements before the first label are not emitted.
  EXPECT_TRUE(generator->constructStack()->isTerminated());
  generator->beginCase(1);
  statement();
  // The open block of the first case gets a branch into the new one, which is the fall-through.
  // The 1 in "switch.case1" is the suffix LLVM adds to a repeated name, not the label: label 1 is
  // "switch.case" and label 2 is "switch.case1".
  generator->beginCase(2);
  statement();
  generator->emitBreak();
  generator->beginDefault();
  statement();
  generator->endSwitch();
  EXPECT_EQ(finish(), (Names{"CodeBB0", "switch.case", "switch.case1", "switch.default", "switch.end", "EndBB"}));
  EXPECT_EQ(successorNames(block("switch.case")), (Names{"switch.case1"}));
  EXPECT_EQ(successorNames(block("switch.case1")), (Names{"switch.end"}));
  EXPECT_EQ(successorNames(block("switch.default")), (Names{"switch.end"}));
  auto *instruction = llvm::cast<llvm::SwitchInst>(block("CodeBB0").getTerminator());
  EXPECT_EQ(instruction->getDefaultDest()->getName(), "switch.default");
  // LLVM does not count the default destination as a case, so the three labels give 2.
  EXPECT_EQ(instruction->getNumCases(), 2u);
}

// The last case has no break and still must end in a branch to switch.end. Selector values other
// than 3 go there directly.
TEST_F(ControlFlow, SwitchWithoutDefaultKeepsTheEndAsDefault) {
  generator->beginSwitch(generator.variable(generator->types().i32Type));
  generator->beginCase(3);
  statement();
  generator->endSwitch();
  EXPECT_EQ(finish(), (Names{"CodeBB0", "switch.case", "switch.end", "EndBB"}));
  auto *instruction = llvm::cast<llvm::SwitchInst>(block("CodeBB0").getTerminator());
  EXPECT_EQ(instruction->getDefaultDest()->getName(), "switch.end");
}

TEST_F(ControlFlow, MediumPrecisionSelectorIsComparedAs32Bits) {
  generator->beginSwitch(generator.variable(generator->types().i16Type));
  generator->beginCase(-2);
  generator->endSwitch();
  finish();
  auto *instruction = llvm::cast<llvm::SwitchInst>(block("CodeBB0").getTerminator());
  EXPECT_TRUE(instruction->getCondition()->getType()->isIntegerTy(32));
  ASSERT_EQ(instruction->getNumCases(), 1u);
  // Checks that the label is sign-extended along with the selector. Extended with zeros from 16
  // bits, -2 would become 65534 and no longer match.
  EXPECT_EQ(instruction->case_begin()->getCaseValue()->getSExtValue(), -2);
}

// Every inner block, the inner end blocks included, must stand before the end block of the
// construct around it, so switch.end comes before loop.end.
TEST_F(ControlFlow, NestedConstructsPlaceTheirBlocksBeforeTheOuterEnd) {
  // while (a) { switch (s) { case 0: if (b) x = 7; } }
  generator->beginLoop();
  generator->beginLoopBody(condition());
  generator->beginSwitch(generator.variable(generator->types().i32Type));
  generator->beginCase(0);
  generator->beginIf(condition());
  statement();
  generator->endIf();
  generator->endSwitch();
  generator->beginLoopContinue();
  generator->endLoop();
  EXPECT_EQ(finish(), (Names{"CodeBB0", "loop.header", "loop.body", "switch.case", "if.then", "if.end", "switch.end",
                             "loop.end", "EndBB"}));
  EXPECT_EQ(successorNames(block("switch.end")), (Names{"loop.header"}));
}

TEST_F(ControlFlow, BlockBuilderAppendsAndLeavesClosedBlocksAlone) {
  BlockBuilder &blocks = *generator->blockBuilder();
  // Inside the body frame the anchor is the exit block.
  EXPECT_EQ(blocks.insertionAnchor(nullptr), generator->endBlock());
  // Unlike insertionAnchor(), createBlock() takes a null anchor literally and appends, so the
  // block lands behind the exit block.
  llvm::BasicBlock *appended = blocks.createBlock("late", nullptr);
  EXPECT_EQ(&generator->entryFunction()->back(), appended);
  // Closes the code block by hand, so branchIfOpen() has to leave it alone. A second branch would
  // add "late" to the successors.
  generator.builder().CreateBr(generator->endBlock());
  blocks.branchIfOpen(appended);
  EXPECT_EQ(successorNames(*generator->codeBlock()), (Names{"EndBB"}));
  // Outside the frame the given anchor comes back unchanged. The frame is pushed again because
  // finish() pops one.
  generator->popFunctionBodyFrame();
  EXPECT_EQ(blocks.insertionAnchor(appended), appended);
  generator->pushFunctionBodyFrame();
  finish();
}

} // namespace
} // namespace qa
