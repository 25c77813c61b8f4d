//===- core/glsl_fe/llvm_codegen/CallLowering.cpp - User function calls ---===//
//
// A call of a user function is expanded in place: its arguments are copied
// into the parameters' registers, the body is emitted between a
// "<name>.functionEntry" and a "<name>.functionExit" block inside a
// FunctionBody construct, a return stores its value in a temporary and
// jumps to the exit block, and out and inout parameters are copied back
// into their arguments there. A return outside every expanded call leaves
// the entry function through "EndBB".
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/llvm_codegen/CodeGenerator.h"

#include "core/glsl_fe/link/inc/p_traverser_allocate.h"
#include "core/glsl_fe/link/inc/p_traverser_preliminary.h"
#include "core/glsl_fe/llvm_codegen/BlockBuilder.h"
#include "core/glsl_fe/llvm_codegen/ControlFlowStack.h"
#include "core/glsl_fe/tree/TreeNode.h"

#include <string>
#include <vector>

namespace qa {

namespace {

constexpr uint32_t kReturnStatement = 93;

bool copiesIn(uint8_t qualifier) { return qualifier != uint8_t(StorageQualifier::Out); }

bool copiesOut(uint8_t qualifier) {
  return qualifier == uint8_t(StorageQualifier::Out) || qualifier == uint8_t(StorageQualifier::InOut);
}

} // namespace

uint32_t CodeGenInterface::handleUserCall(TreeNode *node, AccessPath *path, ComponentVector &out) {
  return inlineUserCall(node, path, out);
}

uint32_t CodeGenInterface::handleReturn(TreeNode *node, AccessPath *path, ComponentVector &out) {
  return emitReturn(node, path, out);
}

uint32_t CodeGenerator::copyComponents(TreeNode *from, TreeNode *to, const GlslType &type) {
  const uint32_t count = countTotalComponents(type);
  ComponentVector values;
  resizeComponentVector(values, count);
  if (uint32_t status = emitNode(from, nullptr, values))
    return status;
  ComponentVector pointers;
  resizeComponentVector(pointers, count);
  pointers.addressRequest = 1;
  if (uint32_t status = emitNode(to, nullptr, pointers))
    return status;
  for (uint32_t i = 0; i < count; ++i)
    if (!values[i] || !pointers[i])
      return kCodeGenUnsupported;
  storeComponents(type, pointers, values);
  return kCodeGenOk;
}

uint32_t CodeGenerator::inlineUserCall(TreeNode *node, AccessPath *path, ComponentVector &out) {
  AggregateNode *call = node ? node->getAsAggregate() : nullptr;
  if (!call || !call->name || !mAllocationPass || !blocks || !controlFlow)
    return kCodeGenUnsupported;
  const FunctionTable &functions = mAllocationPass->preliminary.functionTable;
  const std::string name = call->name->c_str();
  TreeNode *body = functions.getBody(name);
  NodeList *parameters = functions.getParameters(name);
  const uint32_t parameterCount = parameters ? parameters->size() : 0;
  if (!body || call->children.size() != parameterCount)
    return kCodeGenUnsupported;

  // Every argument is read before any parameter is written, so an argument
  // that calls the same function sees the values of its own call.
  std::vector<ComponentVector> arguments(parameterCount);
  for (uint32_t i = 0; i < parameterCount; ++i) {
    SymbolNode *parameter = (*parameters)[i] ? (*parameters)[i]->getAsSymbol() : nullptr;
    if (!parameter || !parameter->type || isOpaqueType(parameter->type->basicType))
      return kCodeGenUnsupported;
    if (!copiesIn(parameter->type->storageQualifier))
      continue;
    resizeComponentVector(arguments[i], countTotalComponents(*parameter->type));
    if (uint32_t status = emitNode(call->children[i], nullptr, arguments[i]))
      return status;
  }
  for (uint32_t i = 0; i < parameterCount; ++i) {
    SymbolNode *parameter = (*parameters)[i]->getAsSymbol();
    if (!copiesIn(parameter->type->storageQualifier))
      continue;
    ComponentVector pointers;
    resizeComponentVector(pointers, arguments[i].size());
    pointers.addressRequest = 1;
    if (uint32_t status = accessVariableStorage(parameter, nullptr, pointers))
      return status;
    storeComponents(*parameter->type, pointers, arguments[i]);
  }

  InlinedCall frame;
  if (call->type && call->type->basicType != BasicType::Void) {
    frame.result = createTemporarySymbol(*call->type, 0, nullptr);
    if (!frame.result)
      return kCodeGenOutOfObjects;
  }
  llvm::BasicBlock *anchor = blocks->insertionAnchor(endBB);
  llvm::BasicBlock *entryBlock = blocks->createBlock(name + ".functionEntry", anchor);
  frame.exit = blocks->createBlock(name + ".functionExit", anchor);
  builder.CreateBr(entryBlock);
  builder.SetInsertPoint(entryBlock);
  ControlFlowFrame construct;
  construct.kind = FrameKind::FunctionBody;
  construct.entryBlock = entryBlock;
  construct.end = frame.exit;
  controlFlow->push(construct);
  inlinedCalls.push_back(frame);

  AggregateNode *sequence = body->getAsAggregate();
  ComponentVector none;
  uint32_t status = sequence && sequence->op == OpSequence ? handleSequence(body, nullptr, none)
                                                          : evaluateStatement(body);
  inlinedCalls.pop_back();
  if (status == kCodeGenOk)
    blocks->branchIfOpen(frame.exit);
  controlFlow->pop();
  if (status != kCodeGenOk)
    return status;
  builder.SetInsertPoint(frame.exit);

  for (uint32_t i = 0; i < parameterCount; ++i) {
    SymbolNode *parameter = (*parameters)[i]->getAsSymbol();
    if (copiesOut(parameter->type->storageQualifier))
      if (uint32_t copied = copyComponents(parameter, call->children[i], *parameter->type))
        return copied;
  }
  if (!frame.result)
    return kCodeGenOk;
  return emitNode(frame.result, path, out);
}

uint32_t CodeGenerator::emitReturn(TreeNode *node, AccessPath *path, ComponentVector &out) {
  if (inlinedCalls.empty())
    return emitStatementOperation(kReturnStatement, path, out);
  const InlinedCall &frame = inlinedCalls.back();
  BranchNode *branch = node ? node->getAsBranch() : nullptr;
  if (branch && branch->expression && frame.result)
    if (uint32_t status = copyComponents(branch->expression, frame.result, *frame.result->type))
      return status;
  builder.CreateBr(frame.exit);
  controlFlow->setTerminated();
  return kCodeGenOk;
}

} // namespace qa
