//===- core/glsl_fe/link/UniformAllocation.cpp - Uniforms and uniform blocks ===//
//
// The uniform family of a stage's allocation: every uniform is walked from
// the root of its structure and block chain down to the leaf, once per
// element of every enclosing structure array, so that each name the
// program's interface knows it by is entered in the uniform store; blocks
// are entered on the way, and the leaf's location list and VEI words are
// filled from what the store answers.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/program_metadata/UniformRegistration.h"
#include "core/glsl_fe/base/ObjectInfoLog.h"
#include "core/glsl_fe/link/inc/BuiltinStateUniforms.h"
#include "core/glsl_fe/link/inc/p_glsl_regmanager.h"

#include <cstdio>

namespace qa {
namespace {

// Enters a stage's uniforms and their blocks in the uniform store and keeps the answers on each
// uniform. The parent chain is built first, from leaf to root, then walked recursively from the
// root while names and offsets grow level by level. All levels share that chain: a block's index
// is written into it on the way down and read at the leaf, so a block is registered before its
// members. Without a uniform store nothing is entered.
constexpr const char kUniformSourceFile[] = "core/glsl_fe/link/p_glsl_regmanager";
constexpr const char kUniformCategory[] = "VRM";
constexpr const char kParentNotStruct[] = "Uniform has a parent which is not a struct.";
constexpr const char kBlockTooLarge[] = "Uniform block exceeds maximum size: ";
constexpr const char kBlockRefused[] = "Too many or inconsistent across shaders for uniform block: ";
constexpr int32_t kMaxUniformBlockBytes = 0x10000;
constexpr uint32_t kVeiOffsetMask = 0x00FFFFFFu;

/// The elements a record stands for. A block record is one element of its
/// block array already, so it counts once.
uint32_t elementCountOf(const RegisterRecord &record) {
  if (record.category == uint8_t(RegisterCategory::Block))
    return 1;
  const __GLSLvariableType &type = record.variableType;
  // An array count of 2 or more wins over the outer count, and a record with neither counts as 1,
  // so the result is never zero.
  if (type.arrayElementCount >= 2)
    return type.arrayElementCount;
  return type.outerElementCount ? type.outerElementCount : 1;
}

bool hasDimensions(const __GLSLvariableType &type) {
  return getDimensionCount(type.ownDimensions) != 0 || getDimensionCount(type.outerDimensions) != 0;
}

// Never shrinks the list, so entries of earlier elements stay; new ones start at zero.
template <typename T> void growTo(std::vector<T> &list, size_t size) {
  if (list.size() < size)
    list.resize(size, T());
}

} // namespace

// Turns a flat element number into subscripts, with the last dimension running fastest. For [2][3]
// and number 5 the first stride is 3, which gives 1 with 2 left over, so "[1][2]" is appended.
// Mode 1 zeroes the first and last subscript, mode 2 the first and mode 3 the last.
void formatArraySubscripts(std::string &text, DimensionList dims, uint32_t flatIndex, uint32_t mode) {
  uint32_t count = getDimensionCount(dims);
  for (uint32_t i = 0; i < count; ++i) {
    uint64_t stride = 1;
    for (uint32_t j = i + 1; j < count && stride != 0; ++j) {
      int32_t size = getDimension(dims, j);
      // A zero or negative later dimension leaves a stride of 0. The subscript is then 0 and
      // flatIndex passes on unchanged, which avoids a division by zero.
      stride = size < 0 ? 0 : stride * uint64_t(size);
    }
    uint64_t subscript = stride ? flatIndex / stride : 0;
    if (stride)
      flatIndex = uint32_t(flatIndex % stride);
    bool zeroFirst = (mode == 1 || mode == 2) && i == 0;
    bool zeroLast = (mode == 1 || mode == 3) && i + 1 == count;
    if (zeroFirst || zeroLast)
      subscript = 0;
    // Twenty digits, two brackets and the terminator take 23 bytes.
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "[%llu]", static_cast<unsigned long long>(subscript));
    text += buffer;
  }
}

int32_t GlslRegManager::allocateUniform(uint32_t index, RegisterId parent) {
  const GlslVariable &uniform = uniforms[index];
  if (uniform.variableType.baseTypeCode == BaseTypeCode::Subroutine)
    return kRegLinkError;
  // The driver's own "__" uniforms are not part of the program's interface.
  if (!uniformStore || uniform.name.compare(0, 2, "__") == 0)
    return kRegOk;
  UniformChain chain;
  chain.records.push_back(registerIdBase(RegisterCategory::Uniform) + index);
  chain.multipliers.push_back(1);
  // Parents are put in front, so the chain ends up running from root to leaf. A multiplier counts
  // the leaf copies under a record, its own elements included: for a[2].b[3].c they are 6, 3 and
  // 1.
  while (parent != 0) {
    const RegisterRecord *record = findRegister(parent);
    if (!record || (record->category != uint8_t(RegisterCategory::Structure) &&
                    record->category != uint8_t(RegisterCategory::Block))) {
      if (internalLog)
        internalLog->appendLine(kUniformCategory, kUniformSourceFile, __LINE__, kParentNotStruct);
      return kRegOutOfResources;
    }
    chain.records.insert(chain.records.begin(), parent);
    chain.multipliers.insert(chain.multipliers.begin(), elementCountOf(*record) * chain.multipliers.front());
    parent = record->variableType.parentRegisterId;
  }
  chain.blockIndices.assign(chain.records.size(), -1);
  return expandUniform(index, "", "", 0, chain, 0, 0);
}

