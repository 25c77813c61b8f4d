//===- core/glsl_fe/llvm_codegen/TessControlWriteBack.cpp - Output write-back ===//
//
// A tessellation-control stage writes its outputs as they are assigned:
// after every store to a per-vertex output, a patch output or a
// tessellation level, the stored components are handed to the output
// writers. Other stages write their outputs at the end of the stage.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/llvm_codegen/CodeGenerator.h"

#include "core/glsl_fe/link/StageRegisterAllocator.h"
#include "core/glsl_fe/llvm_codegen/StageOutputs.h"
#include "core/glsl_fe/llvm_codegen/ValueTypes.h"
#include "core/glsl_fe/tree/TreeNode.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/Instructions.h>

namespace qa {

namespace {

constexpr uint8_t kTessControlStage = 1;
constexpr uint32_t kInnerTessFactorKind = 5;
constexpr uint32_t kOuterTessFactorKind = 6;

/// The storage qualifiers of the stage's outputs.
bool isOutputQualifier(uint8_t qualifier) {
  // Qualifiers outside this list, such as those of plain variables and inputs, give false, and
  // writeBackTessControlOutputs then returns before it looks up a register.
  switch (StorageQualifier(qualifier)) {
  case StorageQualifier::VaryingOut:
  case StorageQualifier::CentroidVaryingOut:
  case StorageQualifier::SampleOut:
  case StorageQualifier::PatchOut:
  case StorageQualifier::TessLevelOuterOut:
  case StorageQualifier::TessLevelInnerOut:
  case StorageQualifier::PositionOut:
  case StorageQualifier::PointSizeOut:
  case StorageQualifier::ClipVertexOut:
  case StorageQualifier::ClipDistanceOut:
  case StorageQualifier::TexCoordOut:
    return true;
  default:
    return false;
  }
}

/// The member selections between \p node and its base symbol, the base's
/// first.
void memberSelections(TreeNode *node, llvm::SmallVectorImpl<uint32_t> &members) {
  // The walk starts at the assigned expression and moves towards the base, so it meets the last
  // selection first. For v[i].a.b it collects b, then a, and the reversed copy at the end gives
  // {a, b}.
  llvm::SmallVector<uint32_t, 4> outermostFirst;
  while (node) {
    if (UnaryNode *unary = node->getAsUnary()) {
      node = unary->operand;
      continue;
    }
    BinaryNode *binary = node->getAsBinary();
    // Array subscripts are stepped over without being recorded, because only structure selections
    // change which register is meant. Any other operator ends the walk, and the members found so
    // far are still returned.
    if (!binary || (binary->op != OpIndexDirect && binary->op != OpIndexIndirect && binary->op != OpIndexStruct))
      break;
    if (binary->op == OpIndexStruct) {
      ConstantNode *member = binary->right ? binary->right->getAsConstant() : nullptr;
      if (member && member->values)
        outermostFirst.push_back(uint32_t(member->values[0].value.i));
    }
    node = binary->left;
  }
  members.assign(outermostFirst.rbegin(), outermostFirst.rend());
}

/// Components of one element of a non-structure member.
uint32_t memberComponents(const GlslType &type) {
  // The result covers the whole member, arrays included. A three-component double array of size 2
  // gives 3 * 1, doubled to 6, times 2 elements, so 12. An unsized dimension leaves the product
  // unchanged.
  uint32_t count = uint32_t(type.rows) * type.columns;
  if (type.basicType == BasicType::Double)
    count *= 2;
  uint32_t elements = 1;
  if (type.arraySizes.exists())
    for (uint32_t i = 0; i < type.arraySizes.count(); ++i)
      if (type.arraySizes[i] > 0)
        elements *= uint32_t(type.arraySizes[i]);
  return count * elements;
}

} // namespace

// Called after a store, with the addresses of the components just written. Assignments in another
// stage, or to something that is not an output, return kCodeGenOk without emitting anything, so
// callers need not filter them.
uint32_t CodeGenerator::writeBackTessControlOutputs(TreeNode *assigned, const ComponentVector &pointers) {
  if (mStage != kTessControlStage)
    return kCodeGenOk;
  SymbolNode *base = findBaseSymbol(assigned);
  if (!base || !base->type || !isOutputQualifier(base->type->storageQualifier))
    return kCodeGenOk;
  llvm::SmallVector<uint32_t, 4> members;
  memberSelections(assigned, members);
  const GlslType *type = base->type;
  uint32_t registerId = uint32_t(base->reservedWord);
  // Each step resolves the member's register from the enclosing structure's type and id, so the id
  // must be updated before type moves on to the member. The walk stops at a non-structure or an
  // out-of-range member and keeps the last register reached.
  for (uint32_t member : members) {
    if (!type->isStructOrBlock() || !type->members || member >= type->members->size())
      break;
    registerId = resolveRegisterIndex(uint32_t(type->basicType), registerId, member);
    type = (*type->members)[member];
  }
  if (type->isStructOrBlock()) {
    // The value returned here is the position after the last component, not a status, so it is not
    // tested.
    writeBackTessControlStruct(pointers, *type, registerId, 0);
  } else {
    RegisterSlotRecord record;
    if (int32_t found = findRegisterSlot(registerId, record))
      return uint32_t(found);
    // The last two arguments are the component count and the first component. The structure path
    // fills them per member, while a single output passes 0 for both.
    uint32_t status = storeTessControlOutputs(*this, registerId, record, pointers.values.data(), pointers.size(), 0, 0);
    record.release();
    if (status != kCodeGenOk)
      return status;
  }
  // Tessellation levels are factors as well: each stored element is read
  // back and written as the factor of its index.
  uint8_t qualifier = base->type->storageQualifier;
  uint32_t kind = qualifier == uint8_t(StorageQualifier::TessLevelOuterOut)   ? kOuterTessFactorKind
                  : qualifier == uint8_t(StorageQualifier::TessLevelInnerOut) ? kInnerTessFactorKind
                                                                              : 0;
  if (kind == 0)
    return kCodeGenOk;
  for (uint32_t i = 0; i < pointers.size(); ++i) {
    // The factor's index is taken from the address itself: operand 0 is the base pointer, operand
    // 1 the leading index and operand 2 the element. A null entry, or an address that is not such
    // an instruction with two indices, is refused.
    auto *element = llvm::dyn_cast_or_null<llvm::GetElementPtrInst>(pointers[i]);
    if (!element || element->getNumIndices() < 2)
      return kCodeGenUnsupported;
    llvm::Value *value = builder.CreateLoad(element->getResultElementType(), element);
    if (uint32_t status = writeTessFactor(kind, element->getOperand(2), value))
      return status;
  }
  return kCodeGenOk;
}

// Walks the members in declaration order over one flat list of component pointers. first is the
// position of this structure's first component, and the return value is where the next sibling
// starts, which the recursion relies on.
uint32_t CodeGenerator::writeBackTessControlStruct(const ComponentVector &pointers, const GlslType &structure,
                                                   uint32_t registerId, uint32_t first) {
  uint32_t index = first;
  if (!structure.members)
    return index;
  for (uint32_t m = 0; m < structure.members->size(); ++m) {
    const GlslType &member = *(*structure.members)[m];
    uint32_t memberId = resolveRegisterIndex(uint32_t(structure.basicType), registerId, m);
    if (member.isStructOrBlock()) {
      uint32_t elements = 1;
      bool unsized = false;
      if (member.arraySizes.exists())
        for (uint32_t i = 0; i < member.arraySizes.count(); ++i) {
          if (member.arraySizes[i] <= 0)
            unsized = true;
          else
            elements *= uint32_t(member.arraySizes[i]);
        }
      // An unsized array of structures has no known component count, so it is passed over and
      // index stays where it was.
      if (unsized)
        continue;
      // The elements share one member register id and differ only in the position at which their
      // components start.
      for (uint32_t e = 0; e < elements; ++e)
        index = writeBackTessControlStruct(pointers, member, memberId, index);
      continue;
    }
    uint32_t count = memberComponents(member);
    RegisterSlotRecord record;
    if (findRegisterSlot(memberId, record) == 0)
      storeTessControlOutputs(*this, memberId, record, pointers.values.data(), pointers.size(), count, index);
    record.release();
    // The position advances even when the member has no register slot, so that later members still
    // line up with their own pointers. After a 3-component member at 0, the next one starts at 3.
    index += count;
  }
  return index;
}

} // namespace qa
