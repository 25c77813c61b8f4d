//===- core/glsl_fe/llvm_codegen/BlockBuilder.h - Named blocks ------------===//
//
// The small object through which the control-flow lowering makes the
// blocks of the function being emitted and closes blocks with branches.
// It holds no state of its own: the generator, its builder, its construct
// stack and the platform record the generator was made with.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_LLVM_CODEGEN_BLOCKBUILDER_H
#define QA_CORE_GLSL_FE_LLVM_CODEGEN_BLOCKBUILDER_H

#include <llvm/ADT/StringRef.h>
#include <llvm/IR/IRBuilder.h>

namespace qa {

class CodeGenInterface;
class ScopeStack;
struct PLATFORM;

class BlockBuilder {
public:
  BlockBuilder(CodeGenInterface &generator, llvm::IRBuilder<> &builder, ScopeStack &stack,
               const PLATFORM *platform)
      : generator(generator), builder(builder), stack(stack), platform(platform) {}

  /// A new block named \p name (unnamed when empty) in the function being
  /// emitted, before \p before, or at the function's end when it is null.
  llvm::BasicBlock *createBlock(llvm::StringRef name, llvm::BasicBlock *before);
  /// An unconditional branch to \p target at the insertion point, unless
  /// the current block already ends in a terminator.
  void branchIfOpen(llvm::BasicBlock *target);
  /// Where the current construct's new blocks go: before the innermost
  /// construct's exit block, or \p fallback when no construct is open.
  llvm::BasicBlock *insertionAnchor(llvm::BasicBlock *fallback) const;

  const PLATFORM *platformRecord() const { return platform; }

private:
  CodeGenInterface &generator;
  llvm::IRBuilder<> &builder;
  ScopeStack &stack;
  const PLATFORM *platform;
};

} // namespace qa

#endif // QA_CORE_GLSL_FE_LLVM_CODEGEN_BLOCKBUILDER_H
