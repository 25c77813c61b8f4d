//===- core/glsl_fe/link/ConstantCandidates.cpp - Link-time constants ----===//
//
// The allocation pass's small constant propagation. A write of a literal
// to a whole local variable records the literal on the written symbol node
// (its candidate) and in the pass's candidates map; later reads of the
// variable pick it up, and a read that is the right operand of a binary
// operation or the operand of a unary one is replaced by a copy of it.
// Inside loops the replacement waits for the end of the outermost loop,
// when a write later in the loop may have dropped the candidate.
//
// Every other write drops the candidate: writes through indexes (constant
// or computed), swizzles and member selections, compound assignments,
// increments, the out operands of the built-ins that have them, and out
// parameters a callee writes. Uniforms, globals, shared and buffer
// variables (another invocation or stage may change them) and matrices
// never become candidates.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/link/inc/p_traverser_allocate.h"

#include "core/glsl_fe/base/PoolAllocator.h"
#include "core/glsl_fe/link/inc/p_traverser_preliminary.h"
#include "core/glsl_fe/tree/TreeNode.h"
#include "core/glsl_fe/types/ConstantUnion.h"
#include "core/glsl_fe/types/GlslType.h"

#include <new>

namespace qa {

namespace {

bool isIncrementOrDecrement(uint16_t op) { return op >= OpPostIncrement && op <= OpPreDecrement; }

bool isCompoundAssignment(uint16_t op) { return op >= OpAddAssign && op <= OpRightShiftAssign; }

bool isAccess(uint16_t op) {
  return op == OpIndexDirect || op == OpIndexIndirect || op == OpIndexStruct || op == OpVectorSwizzle;
}

/// The built-ins whose right operand (binary) or trailing arguments
/// (aggregates) are out parameters.
bool hasOutRightOperand(uint16_t op) { return op == OpModf || op == OpFrexp; }

uint32_t firstOutArgument(uint16_t op) {
  switch (op) {
  case OpUaddCarry:
  case OpUsubBorrow:
  case OpUmulExtended:
  case OpImulExtended:
    return 2;
  default:
    return UINT32_MAX;
  }
}

/// Variables another invocation or stage may change, and matrices.
bool mayBeCandidate(const GlslType *type) {
  if (!type || type->columns > 1)
    return false;
  switch (StorageQualifier(type->storageQualifier)) {
  case StorageQualifier::Uniform:
  case StorageQualifier::Global:
  case StorageQualifier::Shared:
  case StorageQualifier::BufferBlock:
    return false;
  default:
    return true;
  }
}

ConstantNode *constantOf(const SymbolNode *node) {
  return node && node->candidate ? node->candidate->getAsConstant() : nullptr;
}

/// A copy of \p constant in the current pool; null when memory ran out.
ConstantNode *copyConstant(const ConstantNode &constant) {
  uint32_t count = constant.type ? constant.type->getComponentCount() : 1;
  if (count == 0)
    count = 1;
  void *memory = poolAllocate(uint64_t(count) * sizeof(ConstantUnion));
  if (!memory)
    return nullptr;
  ConstantUnion *values = static_cast<ConstantUnion *>(memory);
  for (uint32_t i = 0; i < count; ++i)
    new (&values[i]) ConstantUnion(constant.values[i]);
  return poolNew<ConstantNode>(constant.location, constant.type, values);
}

/// Strips constant indexes and then one swizzle, as an operand whose
/// basic type and qualifier decide on a substitution.
TreeNode *strippedOperand(TreeNode *node, bool &swizzled) {
  swizzled = false;
  BinaryNode *binary = node ? node->getAsBinary() : nullptr;
  while (binary && binary->op == OpIndexDirect) {
    node = binary->left;
    binary = node ? node->getAsBinary() : nullptr;
  }
  if (binary && binary->op == OpVectorSwizzle) {
    node = binary->left;
    swizzled = true;
  }
  return node;
}

/// The variable \p node writes, through indexes, swizzles and member
/// selections; null without one. \p wrapped tells whether any were met.
SymbolNode *writtenVariable(TreeNode *node, bool &wrapped) {
  wrapped = false;
  while (BinaryNode *binary = node ? node->getAsBinary() : nullptr) {
    if (!isAccess(binary->op))
      return nullptr;
    wrapped = true;
    node = binary->left;
  }
  return node ? node->getAsSymbol() : nullptr;
}

} // namespace

void AllocationTraverser::dropCandidate(SymbolNode *target) {
  target->candidate = nullptr;
  candidates.erase(target->uniqueId);
}

void AllocationTraverser::noteBinaryWrites(BinaryNode *node) {
  if (!constantCandidates)
    return;
  if (hasOutRightOperand(node->op)) {
    bool wrapped = false;
    if (SymbolNode *target = writtenVariable(node->right, wrapped))
      dropCandidate(target);
    return;
  }
  if (node->op != OpAssign && !isCompoundAssignment(node->op))
    return;
  bool wrapped = false;
  SymbolNode *target = writtenVariable(node->left, wrapped);
  if (!target || !mayBeCandidate(target->type))
    return;
  ConstantNode *value = node->right ? node->right->getAsConstant() : nullptr;
  if (node->op != OpAssign || wrapped || !value || target->type->basicType == BasicType::Structure) {
    dropCandidate(target);
    return;
  }
  target->candidate = value;
  target->candidateDepth = controlFlowDepth;
  candidates[target->uniqueId] = target;
}

void AllocationTraverser::noteUnaryWrites(UnaryNode *node) {
  if (!constantCandidates || !isIncrementOrDecrement(node->op))
    return;
  bool wrapped = false;
  if (SymbolNode *target = writtenVariable(node->operand, wrapped)) {
    target->candidateDepth = 0;
    candidates.erase(target->uniqueId);
  }
}

void AllocationTraverser::noteOutArguments(AggregateNode *node) {
  if (!constantCandidates)
    return;
  for (uint32_t i = firstOutArgument(node->op); i < node->children.size(); ++i) {
    bool wrapped = false;
    if (SymbolNode *target = writtenVariable(node->children[i], wrapped))
      dropCandidate(target);
  }
}

void AllocationTraverser::pickUpCandidate(SymbolNode *node) {
  if (!constantCandidates)
    return;
  auto found = candidates.find(node->uniqueId);
  // A node walked again along another call path keeps nothing of an
  // earlier walk.
  node->candidate = found == candidates.end() ? nullptr : found->second->candidate;
  node->candidateDepth = controlFlowDepth;
}

void AllocationTraverser::substituteBinary(BinaryNode *node) {
  if (!constantCandidates)
    return;
  SymbolNode *operand = node->right ? node->right->getAsSymbol() : nullptr;
  ConstantNode *constant = constantOf(operand);
  if (!constant || !operand->type || operand->type->arraySizes.exists() ||
      operand->type->vertexArraySizes.exists() || hasOutRightOperand(node->op) ||
      firstOutArgument(node->op) != UINT32_MAX)
    return;
  bool swizzled = false;
  TreeNode *left = strippedOperand(node->left, swizzled);
  const TypedNode *typedLeft = left ? left->getAsTyped() : nullptr;
  if (swizzled || !typedLeft || !typedLeft->type || typedLeft->type->basicType == BasicType::Double ||
      typedLeft->type->storageQualifier == uint8_t(StorageQualifier::Shared))
    return;
  if (loopDepth > 0) {
    deferredSubstitutions[operand->uniqueId] = node;
    return;
  }
  if (ConstantNode *copy = copyConstant(*constant))
    node->right = copy;
}

void AllocationTraverser::substituteUnary(UnaryNode *node) {
  if (!constantCandidates || isIncrementOrDecrement(node->op))
    return;
  SymbolNode *operand = node->operand ? node->operand->getAsSymbol() : nullptr;
  ConstantNode *constant = constantOf(operand);
  if (!constant || !node->type || node->type->basicType == BasicType::Double ||
      node->type->storageQualifier == uint8_t(StorageQualifier::Shared))
    return;
  if (loopDepth > 0) {
    deferredSubstitutions[operand->uniqueId] = node;
    return;
  }
  if (ConstantNode *copy = copyConstant(*constant))
    node->operand = copy;
}

void AllocationTraverser::dropCandidatesAtDepth() {
  if (!constantCandidates)
    return;
  for (auto entry = candidates.begin(); entry != candidates.end();) {
    if (entry->second->candidateDepth >= controlFlowDepth) {
      entry->second->candidate = nullptr;
      entry = candidates.erase(entry);
    } else {
      ++entry;
    }
  }
}

void AllocationTraverser::replaceOperand(TreeNode *user) {
  BinaryNode *binary = user->getAsBinary();
  UnaryNode *unary = user->getAsUnary();
  TreeNode *&slot = binary ? binary->right : unary->operand;
  ConstantNode *constant = constantOf(slot ? slot->getAsSymbol() : nullptr);
  if (!constant)
    return;
  if (ConstantNode *copy = copyConstant(*constant))
    slot = copy;
}

void AllocationTraverser::applyDeferredSubstitutions() {
  for (const auto &entry : deferredSubstitutions)
    if (candidates.count(entry.first))
      replaceOperand(entry.second);
  deferredSubstitutions.clear();
}

void AllocationTraverser::enterCalleeCandidates(const AggregateNode *call) {
  NodeList *parameters = preliminary.functionTable.getParameters(call->name ? call->name->c_str() : "");
  if (!constantCandidates || !parameters)
    return;
  for (uint32_t i = 0; i < parameters->size(); ++i) {
    SymbolNode *parameter = (*parameters)[i] ? (*parameters)[i]->getAsSymbol() : nullptr;
    if (!parameter || candidates.count(parameter->uniqueId))
      continue;
    // The parameter itself marks it untouched until the body writes it.
    parameter->candidate = parameter;
    candidates[parameter->uniqueId] = parameter;
  }
}

void AllocationTraverser::leaveCalleeCandidates(AggregateNode *call) {
  NodeList *parameters = preliminary.functionTable.getParameters(call->name ? call->name->c_str() : "");
  if (!constantCandidates || !parameters)
    return;
  for (uint32_t i = 0; i < parameters->size(); ++i) {
    SymbolNode *parameter = (*parameters)[i] ? (*parameters)[i]->getAsSymbol() : nullptr;
    if (!parameter)
      continue;
    auto found = candidates.find(parameter->uniqueId);
    // Untouched: no write of the body replaced or dropped the marker.
    bool untouched = found != candidates.end() && found->second == parameter && parameter->candidate == parameter;
    // The parameter's scope ends here: a value the body gave it must not
    // reach the next call's reads.
    if (found != candidates.end())
      candidates.erase(found);
    parameter->untouched = untouched ? 1 : 0;
    uint8_t qualifier = parameter->type ? parameter->type->storageQualifier : 0;
    if (qualifier != uint8_t(StorageQualifier::Out) && qualifier != uint8_t(StorageQualifier::InOut))
      continue;
    SymbolNode *argument = i < call->children.size() && call->children[i] ? call->children[i]->getAsSymbol() : nullptr;
    if (!argument || !candidates.count(argument->uniqueId))
      continue;
    argument->candidate = parameter->candidate;
    if (parameter->untouched) {
      candidates[argument->uniqueId] = argument;
    } else {
      candidates.erase(argument->uniqueId);
      argument->untouched = 0;
    }
  }
}

} // namespace qa
