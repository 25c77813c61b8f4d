//===- core/glsl_fe/llvm_codegen/OperandSlot.h - Built-in call operands ---===//
//
// One argument or result of a built-in call as the operation emitter sees
// it: up to four component values (null beyond the argument's size; for an
// out argument the component pointers) and the value class they are of.
// Slot lists are kept by value.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_LLVM_CODEGEN_OPERANDSLOT_H
#define QA_CORE_GLSL_FE_LLVM_CODEGEN_OPERANDSLOT_H

#include "core/glsl_fe/llvm_codegen/ComponentLayout.h"

#include <llvm/ADT/SmallVector.h>

namespace llvm {
class Value;
} // namespace llvm

namespace qa {

/// Components an argument has at most.
constexpr uint32_t kOperandSlotComponents = 4;

struct OperandSlot {
  llvm::Value *values[kOperandSlotComponents] = {nullptr, nullptr, nullptr, nullptr};
  ValueClass valueClass = ValueClass::None;
};

using OperandSlotList = llvm::SmallVector<OperandSlot, 4>;

} // namespace qa

#endif // QA_CORE_GLSL_FE_LLVM_CODEGEN_OPERANDSLOT_H
