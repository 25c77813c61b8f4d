// The uniform store's lifetime and the registration operations the
// register managers and stage allocators call (the records themselves are
// made in UniformRecord.cpp).
#include "core/glsl/UniformStore.h"

#include "core/glsl_fe/program_metadata/ProgramMetadata.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace qa {

// Stage numbers index the per-stage arrays, so every result stays within 0 to 5. GL_VERTEX_SHADER
// has no case of its own and shares the default, so a caller can't tell it from an unknown enum.
uint32_t uniformStageOfShaderType(uint32_t shaderType) {
  switch (shaderType) {
  case 0x8E88: // GL_TESS_CONTROL_SHADER
    return 1;
  case 0x8E87: // GL_TESS_EVALUATION_SHADER
    return 2;
  case 0x8DD9: // GL_GEOMETRY_SHADER
    return 3;
  case 0x8B30: // GL_FRAGMENT_SHADER
    return 4;
  case 0x91B9: // GL_COMPUTE_SHADER
    return 5;
  default:
    return 0;
  }
}

//===----------------------------------------------------------------------===//
// Lifetime
//===----------------------------------------------------------------------===//

ProgramUniformsImpl::ProgramUniformsImpl(uint32_t indexBase) : uniformIndexBase(indexBase) {
  // The header gives this array no initial value, and registerUniformBlock compares against it, so
  // it has to be filled before the first block arrives.
  std::fill(mStageBlockLimits, mStageBlockLimits + kStageCount, kStageUniformBlockLimit);
  // Pages come only once a table grows: a store without user uniforms
  // takes none.
  mTablePool.initialize(false, 4096, 8);
  // All three tables draw on the one pool, so they must be bound to it before anything is added to
  // them.
  mLocations.bindAllocator(&mTablePool);
  mTempUniforms.bindAllocator(&mTablePool);
  mLocationRemap.bindAllocator(&mTablePool);
}

// Blocks hold their members without owning them, so freeing blocks before records leaves nothing
// freed twice. The loop covers all the slots, not just those below mUniformBlockCount, because
// deleting null does nothing.
ProgramUniformsImpl::~ProgramUniformsImpl() {
  for (__GLuniformBlock *&block : mUniformBlocks) {
    delete block;
    block = nullptr;
  }
  clearRecords();
  // Pages go last: clearRecords still walks tables whose storage lies in this pool.
  mTablePool.releasePages();
}

namespace {

// A template because the location tables are pool vectors and the built-in table is a std::vector.
// Null gaps are harmless, but a record must sit in only one entry across the tables, or it would
// be deleted twice.
template <class Table> void destroyRecords(Table &table) {
  for (__GLSLuniform *record : table)
    delete record;
  table.clear();
}

} // namespace

void ProgramUniformsImpl::clearRecords() {
  destroyRecords(mLocations);
  destroyRecords(mBuiltInUniforms);
  destroyRecords(mTempUniforms);
  // The sampler and handle lists are emptied without deleting; their pointers must not outlive the
  // records freed above.
  mSamplerUniforms.clear();
  mHandleUniforms.clear();
  mActiveUniformCount = 0;
}

int32_t ProgramUniformsImpl::lookupName(const __GLshaderSymbolMap &map, const std::string &key) {
  auto found = map.index.find(key);
  return found == map.index.end() ? -1 : found->second;
}

void ProgramUniformsImpl::insertName(__GLshaderSymbolMap &map, const std::string &key, int32_t value) {
  map.insert(key, value, false);
  // Keeps the longest key's length with its terminator: "color" gives 6. The maximum is updated
  // even when the key was already present.
  map.headerWord = std::max(map.headerWord, uint32_t(key.size() + 1));
}

//===----------------------------------------------------------------------===//
// Built-in and driver uniforms
//===----------------------------------------------------------------------===//

