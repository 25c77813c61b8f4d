//===- core/glsl_fe/llvm_codegen/ControlFlowStack.h - Open constructs -----===//
//
// The stack of control-flow constructs (if, loop, switch, function body)
// open at the builder's position while a stage is lowered. The handlers ask
// it whether the current block is already terminated before they emit a
// fall-through branch. This is the part the stage set-up and the dispatch
// need; the construct lowering that pushes If, Loop and Switch frames fills
// in the frame blocks it uses.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_LLVM_CODEGEN_CONTROLFLOWSTACK_H
#define QA_CORE_GLSL_FE_LLVM_CODEGEN_CONTROLFLOWSTACK_H

#include <cstdint>
#include <vector>

namespace llvm {
class BasicBlock;
} // namespace llvm

namespace qa {

/// Kinds of open construct.
enum class FrameKind : uint8_t { None = 0, If = 1, Loop = 2, Switch = 3, FunctionBody = 4 };

/// One open construct.
struct ControlFlowFrame {
  FrameKind kind = FrameKind::None;
  /// The block control reaches when the construct ends.
  llvm::BasicBlock *exit = nullptr;
  /// The current block of the construct already ends in a branch.
  uint8_t terminated = 0;
};

class ControlFlowStack {
public:
  void push(const ControlFlowFrame &frame) { frames.push_back(frame); }
  /// The caller guarantees the stack is not empty.
  void pop() { frames.pop_back(); }
  bool empty() const { return frames.empty(); }
  ControlFlowFrame &innermost() { return frames.back(); }
  /// The exit block of the innermost construct; null when none is open.
  llvm::BasicBlock *exitBlock() const { return frames.empty() ? nullptr : frames.back().exit; }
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