int32_t GlslRegManager::expandUniform(uint32_t index, const std::string &prefix, const std::string &alternate,
                                      uint32_t level, UniformChain &chain, uint32_t elementOffset,
                                      int32_t locationOffset) {
  if (level + 1 == chain.records.size()) {
    const std::string &name = uniforms[index].name;
    // The block index comes from the root of the chain and is -1 when the root is a structure or
    // the uniform itself.
    return registerUniformLeaf(index, prefix + name, alternate.empty() ? std::string() : alternate + name,
                               elementOffset, chain.blockIndices[0], locationOffset);
  }
  // allocateUniform has already found every record above the leaf, so there is no null test here.
  RegisterRecord *record = findRegister(chain.records[level]);
  bool isBlock = record->category == uint8_t(RegisterCategory::Block);
  std::string primary = prefix;
  std::string second = alternate;
  int32_t stride = 0;
  if (isBlock) {
    auto &block = static_cast<BlockRecord &>(*record);
    if (registerUniformBlock(block, chain.blockIndices[level]) != kRegOk)
      return kRegLinkError;
    chain.blockIndices[level] = block.blockIndex;
    // Members of a block with an instance name are known by two names: block Lights with instance
    // l gives "l.colour" and "Lights.colour". Without one, the member goes by its bare name and
    // has no alternate.
    if (!block.instanceName.empty()) {
      primary = block.instanceName + "." + prefix;
      second = block.name + "." + prefix;
    }
  } else {
    stride = static_cast<const StructureRecord &>(*record).locationStride;
  }
  uint32_t elements = elementCountOf(*record);
  for (uint32_t e = 0; e < elements; ++e) {
    std::string elementPrimary = primary;
    std::string elementSecond = second;
    if (!isBlock) {
      // Registering names and blocks grows no container, so the record
      // read above stays valid through the walk.
      const auto &structure = static_cast<const StructureRecord &>(*record);
      std::string part = structure.name;
      if (getDimensionCount(structure.variableType.ownDimensions) != 0)
        formatArraySubscripts(part, structure.variableType.ownDimensions, e, 0);
      part += ".";
      elementPrimary += part;
      if (!elementSecond.empty())
        elementSecond += part;
    }
    // The offset skips the leaf copies of earlier elements: a[1].b[2].c gets 1 * 3 + 2 * 1 = 5.
    // Locations add up in the same way through the strides.
    int32_t result = expandUniform(index, elementPrimary, elementSecond, level + 1, chain,
                                   elementOffset + e * chain.multipliers[level + 1],
                                   locationOffset + int32_t(e) * stride);
    if (result != kRegOk)
      return result;
  }
  return kRegOk;
}

int32_t GlslRegManager::registerUniformBlock(BlockRecord &block, int32_t blockIndex) {
  if (block.blockSize > kMaxUniformBlockBytes) {
    if (internalLog)
      internalLog->appendLine(kUniformCategory, kUniformSourceFile, __LINE__, (kBlockTooLarge + block.name).c_str());
    return kRegLinkError;
  }
  // Dimensions are tested rather than the element count, so a block array of length 1 still passes
  // its element index and not -1.
  int32_t arrayIndex = hasDimensions(block.variableType) ? block.elementIndex : -1;
  if (uniformStore->registerUniformBlock(getStage(), block.name, uint32_t(block.name.size()), blockIndex,
                                         uint32_t(block.blockSize), arrayIndex, block.variableType.binding) !=
      UniformStoreResult::Ok) {
    if (internalLog)
      internalLog->appendLine(kUniformCategory, kUniformSourceFile, __LINE__, (kBlockRefused + block.name).c_str());
    return kRegLinkError;
  }
  // registerUniformLeaf consults this set for the block's members, which are registered after it.
  if (block.sharedLayout)
    sharedLayoutBlocks.insert(uint32_t(blockIndex));
  block.blockIndex = blockIndex;
  return kRegOk;
}

// The return value tells whether the name is a built-in state uniform; whether registering it
// worked is in result. The state id is stored where other uniforms keep their location.
bool GlslRegManager::lookupStateUniform(uint32_t elementOffset, uint32_t index, const std::string &name,
                                        int32_t &result) {
  int32_t id = -1;
  if (!lookupStateUniformId(name.c_str(), id))
    return false;
  GlslVariable &uniform = uniforms[index];
  uint32_t groups = getStateUniformGroups(uint32_t(id));
  growTo(uniform.locations, size_t(elementOffset) + 1);
  growTo(uniform.stateGroups, size_t(elementOffset) + 1);
  uniform.locations[elementOffset] = uint32_t(id);
  uniform.stateGroups[elementOffset] = groups;
  uniformStore->orBuiltInStateBits(groups);
  result = uniformStore->registerUniform(name, uint32_t(id), uniform.variableType, uniform.glType);
  return true;
}