int32_t ProgramUniformsImpl::registerUniform(const std::string &name, uint32_t id,
                                             const __GLSLvariableType &variableType, uint32_t glType) {
  // A program with built-in uniforms uses the default block in every stage.
  for (int32_t &slot : mLegacyUniformBlock.stageSlots)
    if (slot == -1)
      slot = 0;
  // The default-block slots above are set before this early return, so a repeated name still has
  // that effect.
  if (lookupName(mUniformNames, name) >= 0)
    return UniformStoreResult::Ok;
  // A count of 0, a plain variable, still gets one record.
  uint32_t elements = std::max<uint32_t>(variableType.arrayElementCount, 1);
  // All records are gathered here first, so the member tables stay untouched until every
  // allocation has succeeded.
  std::vector<__GLSLuniform *> records(elements, nullptr);
  for (uint32_t k = 0; k < elements; ++k) {
    records[k] = new (std::nothrow) __GLSLuniform(id, k == 0, name, glType, uint16_t(variableType.baseTypeCode), -1,
                                                  elements, elements, k, -1, nullptr, variableType);
    if (records[k])
      continue;
    // The name goes in only with all its records: none of them stay.
    for (__GLSLuniform *record : records)
      delete record;
    return UniformStoreResult::OutOfMemory;
  }
  insertName(mUniformNames, name, int32_t(id));
  // The table is indexed by built-in id: id 10 with 4 elements needs size 14 and fills entries 10
  // to 13. Ids skipped on the way stay null. Widening to size_t keeps the sum from wrapping at 32
  // bits.
  if (mBuiltInUniforms.size() < size_t(id) + elements)
    mBuiltInUniforms.resize(size_t(id) + elements, nullptr);
  for (uint32_t k = 0; k < elements; ++k) {
    // An earlier record at this id would leak if it were merely overwritten.
    delete mBuiltInUniforms[id + k];
    mBuiltInUniforms[id + k] = records[k];
  }
  return UniformStoreResult::Ok;
}

void ProgramUniformsImpl::addBuiltInUniformId(uint32_t id) { mBuiltInUniformIds.insert(id); }

void ProgramUniformsImpl::addActiveBuiltInUniform(uint32_t id) {
  // The insert reports whether the id was new, so a repeated call neither lists nor counts it
  // again.
  if (!mBuiltInUniformIds.insert(id).second)
    return;
  mActiveBuiltIns.push_back(id);
  ++mActiveUniformCount;
}

//===----------------------------------------------------------------------===//
// Uniform blocks
//===----------------------------------------------------------------------===//

namespace {

// The longest suffix, "[-2147483648]", takes 14 bytes with its terminator and fits the buffer.
std::string blockElementKey(const std::string &name, int32_t arrayIndex) {
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, "[%d]", arrayIndex);
  return name + suffix;
}

} // namespace

int32_t ProgramUniformsImpl::registerUniformBlock(uint32_t stage, const std::string &name, uint32_t,
                                                  int32_t &blockIndex, uint32_t dataSize, int32_t arrayIndex,
                                                  uint32_t binding) {
  // Each element of a block array is a block of its own: "Lights" with index 2 is entered as
  // "Lights[2]".
  std::string key = arrayIndex == -1 ? name : blockElementKey(name, arrayIndex);
  int32_t index = lookupName(mBlockNames, key);
  bool found = index != -1;
  if (!found) {
    // A new element may not extend an array whose preceding element is sealed: "Lights[2]" is
    // refused once "Lights[1]" is sealed. Element 0 has no predecessor to check.
    if (arrayIndex > 0) {
      int32_t previous = lookupName(mBlockNames, blockElementKey(name, arrayIndex - 1));
      if (previous >= 0 && previous < int32_t(kMaxUniformBlocks) && mUniformBlocks[previous] &&
          mUniformBlocks[previous]->sealed)
        return UniformStoreResult::Conflict;
    }
    if (mUniformBlockCount >= kMaxUniformBlocks || mStageBlockSlotCounts[stage] >= mStageBlockLimits[stage])
      return UniformStoreResult::Conflict;
    index = int32_t(mUniformBlockCount++);
  }
  if (index < 0 || index >= int32_t(kMaxUniformBlocks))
    return UniformStoreResult::BadArgument;
  // A reference to the slot, so the allocation below lands directly in the store's array.
  __GLuniformBlock *&block = mUniformBlocks[index];
  if (!block) {
    block = new (std::nothrow) __GLuniformBlock;
    if (!block)
      return UniformStoreResult::OutOfMemory;
    block->name = key;
    block->nameLength = uint32_t(key.size());
    block->arrayIndex = arrayIndex;
  }
  // The name is entered only once its block exists, so a failed allocation leaves no name pointing
  // at an empty slot.
  if (!found)
    insertName(mBlockNames, key, index);
  blockIndex = index;
  block->dataSize = dataSize;
  // 255 stands for no binding given: the block keeps the one it has, 0 for a new block.
  if (binding == 255)
    return UniformStoreResult::Ok;
  if (binding > kMaxUniformBlockBinding)
    return UniformStoreResult::BadArgument;
  block->binding = binding;
  return UniformStoreResult::Ok;
}

