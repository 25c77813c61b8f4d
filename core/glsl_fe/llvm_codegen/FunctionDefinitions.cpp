//===- core/glsl_fe/llvm_codegen/FunctionDefinitions.cpp - Definitions ----===//
//
// Function definitions of the stage's tree: main and the per-pixel and
// per-sample phase functions are emitted in place, each body inside a
// FunctionBody construct; other user functions are emitted where they are
// called. Also the PHI nodes that merge the values an expanded call
// returns, the reading side of the symbol substitutions an expanded call
// makes, and the register id of a variable reference through its member
// selections and those substitutions.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/llvm_codegen/CodeGenerator.h"

#include "core/glsl_fe/llvm_codegen/ComponentLayout.h"
#include "core/glsl_fe/tree/TreeNode.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/Instructions.h>

#include <cstring>
#include <utility>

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

uint32_t CodeGenerator::lowerFunctionDefinition(TreeNode *node, AccessPath *, ComponentVector &) {
  AggregateNode *definition = node ? node->getAsAggregate() : nullptr;
  if (!definition)
    return kCodeGenUnsupported;
  bool isMain = definition->name && std::strcmp(definition->name->c_str(), "main(") == 0;
  int32_t phase = isMain ? -1 : phaseOf(*definition);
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

void ReturnSiteMap::record(llvm::BasicBlock *block, ComponentVector values) {
  if (!find(block))
    sites.push_back(ReturnSite{block, std::move(values)});
}

const ComponentVector *ReturnSiteMap::find(const llvm::BasicBlock *block) const {
  for (const ReturnSite &site : sites)
    if (site.block == block)
      return &site.values;
  return nullptr;
}

uint32_t CodeGenerator::createMergePhis(const FunctionFrame &frame, ComponentVector &phis) {
  if (frame.returnSites.empty() || frame.returnSites.front().values.size() < phis.size())
    return kCodeGenUnsupported;
  const ComponentVector &returned = frame.returnSites.front().values;
  for (uint32_t i = 0; i < phis.size(); ++i)
    phis[i] = builder.CreatePHI(returned[i]->getType(), uint32_t(frame.returnSites.size()));
  // Every branch into the block is one incoming edge.
  llvm::BasicBlock *current = builder.GetInsertBlock();
  for (llvm::User *user : current->users()) {
    auto *terminator = llvm::dyn_cast<llvm::Instruction>(user);
    if (!terminator || !terminator->isTerminator())
      continue;
    llvm::BasicBlock *predecessor = terminator->getParent();
    const ComponentVector *values = frame.returnSites.find(predecessor);
    for (uint32_t i = 0; i < phis.size(); ++i) {
      auto *phi = llvm::cast<llvm::PHINode>(phis[i]);
      llvm::Value *incoming = values && i < values->size() ? (*values)[i] : nullptr;
      phi->addIncoming(incoming ? incoming : llvm::UndefValue::get(phi->getType()), predecessor);
    }
  }
  return kCodeGenOk;
}

TreeNode *collectMemberSelections(TreeNode *node, std::vector<uint32_t> &memberIndices) {
  while (BinaryNode *selection = node ? node->getAsBinary() : nullptr) {
    if (selection->op != OpIndexDirect && selection->op != OpIndexIndirect && selection->op != OpIndexStruct)
      break;
    if (selection->op == OpIndexStruct) {
      ConstantNode *member = selection->right ? selection->right->getAsConstant() : nullptr;
      memberIndices.push_back(member && member->values ? uint32_t(member->values[0].value.i) : 0);
    }
    node = selection->left;
  }
  return node;
}

uint32_t CodeGenerator::resolveSymbolRegisterId(TreeNode *node) const {
  std::vector<uint32_t> indices;
  TreeNode *base = collectMemberSelections(node, indices);
  const SymbolNode *symbol = base ? base->getAsSymbol() : nullptr;
  if (!symbol)
    return 0;
  // A parameter of an expanded call stands for its argument, which may
  // itself select members of a variable or be a parameter of an outer call;
  // each step leaves one call, so there are never more steps than entries.
  size_t steps = 0;
  for (auto found = symbolSubstitutions.find(uint32_t(symbol->uniqueId));
       found != symbolSubstitutions.end() && steps++ < symbolSubstitutions.size();
       found = symbolSubstitutions.find(uint32_t(symbol->uniqueId))) {
    base = collectMemberSelections(found->second, indices);
    symbol = base ? base->getAsSymbol() : nullptr;
    if (!symbol)
      return 0;
  }
  uint32_t basicType = symbol->type ? uint32_t(symbol->type->basicType) : 0;
  uint32_t id = uint32_t(symbol->reservedWord);
  for (auto index = indices.rbegin(); index != indices.rend(); ++index)
    id = resolveRegisterIndex(basicType, id, *index);
  return id;
}

bool CodeGenerator::hasSymbolSubstitution(const SymbolNode &symbol) const {
  return symbolSubstitutions.count(uint32_t(symbol.uniqueId)) != 0;
}

uint8_t CodeGenerator::getSubstitutionFlag(const SymbolNode &symbol) const {
  auto found = symbolSubstitutions.find(uint32_t(symbol.uniqueId));
  const SymbolNode *argument =
      found != symbolSubstitutions.end() && found->second ? found->second->getAsSymbol() : nullptr;
  return argument ? argument->flags[0] : 0;
}

uint32_t CodeGenerator::lowerSubstitutedSymbol(const SymbolNode &symbol, AccessPath *path, ComponentVector &out) {
  auto found = symbolSubstitutions.find(uint32_t(symbol.uniqueId));
  SymbolNode *argument = found != symbolSubstitutions.end() && found->second ? found->second->getAsSymbol() : nullptr;
  if (!argument)
    return kCodeGenUnsupported;
  return visitSymbol(argument, path, out);
}

} // namespace qa
