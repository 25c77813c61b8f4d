//===- core/glsl_fe/llvm_codegen/OperandSlots.cpp - Built-in calls --------===//
//
// The node handlers of the built-in functions. Each evaluates the call's
// arguments into operand slots (out arguments as the pointers of their
// components), lets emitBuiltinOperation compute the result slots, hands
// the return value to the caller and stores the out values through the out
// arguments' pointers.
//
// The operation works component by component, so a scalar argument of the
// component-wise functions (clamp, saturate, min, max, mix, mod, smoothstep,
// step) is widened to the size of the largest argument first.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/llvm_codegen/BuiltinOperations.h"

#include "core/glsl_fe/base/StageCodes.h"
#include "core/glsl_fe/link/StageRegisterAllocator.h"
#include "core/glsl_fe/llvm_codegen/HandlerTables.h"
#include "core/glsl_fe/tree/TreeNode.h"

#include <llvm/IR/Constants.h>

#include <algorithm>

namespace qa {

namespace {

/// The arguments of a built-in call node, in order.
llvm::SmallVector<TreeNode *, 4> argumentsOf(TreeNode *node) {
  // A unary node gives one argument, a binary node two and an aggregate all of its children. Any
  // other node gives an empty list, which the argument-count tests of the handlers refuse. Entries
  // can be null, so handlers check them through typeOf.
  llvm::SmallVector<TreeNode *, 4> arguments;
  if (UnaryNode *unary = node->getAsUnary()) {
    arguments.push_back(unary->operand);
  } else if (BinaryNode *binary = node->getAsBinary()) {
    arguments.push_back(binary->left);
    arguments.push_back(binary->right);
  } else if (AggregateNode *call = node->getAsAggregate()) {
    arguments.append(call->children.begin(), call->children.end());
  }
  return arguments;
}

// Accepts null and untyped nodes and answers null for both, which lets one test cover a missing
// argument and a missing type.
const GlslType *typeOf(TreeNode *node) {
  TypedNode *typed = node ? node->getAsTyped() : nullptr;
  return typed ? typed->type : nullptr;
}

/// The OperationKind of \p node's operator row.
uint32_t operationKindOf(TreeNode *node) {
  // Nodes of other classes keep code 0 and so get the kind of row 0.
  uint32_t code = 0;
  if (UnaryNode *unary = node->getAsUnary())
    code = unary->op;
  else if (BinaryNode *binary = node->getAsBinary())
    code = binary->op;
  else if (AggregateNode *aggregate = node->getAsAggregate())
    code = aggregate->op;
  return uint32_t(operatorHandlerEntry(code).operationKind);
}

/// The position after the last non-null component of \p slot.
uint32_t slotWidth(const OperandSlot &slot) {
  // Gaps count here, unlike in leadingComponents: for {a, null, c, null} this gives 3 and
  // leadingComponents gives 1.
  uint32_t width = 0;
  for (uint32_t i = 0; i < kOperandSlotComponents; ++i)
    if (slot.values[i])
      width = i + 1;
  return width;
}

/// The number of leading non-null components of \p slot.
uint32_t leadingComponents(const OperandSlot &slot) {
  uint32_t n = 0;
  while (n < kOperandSlotComponents && slot.values[n])
    ++n;
  return n;
}

// Only for these kinds may a scalar argument be repeated. For other kinds the slots reach
// emitBuiltinOperation with the widths the arguments had.
bool widensScalars(uint32_t kind) {
  switch (kind) {
  case kBuiltinClamp:
  case kBuiltinSaturate:
  case kBuiltinMax:
  case kBuiltinMin:
  case kBuiltinMix:
  case kBuiltinMod:
  case kBuiltinSmoothstep:
  case kBuiltinStep:
    return true;
  default:
    return false;
  }
}

// For clamp(vec3, float, float) the slots have 3, 1 and 1 components, so widest is 3 and both
// scalars are copied into their components 1 and 2. Slots that already have two or more
// components, and empty ones, are left alone.
void widenScalarOperands(OperandSlotList &inputs) {
  uint32_t widest = 0;
  for (const OperandSlot &slot : inputs)
    widest = std::max(widest, leadingComponents(slot));
  // With scalars only, or with no components at all, there is nothing to widen to.
  if (widest < 2)
    return;
  for (OperandSlot &slot : inputs)
    if (leadingComponents(slot) == 1)
      std::fill(slot.values + 1, slot.values + widest, slot.values[0]);
}

/// Fills \p slot from the components in \p values, of \p node's basic
/// type; 10 for a value of more than four components or none.
uint32_t fillSlot(TreeNode *node, const ComponentVector &values, OperandSlot &slot) {
  // Only the first component is tested for null; a later null is copied into the slot as it is.
  // The caller must already have checked that the node has a type, since it is dereferenced below
  // without a test.
  if (values.size() == 0 || values.size() > kOperandSlotComponents || !values[0])
    return kCodeGenUnsupported;
  for (uint32_t i = 0; i < values.size(); ++i)
    slot.values[i] = values[i];
  // The basic type comes from the GLSL type and the precision from the LLVM type of the first
  // component. For an out argument that component is a pointer.
  slot.valueClass = valueClassOf(uint32_t(typeOf(node)->basicType), precisionClassOf(values[0]->getType()));
  return kCodeGenOk;
}

/// The kinds whose last arguments are out arguments, and how many.
uint32_t outArgumentCount(uint32_t kind) {
  // Out arguments stand at the end of the argument list. umulExtended(x, y, msb, lsb) has four
  // arguments and two of them are out, so the inputs end before index 2.
  switch (kind) {
  case kBuiltinModf:
  case kBuiltinFrexp:
  case kBuiltinUaddCarry:
  case kBuiltinUsubBorrow:
    return 1;
  case kBuiltinUmulExtended:
  case kBuiltinImulExtended:
    return 2;
  default:
    return 0;
  }
}

} // namespace

// Shared last step of the built-in handlers. The inputs hold values and outArguments hold
// pointers, both already evaluated. The result slots are laid out as the return value first, if
// the call has one, followed by one slot per out argument in order.
uint32_t CodeGenInterface::emitBuiltinFromSlots(TreeNode *node, OperandSlotList &inputs, OperandSlotList &outArguments,
                                                ComponentVector &out) {
  const GlslType *type = typeOf(node);
  if (!type || inputs.empty())
    return kCodeGenUnsupported;
  uint32_t kind = operationKindOf(node);
  // Measured before the scalars are widened, so it is the width of the first argument as written.
  uint32_t width = slotWidth(inputs[0]);
  // Decides the component count for a call that returns nothing, such as umulExtended; a return
  // value replaces it below with the size of its own type.
  uint32_t outCount = outArguments.empty() ? 0 : slotWidth(outArguments[0]);
  llvm::Type *operandType = nullptr;
  llvm::Type *resultType = nullptr;
  // Gives the operand and result types for this kind. Only the result type is used here, to choose
  // the precision of the return value; if it stays null, full precision is assumed.
  getOperationTypes(kind, inputs, &operandType, &resultType);

  bool returnsValue = type->basicType != BasicType::Void;
  OperandSlotList results;
  if (returnsValue) {
    OperandSlot result;
    PrecisionClass precision = resultType ? precisionClassOf(resultType) : kFullPrecisionClass;
    result.valueClass = valueClassOf(uint32_t(type->basicType), precision);
    results.push_back(result);
    outCount = countTotalComponents(*type);
  }
  // Each out result takes the value class of the argument it will be stored to.
  for (const OperandSlot &argument : outArguments) {
    OperandSlot result;
    result.valueClass = argument.valueClass;
    results.push_back(result);
  }
  if (widensScalars(kind))
    widenScalarOperands(inputs);

  if (uint32_t status = emitBuiltinOperation(kind, inputs, width, results, outCount))
    return status;
  // A slot holds four components, so the count is capped before it is used as an index bound.
  uint32_t count = std::min(outCount, kOperandSlotComponents);
  if (returnsValue)
    for (uint32_t j = 0; j < count && j < out.size(); ++j)
      out[j] = results[0].values[j];
  for (uint32_t i = 0; i < outArguments.size(); ++i) {
    // The return value occupies slot 0. For uaddCarry the carry is therefore in results[1], while
    // for the void umulExtended the first out argument is in results[0].
    const OperandSlot &result = results[returnsValue ? i + 1 : i];
    for (uint32_t j = 0; j < count; ++j) {
      llvm::Value *pointer = outArguments[i].values[j];
      if (!pointer || !result.values[j])
        continue;
      // The result may differ in type from the variable behind the pointer, so it is converted to
      // fit before the store.
      llvm::Value *value = convertForStore(builder, pointer, result.valueClass, result.values[j]);
      if (!value)
        return kCodeGenUnsupported;
      builder.CreateStore(value, pointer);
    }
  }
  return kCodeGenOk;
}

// A path is handled by evaluateWithAccessPath, so the code below deals with the whole value only.
// The same split opens the other handlers of this file.
uint32_t CodeGenInterface::handleUnaryBuiltin(TreeNode *node, AccessPath *path, ComponentVector &out) {
  if (path)
    return evaluateWithAccessPath(node, path, out);
  llvm::SmallVector<TreeNode *, 4> arguments = argumentsOf(node);
  if (arguments.size() != 1 || !typeOf(arguments[0]) || !typeOf(node))
    return kCodeGenUnsupported;
  ComponentVector scratch;
  if (uint32_t status = evaluateScratch(arguments[0], scratch))
    return status;
  OperandSlotList inputs(1);
  if (uint32_t status = fillSlot(arguments[0], scratch, inputs[0]))
    return status;
  OperandSlotList outArguments;
  return emitBuiltinFromSlots(node, inputs, outArguments, out);
}

// Covers both two-input functions and those like modf, whose second argument is an out argument.
// The second argument then goes into outArguments and not into inputs, which leaves a single
// input.
uint32_t CodeGenInterface::handleBinaryBuiltin(TreeNode *node, AccessPath *path, ComponentVector &out) {
  if (path)
    return evaluateWithAccessPath(node, path, out);
  llvm::SmallVector<TreeNode *, 4> arguments = argumentsOf(node);
  if (arguments.size() != 2 || !typeOf(arguments[0]) || !typeOf(arguments[1]) || !typeOf(node))
    return kCodeGenUnsupported;
  uint32_t kind = operationKindOf(node);
  OperandSlotList inputs(1);
  OperandSlotList outArguments;
  ComponentVector first;
  if (uint32_t status = evaluateScratch(arguments[0], first))
    return status;
  if (uint32_t status = fillSlot(arguments[0], first, inputs[0]))
    return status;
  ComponentVector second;
  bool outArgument = outArgumentCount(kind) == 1;
  if (outArgument) {
    // The final 1 requests addresses, so emitNode delivers the component pointers that the result
    // is later stored through. An ordinary input is evaluated to values by evaluateScratch
    // instead.
    initComponentVector(second, *typeOf(arguments[1]), 1);
    if (uint32_t status = emitNode(arguments[1], nullptr, second))
      return status;
  } else if (uint32_t status = evaluateScratch(arguments[1], second)) {
    return status;
  }
  OperandSlotList &secondList = outArgument ? outArguments : inputs;
  secondList.emplace_back();
  if (uint32_t status = fillSlot(arguments[1], second, secondList.back()))
    return status;
  if (uint32_t status = emitBuiltinFromSlots(node, inputs, outArguments, out))
    return status;
  // Must follow emitBuiltinFromSlots, which performs the stores. The vector second still holds the
  // pointers at this point, which is why it is kept apart from the slot.
  if (outArgument && stage == kTessControlStage)
    return writeBackTessControlOutputs(arguments[1], second);
  return kCodeGenOk;
}

uint32_t CodeGenInterface::handleNaryBuiltin(TreeNode *node, AccessPath *path, ComponentVector &out) {
  if (path)
    return evaluateWithAccessPath(node, path, out);
  llvm::SmallVector<TreeNode *, 4> arguments = argumentsOf(node);
  uint32_t outCount = outArgumentCount(operationKindOf(node));
  // At least one true input has to remain besides the out arguments. This also keeps the
  // subtraction below from wrapping around.
  if (arguments.size() < outCount + 1 || !typeOf(node))
    return kCodeGenUnsupported;
  uint32_t firstOut = uint32_t(arguments.size()) - outCount;
  OperandSlotList inputs;
  OperandSlotList outArguments;
  // Created at full size up front, so the references taken in the loop stay valid, and kept until
  // the end for the tessellation-control write-back.
  llvm::SmallVector<ComponentVector, 2> pointers(outCount);
  for (uint32_t a = 0; a < arguments.size(); ++a) {
    TreeNode *argument = arguments[a];
    if (!typeOf(argument))
      return kCodeGenUnsupported;
    ComponentVector values;
    ComponentVector &evaluated = a >= firstOut ? pointers[a - firstOut] : values;
    if (a >= firstOut) {
      initComponentVector(evaluated, *typeOf(argument), 1);
      if (uint32_t status = emitNode(argument, nullptr, evaluated))
        return status;
    } else if (uint32_t status = evaluateScratch(argument, evaluated)) {
      return status;
    }
    OperandSlotList &list = a >= firstOut ? outArguments : inputs;
    list.emplace_back();
    if (uint32_t status = fillSlot(argument, evaluated, list.back()))
      return status;
  }
  if (uint32_t status = emitBuiltinFromSlots(node, inputs, outArguments, out))
    return status;
  if (stage != kTessControlStage)
    return kCodeGenOk;
  for (uint32_t k = 0; k < outCount; ++k)
    if (uint32_t status = writeBackTessControlOutputs(arguments[firstOut + k], pointers[k]))
      return status;
  return kCodeGenOk;
}

// The first argument is not evaluated as a value. The operation receives the register index of the
// input as an unsigned scalar, and the sample number as its second input.
uint32_t CodeGenInterface::handleReadAtSample(TreeNode *node, AccessPath *path, ComponentVector &out) {
  if (path)
    return evaluateWithAccessPath(node, path, out);
  llvm::SmallVector<TreeNode *, 4> arguments = argumentsOf(node);
  if (arguments.size() != 2 || !typeOf(arguments[1]) || !typeOf(node))
    return kCodeGenUnsupported;
  OperandSlotList inputs(2);
  llvm::Value *index = nullptr;
  if (uint32_t status = emitInputRegisterIndex(arguments[0], &index))
    return status;
  inputs[0].values[0] = index;
  inputs[0].valueClass =
      valueClassOf(uint32_t(BasicType::Uint), index ? precisionClassOf(index->getType()) : kFullPrecisionClass);
  ComponentVector sample;
  if (uint32_t status = evaluateScratch(arguments[1], sample))
    return status;
  if (uint32_t status = fillSlot(arguments[1], sample, inputs[1]))
    return status;
  OperandSlotList outArguments;
  return emitBuiltinFromSlots(node, inputs, outArguments, out);
}

// Handles a plain symbol and an indexed symbol. For any other operand it returns success and
// leaves *index untouched, so the caller has to initialize it, as handleReadAtSample does with
// null.
uint32_t CodeGenInterface::emitInputRegisterIndex(TreeNode *operand, llvm::Value **index) {
  RegisterSlotRecord record;
  if (BinaryNode *indexing = operand ? operand->getAsBinary() : nullptr) {
    SymbolNode *base = indexing->left ? indexing->left->getAsSymbol() : nullptr;
    if (!base)
      return kCodeGenOk;
    if (int32_t status = findRegisterSlot(uint32_t(base->reservedWord), record))
      return uint32_t(status);
    llvm::Value *element = nullptr;
    if (uint32_t status = evaluateOne(indexing->right, &element))
      return status;
    // The element is brought to 32 bits to match the constant it is added to. For an input at slot
    // 3 indexed with the constant 2, the builder folds the sum to 5; a dynamic index leaves an add
    // instruction.
    llvm::Value *offset = toInt32(builder, element);
    if (!offset)
      return kCodeGenUnsupported;
    *index = builder.CreateAdd(builder.getInt32(record.slotIndex), offset);
    return kCodeGenOk;
  }
  if (SymbolNode *symbol = operand ? operand->getAsSymbol() : nullptr) {
    if (int32_t status = findRegisterSlot(uint32_t(symbol->reservedWord), record))
      return uint32_t(status);
    *index = builder.getInt32(record.slotIndex);
  }
  return kCodeGenOk;
}

} // namespace qa
