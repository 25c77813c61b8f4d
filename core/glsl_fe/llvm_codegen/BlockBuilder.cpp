//===- core/glsl_fe/llvm_codegen/BlockBuilder.cpp - Named blocks ----------===//
//
// The block builder and the frame queries of the construct stack.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/llvm_codegen/BlockBuilder.h"

#include "core/glsl_fe/llvm_codegen/CodeGenInterface.h"
#include "core/glsl_fe/llvm_codegen/ControlFlowStack.h"

#include <llvm/IR/BasicBlock.h>
#include <llvm/IR/Function.h>

namespace qa {

llvm::BasicBlock *ControlFlowFrame::exitBlock() const {
  switch (kind) {
  case FrameKind::If:
  case FrameKind::Loop:
  case FrameKind::Switch:
  case FrameKind::FunctionBody:
    return end;
  case FrameKind::None:
    break;
  }
  return nullptr;
}

ControlFlowFrame *ControlFlowStack::innermostOfKind(FrameKind kind) {
  for (auto frame = frames.rbegin(); frame != frames.rend(); ++frame)
    if (frame->kind == kind)
      return &*frame;
  return nullptr;
}

ControlFlowFrame *ControlFlowStack::innermostBreakTarget() {
  for (auto frame = frames.rbegin(); frame != frames.rend(); ++frame)
    if (frame->kind == FrameKind::Loop || frame->kind == FrameKind::Switch)
      return &*frame;
  return nullptr;
}

llvm::BasicBlock *BlockBuilder::createBlock(llvm::StringRef name, llvm::BasicBlock *before) {
  return llvm::BasicBlock::Create(builder.getContext(), name, generator.emittedFunction(), before);
}

void BlockBuilder::branchIfOpen(llvm::BasicBlock *target) {
  llvm::BasicBlock *current = builder.GetInsertBlock();
  if (current && !current->getTerminator())
    builder.CreateBr(target);
}

llvm::BasicBlock *BlockBuilder::insertionAnchor(llvm::BasicBlock *fallback) const {
  llvm::BasicBlock *exit = stack.exitBlock();
  return exit ? exit : fallback;
}

} // namespace qa
