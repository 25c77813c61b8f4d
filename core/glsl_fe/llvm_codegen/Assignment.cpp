//===- core/glsl_fe/llvm_codegen/Assignment.cpp - Assignment and increments ===//
//
// The handler of "=": the left operand is evaluated as addresses, the right
// one as values, and each component is converted to its destination's
// class and stored. An assignment to a uniform is its declaration's
// initializer and becomes the uniform's default instead.
//
// The increments and decrements load each addressed component, add a step
// of the component's own LLVM type and store the sum back; the post forms
// yield the loaded value, the pre forms the stored one.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/llvm_codegen/CodeGenInterface.h"

#include "core/glsl_fe/base/StageCodes.h"
#include "core/glsl_fe/llvm_codegen/HandlerTables.h"

#include "core/glsl_fe/tree/TreeNode.h"

#include <llvm/IR/Constants.h>

namespace qa {

namespace {


/// The OperationKinds of the four increment rows.
constexpr int32_t kPostIncrementKind = 39;
// The range test in handleIncrement relies on these four codes being consecutive, with 39 the
// lowest and 42 the highest.
constexpr int32_t kPostDecrementKind = 40;
constexpr int32_t kPreIncrementKind = 41;
constexpr int32_t kPreDecrementKind = 42;

// Zero stands for a node that is not unary; handleIncrement has already ruled that case out before
// it calls this.
uint32_t operatorCodeOf(TreeNode *node) {
  UnaryNode *unary = node->getAsUnary();
  return unary ? unary->op : 0;
}

} // namespace

// Both operands are evaluated whole, without the caller's path, which only selects what out
// receives. Malformed nodes are rejected before any IR is emitted, whereas a failure in the
// component loop comes after the stores of earlier components.
uint32_t CodeGenInterface::handleAssign(TreeNode *node, AccessPath *path, ComponentVector &out) {
  BinaryNode *assignment = node ? node->getAsBinary() : nullptr;
  TypedNode *left = assignment && assignment->left ? assignment->left->getAsTyped() : nullptr;
  if (!assignment || !assignment->type || !left || !left->type || !assignment->right)
    return kCodeGenUnsupported;
  // This test precedes any evaluation, so no store is emitted here for a uniform.
  if (left->type->storageQualifier == uint8_t(StorageQualifier::Uniform))
    return applyUniformInitializer(node);
  const GlslType &type = *assignment->type;
  const uint32_t count = countTotalComponents(type);
  ComponentVector pointers;
  resizeComponentVector(pointers, count);
  // The flag makes emitNode deliver addresses; values leaves it unset and so receives loaded or
  // computed components.
  pointers.addressRequest = 1;
  ComponentVector values;
  resizeComponentVector(values, count);
  if (uint32_t status = emitNode(assignment->left, nullptr, pointers))
    return status;
  if (uint32_t status = emitNode(assignment->right, nullptr, values))
    return status;
  for (uint32_t i = 0; i < count; ++i) {
    llvm::Value *pointer = pointers[i];
    if (!pointer || !values[i] || !pointer->getType()->isPointerTy())
      return kCodeGenUnsupported;
    // The class is chosen per component because a struct can mix types: with a float member
    // followed by an int, component 0 converts as a float and component 1 as an int. The precision
    // comes from the destination pointer, not from the right operand.
    ValueClass valueClass =
        valueClassOf(uint32_t(componentBasicType(type, i)), precisionClassOf(pointer->getType()));
    llvm::Value *value = convertForStore(builder, pointer, valueClass, values[i]);
    if (!value)
      return kCodeGenUnsupported;
    builder.CreateStore(value, pointer);
    // The result is the converted value, as stored. The bound check allows out to hold fewer
    // components than the assignment writes.
    if (!path && i < out.size())
      out[i] = value;
  }
  // With a path, the selected part is read back through the left operand, which must happen after
  // the loop has stored every component.
  if (path)
    if (uint32_t status = emitNode(assignment->left, path, out))
      return status;
  if (stage == kTessControlStage)
    return writeBackTessControlOutputs(assignment->left, pointers);
  return kCodeGenOk;
}

// Unlike handleAssign, this passes the path down to the operand, so only the selected components
// are addressed and updated, and out.size() gives their number.
uint32_t CodeGenInterface::handleIncrement(TreeNode *node, AccessPath *path, ComponentVector &out) {
  UnaryNode *increment = node ? node->getAsUnary() : nullptr;
  if (!increment || !increment->operand || !increment->type)
    return kCodeGenUnsupported;
  const uint32_t n = out.size();
  ComponentVector pointers;
  resizeComponentVector(pointers, n);
  pointers.addressRequest = 1;
  if (uint32_t status = emitNode(increment->operand, path, pointers))
    return status;
  const int32_t kind = operatorHandlerEntry(operatorCodeOf(node)).operationKind;
  if (kind < kPostIncrementKind || kind > kPreDecrementKind)
    return kCodeGenUnsupported;
  const bool post = kind == kPostIncrementKind || kind == kPostDecrementKind;
  // Kind 40, for example, gives post = true and direction = -1.
  const int64_t direction = kind == kPostIncrementKind || kind == kPreIncrementKind ? 1 : -1;
  if (n == 0)
    return kCodeGenOk;
  // All addresses are checked before the first load, so a missing one leaves no component half
  // updated.
  for (uint32_t i = 0; i < n; ++i)
    if (!pointers[i] || !pointers[i]->getType()->isPointerTy())
      return kCodeGenUnsupported;
  // One class, taken from the first address, serves all components; the element check in the loop
  // below rejects one whose type differs.
  ValueClass valueClass =
      valueClassOf(uint32_t(increment->type->basicType), precisionClassOf(pointers[0]->getType()));
  llvm::Constant *step = nullptr;
  switch (valueClass) {
  case ValueClass::Float:
    step = llvm::ConstantFP::get(typeCache.floatType, double(direction));
    break;
  case ValueClass::Half:
    step = llvm::ConstantFP::get(typeCache.halfType, double(direction));
    break;
  case ValueClass::Double:
    step = llvm::ConstantFP::get(typeCache.doubleType, double(direction));
    break;
  case ValueClass::Int16:
  case ValueClass::Uint16:
    // A decrement adds the sign-extended -1: in 16 bits that is 0xFFFF, and 5 + 0xFFFF wraps to 4.
    // Signed and unsigned types can therefore share one step.
    step = llvm::ConstantInt::get(typeCache.i16Type, uint64_t(direction), true);
    break;
  case ValueClass::Bool:
    step = llvm::ConstantInt::get(typeCache.i1Type, uint64_t(direction), true);
    break;
  default:
    step = llvm::ConstantInt::get(typeCache.i32Type, uint64_t(direction), true);
    break;
  }
  const bool floating = step->getType()->isFloatingPointTy();
  for (uint32_t i = 0; i < n; ++i) {
    llvm::Value *pointer = pointers[i];
    llvm::Type *element = pointer->getType()->getPointerElementType();
    // LLVM types are unique within a context, so comparing pointers compares the types.
    if (element != step->getType())
      return kCodeGenUnsupported;
    llvm::Value *old = builder.CreateLoad(element, pointer);
    llvm::Value *updated = floating ? builder.CreateFAdd(old, step) : builder.CreateAdd(old, step);
    builder.CreateStore(updated, pointer);
    out[i] = post ? old : updated;
  }
  if (stage == kTessControlStage)
    return writeBackTessControlOutputs(node, pointers);
  return kCodeGenOk;
}

} // namespace qa
