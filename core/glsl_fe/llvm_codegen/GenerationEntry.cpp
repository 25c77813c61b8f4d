//===- core/glsl_fe/llvm_codegen/GenerationEntry.cpp - Generation entry ---===//
//
// The generation of a stage's body: the fragment outputs declared inout
// (framebuffer fetch) first receive the current contents of their render
// targets, then the stage's tree is lowered from its root.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/llvm_codegen/CodeGenerator.h"

#include "core/glsl_fe/link/StageRegisterAllocator.h"
#include "core/glsl_fe/link/inc/p_traverser_allocate.h"
#include "core/glsl_fe/tree/TreeNode.h"
#include "core/glsl_fe/types/Symbol.h"

#include <llvm/IR/Constants.h>

namespace qa {

namespace {

constexpr uint8_t kFragmentStage = 4;

/// The register the allocation pass recorded for a variable; 0 when none.
uint32_t registerOfSymbol(const AllocationTraverser *allocation, uint32_t uniqueId) {
  if (!allocation)
    return 0;
  // The map is keyed by the signed form of the id, hence the cast. A variable recorded with
  // register 0 and a variable without an entry give the same answer, so callers cannot tell the
  // two apart.
  auto found = allocation->registersBySymbol.find(int32_t(uniqueId));
  return found != allocation->registersBySymbol.end() ? uint32_t(found->second) : 0;
}

/// \p value in the integer type of a store into an integer output: a half
/// value as i16, any other as i32, reinterpreted bit for bit.
llvm::Value *asIntegerBits(llvm::IRBuilder<> &builder, llvm::Value *value) {
  if (!value)
    return value;
  llvm::Type *type = value->getType();
  // A bit cast needs equal widths, so a value that is not a half must be 32 bits wide here. A
  // float 1.0 becomes the i32 0x3F800000, a half 1.0 the i16 0x3C00.
  llvm::Type *target = type->isHalfTy() ? builder.getInt16Ty() : builder.getInt32Ty();
  if (type == target)
    return value;
  return builder.CreateBitCast(value, target);
}

} // namespace

uint32_t CodeGenerator::generate(TreeNode *root) {
  // The seeding code has to be emitted ahead of the tree, so that a read of an inout output in the
  // body finds the render target's contents. A null root still leaves the seeds in place and
  // counts as success.
  if (uint32_t status = seedInoutFragmentOutputs())
    return status;
  if (!root)
    return kCodeGenOk;
  ComponentVector none;
  return emitNode(root, nullptr, none);
}

uint32_t CodeGenerator::seedInoutFragmentOutputs() {
  if (mStage != kFragmentStage || !stageMetadata)
    return kCodeGenOk;
  for (const Symbol *symbol : stageMetadata->globalSymbols) {
    if (!symbol || !symbol->isVariable())
      continue;
    const auto *variable = static_cast<const VariableSymbol *>(symbol);
    if (variable->type.storageQualifier != uint8_t(StorageQualifier::FragDataInOut))
      continue;
    if (uint32_t status = seedInoutOutput(*variable))
      return status;
  }
  return kCodeGenOk;
}

// Each array element is loaded through one access path and stored through another: the load index
// starts at the record's first word, the storage index at 0. With a first word of 2 and three
// elements, indices 2, 3 and 4 are loaded into elements 0, 1 and 2.
uint32_t CodeGenerator::seedInoutOutput(const VariableSymbol &variable) {
  uint32_t registerId = registerOfSymbol(mAllocationPass, variable.uniqueId);
  if (mPhaseMask != 0)
    switchToPhase(mHighestPhase);
  SymbolNode *node = createTemporarySymbol(variable.type, registerId,
                                           variable.name ? variable.name->c_str() : nullptr);
  if (!node)
    return kCodeGenOutOfObjects;
  RegisterSlotRecord record;
  uint32_t status = uint32_t(findRegisterSlot(getSymbolId(*node), record));
  const GlslType &type = variable.type;
  const bool isArray = type.isArray();
  const uint32_t elements = type.getArrayElementCount();
  const uint32_t components = countScalarComponents(type);
  for (uint32_t e = 0; status == kCodeGenOk && e < elements; ++e) {
    AccessPath target;
    target.indices.push_back(builder.getInt32(uint32_t(record.firstWord) + e));
    ComponentVector values;
    resizeComponentVector(values, components);
    status = loadVariable(node, &target, values);
    // Failures leave the loop by break and not by return, so the phase switch and the release of
    // the record below it still run.
    if (status != kCodeGenOk)
      break;
    AccessPath element;
    element.indices.push_back(builder.getInt32(e));
    ComponentVector pointers;
    resizeComponentVector(pointers, components);
    // This request makes the storage access deliver pointers instead of values; they run parallel
    // to the loaded components.
    pointers.addressRequest = 1;
    status = accessVariableStorage(node, isArray ? &element : nullptr, pointers);
    if (status != kCodeGenOk)
      break;
    for (uint32_t i = 0; i < components; ++i) {
      llvm::Type *pointerType = pointers[i] ? pointers[i]->getType() : nullptr;
      llvm::Type *element = pointerType && pointerType->isPointerTy() ? pointerType->getPointerElementType() : nullptr;
      // The load can deliver a float where the output is stored as an integer, and a store needs
      // the pointer's element type to match. The bits are kept and no numeric conversion takes
      // place.
      if (element && element->isIntegerTy() && values[i] && values[i]->getType() != element)
        values[i] = asIntegerBits(builder, values[i]);
    }
    storeComponents(type, pointers, values);
  }
  // The seed was emitted in the highest phase; the body that follows starts again from the lowest
  // one.
  if (mPhaseMask != 0)
    switchToPhase(mLowestPhase);
  record.release();
  return status;
}

} // namespace qa
