//===- core/glsl_fe/llvm_codegen/ScopeStack.h - Open constructs ----------===//
//
// The stack of control-flow constructs (if, loop, switch, function body)
// open at the builder's position while a stage is lowered, innermost last.
// The control-flow operations (ControlFlow.cpp) push and pop the frames and
// fill in their blocks; the handlers ask whether the innermost construct's
// current block is already closed by a jump (the terminated flag) before
// they emit more statements into it; new blocks are placed before the
// innermost construct's exit block.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_LLVM_CODEGEN_SCOPESTACK_H
#define QA_CORE_GLSL_FE_LLVM_CODEGEN_SCOPESTACK_H

#include <cstdint>
#include <vector>

namespace llvm {
class BasicBlock;
class SwitchInst;
class Value;
} // namespace llvm

namespace qa {

/// Kinds of open construct. Breakable is a construct that a break leaves,
/// as it leaves loops and switches.
enum class ScopeKind : uint32_t { None = 0, If = 1, Loop = 2, Switch = 3, FunctionBody = 4, Breakable = 5 };

/// One open construct. A block field is null until the operation that
/// creates it.
struct ScopeEntry {
  /// The construct's current block has been closed by a jump.
  uint8_t terminated = 0;
  ScopeKind kind = ScopeKind::None;
  /// If: the condition; Loop: the exit condition (true leaves the loop),
  /// null for loops tested at the bottom or without condition.
  llvm::Value *condition = nullptr;
  /// If: the block current at beginIf; Loop: the block current when the
  /// body began. The conditional branch is emitted there late.
  llvm::BasicBlock *conditionBlock = nullptr;
  /// If: "if.then" and "if.else".
  llvm::BasicBlock *thenBlock = nullptr;
  llvm::BasicBlock *elseBlock = nullptr;
  /// Loop: "loop.header", "loop.body" and "loop.terminal" (the continue
  /// target).
  llvm::BasicBlock *header = nullptr;
  llvm::BasicBlock *body = nullptr;
  llvm::BasicBlock *terminal = nullptr;
  /// Switch: "switch.default" and the switch instruction.
  llvm::BasicBlock *defaultBlock = nullptr;
  llvm::SwitchInst *switchInst = nullptr;
  /// FunctionBody: the body's entry block.
  llvm::BasicBlock *entryBlock = nullptr;
  /// "if.end", "loop.end", "switch.end", or a function body's exit block.
  llvm::BasicBlock *end = nullptr;

  /// The block control reaches when the construct ends; null for kind
  /// None and kinds above Breakable.
  llvm::BasicBlock *targetBlock() const;
};

class ScopeStack {
public:
  void push(const ScopeEntry &frame) { frames.push_back(frame); }
  /// The caller guarantees the stack is not empty.
  void pop() { frames.pop_back(); }
  bool empty() const { return frames.empty(); }
  uint32_t depth() const { return uint32_t(frames.size()); }
  /// The caller guarantees the stack is not empty.
  ScopeEntry &top() { return frames.back(); }
  /// One past the top entry: what the searches give when nothing matches.
  ScopeEntry *end() { return frames.data() + frames.size(); }
  /// The innermost entry of \p kind; end() when none is open.
  ScopeEntry *findInnermost(ScopeKind kind);
  /// The innermost Loop, Switch or Breakable entry; end() when none is
  /// open.
  ScopeEntry *findBreakScope();
  /// The target block of the top entry; null when the stack is empty.
  llvm::BasicBlock *topTargetBlock() const { return frames.empty() ? nullptr : frames.back().targetBlock(); }
  /// The top entry's terminated byte, 0 when the stack is empty.
  bool isTerminated() const { return !frames.empty() && frames.back().terminated; }
  /// Nothing happens on an empty stack.
  void markTerminated() {
    if (!frames.empty())
      frames.back().terminated = 1;
  }
  /// Nothing happens on an empty stack.
  void clearTerminated() {
    if (!frames.empty())
      frames.back().terminated = 0;
  }

private:
  std::vector<ScopeEntry> frames;
};

} // namespace qa

#endif // QA_CORE_GLSL_FE_LLVM_CODEGEN_SCOPESTACK_H
