//===- core/glsl_fe/program_metadata/StorageBlocks.cpp - Storage blocks ---===//
//
// Blocks and members as the linker adds them, the stride and top-level
// rules, and the serialised form.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/program_metadata/StorageBlocks.h"

#include "core/glsl_fe/program_metadata/GlslVariableType.h"

#include <algorithm>
#include <cstdio>
#include <new>

namespace qa {

namespace {

// Builds the table of storage blocks shared by a program's stages, derives the array figures of
// their members, and writes and reads the table. Blocks fill the slots from 0 to blockCount - 1
// without gaps; the name map and the per-stage lists refer to them by slot index, so all three
// must change together. registerBlock and checkBufferVariable test a declaration against what is
// already stored and then call addStorageBlock and addBufferVariable to record it. A block must be
// added before its members, which are addressed by the index handed back. Reading rebuilds the
// name map from the block names, as the map itself is not stored.
constexpr uint8_t kStd140 = 2;

uint32_t cappedLength(const std::string &name) {
  return uint32_t(std::min<size_t>(name.size(), kStorageNameLengthCap));
}

/// The member's own sizes when it is an array itself or has no enclosing
/// array, else the enclosing sizes.
DimensionList governingSizes(const __GLSLvariableType &type) {
  // A member with arrayElementCount 1 inside an enclosing array of 6 takes the enclosing sizes;
  // with arrayElementCount 4 it takes its own.
  return type.arrayElementCount > 1 || type.outerElementCount < 2 ? type.ownDimensions : type.outerDimensions;
}

/// The product of the entries after the first.
uint64_t innerProduct(DimensionList list) {
  // Sizes 3, 4, 5 give 20, the number of elements in one step of the first dimension. A list with
  // one entry or none gives 1.
  uint64_t product = 1;
  for (uint32_t i = 1; i < getDimensionCount(list); ++i)
    product *= uint64_t(int64_t(getDimension(list, i)));
  return product;
}

} // namespace

// The longest result, "[-2147483648]", has 13 characters and so just fits the 14 bytes with its
// NUL.
void formatElementSuffix(char (&buffer)[14], int32_t n) { std::snprintf(buffer, sizeof buffer, "[%d]", n); }

// Returns the bytes from one array element to the next, treating an element as k vectors of n
// components, or 0 when the type has no array sizes of its own or from an enclosing array.
uint32_t bufferArrayStride(const __GLSLvariableType &type) {
  if (getDimensionCount(type.ownDimensions) == 0 && getDimensionCount(type.outerDimensions) == 0)
    return 0;
  uint32_t k, n;
  if (type.columns < 2) {
    k = 1;
    n = type.rows;
  } else if (type.rowMajor) {
    // Row-major matrices are stored as one vector per row. With 4 columns and 2 rows that is 2
    // vectors of 4, against 4 vectors of 2 in column-major order.
    k = type.rows;
    n = type.columns;
  } else {
    k = type.columns;
    n = type.rows;
  }
  // Three-component vectors are spaced like four. This must precede the doubling: a double vector
  // of 3 becomes 4, then 8 units, hence 32 bytes, whereas doubling first would give 24.
  if (n == 3)
    n = 4;
  if (type.doubleBaseType == BaseTypeCode::Double)
    n *= 2;
  // This layout rounds each vector up to 16 bytes: a single float goes from 4 to 16, and a
  // column-major float matrix of 4 columns and 2 rows from 32 to 64.
  if (n < 4 && type.memoryLayout == kStd140)
    n = 4;
  // n counts 4-byte units. A float matrix of 3 by 3 has k = 3 and n = 4, giving 48.
  return k * 4 * n;
}

// Stores the figures as given, without looking for a member of the same name. Stage marks are not
// set here; addBufferVariable and checkBufferVariable set them on the stored member.
__GLbufferVariable &__GLstorageBlock::addMember(const std::string &memberName, const BufferVariableFigures &figures) {
  __GLbufferVariable member;
  member.name = memberName;
  member.nameLength = cappedLength(memberName);
  member.glType = figures.glType;
  member.elementCount = figures.elementCount;
  member.arraySize = figures.arraySize;
  member.offset = figures.offset;
  member.blockIndex = figures.blockIndex;
  member.arrayStride = figures.arrayStride;
  member.rowMajor = figures.rowMajor;
  member.topLevelArraySize = figures.topLevelArraySize;
  member.topLevelArrayStride = figures.topLevelArrayStride;
  member.layout = figures.layout;
  members.push_back(std::move(member));
  return members.back();
}

// Gives each stage the same starting limit, which addStorageBlock tests before it creates a block.
__GLssboManager::__GLssboManager() { std::fill_n(stageLimits, kStorageBlockStageCount, kDefaultStageStorageBlockLimit); }

// Finds or creates the block and enters it in the list of the given stage, which must be below
// kStorageBlockStageCount. A block already known keeps its dataSize; only its stage entry and
// binding can change. When a limit or the allocation stops a new block, the result is false and
// outIndex holds -1.
bool __GLssboManager::addStorageBlock(uint32_t stage, const char *name, uint32_t nameLength, int32_t *outIndex,
                                      uint32_t dataSize, int32_t element, uint32_t binding) {
  std::string key(name, nameLength);
  // Each element of a block array is a block of its own: name "Lights" with element 2 is stored as
  // "Lights[2]", while -1 leaves the name plain.
  if (element != -1) {
    char suffix[14];
    formatElementSuffix(suffix, element);
    key += suffix;
  }
  int32_t found = -1;
  *outIndex = names.find(key, found) ? found : -1;
  std::vector<uint32_t> &list = stageLists[stage];
  __GLstorageBlock *block = nullptr;
  if (found < 0) {
    if (blockCount >= kMaxStorageBlocks || list.size() >= stageLimits[stage])
      return false;
    block = new (std::nothrow) __GLstorageBlock();
    if (!block)
      return false;
    // Taking the next index in sequence keeps the used slots contiguous, which write relies on
    // when it dereferences every slot below blockCount.
    const uint32_t index = blockCount++;
    blocks[index].reset(block);
    *outIndex = int32_t(index);
    block->name = key;
    block->nameLength = uint32_t(key.size());
    block->dataSize = dataSize;
    names.insert(key, int32_t(index), false);
    // The position is taken before the push: in a list of two entries, the new one gets position
    // 2.
    block->stagePositions[stage] = uint32_t(list.size());
    list.push_back(index);
  } else {
    block = blocks[found].get();
    // A stage may name the same block again, and its list must hold the index only once.
    if (std::find(list.begin(), list.end(), uint32_t(found)) == list.end()) {
      block->stagePositions[stage] = uint32_t(list.size());
      list.push_back(uint32_t(found));
    }
  }
  // Without an explicit binding, one set by an earlier declaration is kept.
  if (binding != kNoStorageBinding)
    block->binding = binding;
  changed = 1;
  return true;
}

// Works out the member's figures from its own type and those of its top-level array from topLevel,
// then adds the member or finds it by name. Returns false only when blockIndex names no block.
bool __GLssboManager::addBufferVariable(uint32_t stage, uint32_t blockIndex, const std::string &name,
                                        const BufferVariableShape &member, const BufferVariableShape &topLevel,
                                        uint32_t offset) {
  __GLstorageBlock *block = blockIndex < kMaxStorageBlocks ? blocks[blockIndex].get() : nullptr;
  if (!block)
    return false;
  const __GLSLvariableType &m = *member.type;
  const __GLSLvariableType &t = *topLevel.type;

  BufferVariableFigures figures;
  figures.glType = member.glType;
  // An own count of 4 gives 4; an own count of 1 within 6 enclosing elements gives 6; with no
  // enclosing elements it gives 1.
  figures.elementCount =
      m.arrayElementCount >= 2 ? m.arrayElementCount : (m.outerElementCount == 0 ? 1 : m.outerElementCount);
  figures.offset = offset;
  figures.blockIndex = blockIndex;
  figures.arrayStride = bufferArrayStride(m);
  figures.rowMajor = m.rowMajor;
  figures.layout = m.memoryLayout;
  const DimensionList sizes = governingSizes(m);
  const uint32_t dimensions = getDimensionCount(sizes);
  // The last size is the innermost dimension, so sizes 2 and 5 give 5. A member without sizes
  // counts as an array of 1.
  figures.arraySize = dimensions ? getDimension(sizes, dimensions - 1) : 1;

  const DimensionList topSizes = governingSizes(t);
  const uint32_t topDimensions = getDimensionCount(topSizes);
  if (topDimensions == 0) {
    figures.topLevelArraySize = 1;
    figures.topLevelArrayStride = 0;
  } else if (t.baseTypeCode == BaseTypeCode::Structure) {
    figures.topLevelArraySize = getDimension(topSizes, 0);
    // A structure with 8 components and sizes 3 and 2 has top-level size 3 and stride 4 * 8 * 2 =
    // 64.
    figures.topLevelArrayStride = uint32_t(4 * uint64_t(t.aggregateComponents) * innerProduct(topSizes));
  } else if (topDimensions >= 2) {
    const int32_t first = getDimension(topSizes, 0);
    // A first size of -1 is recorded as 0. For a known size, such as 3 by 4 with an element stride
    // of 16, the size is 3 and the stride 16 * 4 = 64.
    figures.topLevelArraySize = first == -1 ? 0 : first;
    figures.topLevelArrayStride = uint32_t(bufferArrayStride(t) * innerProduct(topSizes));
  } else {
    // An array with a single dimension whose base is no structure is described by arraySize and
    // arrayStride alone, so it has no separate top level.
    figures.topLevelArraySize = 1;
    figures.topLevelArrayStride = 0;
  }

  auto existing = std::find_if(block->members.begin(), block->members.end(),
                               [&](const __GLbufferVariable &v) { return v.name == name; });
  // A member already present keeps its first figures and the new ones are dropped, so references
  // from several stages gather on one entry.
  __GLbufferVariable &variable = existing != block->members.end() ? *existing : block->addMember(name, figures);
  if (member.referenced)
    variable.referenced[stage] = 1;
  return true;
}

// Refuses a block that is already stored under the same name with another dataSize, such as 80
// after 64, before anything is changed. The key must be built exactly as in addStorageBlock, or
// the lookup would miss.
bool __GLssboManager::registerBlock(uint32_t stage, const char *name, uint32_t nameLength, int32_t &index,
                                    uint32_t dataSize, int32_t element, uint32_t binding) {
  std::string key(name, nameLength);
  if (element != -1) {
    char suffix[14];
    formatElementSuffix(suffix, element);
    key += suffix;
  }
  int32_t found = -1;
  if (names.find(key, found) && found >= 0 && uint32_t(found) < kMaxStorageBlocks && blocks[found] &&
      blocks[found]->dataSize != dataSize)
    return false;
  return addStorageBlock(stage, name, nameLength, &index, dataSize, element, binding);
}

// Adds a member after checking that it agrees in glType and offset with the one other stages
// declared under that name. A mismatch returns false and leaves the stored member alone.
bool __GLssboManager::checkBufferVariable(uint32_t stage, uint32_t blockIndex, const std::string &name,
                                          const BufferVariableShape &leaf, const BufferVariableShape &topLevel,
                                          uint32_t offset) {
  __GLstorageBlock *block = blockIndex < kMaxStorageBlocks ? blocks[blockIndex].get() : nullptr;
  if (!block || stage >= kStorageBlockStageCount)
    return false;
  // declaredStages has one bit per stage: stage 4 gives 0x10.
  const uint8_t stageBit = uint8_t(1u << stage);
  auto existing = std::find_if(block->members.begin(), block->members.end(),
                               [&](const __GLbufferVariable &v) { return v.name == name; });
  // Later elements of a structure array may spell the same name in one
  // stage; only the first spelling of each stage is compared.
  if (existing != block->members.end() && !(existing->declaredStages & stageBit) && existing->declaredStages &&
      (existing->glType != leaf.glType || existing->offset != offset))
    return false;
  if (!addBufferVariable(stage, blockIndex, name, leaf, topLevel, offset))
    return false;
  // The bit is set after the comparison and the addition, so that the first spelling in this stage
  // was still checked against the other stages.
  for (__GLbufferVariable &member : block->members)
    if (member.name == name)
      member.declaredStages |= stageBit;
  return true;
}

namespace {

/// Least serialised sizes: a block with an empty name and no members, a
/// member with an empty name, a stage-list index.
constexpr uint64_t kLeastBlockBytes = 1 + 4 + 4 + 24 + 1 + 4;
// The name's NUL, eight 4-byte values, 24 bytes for referenced and two more 4-byte values make 65.
// A change to the fields of writeMember must be carried over here.
constexpr uint64_t kLeastMemberBytes = 1 + 8 * 4 + 24 + 4 + 4;

// The order must match readMember. The layout is left out because the block stores it once, and
// declaredStages is not stored.
void writeMember(BinaryWriteStream &stream, const __GLbufferVariable &member) {
  stream.beginRecord("__GLbufferVariable");
  writeStreamString(stream, member.name);
  writeStreamValue(stream, member.nameLength);
  writeStreamValue(stream, member.glType);
  writeStreamValue(stream, member.elementCount);
  writeStreamValue(stream, member.arraySize);
  writeStreamValue(stream, member.offset);
  writeStreamValue(stream, member.blockIndex);
  writeStreamValue(stream, member.arrayStride);
  writeStreamValue(stream, member.rowMajor);
  writeStreamValue(stream, member.referenced);
  writeStreamValue(stream, member.topLevelArraySize);
  writeStreamValue(stream, member.topLevelArrayStride);
  stream.endRecord();
}

bool readMember(BinaryReadStream &stream, __GLbufferVariable &member) {
  if (!readStreamString(stream, member.name))
    return false;
  readStreamValue(stream, member.nameLength);
  readStreamValue(stream, member.glType);
  readStreamValue(stream, member.elementCount);
  readStreamValue(stream, member.arraySize);
  readStreamValue(stream, member.offset);
  readStreamValue(stream, member.blockIndex);
  readStreamValue(stream, member.arrayStride);
  readStreamValue(stream, member.rowMajor);
  readStreamValue(stream, member.referenced);
  readStreamValue(stream, member.topLevelArraySize);
  readStreamValue(stream, member.topLevelArrayStride);
  // The stored length has to be read to keep the position, but the length derived from the name
  // that was read replaces it.
  member.nameLength = cappedLength(member.name);
  return stream.ok();
}

} // namespace

void __GLssboManager::write(BinaryWriteStream &stream) const {
  stream.beginRecord("__GLssboManager");
  writeStreamValue(stream, blockCount);
  for (uint32_t i = 0; i < blockCount; ++i) {
    const __GLstorageBlock &block = *blocks[i];
    stream.beginRecord("__GLstorageBlock");
    writeStreamString(stream, block.name);
    writeStreamValue(stream, block.binding);
    writeStreamValue(stream, block.dataSize);
    writeStreamValue(stream, block.stagePositions);
    // One byte stands for the whole block and readBlock gives it to every member, so the members
    // of a block are expected to share a layout.
    const uint8_t layout = block.members.empty() ? kMemberlessBlockLayout : block.members.front().layout;
    writeStreamValue(stream, layout);
    writeStreamValue(stream, uint32_t(block.members.size()));
    for (const __GLbufferVariable &member : block.members)
      writeMember(stream, member);
    stream.endRecord();
  }
  // With no blocks the record ends after the count, and read returns at the same point without
  // looking for lists.
  if (blockCount != 0)
    for (const std::vector<uint32_t> &list : stageLists) {
      stream.beginSection("Given stage storageBlocks indices");
      writeStreamValue(stream, uint32_t(list.size()));
      if (!list.empty())
        stream.write(list.data(), list.size() * sizeof(uint32_t));
      stream.endSection("Given stage storageBlocks indices");
    }
  stream.endRecord();
}

// Map, slots and lists are emptied together, as any index left behind would refer to a missing
// block. The stage limits stay as they are.
void __GLssboManager::reset() {
  names.clear();
  blockCount = 0;
  for (std::unique_ptr<__GLstorageBlock> &block : blocks)
    block.reset();
  for (std::vector<uint32_t> &list : stageLists)
    list.clear();
  changed = 0;
}

bool __GLssboManager::readBlock(BinaryReadStream &stream, __GLstorageBlock &block) {
  if (!readStreamString(stream, block.name))
    return false;
  readStreamValue(stream, block.binding);
  readStreamValue(stream, block.dataSize);
  readStreamValue(stream, block.stagePositions);
  uint8_t layout = kMemberlessBlockLayout;
  readStreamValue(stream, layout);
  uint32_t memberCount = 0;
  readStreamValue(stream, memberCount);
  // Checked before the resize, so the number of members created is bounded by the bytes that
  // remain.
  if (!countFitsStream(stream, memberCount, kLeastMemberBytes))
    return false;
  block.members.resize(memberCount);
  for (__GLbufferVariable &member : block.members) {
    if (!readMember(stream, member))
      return false;
    member.layout = layout;
  }
  block.nameLength = cappedLength(block.name);
  return true;
}

void __GLssboManager::read(BinaryReadStream &stream) {
  // Old contents go first, so even a failed read does not mix old blocks with new ones.
  reset();
  stream.beginRecord("__GLssboManager");
  uint32_t count = 0;
  readStreamValue(stream, count);
  if (!stream.ok() || count == 0)
    return;
  // The slots are a fixed array, so the count needs this upper bound besides the check against the
  // bytes left.
  if (count > kMaxStorageBlocks || !countFitsStream(stream, count, kLeastBlockBytes)) {
    stream.setError(BinaryStreamError::Malformed);
    return;
  }
  for (uint32_t i = 0; i < count; ++i) {
    auto *block = new (std::nothrow) __GLstorageBlock();
    if (!block) {
      stream.setError(BinaryStreamError::OutOfMemory);
      return;
    }
    // The slot owns the block before it is filled and blockCount already covers it, so an early
    // return leaks nothing and leaves no empty slot below blockCount.
    blocks[i].reset(block);
    blockCount = i + 1;
    if (!readBlock(stream, *block))
      return;
    names.insert(block->name, int32_t(i), false);
  }
  for (std::vector<uint32_t> &list : stageLists) {
    uint32_t n = 0;
    readStreamValue(stream, n);
    if (!stream.ok())
      return;
    // A stage lists a block at most once, so its list cannot be longer than the number of blocks.
    if (n > blockCount || !countFitsStream(stream, n, sizeof(uint32_t))) {
      stream.setError(BinaryStreamError::Malformed);
      return;
    }
    list.resize(n);
    if (n)
      stream.read(list.data(), uint64_t(n) * sizeof(uint32_t));
    // These values are later used to index the block slots, so one at or above blockCount ends the
    // read and empties this list.
    for (uint32_t index : list)
      if (index >= blockCount) {
        stream.setError(BinaryStreamError::Malformed);
        list.clear();
        return;
      }
  }
  stream.endRecord();
  // Reached only after a read that stored blocks and all stage lists; an empty or failed one
  // leaves the 0 set by reset.
  changed = 1;
}

} // namespace qa
