//===- core/glsl_fe/llvm_codegen/BlockBuilder.cpp - Named blocks ----------===//
//
// The block builder and the frame queries of the construct stack.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/llvm_codegen/BlockBuilder.h"

#include "core/glsl_fe/llvm_codegen/CodeGenInterface.h"
#include "core/glsl_fe/llvm_codegen/ScopeStack.h"

#include <llvm/IR/BasicBlock.h>
#include <llvm/IR/Function.h>

namespace qa {

// The result is null for a None entry, and also for any other kind whose end block is unset.
llvm::BasicBlock *ScopeEntry::targetBlock() const {
  switch (kind) {
  case ScopeKind::If:
  case ScopeKind::Loop:
  case ScopeKind::Switch:
  case ScopeKind::FunctionBody:
  case ScopeKind::Breakable:
    return end;
  case ScopeKind::None:
    break;
  }
  return nullptr;
}

// The search runs from the back of frames, where the innermost construct sits. A miss returns
// end(), which callers must test for before dereferencing.
ScopeEntry *ScopeStack::findInnermost(ScopeKind kind) {
  for (auto frame = frames.rbegin(); frame != frames.rend(); ++frame)
    if (frame->kind == kind)
      return &*frame;
  return end();
}

// If and FunctionBody frames are skipped, so a break inside an if within a loop finds the loop.
ScopeEntry *ScopeStack::findBreakScope() {
  for (auto frame = frames.rbegin(); frame != frames.rend(); ++frame)
    if (frame->kind == ScopeKind::Loop || frame->kind == ScopeKind::Switch || frame->kind == ScopeKind::Breakable)
      return &*frame;
  return end();
}

// The builder's insertion point does not move; the caller must set it before emitting into the new
// block.
llvm::BasicBlock *BlockBuilder::createBlock(llvm::StringRef name, llvm::BasicBlock *before) {
  return llvm::BasicBlock::Create(builder.getContext(), name, generator.emittedFunction(), before);
}

void BlockBuilder::branchIfOpen(llvm::BasicBlock *target) {
  llvm::BasicBlock *current = builder.GetInsertBlock();
  // A block may hold only one terminator, so a body that already ended in a jump or return must
  // not get a second branch.
  if (current && !current->getTerminator())
    builder.CreateBr(target);
}

llvm::BasicBlock *BlockBuilder::insertionAnchor(llvm::BasicBlock *fallback) const {
  llvm::BasicBlock *exit = stack.topTargetBlock();
  return exit ? exit : fallback;
}

} // namespace qa