int32_t GlslRegManager::registerUniformLeaf(uint32_t index, const std::string &fullName,
                                            const std::string &alternateName, uint32_t elementOffset,
                                            int32_t blockIndex, int32_t locationOffset) {
  bool inSharedLayoutBlock = blockIndex >= 0 && sharedLayoutBlocks.count(uint32_t(blockIndex)) != 0;
  int32_t builtInResult = kRegOk;
  // State names are tried first, because the prefix test below would drop every "gl_" name.
  if (lookupStateUniform(elementOffset, index, fullName, builtInResult)) {
    // An id without records would count as active and answer nothing.
    if (builtInResult == kRegOk)
      uniformStore->addActiveBuiltInUniform(uniforms[index].locations.back());
    return builtInResult;
  }
  // No application uniform can take a "gl_" name: one the state table does
  // not hold is not part of the program's interface.
  if (fullName.compare(0, 3, "gl_") == 0)
    return kRegOk;
  GlslVariable &uniform = uniforms[index];
  UniformLinkVariable link;
  link.type = &uniform.variableType;
  link.glType = uniform.glType;
  link.referenced = uniform.used;
  int32_t location = -1;
  int32_t added = uniformStore->addUniform(getStage(), blockIndex, inSharedLayoutBlock, location, fullName,
                                           alternateName.empty() ? nullptr : &alternateName, link, locationOffset,
                                           versionCode);
  if (added == UniformStoreResult::OutOfMemory)
    return kRegOutOfMemory;
  if (added != UniformStoreResult::Ok) {
    if (infoLog) {
      std::string message = "Type of uniform: " + fullName +
                            " not consistent between shaders or uniform is active in two different anonymous blocks.";
      infoLog->appendLine(kUniformCategory, kUniformSourceFile, __LINE__, message.c_str());
    }
    return kRegLinkError;
  }
  growTo(uniform.locations, size_t(elementOffset) + 1);
  growTo(uniform.stateGroups, size_t(elementOffset) + 1);
  uniform.locations[elementOffset] = uint32_t(location);

  // One VEI word per vector of every element; doubles count each element
  // twice in the type record.
  const __GLSLvariableType &type = uniform.variableType;
  bool halves = type.baseTypeCode == BaseTypeCode::DoubleHalves;
  uint32_t vectors = type.rowMajor ? type.rows : type.columns;
  uint32_t declaredElements = elementCountOf(uniform);
  // A matrix of 4 columns in an array of 3 has 12 slots, 4 per element. With doubles the declared
  // count is 6: it is halved to 3 for the slots, and the doubled span of 24 over 6 gives 4 again.
  uint32_t elements = halves ? declaredElements / 2 : declaredElements;
  uint32_t slots = elements >= 1 ? vectors * elements : vectors;
  uint32_t span = halves ? slots * 2 : slots;
  uint32_t perElement = declaredElements ? span / declaredElements : 0;
  // The division can round down to zero, as with a span of 2 over 3 elements, and the remainder
  // below needs a nonzero divisor.
  if (perElement == 0)
    perElement = 1;
  for (uint32_t j = 0; j < slots; ++j) {
    size_t t = size_t(uniform.nextElement) + j;
    growTo(uniform.elementVeis, t + 1);
    // The low 24 bits keep the offset already stored, and the top byte takes the block index,
    // where -1 becomes 0xFF.
    uint32_t vei = (uniform.elementVeis[t] & kVeiOffsetMask) | (uint32_t(blockIndex) & 0xFFu) << 24;
    uniform.elementVeis[t] = vei;
    if (j % perElement != 0)
      continue;
    // Set once per element, not per vector. Atomic counters get 0 and other uniforms outside a
    // block -1; inside a block a stored offset of 5 becomes 20.
    int32_t offset = type.baseTypeCode == BaseTypeCode::AtomicCounter ? 0
                     : blockIndex < 0                                 ? -1
                                                                      : int32_t((vei & kVeiOffsetMask) * 4);
    uniformStore->setUniformBlockOffset(uint32_t(location) + j / perElement, offset);
  }
  // The words of the next structure element follow directly in walk order, whereas locations are
  // placed by elementOffset.
  uniform.nextElement += slots;
  return kRegOk;
}

// Belongs after the last allocateUniform of the stage, since blocks and their members are entered
// there. Without a store it does nothing and succeeds.
int32_t GlslRegManager::markBlocksComplete() {
  // A later stage may not add members or elements to the blocks this stage
  // declared.
  if (uniformStore)
    uniformStore->sealUniformBlocks();
  return kRegOk;
}

} // namespace qa
