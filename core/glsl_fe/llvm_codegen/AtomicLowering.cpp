//===- core/glsl_fe/llvm_codegen/AtomicLowering.cpp - Counter and memory atomics ===//
//
// CodeGenerator's emitAtomicCounterFunction and emitAtomicFunction, and
// emitCompareExchangeRaw of ImageLowering.h. The counter or memory operand
// is evaluated as an address, a getelementptr on the buffer's resource
// pointer; its pointer and index are the base and offset of one raw-buffer
// atomic whose i32 result is the call's value.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/llvm_codegen/CodeGenerator.h"
#include "core/glsl_fe/llvm_codegen/ImageLowering.h"
#include "core/glsl_fe/llvm_codegen/OrvIntrinsics.h"
#include "core/glsl_fe/llvm_codegen/ValueTypes.h"
#include "core/glsl_fe/tree/TreeNode.h"

#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>

namespace qa {

namespace {

/// The atomic-counter operations: the value each passes and its atomic
/// operation code.
struct CounterOperation {
  uint32_t code;
  uint32_t value;
  uint32_t atomicOp;
};
constexpr CounterOperation kCounterOperations[] = {
    {254, 1, 0},  // atomicCounterIncrement
    {255, 0, 15}, // atomicCounterDecrement
    {256, 0, 0},  // atomicCounter
};

constexpr uint32_t kFirstMemoryAtomic = 268;
constexpr uint32_t kMemoryCompareExchange = 277;

/// The address operand of an atomic: the components of \p operand
/// evaluated as addresses, of which the first must be a getelementptr on a
/// resource pointer. 10 when it is not.
uint32_t evaluateAddress(CodeGenerator &generator, TreeNode *operand, llvm::GetElementPtrInst *&address) {
  TypedNode *typed = operand ? operand->getAsTyped() : nullptr;
  if (!typed || !typed->type)
    return kCodeGenUnsupported;
  ComponentVector values;
  resizeComponentVector(values, countTotalComponents(*typed->type));
  values.addressRequest = 1;
  if (uint32_t status = generator.emitNode(operand, nullptr, values))
    return status;
  // Only a single-index address on a resource pointer (never private
  // storage, address space 0) splits into the atomic's base and offset.
  address = values.size() ? llvm::dyn_cast_or_null<llvm::GetElementPtrInst>(values[0]) : nullptr;
  bool resourceAddress = address && address->getNumIndices() == 1 && address->getPointerAddressSpace() != 0;
  return resourceAddress ? kCodeGenOk : kCodeGenUnsupported;
}

/// The first component of \p operand as an i32 of \p valueClass: 0 when it
/// has none.
uint32_t evaluateData(CodeGenerator &generator, TreeNode *operand, ValueClass valueClass, llvm::Value *&data) {
  ComponentVector values;
  if (uint32_t status = generator.emitOperand(operand, values))
    return status;
  llvm::IRBuilder<> &builder = generator.irBuilder();
  llvm::Value *value = values.size() && values[0] ? values[0] : builder.getInt32(0);
  data = convertToValueClass(builder, valueClass, value);
  return data ? kCodeGenOk : kCodeGenUnsupported;
}

llvm::Value *emitDwordAtomicRaw(CodeGenerator &generator, llvm::Value *address, llvm::Value *offset,
                                llvm::Value *value, llvm::Value *atomicOp) {
  llvm::Module *module = generator.llvmModule();
  llvm::Function *declaration =
      module ? getOrvIntrinsicDeclaration(*module, kOrvDwordAtomicRaw, {address->getType()}) : nullptr;
  if (!declaration)
    return nullptr;
  return generator.irBuilder().CreateCall(declaration, {address, offset, value, atomicOp});
}

uint32_t storeResult(llvm::Value *result, ComponentVector &out) {
  if (!result)
    return kCodeGenUnsupported;
  if (out.size())
    out[0] = result;
  return kCodeGenOk;
}

} // namespace

llvm::Value *emitCompareExchangeRaw(CodeGenerator &generator, llvm::Value *address, llvm::Value *offset,
                                    llvm::Value *compare, llvm::Value *value) {
  llvm::Module *module = generator.llvmModule();
  llvm::Function *declaration =
      module ? getOrvIntrinsicDeclaration(*module, kOrvCompareExchangeRaw, {address->getType()}) : nullptr;
  if (!declaration)
    return nullptr;
  return generator.irBuilder().CreateCall(declaration, {address, offset, compare, value});
}

uint32_t CodeGenerator::emitAtomicCounterFunction(TreeNode *node, AccessPath *path, ComponentVector &out,
                                                  uint32_t code) {
  if (path && !path->isConstant())
    return evaluateWithAccessPath(node, path, out);
  AggregateNode *call = node ? node->getAsAggregate() : nullptr;
  if (!call || call->children.empty())
    return kCodeGenUnsupported;
  llvm::GetElementPtrInst *address = nullptr;
  if (uint32_t status = evaluateAddress(*this, call->children[0], address))
    return status;
  for (const CounterOperation &operation : kCounterOperations)
    if (operation.code == code)
      return storeResult(emitDwordAtomicRaw(*this, address->getPointerOperand(), address->getOperand(1),
                                            builder.getInt32(operation.value), builder.getInt32(operation.atomicOp)),
                         out);
  return kCodeGenUnsupported;
}

uint32_t CodeGenerator::emitAtomicFunction(TreeNode *node, AccessPath *path, ComponentVector &out, uint32_t code) {
  if (code < kFirstMemoryAtomic || code > kMemoryCompareExchange)
    return kCodeGenUnsupported;
  if (path && !path->isConstant())
    return evaluateWithAccessPath(node, path, out);
  AggregateNode *call = node ? node->getAsAggregate() : nullptr;
  bool compareExchange = code == kMemoryCompareExchange;
  if (!call || call->children.size() < (compareExchange ? 3u : 2u))
    return kCodeGenUnsupported;
  TreeNode *memory = call->children[0];
  llvm::GetElementPtrInst *address = nullptr;
  if (uint32_t status = evaluateAddress(*this, memory, address))
    return status;

  // Buffer variables are addressed in 32-bit words, raw-buffer atomics in
  // bytes; a shared variable's offset, its dword in the work group's
  // memory, is passed as evaluated.
  llvm::Value *offset = address->getOperand(1);
  SymbolNode *variable = findBaseSymbol(memory);
  if (variable && variable->type && variable->type->qualifiers.storageKeyword == uint8_t(StorageKeyword::Buffer))
    offset = builder.CreateShl(offset, llvm::ConstantInt::get(offset->getType(), 2));

  const GlslType &memoryType = *memory->getAsTyped()->type;
  ValueClass memoryClass = valueClassOf(uint32_t(memoryType.basicType), kFullPrecisionClass);
  ValueClass dataClass =
      memoryClass == ValueClass::Uint || memoryClass == ValueClass::Uint16 ? ValueClass::Uint : ValueClass::Int;
  llvm::Value *data = nullptr;
  if (uint32_t status = evaluateData(*this, call->children[1], dataClass, data))
    return status;
  llvm::Value *base = address->getPointerOperand();
  if (compareExchange) {
    llvm::Value *newValue = nullptr;
    if (uint32_t status = evaluateData(*this, call->children[2], dataClass, newValue))
      return status;
    return storeResult(emitCompareExchangeRaw(*this, base, offset, data, newValue), out);
  }
  return storeResult(emitDwordAtomicRaw(*this, base, offset, data, atomicOpCode(builder.getContext(), code)), out);
}

} // namespace qa
