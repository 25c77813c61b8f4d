//===- core/glsl_fe/llvm_codegen/TemporarySymbols.cpp - Temporary symbols -===//
//
// Symbol nodes that lowering code makes for values it must keep in memory,
// so that they are read and written through the ordinary symbol path, and
// the two register ids ftransform() needs. The nodes live in the current
// pool; a node without an id gets a new register of the temporary family.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/llvm_codegen/CodeGenerator.h"

#include "core/glsl_fe/base/PoolAllocator.h"
#include "core/glsl_fe/program_metadata/RegisterId.h"
#include "core/glsl_fe/link/inc/p_glsl_regmanager.h"
#include "core/glsl_fe/link/inc/p_traverser_allocate.h"
#include "core/glsl_fe/tree/TreeNode.h"
#include "core/glsl_fe/types/TypeTable.h"

namespace qa {

namespace {

constexpr const char *kDefaultTemporaryName = "tmpSymbolName";
constexpr uint32_t kMatrixRegister = 0;
constexpr uint32_t kVertexRegister = 1;

/// Declares an unnamed variable of \p type in the temporary family of the
/// allocation pass's register manager; its register id, 0 when the family
/// is full or there is no manager.
uint32_t declareTemporary(AllocationTraverser &pass, const GlslType &type) {
  if (!pass.regManager)
    return 0;
  std::vector<TemporaryRecord> &temporaries = pass.regManager->temporaries;
  if (temporaries.size() >= registerIdCapacity(RegisterCategory::Temporary))
    return 0;
  __GLSLvariableType record;
  buildVariableType(record, pass.defaultMatrixLayout, type, 0, kEmptyDimensionList);
  temporaries.emplace_back(record, RegisterCategory::Temporary);
  return registerIdBase(RegisterCategory::Temporary) + uint32_t(temporaries.size() - 1);
}

} // namespace

SymbolNode *CodeGenerator::createTemporarySymbol(const GlslType &type, uint32_t registerId, const char *name) {
  if (!getCurrentPoolAllocator())
    return nullptr;
  PoolString *text = PoolString::create(name ? name : kDefaultTemporaryName);
  GlslType *canonical = mAllocationPass && mAllocationPass->typeTable
                            ? mAllocationPass->typeTable->getCanonicalType(type)
                            : type.clone();
  if (!text || !canonical)
    return nullptr;
  if (registerId == 0) {
    if (!mAllocationPass)
      return nullptr;
    registerId = declareTemporary(*mAllocationPass, *canonical);
    if (registerId == 0)
      return nullptr;
  }
  SymbolNode *symbol = poolNew<SymbolNode>(SourceLocation(), canonical, text, 0);
  if (!symbol)
    return nullptr;
  symbol->reservedWord = int32_t(registerId);
  return symbol;
}

uint32_t CodeGenerator::getSymbolId(const SymbolNode &symbol) const {
  // A parameter whose argument the callee uses in place has the register
  // of the variable the argument subscripts (a handle argument t[i] is an
  // element of t).
  const SymbolNode *variable = &symbol;
  for (;;) {
    auto substituted = symbolSubstitutions.find(uint32_t(variable->uniqueId));
    TreeNode *argument = substituted == symbolSubstitutions.end() ? nullptr : substituted->second;
    while (BinaryNode *index = argument ? argument->getAsBinary() : nullptr) {
      if (index->op != OpIndexDirect && index->op != OpIndexIndirect)
        break;
      argument = index->left;
    }
    const SymbolNode *base = argument ? argument->getAsSymbol() : nullptr;
    if (!base)
      return uint32_t(variable->reservedWord);
    variable = base;
  }
}

uint32_t CodeGenerator::getFtransformMatrixId() {
  return mAllocationPass ? mAllocationPass->builtinRegisters[kMatrixRegister] : 0;
}

uint32_t CodeGenerator::getFtransformVertexId() {
  return mAllocationPass ? mAllocationPass->builtinRegisters[kVertexRegister] : 0;
}

} // namespace qa
