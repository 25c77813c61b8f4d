//===- core/glsl_fe/link/StorageBlockAllocation.cpp - Storage blocks -----===//
//
// The storage-block family of a stage's allocation: every buffer variable's
// block is entered in the program's storage block set, which gives it its
// index and checks it against the other stages; the index goes into the
// block byte of the variable's VEI words; and each element's interface
// name and byte offset are spelled on the way up to the block, so that the
// set can check that every stage declares the variable alike.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/base/ObjectInfoLog.h"
#include "core/glsl_fe/link/inc/p_glsl_regmanager.h"
#include "core/glsl_fe/program_metadata/StorageBlocks.h"

namespace qa {
namespace {

constexpr const char kStorageSourceFile[] = "core/glsl_fe/link/p_glsl_regmanager";
constexpr const char kStorageCategory[] = "VRM";
constexpr const char kBufferBlockRefused[] = "Too many or inconsistent across shaders for buffer block: ";
constexpr uint32_t kVeiOffsetMask = 0x00FFFFFFu;

bool isCategory(const RegisterRecord &record, RegisterCategory category) {
  return record.category == uint8_t(category);
}

bool hasDimensions(const __GLSLvariableType &type) {
  return getDimensionCount(type.ownDimensions) != 0 || getDimensionCount(type.outerDimensions) != 0;
}

/// The elements of a record's own dimensions, unsized ones skipped.
uint32_t ownElementCount(const __GLSLvariableType &type) {
  uint64_t product = getDimensionProduct(type.ownDimensions);
  return product > UINT32_MAX ? UINT32_MAX : uint32_t(product);
}

BufferVariableShape shapeOf(const RegisterRecord &record) {
  BufferVariableShape shape;
  shape.type = &record.variableType;
  shape.glType = isCategory(record, RegisterCategory::BufferVariable)
                     ? static_cast<const BufferVariableRecord &>(record).glType
                     : __GLSLvariableType::getGlType(record.variableType);
  shape.referenced = record.used != 0;
  return shape;
}

} // namespace

int32_t GlslRegManager::allocateBufferBlocks() {
  if (!storageBlockSet)
    return kRegOk;
  for (BufferVariableRecord &leaf : bufferVariables) {
    // The root of the chain is the storage block; a chain that ends
    // anywhere else cannot come from the allocation pass's declarations.
    RegisterRecord *root = &leaf;
    while (root && root->variableType.parentRegisterId != 0)
      root = findRegister(root->variableType.parentRegisterId);
    if (!root || !isCategory(*root, RegisterCategory::Block))
      return kRegOutOfResources;
    auto &block = static_cast<BlockRecord &>(*root);
    int32_t arrayIndex = hasDimensions(block.variableType) ? block.elementIndex : -1;
    int32_t blockIndex = -1;
    if (!storageBlockSet->registerBlock(getStage(), block.name.c_str(), uint32_t(block.name.size()), blockIndex,
                                        uint32_t(block.blockSize), arrayIndex, block.variableType.binding)) {
      if (internalLog)
        internalLog->appendLine(kStorageCategory, kStorageSourceFile, __LINE__,
                                (kBufferBlockRefused + block.name).c_str());
      return kRegLinkError;
    }
    block.blockIndex = blockIndex;
    if (int32_t result = checkBufferVariable(leaf, leaf, "", 0))
      return result;

    const __GLSLvariableType &type = leaf.variableType;
    uint32_t vectors = type.rowMajor ? type.rows : type.columns;
    uint32_t elements = type.arrayElementCount >= 2 ? type.arrayElementCount
                        : type.outerElementCount >= 2 ? type.outerElementCount
                                                      : 1;
    if (type.baseTypeCode == BaseTypeCode::DoubleHalves)
      elements /= 2;
    uint32_t slots = elements >= 1 ? vectors * elements : vectors;
    for (uint32_t j = 0; j < slots; ++j) {
      size_t t = size_t(leaf.nextElement) + j;
      if (leaf.veis.size() <= t)
        leaf.veis.resize(t + 1, 0);
      leaf.veis[t] = uint32_t(blockIndex) << 24 | (leaf.veis[t] & kVeiOffsetMask);
    }
    leaf.nextElement += slots;
  }
  return kRegOk;
}

int32_t GlslRegManager::checkBufferVariable(const BufferVariableRecord &leaf, const RegisterRecord &current,
                                            const std::string &name, uint32_t offset) {
  const RegisterRecord *parent = findRegister(current.variableType.parentRegisterId);
  bool parentIsBlock = parent && isCategory(*parent, RegisterCategory::Block);
  const __GLSLvariableType &type = current.variableType;
  if (isCategory(current, RegisterCategory::BufferVariable)) {
    if (!parent)
      return kRegOutOfResources;
    const auto &variable = static_cast<const BufferVariableRecord &>(current);
    uint32_t stride = type.columns < 2 ? 1 : (type.rowMajor ? type.rows : type.columns);
    for (uint32_t i = 0; i < ownElementCount(type); ++i) {
      std::string elementName = variable.name;
      formatArraySubscripts(elementName, type.ownDimensions, i, parentIsBlock ? 1 : 3);
      size_t entry = size_t(i) * stride;
      uint32_t vei = entry < variable.veis.size() ? variable.veis[entry] : 0;
      if (int32_t result = checkBufferVariable(leaf, *parent, elementName, (vei & kVeiOffsetMask) * 4))
        return result;
    }
    return kRegOk;
  }
  if (isCategory(current, RegisterCategory::Structure)) {
    if (!parent)
      return kRegOutOfResources;
    const auto &structure = static_cast<const StructureRecord &>(current);
    for (uint32_t i = 0; i < ownElementCount(type); ++i) {
      std::string elementName = structure.name;
      formatArraySubscripts(elementName, type.ownDimensions, i, parentIsBlock ? 2 : 0);
      elementName += "." + name;
      if (int32_t result = checkBufferVariable(leaf, *parent, elementName, type.aggregateComponents * 4 * i + offset))
        return result;
    }
    return kRegOk;
  }
  if (!isCategory(current, RegisterCategory::Block))
    return kRegOutOfResources;
  const auto &block = static_cast<const BlockRecord &>(current);
  std::string fullName = block.instanceName.empty() ? name : block.name + "." + name;
  // The top-level member: the last record below the block on the way up.
  const RegisterRecord *topLevel = &leaf;
  for (const RegisterRecord *next = findRegister(topLevel->variableType.parentRegisterId);
       next && !isCategory(*next, RegisterCategory::Block); next = findRegister(next->variableType.parentRegisterId))
    topLevel = next;
  if (!storageBlockSet->checkBufferVariable(getStage(), uint32_t(block.blockIndex), fullName, shapeOf(leaf),
                                            shapeOf(*topLevel), offset)) {
    if (infoLog) {
      std::string message = "Type of buffer variable: " + fullName + " not consistent between shaders.";
      infoLog->appendLine(kStorageCategory, kStorageSourceFile, __LINE__, message.c_str());
    }
    return kRegLinkError;
  }
  return kRegOk;
}

} // namespace qa
