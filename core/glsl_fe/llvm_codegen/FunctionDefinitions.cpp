//===- core/glsl_fe/llvm_codegen/FunctionDefinitions.cpp - Definitions ----===//
//
// Function definitions of the stage's tree: main and the per-pixel and
// per-sample phase functions are emitted in place, each body inside a
// FunctionBody construct; other user functions are emitted where they are
// called.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/llvm_codegen/CodeGenerator.h"

#include "core/glsl_fe/tree/TreeNode.h"

#include <cstring>

namespace qa {

namespace {

/// The definition's body: its last child that is not the parameter list.
TreeNode *definitionBody(AggregateNode &definition) {
  for (uint32_t i = definition.children.size(); i > 0; --i) {
    TreeNode *child = definition.children[i - 1];
    AggregateNode *aggregate = child ? child->getAsAggregate() : nullptr;
    if (child && !(aggregate && aggregate->op == OpParameters))
      return child;
  }
  return nullptr;
}

/// The phase a definition's storage qualifier names: 0 pixel, 1 sample,
/// -1 none.
int32_t phaseOf(const AggregateNode &definition) {
  uint8_t qualifier = definition.type ? definition.type->storageQualifier : 0;
  if (qualifier == uint8_t(StorageQualifier::Fragment))
    return 0;
  if (qualifier == uint8_t(StorageQualifier::Sample))
    return 1;
  return -1;
}

} // namespace

uint32_t CodeGenerator::emitFunctionDefinition(TreeNode *node, AccessPath *, ComponentVector &) {
  AggregateNode *definition = node ? node->getAsAggregate() : nullptr;
  if (!definition)
    return kCodeGenUnsupported;
  int32_t phase = phaseOf(*definition);
  bool isMain = definition->name && std::strcmp(definition->name->c_str(), "main(") == 0;
  if (!isMain && phase < 0)
    return kCodeGenOk;
  if (phase >= 0)
    if (uint32_t status = switchToPhase(phase))
      return status;
  uint32_t status = kCodeGenOk;
  pushFunctionBodyFrame();
  if (TreeNode *body = definitionBody(*definition)) {
    AggregateNode *aggregate = body->getAsAggregate();
    ComponentVector none;
    status = aggregate && aggregate->op == OpSequence ? handleSequence(body, nullptr, none) : evaluateStatement(body);
  }
  popFunctionBodyFrame();
  if (phase >= 0 && status == kCodeGenOk)
    status = switchToPhase(mLowestPhase);
  return status;
}

} // namespace qa
