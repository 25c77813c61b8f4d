//===- core/glsl_fe/program_metadata/ShaderMetadata.cpp - A stage's metadata ===//
//
// Construction, reference counting and destruction, the stage flag
// packing, the vertex input operations, the pool copies of symbols, the
// varying comparison, the uniform list build and its remap.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/program_metadata/ShaderMetadata.h"

#include "core/glsl_fe/base/PoolAllocator.h"
#include "core/glsl_fe/base/StageCodes.h"
#include "core/glsl_fe/types/Symbol.h"
#include "core/glsl_fe/types/XfbBufferLayouts.h"

#include <cstring>
#include <iterator>
#include <new>

namespace qa {

namespace {


constexpr uint32_t kOutOfMemory = 5;

constexpr uint64_t kPoolPageSize = 4096;
constexpr uint64_t kPoolAlignment = 8;

// The bool parameter turns any non-zero argument into 1 before the shift, so bit(4, 1) is 2 and
// not 8. The result is one byte: a position above 7 would shift the value out and give 0.
uint8_t bit(bool value, uint32_t position) { return uint8_t(uint8_t(value) << position); }

/// Depth layouts 7-10 (unchanged, greater, less, any) as 1-4.
uint8_t depthLayoutCode(uint8_t layout) { return layout >= 7 && layout <= 10 ? uint8_t(layout - 6) : 0; }
/// Coverage layouts 11 (inner) and 12 (post depth) as 1 and 2.
uint8_t coverageLayoutCode(uint8_t layout) { return layout == 11 || layout == 12 ? uint8_t(layout - 10) : 0; }

} // namespace

void ShaderMetadata::addRef(ShaderMetadata *m) {
  if (m)
    ++m->impl().mRefCount;
}

// The count is a plain integer, so callers must hold the shader mutex here as in addRef.
void ShaderMetadata::release(ShaderMetadata *m) {
  if (!m)
    return;
  ShaderMetadataImpl &object = m->impl();
  // The post-decrement compares the old value, so the holder that finds 1 destroys the object. The
  // delete goes through ShaderMetadataImpl because the destructor of ShaderMetadata is protected
  // and not virtual.
  if (object.mRefCount-- == 1)
    delete &object;
}

// The record is a member of the object, so the pointer is valid only while the caller's reference
// is held. Unlike addRef and release, this does not accept null.
ShaderDeclInfo *ShaderMetadata::getInputDeclInfo(ShaderMetadata *m) { return &m->impl().mInputDeclInfo; }

ShaderDeclInfo *ShaderMetadata::getOutputDeclInfo(ShaderMetadata *m) { return &m->impl().mOutputDeclInfo; }

// A constructor cannot return a failure, so a null mPool stands for one. createShaderMetadata
// tests it and gives up the object; any other code that constructs one directly has to test it
// too.
ShaderMetadataImpl::ShaderMetadataImpl(uint8_t stage) {
  mStage = stage;
  mInputDeclInfo.reset();
  mOutputDeclInfo.reset();
  auto *pool = new (std::nothrow) PoolAllocator;
  if (!pool)
    return;
  pool->initialize(false, kPoolPageSize, kPoolAlignment);
  // mPool is set only after push succeeds, so a non-null mPool has been initialized and pushed,
  // and the destructor can unwind it without further checks.
  if (!pool->push()) {
    delete pool;
    return;
  }
  mPool = pool;
}

ShaderMetadataImpl::~ShaderMetadataImpl() {
  destroyXfbLayouts();
  // The copied symbols live in the pool; their memory goes with its pages.
  if (mPool) {
    mPool->popAll();
    mPool->releasePages();
    delete mPool;
  }
}

ShaderMetadata *createShaderMetadata(uint8_t stage) {
  auto *metadata = new (std::nothrow) ShaderMetadataImpl(stage);
  // The object exists but has no arena. Deleting it here is fine, since the destructor skips the
  // pool steps when mPool is null.
  if (metadata && !metadata->mPool) {
    delete metadata;
    return nullptr;
  }
  return metadata;
}

void ShaderMetadataImpl::destroyXfbLayouts() {
  XfbBufferLayouts::destroy(mXfbLayouts);
  // Cleared because the destructor calls this function again; a stale pointer would have the same
  // layouts destroyed twice.
  mXfbLayouts = nullptr;
}

void ShaderMetadataImpl::setVariantCompiled(uint32_t value) {
  // Only the lowest bit of value counts, so 2 clears the flag just as 0 does. The other packed
  // bits keep their state.
  mPackedFlags = uint16_t((mPackedFlags & ~PackedFlag::VariantCompiled) | (value & 1u));
}

bool ShaderMetadataImpl::hasDrawParameters() const {
  return mDrawParamAttribNames.size() == 1 && mEligibilityFlag && mDrawParamUniformNames.size() >= 2;
}

uint64_t ShaderMetadataImpl::getGeometryPrimitives() const {
  // The casts to one byte keep an undeclared primitive (0xffffffff) from spilling over its
  // neighbour. With input primitive 4, output primitive 5 and 3 vertices the result is
  // 0x0000000300000504.
  uint64_t primitives = uint64_t(uint8_t(geometryLayout.outputPrimitive)) << 8 | uint8_t(geometryLayout.inputPrimitive);
  return uint64_t(uint32_t(geometryLayout.verticesOut)) << 32 | primitives;
}

uint32_t ShaderMetadataImpl::getGeometryInvocations() const {
  return geometryLayout.invocations == -1 ? 1u : uint32_t(geometryLayout.invocations);
}

void ShaderMetadataImpl::packStageFlags(uint8_t stage) {
  const BackEndCodeGenOutput &out = codeGenOutput;
  const uint16_t packed = uint16_t((mPackedFlags & ~PackedFlag::StageFlag) | bit(out.byte16 & 1u, 6));
  // Work starts from a copy of the stored properties, so bytes and words that a stage's case does
  // not assign keep their values, and stages without a case keep all of them. The copy also allows
  // the comparison at the end.
  StageProperties properties = mStageProperties;
  uint8_t *p = properties.bytes;
  uint32_t *w = properties.words;
  switch (stage) {
  case kVertexStage:
    p[0] = bit(hasSixtyFourBitAttributes(), 0) | bit(hasDrawParameters(), 1) | bit(out.byte17 & 1u, 2);
    break;
  case kTessControlStage:
  case kTessEvaluationStage:
    p[0] = bit(out.bytes[7] & 1u, 0) | bit(tessEvalLayout.pointMode & 1u, 1);
    p[1] = tessEvalLayout.primitiveMode;
    p[2] = out.bytes[5];
    p[3] = out.bytes[6];
    w[0] = out.word8;
    w[1] = out.word12;
    break;
  case kGeometryStage:
    p[0] = uint8_t(geometryLayout.inputPrimitive);
    p[1] = uint8_t(geometryLayout.outputPrimitive);
    p[2] = 0;
    p[3] = 0;
    w[0] = uint32_t(geometryLayout.verticesOut);
    w[1] = getGeometryInvocations();
    break;
  case kFragmentStage: {
    uint8_t flags = 0;
    for (uint32_t i = 0; i < 5; ++i)
      flags |= bit(out.bytes[i] & 1u, i);
    // Bits 0 to 4 come from the code generator and bits 6 and 7 are computed here. Bit 5, which
    // usesFragCoord reads, is not known here and must be carried over from the stored byte.
    p[0] = uint8_t(flags | (p[0] & 0x20u) | bit(hasFragmentUniform(), 6) | bit(mFragmentByteA != 0, 7));
    // Bits 0 and 2 are kept, bit 1 is the code generator's byte, bits 3 to 5 hold the depth code
    // (at most 4) and bits 6 and 7 the coverage code (at most 2). Depth layout 8 becomes code 2
    // and gives 0x10, coverage layout 12 becomes code 2 and gives 0x80.
    p[1] = uint8_t((p[1] & 0x05u) | bit(codeGeneratorByte != 0, 1) | depthLayoutCode(fragmentLayout.depthLayout) << 3 |
                   coverageLayoutCode(fragmentLayout.coverageLayout) << 6);
    break;
  }
  default:
    break;
  }
  // Every variant compile packs the same link-time facts again, while
  // other contexts of the share group read them when they bind the
  // program: only a change is stored.
  if (packed != mPackedFlags)
    mPackedFlags = packed;
  if (std::memcmp(&properties, &mStageProperties, sizeof properties) != 0)
    mStageProperties = properties;
}

void ShaderMetadataImpl::computeVertexInputMask() {
  mVertexInputMask = 0;
  // Slots wrap around at 32: an attribute at location 30 with 4 slots sets bits 30, 31, 0 and 1.
  // The loop stops at 32 slots because every bit is set by then.
  for (const __GLshaderAttribute &entry : attributeLocations.entries)
    for (uint32_t k = 0; k < entry.slotCount && k < 32; ++k)
      mVertexInputMask |= 1u << ((uint32_t(entry.location) + k) % 32);
}

void ShaderMetadataImpl::refreshAttributeMap() {
  // The rebuild changes the map in place, so only the first variant's input record shapes it;
  // later calls return here and leave the map as it is.
  if (mStage != kVertexStage || mAttributeMapRefreshed)
    return;
  attributeLocations.rebuildForVariant(&mInputDeclInfo);
  mAttributeMapRefreshed = 1;
}

void ShaderMetadataImpl::resolveInputDeclLocations(ShaderDeclInfo &inputs) const {
  if (mStage != kVertexStage)
    return;
  inputs.flags0 |= 0x1u;
  const LocationBindingMap &map = attributeLocations;
  // Both bounds are needed: usedCount is a value in the record, while kDeclSlotCount is the limit
  // applied to its position arrays.
  for (uint32_t p = 0; p < inputs.usedCount && p < kDeclSlotCount; ++p) {
    uint32_t &properties = inputs.positionProperties[p];
    // Bits 0 and 1 are cleared first because they are only ORed in below. Without this, resolving
    // the same record again could keep bits from an earlier result.
    properties &= ~0x3u;
    // A system value is fed by no attribute binding.
    if (properties >> 8 & 0x8u) {
      inputs.positionFormat[p] = kNoSlot;
      continue;
    }
    // The length of slotLocations stands for all three per-slot tables, so they must be kept
    // equally long. With slotLocations {0, 3}, position 1 gets location 3 and position 2, past the
    // end, gets location 0 with both bits clear.
    const bool inTables = p < map.slotLocations.size();
    inputs.positionFormat[p] = uint8_t(inTables ? map.slotLocations[p] : 0);
    properties |= bit(inTables && map.slotSplitMarkers[p] == 1, 0) | bit(inTables && map.slotSixtyFourBit[p] == 1, 1);
  }
}

// The copies make the target list independent of the lifetime of the source symbols. Null entries
// and symbols that are not variables are skipped without an error. On failure, copies already
// appended stay in the target list. The two lists must be different vectors, since appending while
// iterating over the same one would invalidate the loop.
bool ShaderMetadataImpl::appendSymbolCopies(const std::vector<const Symbol *> &list,
                                            std::vector<const Symbol *> &into) {
  if (!mPool)
    return false;
  // poolNew takes no pool argument; the scope is what directs its allocations to this object's
  // arena until the function returns.
  CurrentPoolScope scope(mPool);
  for (const Symbol *symbol : list) {
    if (!symbol || !symbol->isVariable())
      continue;
    VariableSymbol *copy = poolNew<VariableSymbol>();
    if (!copy || !copy->copyFrom(static_cast<const VariableSymbol &>(*symbol)))
      return false;
    into.push_back(copy);
  }
  return true;
}

bool ShaderMetadataImpl::appendOutputSymbols(const std::vector<const Symbol *> &list) {
  return appendSymbolCopies(list, outputSymbols);
}

bool ShaderMetadataImpl::appendInputSymbols(const std::vector<const Symbol *> &list) {
  return appendSymbolCopies(list, inputSymbols);
}

bool ShaderMetadataImpl::setOutputSymbols(const std::vector<const Symbol *> &list) {
  // This drops only the pointers; the earlier copies keep their pool memory until the object is
  // destroyed. The argument must not be outputSymbols itself, which would be empty by the time it
  // is read.
  outputSymbols.clear();
  return appendOutputSymbols(list);
}

bool ShaderMetadataImpl::setInputSymbols(const std::vector<const Symbol *> &list) {
  inputSymbols.clear();
  return appendInputSymbols(list);
}

const ShaderInOutBlock *ShaderMetadataImpl::findInterfaceBlock(const __GLshaderVarying &varying, bool input) const {
  std::string blockName = varying.getBlockName();
  // The result points into the block vector, so it is invalid once that vector grows or is
  // reassigned.
  for (const ShaderInOutBlock &block : input ? mInputBlocks : mOutputBlocks)
    if (block.name == blockName)
      return &block;
  return nullptr;
}

namespace {

/// A varying takes part in the comparison once registers were placed for it.
bool isActiveVarying(const __GLshaderVarying &varying) { return !varying.registerIds.empty(); }

// A varying without a location pairs by name, and only with a candidate that has none either. One
// with a location pairs by location and component, whatever the names are. The first match in list
// order wins.
const __GLshaderVarying *findPartner(const __GLshaderVaryingList &list, const __GLshaderVarying &varying) {
  for (const __GLshaderVarying &candidate : list.varyings) {
    if (varying.type.location == -1) {
      if (candidate.name == varying.name && candidate.type.location == -1)
        return &candidate;
    } else if (candidate.type.location == varying.type.location &&
               candidate.type.component == varying.type.component) {
      return &candidate;
    }
  }
  return nullptr;
}

/// A built-in, alone ("gl_Position") or as a member of a built-in block
/// ("_I;gl_PerVertex;gl_Position" for gl_in[].gl_Position).
bool isBuiltInVaryingName(const std::string &name) {
  const size_t member = name.rfind(';');
  return name.compare(member == std::string::npos ? 0 : member + 1, 3, "gl_") == 0;
}

// Parent registers are compared only for being present or absent, since the register ids
// themselves may differ between two stages.
bool sameInterface(const __GLSLvariableType &a, const __GLSLvariableType &b) {
  return a.baseTypeCode == b.baseTypeCode && a.rows == b.rows && a.arrayElementCount == b.arrayElementCount &&
         a.outerElementCount == b.outerElementCount && a.interpolation == b.interpolation &&
         a.precision == b.precision && a.memberNumber == b.memberNumber &&
         (a.parentRegisterId == 0) == (b.parentRegisterId == 0);
}

} // namespace

bool ShaderMetadata::matchesProgramVaryings(const ShaderMetadata *m, const ShaderMetadata *other) {
  const __GLshaderVaryingList *mine = m->impl().varyingList;
  const __GLshaderVaryingList *theirs = other->impl().varyingList;
  if (!mine && !theirs)
    return true;
  size_t mineCount = mine ? mine->varyings.size() : 0;
  size_t theirCount = theirs ? theirs->varyings.size() : 0;
  // The counts include inactive varyings, so two lists that differ only in those are already a
  // mismatch.
  if (mineCount != theirCount)
    return false;
  // With equal counts, a missing list here means that the other one is empty, so there is nothing
  // to compare.
  if (!mine || !theirs)
    return true;
  for (const __GLshaderVarying &varying : mine->varyings) {
    if (!isActiveVarying(varying))
      continue;
    const __GLshaderVarying *partner = findPartner(*theirs, varying);
    if (!partner || !sameInterface(varying.type, partner->type))
      return false;
  }
  return true;
}

bool ShaderMetadata::interfaceMatches(const ShaderMetadata *outputs, const ShaderMetadata *inputs) {
  const __GLshaderVaryingList *written = outputs->impl().varyingList;
  const __GLshaderVaryingList *read = inputs->impl().inputVaryingList;
  if (!read)
    return true;
  for (const __GLshaderVarying &varying : read->varyings) {
    // Built-in inputs come from the fixed stages, not from the writer.
    if (!isActiveVarying(varying) || isBuiltInVaryingName(varying.name))
      continue;
    // A null list of outputs is not a match by itself: the first active user input then finds no
    // partner and the result is false.
    const __GLshaderVarying *partner = written ? findPartner(*written, varying) : nullptr;
    if (!partner || !sameInterface(varying.type, partner->type))
      return false;
  }
  return true;
}

//===----------------------------------------------------------------------===//
// The uniform list and the sampler map
//===----------------------------------------------------------------------===//

uint32_t ShaderMetadataImpl::addUniformEntries(const LinkedUniform &uniform, const UniformRegisterRecord &record) {
  const bool isSampler = uniform.kind == UniformKind::Sampler;
  uint32_t slot = 0;
  size_t nextId = 0;
  ShaderUniformEntry *entry = nullptr;
  // Elements are grouped into entries of slotsPerEntry. With 5 elements and 2 slots per entry,
  // elements 0 and 1 fill the first entry, 2 and 3 the second, and 4 the third; continuationSlots
  // is 0 for the first and 2 for the others.
  for (uint32_t element = 0; element < record.elementCount; ++element) {
    bool startsEntry = slot == 0 || slot == record.slotsPerEntry;
    uint32_t id = 0;
    if (startsEntry) {
      entry = new (std::nothrow) ShaderUniformEntry;
      if (!entry)
        return kOutOfMemory;
      entry->slotsPerEntry = record.slotsPerEntry;
      entry->continuationSlots = slot;
      entry->isSampler = isSampler;
      // Each entry takes one id, not each element. Entries beyond the listed ids get id 0.
      id = nextId < record.locationIds.size() ? record.locationIds[nextId++] : 0;
      slot = 0;
    }
    // The counters are members, so numbering runs on across all uniforms of the stage. Kind 2 has
    // its own counter and tag 1. Other samplers read the second counter without advancing it: at
    // 6, a sampler of three elements records 6 three times and the next ordinary uniform also
    // starts at 6.
    if (record.kind == 2)
      entry->physicalLocations.push_back({1, mPhysicalLocationCounts[0]++});
    else
      entry->physicalLocations.push_back({0, isSampler ? mPhysicalLocationCounts[1] : mPhysicalLocationCounts[1]++});
    // The entry is handed over after its first location is added, yet later elements still append
    // through the same pointer. The list must therefore keep this very object.
    if (startsEntry)
      mUniformList.store(id, entry);
    ++slot;
  }
  return 0;
}

uint32_t ShaderMetadataImpl::addSamplerEntries(const UniformRegisterRecord &record,
                                               std::vector<SamplerMap::Entry *> &slots) {
  // The map is indexed by the sampler's location: an id from the built-in
  // base counts from it, a lower id names a user location itself (the
  // linker files user uniforms there).
  if (record.locationIds.empty())
    return 0;
  // Only the first id matters; the elements take consecutive slots from it. An id of the base plus
  // 3 with 2 elements fills slots 3 and 4.
  const uint32_t id = record.locationIds[0];
  size_t start = id >= BuiltInUniformLocationBase ? id - BuiltInUniformLocationBase : id;
  if (slots.size() < start + record.elementCount)
    slots.resize(start + record.elementCount, nullptr);
  for (uint32_t element = 0; element < record.elementCount; ++element) {
    auto *entry = new (std::nothrow) SamplerMap::Entry;
    if (!entry)
      return kOutOfMemory;
    entry->bytes[2] = record.unit;
    entry->value = element < record.elementValues.size() ? record.elementValues[element] : 0;
    entry->type = record.typeValue;
    // Once the record has any correlated ids, every element gets the flag bit, including elements
    // past the end of the list, whose own id list stays as constructed.
    if (!record.correlatedIds.empty()) {
      entry->bytes[3] |= 1u;
      if (element < record.correlatedIds.size())
        entry->correlatedUniformIds = record.correlatedIds[element];
    }
    // Two records may claim the same slot. The later one wins, and the earlier entry is freed here
    // because no other pointer to it remains.
    delete slots[start + element];
    slots[start + element] = entry;
  }
  return 0;
}

namespace {

void freeSlots(std::vector<SamplerMap::Entry *> &slots) {
  for (SamplerMap::Entry *entry : slots)
    delete entry;
  slots.clear();
}

} // namespace

uint32_t ShaderMetadataImpl::buildUniformList(const std::vector<LinkedUniform> &linkedUniforms) {
  CurrentPoolScope scope(mPool);
  // Sampler entries gather in this local list and reach mSamplerMap only when every uniform has
  // succeeded. On failure they are freed, while uniform entries already stored and legacy flags
  // already set stay in the object.
  std::vector<SamplerMap::Entry *> samplers;
  for (const LinkedUniform &uniform : linkedUniforms) {
    if (!uniform.record)
      continue;
    uint32_t result = 0;
    switch (uniform.kind) {
    case UniformKind::Sampler:
      result = addUniformEntries(uniform, *uniform.record);
      if (result == 0)
        result = addSamplerEntries(*uniform.record, samplers);
      break;
    case UniformKind::LegacySix:
      // With the flag set, the uniform leaves only its bit in mLegacyFlags and adds no entries;
      // the break leaves the switch.
      if (uniform.flag) {
        mLegacyFlags |= 0x80;
        break;
      }
      mLegacyFlags |= 0x40;
      result = addUniformEntries(uniform, *uniform.record);
      break;
    case UniformKind::LegacySeven:
      mLegacyFlags |= 0x20;
      result = addUniformEntries(uniform, *uniform.record);
      break;
    default:
      break;
    }
    if (result != 0) {
      freeSlots(samplers);
      return result;
    }
  }
  if (!samplers.empty())
    mSamplerMap.adopt(samplers);
  return 0;
}

uint32_t ShaderMetadataImpl::remapSamplers(const UniformLocationRemap &remap) {
  std::vector<SamplerMap::Entry *> moved(mSamplerMap.entries.size(), nullptr);
  for (size_t j = 0; j < mSamplerMap.entries.size(); ++j) {
    SamplerMap::Entry *entry = mSamplerMap.entries[j];
    if (!entry)
      continue;
    size_t target = j;
    // An entry keeps its distance from the start of the move that covers it: with a move from 4 to
    // 10, the entry at 6 goes to 12. Without such a move it stays where it is.
    if (const UniformLocationMove *move = remap.floor(uint32_t(j)))
      target = j + move->to - move->from;
    if (target >= moved.size())
      moved.resize(target + 1, nullptr);
    // Two entries landing on one slot keep the later; the earlier is freed.
    delete moved[target];
    moved[target] = entry;
  }
  // The entries now belong to moved. The old pointers are dropped without deleting them before the
  // map adopts the new list, so no entry is owned twice.
  mSamplerMap.entries.clear();
  mSamplerMap.adopt(moved);
  return 0;
}

uint32_t ShaderMetadataImpl::applyUniformRemap(const UniformLocationRemap &remap) {
  CurrentPoolScope scope(mPool);
  // An empty remap leaves the uniform list alone. The sampler map may still be rebuilt below, with
  // its entries at their old indices.
  if (!remap.empty())
    mUniformList.remapUserUniforms(remap);
  return mSamplerMap.getCount() != 0 ? remapSamplers(remap) : 0;
}

} // namespace qa