void ProgramUniformsImpl::sealUniformBlocks() {
  for (uint32_t b = 0; b < mUniformBlockCount; ++b)
    if (mUniformBlocks[b])
      mUniformBlocks[b]->sealed = 1;
}

void ProgramUniformsImpl::addBlockMember(__GLuniformBlock &block, __GLSLuniform *record) {
  // Records are compared by address, so adding the same record again leaves a single entry.
  if (std::find(block.members.begin(), block.members.end(), record) == block.members.end())
    block.members.push_back(record);
}

// The stage is used as an index unchecked, so it must be below 6. A negative block index selects
// the default block.
int32_t ProgramUniformsImpl::getBlockStageSlot(uint32_t stage, int32_t blockIndex) const {
  if (blockIndex < 0)
    return mLegacyUniformBlock.stageSlots[stage];
  const __GLuniformBlock *block = blockIndex < int32_t(kMaxUniformBlocks) ? mUniformBlocks[blockIndex] : nullptr;
  return block ? block->stageSlots[stage] : -1;
}

//===----------------------------------------------------------------------===//
// Records of user uniforms
//===----------------------------------------------------------------------===//

void ProgramUniformsImpl::setUniformBlockOffset(uint32_t value, int32_t offset) {
  // The first test also protects the subtraction: a built-in id below the base would otherwise
  // wrap to a huge index.
  if (value < uniformIndexBase || value - uniformIndexBase >= mLocations.size())
    return;
  if (__GLSLuniform *record = mLocations[value - uniformIndexBase])
    record->blockOffset = offset;
}

void ProgramUniformsImpl::addUniformInitialValue(uint32_t value, int16_t valueType,
                                                 const uint8_t (&components)[32], uint32_t count,
                                                 uint32_t firstComponent) {
  if (value < uniformIndexBase || value - uniformIndexBase >= mLocations.size())
    return;
  size_t head = value - uniformIndexBase;
  const __GLSLuniform *base = mLocations[head];
  // The component count is a divisor below, so zero must be turned away here.
  if (!base || base->componentCount == 0)
    return;
  // With base 2029, value 2031 gives head 2; for a vec4 array, component 9 falls in element 9 / 4
  // = 2, so the run goes to entry 4.
  size_t element = head + firstComponent / base->componentCount;
  // A run past the uniform's last element has no record to land on.
  if (firstComponent / base->componentCount >= base->arraySize || element >= mLocations.size() ||
      !mLocations[element])
    return;
  UniformInitialValue run;
  run.valueType = valueType;
  // Copies the full 32 bytes whatever the count, enough for four 8-byte components.
  std::memcpy(run.components, components, sizeof run.components);
  run.count = count;
  run.firstComponent = firstComponent;
  mLocations[element]->initialValues.push_back(run);
  mLocations[element]->hasInitialValues = 1;
}

//===----------------------------------------------------------------------===//
// Subroutine tables
//===----------------------------------------------------------------------===//

