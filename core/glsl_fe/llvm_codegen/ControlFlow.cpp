//===- core/glsl_fe/llvm_codegen/ControlFlow.cpp - Structured control flow ===//
//
// The control-flow operations of the code-generation interface: if, loops,
// switch, break and continue, and the entry function's body frame. Every
// construct has one end block; its blocks, and those of everything nested
// in it, are placed before that end block, so blocks appear in source
// order. Conditional branches of if statements and tested-first loops are
// emitted late, into the block recorded when the construct began, because
// the condition is known before its targets are.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/llvm_codegen/BlockBuilder.h"
#include "core/glsl_fe/llvm_codegen/CodeGenerator.h"
#include "core/glsl_fe/llvm_codegen/ScopeStack.h"
#include "core/glsl_fe/llvm_codegen/ValueTypes.h"

#include <llvm/IR/Instructions.h>

namespace qa {

namespace {

/// Case slots a new switch instruction reserves.
constexpr uint32_t kReservedSwitchCases = 10;

/// A conditional branch appended to \p block through \p builder, which is
/// left where it was.
void appendConditionalBranch(llvm::IRBuilder<> &builder, llvm::BasicBlock *block, llvm::Value *condition,
                             llvm::BasicBlock *whenTrue, llvm::BasicBlock *whenFalse) {
  // The builder's position is restored afterwards, so a caller can close an earlier block without
  // losing its place in the current one.
  llvm::IRBuilderBase::InsertPoint previous = builder.saveIP();
  builder.SetInsertPoint(block);
  builder.CreateCondBr(condition, whenTrue, whenFalse);
  builder.restoreIP(previous);
}

/// An unconditional branch to \p target appended to \p block unless it is
/// already closed.
void closeWithBranch(llvm::IRBuilder<> &builder, llvm::BasicBlock *block, llvm::BasicBlock *target) {
  // A basic block may hold only one terminator, so a block that already ended in a jump keeps it.
  if (block->getTerminator())
    return;
  llvm::IRBuilderBase::InsertPoint previous = builder.saveIP();
  builder.SetInsertPoint(block);
  builder.CreateBr(target);
  builder.restoreIP(previous);
}

} // namespace

llvm::BasicBlock *CodeGenerator::constructAnchor() { return blocks->insertionAnchor(endBB); }

// No branch is emitted yet: the false target is unknown until beginElse or endIf. Until then the
// current block stays open and is remembered in the frame together with the condition.
uint32_t CodeGenerator::beginIf(llvm::Value *condition) {
  llvm::BasicBlock *anchor = constructAnchor();
  ScopeEntry frame;
  frame.kind = ScopeKind::If;
  frame.condition = condition;
  frame.conditionBlock = builder.GetInsertBlock();
  // Both blocks go in front of the same anchor, so if.then comes before if.end, and blocks placed
  // later in front of if.end fall between the two.
  frame.thenBlock = blocks->createBlock("if.then", anchor);
  frame.end = blocks->createBlock("if.end", anchor);
  controlFlow->push(frame);
  builder.SetInsertPoint(frame.thenBlock);
  return kCodeGenOk;
}

uint32_t CodeGenerator::beginElse() {
  ScopeEntry &frame = controlFlow->top();
  // The then part may have ended in a different block from thenBlock, for example the end block of
  // a nested if, so the block the builder is in now is the one closed first.
  blocks->branchIfOpen(frame.end);
  frame.elseBlock = blocks->createBlock("if.else", frame.end);
  appendConditionalBranch(builder, frame.conditionBlock, frame.condition, frame.thenBlock, frame.elseBlock);
  closeWithBranch(builder, frame.thenBlock, frame.end);
  // A break or continue at the end of the then part must not make the else part look unreachable.
  frame.terminated = 0;
  builder.SetInsertPoint(frame.elseBlock);
  return kCodeGenOk;
}

uint32_t CodeGenerator::endIf() {
  ScopeEntry &frame = controlFlow->top();
  blocks->branchIfOpen(frame.end);
  // With an else block the conditional branch was already emitted by beginElse. Without one it is
  // emitted here, and its false edge goes straight to the end block.
  if (frame.elseBlock) {
    closeWithBranch(builder, frame.elseBlock, frame.end);
  } else {
    appendConditionalBranch(builder, frame.conditionBlock, frame.condition, frame.thenBlock, frame.end);
    closeWithBranch(builder, frame.thenBlock, frame.end);
  }
  builder.SetInsertPoint(frame.end);
  // The frame is a reference to the top of the stack, so the pop comes after its last use.
  controlFlow->pop();
  return kCodeGenOk;
}

uint32_t CodeGenerator::beginLoop() {
  llvm::BasicBlock *anchor = constructAnchor();
  ScopeEntry frame;
  frame.kind = ScopeKind::Loop;
  frame.header = blocks->createBlock("loop.header", anchor);
  frame.end = blocks->createBlock("loop.end", anchor);
  // LLVM blocks do not fall through, so entering the loop needs an explicit branch. The header is
  // also the target of the back edge made in endLoop.
  blocks->branchIfOpen(frame.header);
  controlFlow->push(frame);
  builder.SetInsertPoint(frame.header);
  return kCodeGenOk;
}

uint32_t CodeGenerator::beginLoopBody(llvm::Value *exitCondition) {
  ScopeEntry &frame = controlFlow->top();
  frame.body = blocks->createBlock("loop.body", frame.end);
  frame.condition = exitCondition;
  // This is the builder's current block and not necessarily the header, since computing the
  // condition may have created further blocks.
  frame.conditionBlock = builder.GetInsertBlock();
  frame.terminated = 0;
  builder.SetInsertPoint(frame.body);
  return kCodeGenOk;
}

uint32_t CodeGenerator::beginLoopContinue() {
  ScopeEntry &frame = controlFlow->top();
  // The terminal block exists only if emitContinue made one. Without it the continue part simply
  // follows the body in the current block.
  if (!frame.terminal)
    return kCodeGenOk;
  blocks->branchIfOpen(frame.terminal);
  frame.terminated = 0;
  builder.SetInsertPoint(frame.terminal);
  return kCodeGenOk;
}

// Closes the loop with the back edge to the header, then adds the delayed exit test. The condition
// is an exit condition, so true leads to the end block and false to the body: for a loop running
// while i < 4, it is true at i = 4.
uint32_t CodeGenerator::endLoop() {
  ScopeEntry &frame = controlFlow->top();
  blocks->branchIfOpen(frame.header);
  frame.terminated = 0;
  if (frame.condition)
    appendConditionalBranch(builder, frame.conditionBlock, frame.condition, frame.end, frame.body);
  builder.SetInsertPoint(frame.end);
  controlFlow->pop();
  return kCodeGenOk;
}

uint32_t CodeGenerator::emitBreak() {
  // Whichever loop or switch is innermost receives the break; an if in between is passed over.
  ScopeEntry *target = controlFlow->findBreakScope();
  if (target == controlFlow->end())
    return kCodeGenUnsupported;
  builder.CreateBr(target->end);
  controlFlow->markTerminated();
  return kCodeGenOk;
}

uint32_t CodeGenerator::emitContinue() {
  // Only loops are searched, so a continue inside a switch leaves the switch and reaches the loop
  // around it. All continues of one loop share a single terminal block, made by the first of them.
  ScopeEntry *loop = controlFlow->findInnermost(ScopeKind::Loop);
  if (loop == controlFlow->end())
    return kCodeGenUnsupported;
  if (!loop->terminal)
    loop->terminal = blocks->createBlock("loop.terminal", loop->end);
  builder.CreateBr(loop->terminal);
  controlFlow->markTerminated();
  return kCodeGenOk;
}

uint32_t CodeGenerator::beginSwitch(llvm::Value *selector) {
  if (selector->getType()->isIntegerTy(16))
    selector = toUint32(builder, selector);
  ScopeEntry frame;
  frame.kind = ScopeKind::Switch;
  frame.end = blocks->createBlock("switch.end", constructAnchor());
  // Until beginDefault replaces it, the default target is the end block, so a selector that
  // matches no label skips the switch. The case count is only a reservation, not a limit.
  frame.switchInst = builder.CreateSwitch(selector, frame.end, kReservedSwitchCases);
  // The switch instruction closes the current block, so the frame starts out terminated until the
  // first label opens a new block.
  frame.terminated = 1;
  controlFlow->push(frame);
  return kCodeGenOk;
}

uint32_t CodeGenerator::beginCase(int32_t label) {
  ScopeEntry &frame = controlFlow->top();
  llvm::BasicBlock *caseBlock = blocks->createBlock("switch.case", frame.end);
  // This is the fall-through edge from the preceding case. For two labels in a row, the first
  // one's empty block just branches to the second.
  blocks->branchIfOpen(caseBlock);
  auto *selectorType = llvm::cast<llvm::IntegerType>(frame.switchInst->getCondition()->getType());
  // The label must have the selector's type. It is sign-extended to 64 bits first, so a label of
  // -1 stays -1 at the selector's width.
  frame.switchInst->addCase(llvm::ConstantInt::get(selectorType, uint64_t(int64_t(label)), true), caseBlock);
  frame.terminated = 0;
  builder.SetInsertPoint(caseBlock);
  return kCodeGenOk;
}

uint32_t CodeGenerator::beginDefault() {
  ScopeEntry &frame = controlFlow->top();
  frame.defaultBlock = blocks->createBlock("switch.default", frame.end);
  // The default label may stand anywhere among the cases and is entered by fall-through just like
  // a case.
  blocks->branchIfOpen(frame.defaultBlock);
  frame.switchInst->setDefaultDest(frame.defaultBlock);
  frame.terminated = 0;
  builder.SetInsertPoint(frame.defaultBlock);
  return kCodeGenOk;
}

uint32_t CodeGenerator::endSwitch() {
  ScopeEntry &frame = controlFlow->top();
  // The last case may end without a break, in which case it continues at the end block.
  blocks->branchIfOpen(frame.end);
  builder.SetInsertPoint(frame.end);
  controlFlow->pop();
  return kCodeGenOk;
}

// Creates no blocks: it records the function's existing entry and exit blocks as the outermost
// construct.
void CodeGenerator::pushFunctionBodyFrame() {
  ScopeEntry frame;
  frame.kind = ScopeKind::FunctionBody;
  frame.entryBlock = codeBB;
  frame.end = endBB;
  controlFlow->push(frame);
}

// Emits no branch, so closing the body's last block is left to the caller.
void CodeGenerator::popFunctionBodyFrame() { controlFlow->pop(); }

} // namespace qa
