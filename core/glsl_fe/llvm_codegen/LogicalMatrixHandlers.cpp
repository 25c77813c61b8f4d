//===- core/glsl_fe/llvm_codegen/LogicalMatrixHandlers.cpp - && || and matrices ===//
//
// The short-circuit operators, any() and all(), transpose, determinant,
// inverse, the length() of an unsized buffer array and the sample-position
// operator.
//
// && and || branch around the right operand so that it runs only when it
// decides the result (it may call a function with side effects); the
// result travels through an i1 local rather than a phi, like every other
// value that crosses blocks here.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/llvm_codegen/CodeGenInterface.h"

#include "core/glsl_fe/llvm_codegen/HandlerTables.h"
#include "core/glsl_fe/llvm_codegen/OrvIntrinsics.h"
#include "core/glsl_fe/llvm_codegen/ValueTypes.h"
#include "core/glsl_fe/tree/TreeNode.h"

#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>

namespace qa {

namespace {

/// OperationKinds of the rows handled here.
constexpr int32_t kLogicalAndKind = 56;
constexpr int32_t kLogicalOrKind = 57;
constexpr int32_t kAllKind = 1;
constexpr int32_t kAnyKind = 2;
/// Entries per row or column of the arrays handed to the matrix operations.
constexpr uint32_t kMatrixArrayStride = 4;

const GlslType *typeOf(TreeNode *node) {
  TypedNode *typed = node ? node->getAsTyped() : nullptr;
  return typed ? typed->type : nullptr;
}

/// The operand of a unary operator or of a one-argument call.
TreeNode *singleOperand(TreeNode *node) {
  if (UnaryNode *unary = node->getAsUnary())
    return unary->operand;
  if (AggregateNode *call = node->getAsAggregate())
    return call->children.size() == 1 ? call->children[0] : nullptr;
  return nullptr;
}

int32_t operationKindOf(TreeNode *node) {
  uint32_t code = 0;
  if (UnaryNode *unary = node->getAsUnary())
    code = unary->op;
  else if (BinaryNode *binary = node->getAsBinary())
    code = binary->op;
  else if (AggregateNode *aggregate = node->getAsAggregate())
    code = aggregate->op;
  return operatorHandlerEntry(code).operationKind;
}

/// Evaluates \p node whole into a vector of its component count; 10 when
/// it has no type or produced no first component.
uint32_t evaluateWhole(CodeGenInterface &generator, TreeNode *node, ComponentVector &values) {
  const GlslType *type = typeOf(node);
  if (!type)
    return kCodeGenUnsupported;
  initComponentVector(values, *type, 0);
  if (uint32_t status = generator.emitNode(node, nullptr, values))
    return status;
  return values.size() != 0 && values[0] ? kCodeGenOk : kCodeGenUnsupported;
}

/// The square operand of a determinant or inverse, evaluated whole, and
/// its size.
uint32_t evaluateSquare(CodeGenInterface &generator, TreeNode *node, ComponentVector &values, uint32_t &size) {
  TreeNode *operand = singleOperand(node);
  const GlslType *type = typeOf(operand);
  if (!type)
    return kCodeGenUnsupported;
  size = type->rows;
  if (size < 2 || size > kMatrixArrayStride || type->columns != size)
    return kCodeGenUnsupported;
  resizeComponentVector(values, size * size);
  if (uint32_t status = generator.emitNode(operand, nullptr, values))
    return status;
  for (uint32_t i = 0; i < values.size(); ++i)
    if (!values[i])
      return kCodeGenUnsupported;
  return kCodeGenOk;
}

/// Components of one element of the array \p type: its members' for a
/// structure, times the sizes of the inner dimensions (an unsized one
/// counting 1).
uint32_t arrayElementComponents(const GlslType &type) {
  uint32_t count = countScalarComponents(type);
  if (type.arraySizes.exists())
    for (uint32_t i = 1; i < type.arraySizes.count(); ++i)
      if (type.arraySizes[i] > 0)
        count *= uint32_t(type.arraySizes[i]);
  return count;
}

} // namespace

uint32_t CodeGenInterface::handleBufferArrayLength(TreeNode *node, AccessPath *, ComponentVector &out) {
  TreeNode *array = singleOperand(node);
  const GlslType *type = typeOf(array);
  llvm::Module *module = entry ? entry->getParent() : nullptr;
  if (!type || !module || out.size() == 0)
    return kCodeGenUnsupported;
  // The addresses of elements 0 and 1 give the array's start and stride
  // in the buffer; the buffer's size gives the rest.
  uint32_t perElement = arrayElementComponents(*type);
  if (perElement == 0)
    return kCodeGenUnsupported;
  ComponentVector addresses;
  resizeComponentVector(addresses, 2 * perElement);
  addresses.addressRequest = 1;
  if (uint32_t status = emitNode(array, nullptr, addresses))
    return status;
  auto *first = llvm::dyn_cast_or_null<llvm::GetElementPtrInst>(addresses[0]);
  auto *second = llvm::dyn_cast_or_null<llvm::GetElementPtrInst>(addresses[perElement]);
  if (!first || !second || first->getNumIndices() < 1 || second->getNumIndices() < 1)
    return kCodeGenUnsupported;
  llvm::Value *base = first->getPointerOperand();
  // Element indexes count the pointee: 8 bytes in a double buffer, 4 in
  // any other.
  llvm::Value *shift = builder.getInt32(base->getType()->getPointerElementType()->isDoubleTy() ? 3 : 2);
  llvm::Value *firstOffset = builder.CreateShl(toUint32(builder, first->getOperand(1)), shift);
  llvm::Value *secondOffset = builder.CreateShl(toUint32(builder, second->getOperand(1)), shift);
  llvm::Function *resourceInfo = getOrvIntrinsicDeclaration(*module, kOrvResInfoPointer, {base->getType()});
  if (!resourceInfo)
    return kCodeGenUnsupported;
  llvm::Value *info = builder.CreateCall(resourceInfo, {base, builder.getInt32(0)});
  llvm::Value *size = builder.CreateExtractElement(info, builder.getInt32(0));
  out[0] = builder.CreateUDiv(builder.CreateSub(size, firstOffset), builder.CreateSub(secondOffset, firstOffset));
  return kCodeGenOk;
}

uint32_t CodeGenInterface::handleLogicalAndOr(TreeNode *node, AccessPath *, ComponentVector &out) {
  BinaryNode *logical = node ? node->getAsBinary() : nullptr;
  if (!logical || !logical->left || !logical->right)
    return kCodeGenUnsupported;
  int32_t kind = operationKindOf(node);
  if (kind != kLogicalAndKind && kind != kLogicalOrKind)
    return kCodeGenUnsupported;
  ComponentVector left;
  if (uint32_t status = evaluateWhole(*this, logical->left, left))
    return status;
  llvm::Value *a = left[0];
  llvm::Value *condition = kind == kLogicalAndKind ? a : builder.CreateNot(a);
  llvm::AllocaInst *result = nullptr;
  if (uint32_t status = createEntryVariable(typeCache.i1Type, &result))
    return status;
  if (uint32_t status = beginIf(condition))
    return status;
  ComponentVector right;
  if (uint32_t status = evaluateWhole(*this, logical->right, right))
    return status;
  builder.CreateStore(right[0], result);
  if (uint32_t status = beginElse())
    return status;
  builder.CreateStore(a, result);
  if (uint32_t status = endIf())
    return status;
  if (out.size() != 0)
    out[0] = builder.CreateLoad(typeCache.i1Type, result);
  return kCodeGenOk;
}

uint32_t CodeGenInterface::handleAnyAll(TreeNode *node, AccessPath *, ComponentVector &out) {
  TreeNode *operand = singleOperand(node);
  int32_t kind = operationKindOf(node);
  if (!operand || (kind != kAnyKind && kind != kAllKind))
    return kCodeGenUnsupported;
  ComponentVector values;
  if (uint32_t status = evaluateWhole(*this, operand, values))
    return status;
  llvm::Value *accumulated = values[0];
  for (uint32_t i = 1; i < values.size(); ++i) {
    if (!values[i])
      return kCodeGenUnsupported;
    accumulated =
        kind == kAnyKind ? builder.CreateOr(values[i], accumulated) : builder.CreateAnd(values[i], accumulated);
  }
  if (out.size() != 0)
    out[0] = accumulated;
  return kCodeGenOk;
}

uint32_t CodeGenInterface::handleTranspose(TreeNode *node, AccessPath *path, ComponentVector &out) {
  if (path)
    return evaluateWithAccessPath(node, path, out);
  TreeNode *operand = singleOperand(node);
  const GlslType *type = typeOf(operand);
  if (!type)
    return kCodeGenUnsupported;
  ComponentVector values;
  if (uint32_t status = evaluateWhole(*this, operand, values))
    return status;
  uint32_t columns = type->columns;
  uint32_t rows = type->rows;
  if (columns * rows != values.size() || out.size() > values.size())
    return kCodeGenUnsupported;
  transposeComponents(out, values, columns, rows);
  return kCodeGenOk;
}

uint32_t CodeGenInterface::emitDeterminantOf(TreeNode *node, ComponentVector &out) {
  ComponentVector values;
  uint32_t n = 0;
  if (uint32_t status = evaluateSquare(*this, node, values, n))
    return status;
  ComponentVector array;
  resizeComponentVector(array, kMatrixArrayStride * kMatrixArrayStride);
  for (uint32_t c = 0; c < n; ++c)
    for (uint32_t r = 0; r < n; ++r)
      array[c * kMatrixArrayStride + r] = values[c * n + r];
  if (out.size() == 0)
    return kCodeGenUnsupported;
  return emitDeterminant(array, n, out);
}

uint32_t CodeGenInterface::handleDeterminant(TreeNode *node, AccessPath *path, ComponentVector &out) {
  if (path)
    return evaluateWithAccessPath(node, path, out);
  return emitDeterminantOf(node, out);
}

uint32_t CodeGenInterface::emitInverseOf(TreeNode *node, ComponentVector &out) {
  ComponentVector values;
  uint32_t n = 0;
  if (uint32_t status = evaluateSquare(*this, node, values, n))
    return status;
  ComponentVector input;
  resizeComponentVector(input, kMatrixArrayStride * kMatrixArrayStride);
  for (uint32_t c = 0; c < n; ++c)
    for (uint32_t r = 0; r < n; ++r)
      input[r * kMatrixArrayStride + c] = values[c * n + r];
  ComponentVector result;
  resizeComponentVector(result, kMatrixArrayStride * kMatrixArrayStride);
  if (uint32_t status = emitMatrixInverse(input, n, result))
    return status;
  for (uint32_t c = 0; c < n; ++c)
    for (uint32_t r = 0; r < n; ++r)
      if (c * n + r < out.size())
        out[c * n + r] = result[r * kMatrixArrayStride + c];
  return kCodeGenOk;
}

uint32_t CodeGenInterface::handleInverse(TreeNode *node, AccessPath *path, ComponentVector &out) {
  if (path)
    return evaluateWithAccessPath(node, path, out);
  return emitInverseOf(node, out);
}

uint32_t CodeGenInterface::handleSamplePosition(TreeNode *node, AccessPath *path, ComponentVector &out) {
  TreeNode *operand = singleOperand(node);
  if (!operand || out.size() == 0)
    return kCodeGenUnsupported;
  ComponentVector index;
  resizeComponentVector(index, out.size());
  if (uint32_t status = emitNode(operand, path, index))
    return status;
  if (!index[0])
    return kCodeGenUnsupported;
  ComponentVector position;
  resizeComponentVector(position, 2);
  if (uint32_t status = emitSamplePosition(index[0], position))
    return status;
  if (!position[0] || (out.size() > 1 && !position[1]))
    return kCodeGenUnsupported;
  out[0] = position[0];
  if (out.size() > 1)
    out[1] = position[1];
  return kCodeGenOk;
}

} // namespace qa
