//===- core/glsl_fe/llvm_codegen/SubroutineDispatch.cpp - Subroutine calls ===//
//
// A call through a subroutine uniform selects at run time one of the
// functions the link made compatible with the uniform. It becomes a switch
// on the uniform's selected subroutine index, read from the stage's
// subroutine-selection words, with one case per compatible index in the
// type's order; each case expands its function as a user call does, and
// PHI nodes after the switch merge the cases' results. The functions are
// found before anything is emitted, so a call the tables cannot serve
// leaves no code behind.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/llvm_codegen/CodeGenerator.h"

#include "core/glsl_fe/link/inc/p_traverser_allocate.h"
#include "core/glsl_fe/link/inc/p_traverser_preliminary.h"
#include "core/glsl_fe/program_metadata/ProgramUniforms.h"
#include "core/glsl_fe/tree/TreeNode.h"
#include "core/shader_ir/ShaderIrModule.h"

#include <string>
#include <vector>

namespace qa {

namespace {

/// The subroutine function definition (a subroutine wrapper) that the
/// subroutine index \p index names; null when none does.
const AggregateNode *findSubroutineFunction(const SubroutineTable &table, int32_t index) {
  if (index < 0)
    return nullptr;
  for (const auto &entry : table.reachableFunctions)
    if (entry.second.indexes.count(uint32_t(index)))
      return entry.first;
  return nullptr;
}

/// The parameter symbols and the body of a subroutine function definition.
void splitDefinition(const AggregateNode &definition, NodeVector &parameters, TreeNode *&body) {
  body = nullptr;
  for (uint32_t i = 0; i < definition.children.size(); ++i) {
    TreeNode *child = definition.children[i];
    AggregateNode *aggregate = child ? child->getAsAggregate() : nullptr;
    if (aggregate && aggregate->op == OpParameters) {
      for (uint32_t k = 0; k < aggregate->children.size(); ++k)
        parameters.push_back(aggregate->children[k]);
    } else if (child) {
      body = child;
    }
  }
}

bool isVoidType(const GlslType *type) { return !type || type->basicType == BasicType::Void; }

} // namespace

uint32_t CodeGenInterface::handleSubroutineCall(TreeNode *node, AccessPath *path, ComponentVector &out) {
  return lowerSubroutineCall(node, path, out);
}

const SubroutineTable *CodeGenerator::getSubroutineData() {
  return mAllocationPass ? &mAllocationPass->preliminary.subroutineTable : nullptr;
}

uint32_t CodeGenerator::getSubroutineUniformValue(int32_t location, llvm::Value *index, llvm::Value **out) {
  if (location < 0)
    return kCodeGenUnsupported;
  return loadConstantBufferWord(uint32_t(location), index, out);
}

bool CodeGenerator::findSubroutineUniform(SymbolNode &uniform, int32_t &location,
                                          const std::vector<int32_t> *&compatible) {
  const SubroutineTable *subroutines = getSubroutineData();
  const StageSubroutineTable *table = subroutines ? subroutines->stageTable : nullptr;
  if (!table || !uniform.name)
    return false;
  auto named = table->uniformNames.find(uniform.name->c_str());
  if (named == table->uniformNames.end() || named->second.location < 0 ||
      size_t(named->second.location) >= table->uniformSlots.size())
    return false;
  const __GLSubroutineUniform *slot = table->uniformSlots[size_t(named->second.location)];
  if (!slot || !slot->type || slot->type->compatibleIndexes.empty())
    return false;
  location = named->second.location;
  compatible = &slot->type->compatibleIndexes;
  return true;
}

uint32_t CodeGenerator::lowerSubroutineCall(TreeNode *node, AccessPath *path, ComponentVector &out) {
  AggregateNode *call = node ? node->getAsAggregate() : nullptr;
  const SubroutineTable *subroutines = getSubroutineData();
  if (!call || call->children.size() == 0 || !call->name || !subroutines || !blocks || !controlFlow || !stageIr)
    return kCodeGenUnsupported;
  // The callee comes first: the uniform, or an element of a uniform array.
  TreeNode *callee = call->children[0];
  llvm::Value *element = builder.getInt32(0);
  if (BinaryNode *index = callee ? callee->getAsBinary() : nullptr) {
    llvm::Value *subscript = nullptr;
    if (uint32_t status = evaluateOne(index->right, &subscript))
      return status;
    element = builder.CreateAdd(builder.getInt32(0), signExtendToInt32(subscript));
    callee = index->left;
  }
  SymbolNode *uniform = callee ? callee->getAsSymbol() : nullptr;
  int32_t location = -1;
  const std::vector<int32_t> *compatible = nullptr;
  if (!uniform || !findSubroutineUniform(*uniform, location, compatible))
    return kCodeGenUnsupported;
  std::vector<const AggregateNode *> functions;
  for (int32_t index : *compatible) {
    const AggregateNode *function = findSubroutineFunction(*subroutines, index);
    if (!function)
      return kCodeGenUnsupported;
    functions.push_back(function);
  }

  llvm::Value *selector = nullptr;
  if (uint32_t status = getSubroutineUniformValue(location, element, &selector))
    return status;
  // The stage's first compile then declares the selection words' slot.
  stageIr->extraInput = 1;
  if (uint32_t status = beginSwitch(selector))
    return status;
  const NodeVector arguments(call->children.begin() + 1, call->children.end());
  const std::string name = call->name->c_str();
  FunctionFrame cases;
  for (uint32_t k = 0; k < functions.size(); ++k) {
    if (uint32_t status = beginCase((*compatible)[k]))
      return status;
    NodeVector parameters;
    TreeNode *body = nullptr;
    splitDefinition(*functions[k], parameters, body);
    if (uint32_t status = bindCallArguments(arguments, parameters))
      return status;
    // A subroutine function's body is the single return of its call.
    ComponentVector results;
    if (uint32_t status = inlineFunctionBody(name, body, call->type, false, results))
      return status;
    if (uint32_t status = copyOutCallArguments(arguments, parameters))
      return status;
    if (!isVoidType(call->type))
      cases.returnSites.record(builder.GetInsertBlock(), results);
    if (uint32_t status = emitBreak())
      return status;
  }
  if (uint32_t status = endSwitch())
    return status;
  if (isVoidType(call->type))
    return kCodeGenOk;
  if (cases.returnSites.empty())
    return kCodeGenUnsupported;
  ComponentVector merged;
  resizeComponentVector(merged, cases.returnSites.front().values.size());
  if (uint32_t status = createMergePhis(cases, merged))
    return status;
  return deliverCallResults(call->type, merged, path, out);
}

} // namespace qa
