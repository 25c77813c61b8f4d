//===- core/glsl_fe/llvm_codegen/CallLowering.cpp - User function calls ---===//
//
// A call of a user function is expanded in place. Its arguments are copied
// into the parameters' registers (all copied arguments are read before the
// first parameter is written); an argument the link marked for use in
// place is not copied, unless another argument could change it first:
// while the call is expanded the parameter's id stands for it. The body runs in the current block when the link found at most
// the one return a value needs, else between a "<name>.functionEntry" and
// a "<name>.functionExit" block inside a FunctionBody construct, every
// return jumping to the exit. Each block that returns records its values;
// when more than one block reaches the end, PHI nodes merge them. out and
// inout parameters are copied back afterwards; a call whose out arguments
// need a conversion comes wrapped with the assignments that convert them,
// evaluated after it. A return outside every expanded call leaves the
// entry function through "EndBB".
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/llvm_codegen/CodeGenerator.h"

#include "core/glsl_fe/link/inc/p_traverser_allocate.h"
#include "core/glsl_fe/link/inc/p_traverser_preliminary.h"
#include "core/glsl_fe/llvm_codegen/BlockBuilder.h"
#include "core/glsl_fe/llvm_codegen/PrecisionFormatTable.h"
#include "core/glsl_fe/llvm_codegen/ScopeStack.h"
#include "core/glsl_fe/tree/TreeNode.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/Instructions.h>

#include <string>
#include <utility>
#include <vector>