StageSubroutineTable *getStageSubroutineTable(ProgramUniformsImpl *store, uint32_t stage) {
  if (!store || stage >= ProgramUniformsImpl::kStageCount)
    return nullptr;
  return &store->mStageSubroutines[stage];
}

int32_t getSubroutineIndex(ProgramUniformsImpl *store, uint32_t stage, const std::string &name) {
  StageSubroutineTable *table = getStageSubroutineTable(store, stage);
  if (!table)
    return -1;
  auto found = table->functionNames.find(name);
  return found == table->functionNames.end() ? -1 : found->second;
}

namespace {

/// Splits "name[n]" into "name" and n; false for any other spelling.
bool splitElementSuffix(const std::string &spelled, std::string &base, int64_t &element) {
  // The shortest valid spelling is four characters, such as "a[0]".
  if (spelled.size() < 4 || spelled.back() != ']')
    return false;
  size_t open = spelled.rfind('[');
  // Rejects an empty base name and empty brackets: in "ab[]" open is 2, and 2 + 2 reaches the
  // size.
  if (open == std::string::npos || open == 0 || open + 2 >= spelled.size())
    return false;
  element = 0;
  for (size_t i = open + 1; i + 1 < spelled.size(); ++i) {
    char c = spelled[i];
    // Checking the size before each multiplication keeps the 64-bit value far from overflow,
    // however many digits follow.
    if (c < '0' || c > '9' || element > (int64_t(1) << 31))
      return false;
    element = element * 10 + (c - '0');
  }
  base = spelled.substr(0, open);
  return true;
}

} // namespace

int32_t getSubroutineUniformLocation(ProgramUniformsImpl *store, uint32_t stage, const std::string &name) {
  StageSubroutineTable *table = getStageSubroutineTable(store, stage);
  if (!table)
    return -1;
  // The exact spelling is tried first; only a miss is parsed as an array element.
  auto found = table->uniformNames.find(name);
  if (found != table->uniformNames.end())
    return found->second.location;
  std::string base;
  int64_t element = 0;
  if (!splitElementSuffix(name, base, element))
    return -1;
  found = table->uniformNames.find(base);
  if (found == table->uniformNames.end() || !found->second.isArray)
    return -1;
  int64_t location = int64_t(found->second.location) + element;
  if (location >= int64_t(table->uniformSlots.size()))
    return -1;
  // The slot must carry the same name and element number. For an array at location 3, "[2]" looks
  // at slot 5; an index past the array's end would meet another uniform's slot or a null one and
  // is refused.
  const __GLSubroutineUniform *slot = table->uniformSlots[size_t(location)];
  if (!slot || slot->name != base || slot->arrayElementIndex != element)
    return -1;
  return int32_t(location);
}

StageSubroutineTable *ProgramUniformsImpl::stageSubroutineTable(uint32_t stage) {
  return getStageSubroutineTable(this, stage);
}

int32_t ProgramUniformsImpl::subroutineIndex(uint32_t stage, const std::string &name) {
  return getSubroutineIndex(this, stage, name);
}

int32_t ProgramUniformsImpl::subroutineUniformLocation(uint32_t stage, const std::string &name) {
  // The qualifier is required: the class has a member of this name, which would hide the free
  // function.
  return qa::getSubroutineUniformLocation(this, stage, name);
}

// Returns null when allocation fails; the new store uses the default index base.
UniformRegistration *newUniformRegistration() { return new (std::nothrow) ProgramUniformsImpl; }

ProgramUniformsImpl &uniformStoreOf(ProgramMetadataImpl &metadata) {
  // The cast is unchecked and relies on every metadata object owning a store of this class.
  return static_cast<ProgramUniformsImpl &>(metadata.uniforms());
}

const ProgramUniformsImpl &uniformStoreOf(const ProgramMetadataImpl &metadata) {
  return static_cast<const ProgramUniformsImpl &>(metadata.uniforms());
}

} // namespace qa
