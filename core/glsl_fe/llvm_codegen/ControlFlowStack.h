//===- core/glsl_fe/llvm_codegen/ControlFlowStack.h - Open constructs -----===//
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
#ifndef QA_CORE_GLSL_FE_LLVM_CODEGEN_CONTROLFLOWSTACK_H
#define QA_CORE_GLSL_FE_LLVM_CODEGEN_CONTROLFLOWSTACK_H

#include <cstdint>
#include <vector>

namespace llvm {
class BasicBlock;
class SwitchInst;
class Value;
} // namespace llvm

namespace qa {

/// Kinds of open construct.
enum class FrameKind : uint32_t { None = 0, If = 1, Loop = 2, Switch = 3, FunctionBody = 4 };

/// One open construct. A block field is null until the operation that
/// creates it.
struct ControlFlowFrame {
  /// The construct's current block has been closed by a jump.
  uint8_t terminated = 0;
  FrameKind kind = FrameKind::None;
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

  /// The block control reaches when the construct ends; null for a frame
  /// of no kind.
  llvm::BasicBlock *exitBlock() const;
};

class ControlFlowStack {
public:
  void push(const ControlFlowFrame &frame) { frames.push_back(frame); }
  /// The caller guarantees the stack is not empty.
  void pop() { frames.pop_back(); }
  bool empty() const { return frames.empty(); }
  uint32_t depth() const { return uint32_t(frames.size()); }
  /// The caller guarantees the stack is not empty.
  ControlFlowFrame &innermost() { return frames.back(); }
  /// The innermost frame of \p kind; null when none is open.
  ControlFlowFrame *innermostOfKind(FrameKind kind);
  /// The innermost Loop or Switch frame; null when none is open.
  ControlFlowFrame *innermostBreakTarget();
  /// The exit block of the innermost construct; null when none is open.
  llvm::BasicBlock *exitBlock() const { return frames.empty() ? nullptr : frames.back().exitBlock(); }
  /// The innermost frame's terminated byte, 0 when the stack is empty.
  bool isTerminated() const { return !frames.empty() && frames.back().terminated; }
  void setTerminated() {
    if (!frames.empty())
      frames.back().terminated = 1;
  }
  void clearTerminated() {
    if (!frames.empty())
      frames.back().terminated = 0;
  }

private:
  std::vector<ControlFlowFrame> frames;
};

} // namespace qa

#endif // QA_CORE_GLSL_FE_LLVM_CODEGEN_CONTROLFLOWSTACK_H