namespace qa {

namespace {

constexpr uint32_t kReturnStatement = 93;
/// Component counts up to this are copied one by one; larger array
/// variables are copied by an IR loop over their elements.
constexpr uint32_t kUnrolledCopyLimit = 16;
constexpr uint32_t kTessControlStage = 1;

constexpr uint32_t kFloatTypeCode = 5126;
constexpr uint32_t kIntTypeCode = 5124;
constexpr uint32_t kUintTypeCode = 5125;

bool copiesIn(uint8_t qualifier) { return qualifier != uint8_t(StorageQualifier::Out); }

bool copiesOut(uint8_t qualifier) {
  return qualifier == uint8_t(StorageQualifier::Out) || qualifier == uint8_t(StorageQualifier::InOut);
}

bool isVoid(const GlslType *type) { return !type || type->basicType == BasicType::Void; }

/// A plain variable the link lets the callee use in place of its parameter.
bool markedForUseInPlace(TreeNode *argument) {
  SymbolNode *symbol = argument ? argument->getAsSymbol() : nullptr;
  return symbol && symbol->argumentByReference;
}

/// An argument whose evaluation cannot change a variable.
bool isPure(TreeNode *argument) { return argument && (argument->getAsSymbol() || argument->getAsConstant()); }

/// A one-dimensional array variable too large to copy component by
/// component.
bool copiesInLoop(const GlslType &type, TreeNode *destination, TreeNode *source) {
  return countTotalComponents(type) > kUnrolledCopyLimit && type.arraySizes.count() == 1 && type.arraySizes[0] > 0 &&
         destination->getAsSymbol() && source->getAsSymbol();
}

NodeVector nodesOf(NodeList *list) {
  NodeVector nodes;
  for (uint32_t i = 0; list && i < list->size(); ++i)
    nodes.push_back((*list)[i]);
  return nodes;
}

SymbolNode *parameterSymbol(TreeNode *node) {
  SymbolNode *symbol = node ? node->getAsSymbol() : nullptr;
  return symbol && symbol->type ? symbol : nullptr;
}

/// The full-width GL type code of the variant basic types, 0 for others.
uint32_t variantTypeCode(BasicType basicType) {
  switch (basicType) {
  case BasicType::Float:
    return kFloatTypeCode;
  case BasicType::Int:
    return kIntTypeCode;
  case BasicType::Uint:
    return kUintTypeCode;
  default:
    return 0;
  }
}

} // namespace

uint32_t CodeGenInterface::handleUserCall(TreeNode *node, AccessPath *path, ComponentVector &out) {
  return inlineUserCall(node, path, out);
}

uint32_t CodeGenInterface::handleReturn(TreeNode *node, AccessPath *path, ComponentVector &out) {
  return emitReturn(node, path, out);
}

uint32_t CodeGenerator::copyAggregate(TreeNode *destination, TreeNode *source) {
  TypedNode *to = destination ? destination->getAsTyped() : nullptr;
  TypedNode *from = source ? source->getAsTyped() : nullptr;
  if (!to || !from || !to->type)
    return kCodeGenUnsupported;
  const GlslType &type = *to->type;
  if (copiesInLoop(type, destination, source))
    return copyAggregateInLoop(to, from, uint32_t(type.arraySizes[0]));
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
  if (mStage == kTessControlStage)
    return writeBackTessControlOutputs(to, pointers);
  return kCodeGenOk;
}

uint32_t CodeGenerator::copyAggregateInLoop(TypedNode *destination, TypedNode *source, uint32_t count) {
  const GlslType &type = *destination->type;
  const uint32_t perElement = countScalarComponents(type);
  llvm::BasicBlock *before = builder.GetInsertBlock();
  if (uint32_t status = beginLoop())
    return status;
  llvm::BasicBlock *header = builder.GetInsertBlock();
  llvm::PHINode *index = builder.CreatePHI(typeCache.i32Type, 2);
  AccessPath element;
  element.indices.push_back(index);
  ComponentVector values;
  resizeComponentVector(values, perElement);
  uint32_t status = emitNode(source, &element, values);
  ComponentVector pointers;
  resizeComponentVector(pointers, perElement);
  pointers.addressRequest = 1;
  if (status == kCodeGenOk)
    status = emitNode(destination, &element, pointers);
  for (uint32_t i = 0; status == kCodeGenOk && i < perElement; ++i)
    if (!values[i] || !pointers[i])
      status = kCodeGenUnsupported;
  if (status != kCodeGenOk)
    return status;
  storeComponents(type, pointers, values);
  if (mStage == kTessControlStage)
    if (uint32_t written = writeBackTessControlOutputs(destination, pointers))
      status = written;
  llvm::Value *next = builder.CreateAdd(index, builder.getInt32(1));
  llvm::Value *more = builder.CreateICmp(llvm::CmpInst::ICMP_ULT, next, builder.getInt32(count));
  llvm::BasicBlock *loopEnd = controlFlow->top().end;
  builder.CreateCondBr(more, header, loopEnd);
  index->addIncoming(builder.getInt32(0), before);
  index->addIncoming(next, builder.GetInsertBlock());
  endLoop();
  return status;
}

uint32_t CodeGenerator::bindCallArguments(const NodeVector &arguments, const NodeVector &parameters) {
  if (arguments.size() != parameters.size())
    return kCodeGenUnsupported;
  bool pureCall = true;
  for (TreeNode *argument : arguments)
    pureCall = pureCall && isPure(argument);
  struct PendingCopy {
    SymbolNode *parameter;
    ComponentVector values;
  };
  std::vector<PendingCopy> pending;
  pending.reserve(parameters.size());
  std::vector<uint32_t> loopCopies;
  std::vector<uint8_t> inPlace(parameters.size(), 0);
  for (uint32_t i = 0; i < parameters.size(); ++i) {
    SymbolNode *parameter = parameterSymbol(parameters[i]);
    TreeNode *argument = arguments[i];
    if (!parameter || !argument)
      return kCodeGenUnsupported;
    // Another argument may assign the variable (f(a, a = 2)); the callee
    // must then see the value it had, so only handles, which no argument
    // can change, stay in place. A handle has no storage to copy into: the
    // callee's references to it are its argument expression, whatever form
    // that takes (t, t[i], s.t).
    inPlace[i] = isOpaqueType(parameter->type->basicType) || (markedForUseInPlace(argument) && pureCall);
    if (!copiesIn(parameter->type->storageQualifier) || inPlace[i])
      continue;
    // A large array variable is copied by a loop after the others, which
    // is only safe when no argument can change it first.
    if (pureCall && copiesInLoop(*parameter->type, parameter, argument)) {
      loopCopies.push_back(i);
      continue;
    }
    pending.push_back(PendingCopy{parameter, {}});
    resizeComponentVector(pending.back().values, countTotalComponents(*parameter->type));
    if (uint32_t status = emitNode(argument, nullptr, pending.back().values))
      return status;
  }
  for (PendingCopy &copy : pending) {
    ComponentVector pointers;
    resizeComponentVector(pointers, copy.values.size());
    pointers.addressRequest = 1;
    if (uint32_t status = accessVariableStorage(copy.parameter, nullptr, pointers))
      return status;
    storeComponents(*copy.parameter->type, pointers, copy.values);
  }
  for (uint32_t i : loopCopies)
    if (uint32_t status = copyAggregate(parameters[i], arguments[i]))
      return status;
  for (uint32_t i = 0; i < parameters.size(); ++i)
    if (inPlace[i])
      symbolSubstitutions[uint32_t(parameters[i]->getAsSymbol()->uniqueId)] = arguments[i];
  return kCodeGenOk;
}

uint32_t CodeGenerator::copyOutCallArguments(const NodeVector &arguments, const NodeVector &parameters) {
  for (uint32_t i = 0; i < parameters.size() && i < arguments.size(); ++i) {
    SymbolNode *parameter = parameterSymbol(parameters[i]);
    if (!parameter)
      return kCodeGenUnsupported;
    auto substituted = symbolSubstitutions.find(uint32_t(parameter->uniqueId));
    if (substituted != symbolSubstitutions.end()) {
      symbolSubstitutions.erase(substituted);
      continue;
    }
    if (copiesOut(parameter->type->storageQualifier))
      if (uint32_t status = copyAggregate(arguments[i], parameter))
        return status;
  }
  return kCodeGenOk;
}

uint32_t CodeGenerator::inlineFunctionBody(const std::string &name, TreeNode *body, const GlslType *returnType,
                                           bool withBlocks, ComponentVector &out) {
  FunctionFrame frame;
  frame.returnType = returnType;
  frame.withBlocks = withBlocks ? 1 : 0;
  if (withBlocks) {
    llvm::BasicBlock *anchor = blocks->insertionAnchor(endBB);
    llvm::BasicBlock *entryBlock = blocks->createBlock(name + ".functionEntry", anchor);
    frame.exit = blocks->createBlock(name + ".functionExit", anchor);
    blocks->branchIfOpen(entryBlock);
    builder.SetInsertPoint(entryBlock);
    ScopeEntry construct;
    construct.kind = ScopeKind::FunctionBody;
    construct.entryBlock = entryBlock;
    construct.end = frame.exit;
    controlFlow->push(construct);
  }
  frameStack.push_back(std::move(frame));

  AggregateNode *sequence = body ? body->getAsAggregate() : nullptr;
  ComponentVector none;
  uint32_t status = sequence && sequence->op == OpSequence ? handleSequence(body, nullptr, none)
                                                          : evaluateStatement(body);
  FunctionFrame finished = std::move(frameStack.back());
  frameStack.pop_back();
  if (withBlocks) {
    if (status == kCodeGenOk)
      blocks->branchIfOpen(finished.exit);
    controlFlow->pop();
  }
  if (status != kCodeGenOk)
    return status;
  if (withBlocks) {
    builder.SetInsertPoint(finished.exit);
  } else {
    controlFlow->clearTerminated();
  }
  if (isVoid(returnType))
    return kCodeGenOk;
  if (finished.returnSites.empty())
    return kCodeGenUnsupported;
  llvm::BasicBlock *current = builder.GetInsertBlock();
  bool joined = current->hasNPredecessorsOrMore(2) && current != finished.returnSites.front().block;
  if (withBlocks || joined) {
    resizeComponentVector(out, finished.returnSites.front().values.size());
    return createMergePhis(finished, out);
  }
  const ComponentVector &values = finished.returnSites.front().values;
  resizeComponentVector(out, values.size());
  for (uint32_t i = 0; i < values.size(); ++i)
    out[i] = values[i];
  return kCodeGenOk;
}

const FunctionTable *CodeGenerator::getFunctionNameMap() {
  return mAllocationPass ? &mAllocationPass->preliminary.functionTable : nullptr;
}

uint32_t CodeGenerator::inlineUserCall(TreeNode *node, AccessPath *path, ComponentVector &out) {
  AggregateNode *call = node ? node->getAsAggregate() : nullptr;
  if (call && call->op == OpCallSequence && call->children.size() > 0) {
    // The call, then the conversions that write its out arguments back.
    if (uint32_t status = emitNode(call->children[0], path, out))
      return status;
    for (uint32_t i = 1; i < call->children.size(); ++i)
      if (uint32_t status = evaluateStatement(call->children[i]))
        return status;
    return kCodeGenOk;
  }
  const FunctionTable *functions = getFunctionNameMap();
  if (!call || !call->name || !functions || !blocks || !controlFlow)
    return kCodeGenUnsupported;
  const std::string name = call->name->c_str();
  TreeNode *body = functions->getBody(name);
  if (!body)
    return kCodeGenUnsupported;
  const NodeVector parameters = nodesOf(functions->getParameters(name));
  const NodeVector arguments = nodesOf(&call->children);
  if (uint32_t status = bindCallArguments(arguments, parameters))
    return status;
  ComponentVector results;
  if (uint32_t status = inlineFunctionBody(name, body, call->type, call->reservedAggregateByte != 0, results))
    return status;
  if (uint32_t status = copyOutCallArguments(arguments, parameters))
    return status;
  return deliverCallResults(call->type, results, path, out);
}

uint32_t CodeGenerator::deliverCallResults(const GlslType *type, const ComponentVector &results, AccessPath *path,
                                           ComponentVector &out) {
  if (isVoid(type))
    return kCodeGenOk;
  if (!path || path->indices.empty()) {
    for (uint32_t i = 0; i < out.size() && i < results.size(); ++i)
      out[i] = results[i];
    return kCodeGenOk;
  }
  // A selection of the result (f().x, f()[i]) reads it back from a
  // temporary through the ordinary variable path.
  SymbolNode *result = createTemporarySymbol(*type, 0, nullptr);
  if (!result)
    return kCodeGenOutOfObjects;
  ComponentVector pointers;
  resizeComponentVector(pointers, results.size());
  pointers.addressRequest = 1;
  if (uint32_t status = accessVariableStorage(result, nullptr, pointers))
    return status;
  storeComponents(*type, pointers, results);
  return emitNode(result, path, out);
}

uint32_t CodeGenerator::convertReturnValues(const GlslType &type, ComponentVector &values) {
  const bool reduced = lowPrecisionActive();
  for (uint32_t i = 0; i < values.size(); ++i) {
    if (!values[i])
      return kCodeGenUnsupported;
    BasicType basicType = componentBasicType(type, i);
    PrecisionClass precision = kFullPrecisionClass;
    if (reduced)
      if (uint32_t typeCode = variantTypeCode(basicType))
        if (getPrecisionFormatTable(mLowPrecisionDisabled).lookup(mStage, typeCode, type.qualifiers.precision) !=
            kHighPrecision)
          precision = kLowPrecisionClass;
    llvm::Value *converted = convertToValueClass(builder, valueClassOf(uint32_t(basicType), precision), values[i]);
    if (!converted)
      return kCodeGenUnsupported;
    values[i] = converted;
  }
  return kCodeGenOk;
}

uint32_t CodeGenerator::emitReturn(TreeNode *node, AccessPath *path, ComponentVector &out) {
  if (frameStack.empty())
    return emitStatementOperation(kReturnStatement, path, out);
  BranchNode *branch = node ? node->getAsBranch() : nullptr;
  if (branch && branch->expression) {
    ComponentVector values;
    if (uint32_t status = evaluateScratch(branch->expression, values))
      return status;
    // Taken after the expression, whose own calls push and pop frames.
    FunctionFrame &frame = frameStack.back();
    if (!isVoid(frame.returnType)) {
      if (uint32_t status = convertReturnValues(*frame.returnType, values))
        return status;
      frame.returnSites.record(builder.GetInsertBlock(), std::move(values));
    }
  }
  const FunctionFrame &frame = frameStack.back();
  if (frame.withBlocks) {
    blocks->branchIfOpen(frame.exit);
    controlFlow->markTerminated();
  }
  return kCodeGenOk;
}

} // namespace qa
