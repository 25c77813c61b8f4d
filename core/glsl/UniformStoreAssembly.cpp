// Assembly of the uniform store from the linked stages: the user uniforms
// each stage's register manager hands over, merged across stages; the
// explicit-location walk and the re-laying of the location table; and the
// numbering of the active uniforms with the atomic-counter buffers.
#include "core/glsl/UniformStore.h"

#include "core/glsl_fe/types/GlslType.h"
#include "core/glsl_fe/types/Symbol.h"

#include <new>

namespace qa {
namespace {

// The scalar codes for int, uint, float and double have the same values as the GL enums, which is
// why baseTypeOf can return the first three with a plain cast. The sampler and image codes are
// inclusive ranges, tested by isSamplerCode and isImageCode.
constexpr int16_t kTypeInt = 0x1404;
constexpr int16_t kTypeUint = 0x1405;
constexpr int16_t kTypeFloat = 0x1406;
constexpr int16_t kTypeBool = 0x1407;
constexpr int16_t kTypeDouble = 0x140A;
constexpr int16_t kTypeDoubleHalves = 0x140B;
constexpr int16_t kFirstSamplerType = 0x140F;
constexpr int16_t kLastSamplerType = 0x143E;
constexpr int16_t kFirstImageType = 0x1440;
constexpr int16_t kLastImageType = 0x1460;
constexpr int16_t kAtomicCounterType = 0x1461;

// These are results handed to GL, a separate number space from the type codes above. The two
// overlap: kGlUnsignedInt64 equals kFirstSamplerType, so the range tests must be applied to a
// record's baseTypeCode and not to a value that baseTypeOf returned.
constexpr uint32_t kGlBool = 0x8B56;
constexpr uint32_t kGlDouble = 0x140A;
constexpr uint32_t kGlUnsignedInt64 = 0x140F;

constexpr uint8_t kUniformStorage = 10;

bool isSamplerCode(int16_t code) { return code >= kFirstSamplerType && code <= kLastSamplerType; }
bool isImageCode(int16_t code) { return code >= kFirstImageType && code <= kLastImageType; }
bool isEsLanguage(int32_t code) { return code >= 11 && code <= 14; }

// Gives the size of the last dimension, so 3 for a[2][3]. A type without dimensions, or with a
// last size of zero or less, gives 1; addNewUniform divides by this value and relies on it not
// being zero.
uint32_t innermostDimension(ArrayDimensions dims) {
  uint32_t count = getDimensionCount(dims);
  int32_t last = count ? getDimension(dims, count - 1) : 1;
  return last > 0 ? uint32_t(last) : 1;
}

std::string indexedName(const std::string &name, uint32_t index) {
  return name + "[" + std::to_string(index) + "]";
}

std::string memberName(const std::string &name, const GlslType &member) {
  const PoolString *field = member.getFieldName();
  return name + "." + (field ? field->c_str() : "");
}

/// The walk's result for a location that is either taken as it stands or
/// refused.
int32_t placedOrConflict(bool placed) { return placed ? UniformStoreResult::Ok : UniformStoreResult::Conflict; }

} // namespace

// The GL base type the setters check. Both double codes stand for
// GL_DOUBLE: a double uniform must stay settable whichever form its type
// record carries.
uint32_t baseTypeOf(const __GLSLvariableType &type) {
  int16_t code = type.baseTypeCode;
  // The layout values 13 and 14 select the 64-bit handle form of a sampler or image. The flag has
  // no effect on other type codes.
  bool handle = type.bindlessLayout == 13 || type.bindlessLayout == 14;
  switch (code) {
  case kTypeInt:
  case kTypeUint:
  case kTypeFloat:
    return uint32_t(code);
  case kTypeBool:
    return kGlBool;
  case kTypeDouble:
  case kTypeDoubleHalves:
    return kGlDouble;
  case kAtomicCounterType:
    return uint32_t(kTypeInt);
  default:
    if (isSamplerCode(code) || isImageCode(code))
      return handle ? kGlUnsignedInt64 : uint32_t(kTypeInt);
    return 0;
  }
}

//===----------------------------------------------------------------------===//
// Registration of user uniforms
//===----------------------------------------------------------------------===//

bool ProgramUniformsImpl::elementActiveInStage(const std::string &name, uint32_t element, uint8_t fallback) const {
  // An entry for the name decides alone: an element beyond the end of its list counts as inactive,
  // even if the fallback is set. The fallback is used when there is no table or the name is not in
  // it.
  if (mActiveElements) {
    auto found = mActiveElements->find(name);
    if (found != mActiveElements->end())
      return element < found->second.size() && found->second[element] != 0;
  }
  return fallback != 0;
}

// Registers one uniform as seen by one stage. The first stage to bring a name creates its records
// through addNewUniform; later stages are checked against them and merged by mergeUniform. On
// success, location holds the name-table value, which is the index of the head record plus
// uniformIndexBase. The block membership, stage bits and block slots that follow are common to
// both paths.
int32_t ProgramUniformsImpl::addUniform(uint32_t stage, int32_t blockIndex, bool forceActive, int32_t &location,
                                        const std::string &name, const std::string *queryName,
                                        const UniformLinkVariable &variable, int32_t locationOffset,
                                        int32_t languageCode) {
  if (stage >= kStageCount || !variable.type || blockIndex >= int32_t(kMaxUniformBlocks))
    return UniformStoreResult::Conflict;
  // A negative blockIndex means the uniform is outside any numbered block. It is then gathered in
  // mLegacyUniformBlock, so the code below can treat both cases through one block pointer.
  __GLuniformBlock *block = &mLegacyUniformBlock;
  if (blockIndex >= 0) {
    __GLuniformBlock *&slot = mUniformBlocks[blockIndex];
    if (!slot)
      slot = new (std::nothrow) __GLuniformBlock;
    if (!slot)
      return UniformStoreResult::OutOfMemory;
    block = slot;
  }
  const __GLSLvariableType &type = *variable.type;
  uint32_t elements = std::max<uint32_t>(type.arrayElementCount, 1);
  // For this code the element count is in halves, so two counted elements make one uniform
  // element: a count of 6 becomes 3. The maximum keeps a count of 1 from becoming 0.
  if (type.baseTypeCode == kTypeDoubleHalves)
    elements = std::max<uint32_t>(elements / 2, 1);
  uint32_t innermost = innermostDimension(type.ownDimensions);
  bool hasQueryName = queryName && !queryName->empty();
  // The query name, when present, is what stages are matched by; the plain name is still what the
  // records and the activity lookup use. The same key must go to the lookup, the insertion and the
  // explicit-location entry.
  const std::string &key = hasQueryName ? *queryName : name;
  int32_t value = lookupName(mUniformNames, key);
  // A sealed block accepts further stages for members it already has, but no new member.
  if (value < 0 && blockIndex >= 0 && block->sealed)
    return UniformStoreResult::Conflict;
  int32_t textureTarget = textureTargetClassOf(variable.glType);

  __GLSLuniform *head = nullptr;
  if (value < 0) {
    int32_t result = addNewUniform(stage, blockIndex, *block, forceActive, location, name, key,
                                   hasQueryName ? queryName : nullptr, variable, locationOffset, elements, innermost,
                                   textureTarget);
    if (result != UniformStoreResult::Ok)
      return result;
    head = mLocations[size_t(location) - uniformIndexBase];
  } else {
    // A name entered as a built-in has no records in the location table.
    if (uint32_t(value) < uniformIndexBase || uint32_t(value) - uniformIndexBase >= mLocations.size() ||
        !mLocations[uint32_t(value) - uniformIndexBase])
      return UniformStoreResult::Conflict;
    head = mLocations[uint32_t(value) - uniformIndexBase];
    int32_t result = mergeUniform(stage, blockIndex, *block, forceActive, *head, key,
                                  hasQueryName ? queryName : nullptr, variable, locationOffset, elements,
                                  textureTarget, languageCode);
    if (result != UniformStoreResult::Ok)
      return result;
    location = value;
  }

  addBlockMember(*block, head);
  uint8_t stageBit = uint8_t(1u << stage);
  // Creation sets the stage bit on the head and on active inner-array starts only. Here it is
  // spread over the whole array, so that each element's record shows the stage. The active flags
  // are left as they were.
  if (head->stageMask & stageBit)
    for (uint32_t i = 0; i < head->arraySize && head->firstLocation + i < mLocations.size(); ++i)
      if (__GLSLuniform *record = mLocations[head->firstLocation + i])
        record->stageMask |= stageBit;

  if (blockIndex >= 0) {
    // The counter holds the next free slot, with 0 meaning that none was given yet. Numbered
    // blocks start at slot 1 because slot 0 goes to the legacy block: the first block in a stage
    // gets 1 and leaves 2 in the counter. A block that already has a slot in this stage keeps it.
    uint32_t next = mStageBlockSlotCounts[stage] ? mStageBlockSlotCounts[stage] : 1;
    if (block->stageSlots[stage] == -1)
      block->stageSlots[stage] = int32_t(next++);
    mStageBlockSlotCounts[stage] = next;
    mHasUniformBlocks = 1;
  } else if (block->stageSlots[stage] == -1) {
    block->stageSlots[stage] = 0;
  }
  return UniformStoreResult::Ok;
}

// Appends one record per array element at the end of mLocations, so a uniform occupies a
// contiguous run that begins at its head. These positions are provisional: assignUniformLocations
// moves the records later, which is why other tables refer to them by the old index and go through
// mLocationRemap.
int32_t ProgramUniformsImpl::addNewUniform(uint32_t stage, int32_t blockIndex, __GLuniformBlock &block,
                                           bool forceActive, int32_t &location, const std::string &name,
                                           const std::string &key, const std::string *queryName,
                                           const UniformLinkVariable &variable, int32_t locationOffset,
                                           uint32_t elements, uint32_t innermost, int32_t textureTarget) {
  const __GLSLvariableType &type = *variable.type;
  uint32_t first = uint32_t(mLocations.size());
  uint32_t baseType = baseTypeOf(type);
  uint8_t stageBit = uint8_t(1u << stage);
  // The explicit location is tested before anything is allocated or entered, so a conflict leaves
  // the table and the names unchanged. Only an equal start is caught here; ranges that partly
  // overlap are found by checkExplicitLocationOverlaps.
  if (type.location != -1 && mExplicitLocations.count(uint32_t(locationOffset + type.location)))
    return UniformStoreResult::Conflict;

  auto *head = new (std::nothrow) __GLSLuniform(first, true, name, variable.glType, baseType, textureTarget, elements,
                                                innermost, 0, blockIndex, queryName, type);
  if (!head)
    return UniformStoreResult::OutOfMemory;
  uint8_t fallback = variable.markedActive ? 1 : variable.referenced;
  if (elementActiveInStage(name, 0, fallback)) {
    block.stageMask |= stageBit;
    head->stageMask |= stageBit;
    head->active = 1;
  }
  // A forced uniform becomes active without a stage bit, so it is numbered among the active
  // uniforms although this stage is not recorded as using it.
  if (forceActive)
    head->active = 1;
  // The name is entered together with its head, so no name is left
  // without records.
  if (!mLocations.pushBack(head)) {
    delete head;
    return UniformStoreResult::OutOfMemory;
  }
  location = int32_t(first + uniformIndexBase);
  insertName(mUniformNames, key, location);

  int16_t code = type.baseTypeCode;
  if (isSamplerCode(code) && head->active)
    (head->isHandle ? mHandleUniforms : mSamplerUniforms).push_back(head);
  if (isImageCode(code)) {
    if (head->isHandle)
      mHandleUniforms.push_back(head);
    else
      addImageUniformToStage(head, stage);
  }
  // Counters can't be put into buffers yet, since that needs active indices. The stages are
  // collected under the provisional head index until finalizeActiveUniforms translates it.
  if (code == kAtomicCounterType)
    mPendingAtomicCounters[first] |= stageBit;
  if (type.location != -1) {
    uint32_t explicitLocation = uint32_t(locationOffset + type.location);
    // The records stay where they are for now. The remap entry tells assignUniformLocations where
    // to move them, and the mExplicitLocations entry reserves the range for the conflict and
    // overlap checks.
    if (!mLocationRemap.assign(first, explicitLocation))
      return UniformStoreResult::OutOfMemory;
    mExplicitLocations[explicitLocation] = ExplicitLocation{elements, key};
  }

  // For a[2][3], elements is 6 and innermost is 3, so this adds records 1 to 5 behind the head. Of
  // these only record 3, which is a[1][0], passes the modulo test and can become active and join
  // the block.
  for (uint32_t i = 1; i < elements; ++i) {
    auto *element = new (std::nothrow) __GLSLuniform(first, false, name, variable.glType, baseType, textureTarget,
                                                     elements, innermost, i, blockIndex, queryName, type);
    if (!element)
      return UniformStoreResult::OutOfMemory;
    // The first element of each inner array of an array of arrays is an
    // active uniform of its own.
    if (i % innermost == 0) {
      if (elementActiveInStage(name, i, variable.markedActive)) {
        element->stageMask |= stageBit;
        element->active = 1;
      }
      if (forceActive)
        element->active = 1;
      addBlockMember(block, element);
    }
    if (!mLocations.pushBack(element)) {
      delete element;
      return UniformStoreResult::OutOfMemory;
    }
    if (isImageCode(code) && !element->isHandle)
      addImageUniformToStage(element, stage);
  }
  return UniformStoreResult::Ok;
}

// Checks a later declaration against the head that the first stage created, then adds what this
// stage knows: an explicit location, a binding, activity and stage use. No records are created, so
// the array size has to match exactly.
int32_t ProgramUniformsImpl::mergeUniform(uint32_t stage, int32_t blockIndex, __GLuniformBlock &block,
                                          bool forceActive, __GLSLuniform &head, const std::string &key,
                                          const std::string *queryName, const UniformLinkVariable &variable,
                                          int32_t locationOffset, uint32_t elements, int32_t textureTarget,
                                          int32_t languageCode) {
  const __GLSLvariableType &type = *variable.type;
  // The block index may differ between stages only if a query name identified the uniform.
  if ((!queryName && head.blockIndex != blockIndex) || head.glType != variable.glType)
    return UniformStoreResult::Conflict;
  if (elements != head.arraySize || textureTarget != head.textureTarget || type.rowMajor != head.rowMajor)
    return UniformStoreResult::Conflict;
  // Under the ES language codes, precision must agree for uniforms outside blocks. For block
  // members it must agree under codes 11 and 12 only, so under 13 and 14 they may differ.
  if (isEsLanguage(languageCode) && (blockIndex < 0 || languageCode == 11 || languageCode == 12) &&
      head.variableType.precision != type.precision)
    return UniformStoreResult::Conflict;

  if (type.location != -1) {
    uint32_t explicitLocation = uint32_t(locationOffset + type.location);
    // A remap entry means the uniform already has an explicit location, and the new one must equal
    // it. If the earlier stages gave none, this stage claims the location for all of them. A stage
    // that gives no location accepts whatever was set before.
    if (const UniformLocationMove *move = mLocationRemap.find(head.firstLocation)) {
      if (move->to != explicitLocation)
        return UniformStoreResult::Conflict;
    } else {
      if (mExplicitLocations.count(explicitLocation))
        return UniformStoreResult::Conflict;
      if (!mLocationRemap.assign(head.firstLocation, explicitLocation))
        return UniformStoreResult::OutOfMemory;
      mExplicitLocations[explicitLocation] = ExplicitLocation{elements, key};
    }
  }
  // The value 255 stands for no binding. A stage without one takes over the earlier binding, a
  // stage with one fills an empty head, and two different bindings conflict.
  if (type.binding != 255) {
    if (head.binding != 255 && head.binding != type.binding)
      return UniformStoreResult::Conflict;
    head.binding = type.binding;
  }
  uint8_t stageBit = uint8_t(1u << stage);
  if (variable.referenced || variable.markedActive) {
    block.stageMask |= stageBit;
    head.stageMask |= stageBit;
    head.active = 1;
  }
  if (forceActive)
    head.active = 1;
  int16_t code = head.variableType.baseTypeCode;
  if (isImageCode(code) && !head.isHandle)
    for (uint32_t i = 0; i < elements && head.firstLocation + i < mLocations.size(); ++i)
      addImageUniformToStage(mLocations[head.firstLocation + i], stage);
  if (code == kAtomicCounterType)
    mPendingAtomicCounters[head.firstLocation] |= stageBit;
  return UniformStoreResult::Ok;
}

// Gives an image record its index within one stage. The index is the number of records that
// already have one there, so indices run 0, 1, 2 in order of arrival. A record that already has an
// index in the stage keeps it, so repeated calls from the merge path change nothing.
void ProgramUniformsImpl::addImageUniformToStage(__GLSLuniform *record, uint32_t stage) {
  int32_t used = 0;
  for (const ImageUniformScheme &scheme : mImageUniformSchemes)
    used += scheme.stageIndices[stage] != -1 ? 1 : 0;
  for (ImageUniformScheme &scheme : mImageUniformSchemes) {
    if (scheme.uniform != record)
      continue;
    if (scheme.stageIndices[stage] == -1)
      scheme.stageIndices[stage] = used;
    return;
  }
  ImageUniformScheme scheme = newImageUniformScheme();
  scheme.uniform = record;
  scheme.stageIndices[stage] = used;
  mImageUniformSchemes.push_back(scheme);
}

//===----------------------------------------------------------------------===//
// Explicit locations
//===----------------------------------------------------------------------===//

int32_t ProgramUniformsImpl::registerExplicitUniformLocations(const std::vector<const Symbol *> &symbols,
                                                              std::string &scratch) {
  // Visits the declared symbols, including uniforms that no stage registered. It has to run before
  // assignUniformLocations, which consumes the remap entries and placeholders made here. Symbols
  // that are not uniform variables, have no location or are subroutines are skipped.
  for (const Symbol *symbol : symbols) {
    if (!symbol || !symbol->isVariable())
      continue;
    const GlslType &type = static_cast<const VariableSymbol *>(symbol)->type;
    if (type.storageQualifier != kUniformStorage || type.qualifiers.location == -1 ||
        type.basicType == BasicType::Subroutine)
      continue;
    scratch = symbol->name ? symbol->name->c_str() : "";
    // Each symbol starts its own counter at its declared location. The counter is passed by
    // reference through the whole walk, so the members receive consecutive ranges in declaration
    // order.
    uint32_t next = uint32_t(type.qualifiers.location);
    int32_t result = type.basicType == BasicType::Block ? reserveBlockLocations(scratch, type, 0, next)
                                                        : reserveExplicitLocations(scratch, type, 0, next);
    if (result != UniformStoreResult::Ok)
      return result;
  }
  return UniformStoreResult::Ok;
}

int32_t ProgramUniformsImpl::reserveExplicitLocations(const std::string &name, const GlslType &type,
                                                      uint32_t dimension, uint32_t &next) {
  if (type.basicType != BasicType::Structure)
    return reserveLeafLocation(name, type, next);
  if (dimension < type.arraySizes.count())
    return reserveArrayElementLocations(name, type, dimension, next);
  return reserveStructMemberLocations(name, type, dimension, next);
}

int32_t ProgramUniformsImpl::reserveArrayElementLocations(const std::string &name, const GlslType &type,
                                                          uint32_t dimension, uint32_t &next) {
  int32_t size = type.arraySizes[dimension];
  // Testing the result as a condition relies on UniformStoreResult::Ok being zero. The type is
  // passed on unchanged, and the raised dimension is what moves the recursion past this array
  // level.
  for (int32_t i = 0; i < size; ++i)
    if (int32_t result = reserveExplicitLocations(indexedName(name, uint32_t(i)), type, dimension + 1, next))
      return result;
  return UniformStoreResult::Ok;
}

int32_t ProgramUniformsImpl::reserveStructMemberLocations(const std::string &name, const GlslType &type, uint32_t,
                                                          uint32_t &next) {
  if (!type.members)
    return UniformStoreResult::Ok;
  for (uint32_t m = 0; m < type.members->size(); ++m) {
    const GlslType &member = *(*type.members)[m];
    // A member restarts at dimension 0 because the index refers to the member's own array sizes,
    // not to those of the enclosing structure.
    if (int32_t result = reserveExplicitLocations(memberName(name, member), member, 0, next))
      return result;
  }
  return UniformStoreResult::Ok;
}

// For a block array, the dimension has to be carried along so that the recursion reaches the
// members after the last array level. Other types begin with their own first dimension.
int32_t ProgramUniformsImpl::reserveBlockOrVariableLocations(const std::string &name, const GlslType &type,
                                                             uint32_t dimension, uint32_t &next) {
  if (type.basicType == BasicType::Block)
    return reserveBlockLocations(name, type, dimension, next);
  return reserveExplicitLocations(name, type, 0, next);
}

int32_t ProgramUniformsImpl::reserveBlockLocations(const std::string &name, const GlslType &type,
                                                   uint32_t dimension, uint32_t &next) {
  if (dimension < type.arraySizes.count()) {
    int32_t size = type.arraySizes[dimension];
    for (int32_t i = 0; i < size; ++i)
      if (int32_t result = reserveBlockOrVariableLocations(indexedName(name, uint32_t(i)), type, dimension + 1, next))
        return result;
    return UniformStoreResult::Ok;
  }
  return reserveStructMemberLocations(name, type, dimension, next);
}

// Counts one location per non-aggregate element, whatever its vector or matrix size. The members
// of a structure are summed and then multiplied by each dimension: struct { float a; vec4 b[3]; }
// with array size [2] gives (1 + 3) * 2 = 8. A negative dimension makes the count 0.
uint32_t ProgramUniformsImpl::countUniformLocations(const GlslType &type) {
  uint64_t count = 1;
  if (type.isStructOrBlock()) {
    count = 0;
    if (type.members)
      for (uint32_t m = 0; m < type.members->size(); ++m)
        count += countUniformLocations(*(*type.members)[m]);
  }
  for (uint32_t d = 0; d < type.arraySizes.count(); ++d) {
    int32_t size = type.arraySizes[d];
    if (size < 0)
      return 0;
    count *= uint64_t(size);
  }
  // Past the location limit the exact count no longer matters.
  return count > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(count);
}

// Fixes the range of one leaf, in one of three situations: a placeholder already holds the name,
// no stage registered it, or a stage did. The counter is advanced before any of these returns, so
// the next leaf starts behind this one in each case.
int32_t ProgramUniformsImpl::reserveLeafLocation(const std::string &name, const GlslType &type, uint32_t &next) {
  uint32_t location = next;
  uint32_t size = countUniformLocations(type);
  next += size;
  // Placeholder names are kept out of mUniformNames, so a repeated declaration has to be
  // recognised here. It is accepted only with the same start, size and name as the first.
  if (mPlaceholderLocations.count(name)) {
    auto entry = mExplicitLocations.find(location);
    return placedOrConflict(entry != mExplicitLocations.end() && entry->second.locationCount == size &&
                            entry->second.name == name);
  }
  int32_t value = lookupName(mUniformNames, name);
  if (value < 0) {
    // No stage registered the uniform: its locations are reserved by a
    // placeholder while the used uniforms are placed.
    if (mExplicitLocations.count(location) || uint64_t(location) + size > kMaxUniformLocations)
      return UniformStoreResult::Conflict;
    auto *placeholder = new (std::nothrow) __GLSLuniform;
    if (!placeholder)
      return UniformStoreResult::OutOfMemory;
    // The placeholder is given the whole count because the gap search steps over a range by the
    // arraySize of its first record. The other entries of the range can therefore stay null.
    __GLSLuniform::initDriverEntry(*placeholder, size);
    // The placeholder's range ends inside the location limit, so the table
    // size fits its 32 bits.
    if (mTempUniforms.size() < location + size && !mTempUniforms.resize(location + size, nullptr)) {
      delete placeholder;
      return UniformStoreResult::OutOfMemory;
    }
    mPlaceholderLocations[name] = int32_t(location);
    mExplicitLocations[location] = ExplicitLocation{size, name};
    delete mTempUniforms[location];
    mTempUniforms[location] = placeholder;
    return UniformStoreResult::Ok;
  }
  if (uint32_t(value) < uniformIndexBase || uint32_t(value) - uniformIndexBase >= mLocations.size())
    return UniformStoreResult::Conflict;
  uint32_t index = uint32_t(value) - uniformIndexBase;
  // The location was already fixed, by a stage or by an earlier declaration in this walk. The
  // declaration must then agree on both start and size; nothing is changed.
  if (const UniformLocationMove *move = mLocationRemap.find(index)) {
    auto entry = mExplicitLocations.find(location);
    return placedOrConflict(move->to == location && entry != mExplicitLocations.end() &&
                            entry->second.locationCount == size);
  }
  const __GLSLuniform *record = mLocations[index];
  // A stage registered the uniform without a location, so the walk supplies it. The counted size
  // must equal the number of records, since that many are moved to the new place.
  if (!record || size != record->arraySize || mExplicitLocations.count(location))
    return UniformStoreResult::Conflict;
  if (!mLocationRemap.assign(index, location))
    return UniformStoreResult::OutOfMemory;
  mExplicitLocations[location] = ExplicitLocation{size, name};
  return UniformStoreResult::Ok;
}

// Run this after all registrations and the symbol walk: the reservations are cleared at the end
// whatever the outcome, and the conflict tests that use them would find nothing afterwards. On
// failure, name receives the uniform that collides or passes the limit.
bool ProgramUniformsImpl::checkExplicitLocationOverlaps(std::string &name) {
  bool fits = true;
  const std::pair<const uint32_t, ExplicitLocation> *previous = nullptr;
  for (const auto &entry : mExplicitLocations) {
    // The entries are visited by ascending start, so comparing neighbours is enough. A range of 3
    // starting at 4 covers 4 to 6: a successor at 6 fails because 6 < 7, while one at 7 fits.
    if (previous && uint64_t(entry.first) < uint64_t(previous->first) + previous->second.locationCount) {
      name = entry.second.name;
      fits = false;
      break;
    }
    previous = &entry;
  }
  // With no overlaps, the last range also ends highest, so it alone is compared with the limit. A
  // range may end exactly at the limit.
  if (fits && previous && uint64_t(previous->first) + previous->second.locationCount > kMaxUniformLocations) {
    name = previous->second.name;
    fits = false;
  }
  mExplicitLocations.clear();
  return fits;
}

//===----------------------------------------------------------------------===//
// Location assignment
//===----------------------------------------------------------------------===//

bool ProgramUniformsImpl::moveRecords(uint32_t from, uint32_t to, uint32_t count, UniformRecordTable &table) {
  // The sum is taken in 64 bits, so a range that passes the 32-bit index limit is refused instead
  // of wrapping. The table grows only when the range reaches past its end, and new entries are
  // null.
  uint64_t past = uint64_t(to) + count;
  if (past > UINT32_MAX || (table.size() < past && !table.resize(uint32_t(past), nullptr)))
    return false;
  for (uint32_t k = 0; k < count && uint64_t(from) + k < mLocations.size(); ++k) {
    __GLSLuniform *&source = mLocations[from + k];
    if (!source)
      continue;
    // Each record lives in one table: the old entry is left empty.
    delete table[to + k];
    table[to + k] = source;
    // All elements of the run get the same firstLocation, the new position of the head. The
    // emptied source entry is what makes collectPendingPlacements pass over records that were
    // already placed.
    source->firstLocation = to;
    source = nullptr;
  }
  return true;
}

// Fills the gaps between occupied ranges and appends what is left at the end. The pending entries
// must be sorted by ascending size for the binary search. Everything before freeStart is settled,
// and scan looks for the next occupied range, so the distance between them is the current gap.
int32_t ProgramUniformsImpl::placeUniformsInFreeLocations(PendingPlacement *pending, uint32_t &count,
                                                          UniformRecordTable &table) {
  size_t scan = 0;
  size_t freeStart = 0;
  while (scan < table.size() && count) {
    const __GLSLuniform *record = table[uint32_t(scan)];
    if (!record) {
      ++scan;
      continue;
    }
    size_t past = scan + std::max<uint32_t>(record->arraySize, 1);
    if (scan == freeStart) {
      scan = freeStart = past;
      continue;
    }
    // Best fit: the largest uniform the gap holds, the last of equal ones.
    uint32_t gap = uint32_t(std::min<uint64_t>(scan - freeStart, UINT32_MAX));
    auto below = [](uint32_t size, const PendingPlacement &entry) { return size < entry.size; };
    // The search finds the first entry larger than the gap, and the one before it is taken. With a
    // gap of 5 and sizes 1, 2 and 4, the 4 is placed first; the remaining gap of 1 then takes the
    // 1, and the 2 waits for another gap. If even the smallest is too large, the gap is given up.
    PendingPlacement *fit = std::upper_bound(pending, pending + count, gap, below);
    if (fit == pending) {
      scan = freeStart = past;
      continue;
    }
    --fit;
    PendingPlacement placed = *fit;
    if (!mLocationRemap.insert(placed.location, uint32_t(freeStart)) ||
        !moveRecords(placed.location, uint32_t(freeStart), placed.size, table))
      return UniformStoreResult::OutOfMemory;
    // Closing the hole by shifting keeps the list sorted for the next search. The scan position
    // stays on the same occupied range, so the rest of the gap is tried again.
    std::copy(fit + 1, pending + count, fit);
    --count;
    freeStart += placed.size;
  }
  for (uint32_t i = 0; i < count; ++i) {
    // The size is read anew on each pass because moveRecords extends the table by the uniform just
    // placed.
    uint32_t end = table.size();
    if (!mLocationRemap.assign(pending[i].location, end) ||
        !moveRecords(pending[i].location, end, pending[i].size, table))
      return UniformStoreResult::OutOfMemory;
  }
  count = 0;
  return UniformStoreResult::Ok;
}

// Lists the uniforms still in the old table, split by the active flag of their head. Returns false
// if an allocation fails. Each array is sized for all remaining records, which is enough even if
// every uniform is a single element of one kind.
bool ProgramUniformsImpl::collectPendingPlacements(std::unique_ptr<PendingPlacement[]> &active,
                                                   uint32_t &activeCount,
                                                   std::unique_ptr<PendingPlacement[]> &inactive,
                                                   uint32_t &inactiveCount) const {
  activeCount = inactiveCount = 0;
  uint32_t records = 0;
  for (const __GLSLuniform *record : mLocations)
    records += record ? 1 : 0;
  active.reset(new (std::nothrow) PendingPlacement[std::max<uint32_t>(records, 1)]);
  inactive.reset(new (std::nothrow) PendingPlacement[std::max<uint32_t>(records, 1)]);
  if (!active || !inactive)
    return false;
  for (uint32_t i = 0; i < mLocations.size();) {
    const __GLSLuniform *record = mLocations[i];
    if (!record) {
      ++i;
      continue;
    }
    PendingPlacement entry;
    entry.size = record->arraySize;
    entry.location = record->firstLocation;
    if (record->active)
      active[activeCount++] = entry;
    else
      inactive[inactiveCount++] = entry;
    // Stepping by the array size yields one entry per uniform, not one per element.
    i += std::max<uint32_t>(record->arraySize, 1);
  }
  // Ascending by size; equal sizes keep the order of their old locations.
  auto order = [](const PendingPlacement &a, const PendingPlacement &b) {
    return a.size != b.size ? a.size < b.size : a.location < b.location;
  };
  std::sort(active.get(), active.get() + activeCount, order);
  std::sort(inactive.get(), inactive.get() + inactiveCount, order);
  return true;
}

// Builds the final table in mTempUniforms, where placeholders may already stand, and swaps it in.
// Explicit locations go first, since they have no choice; active uniforms then fill the gaps, and
// inactive ones come last. The remap is kept on success because finalizeActiveUniforms still needs
// it.
int32_t ProgramUniformsImpl::assignUniformLocations() {
  int32_t result = UniformStoreResult::Ok;
  for (const UniformLocationMove &move : mLocationRemap) {
    const __GLSLuniform *record = move.from < mLocations.size() ? mLocations[move.from] : nullptr;
    if (record && !moveRecords(move.from, move.to, record->arraySize, mTempUniforms)) {
      result = UniformStoreResult::OutOfMemory;
      break;
    }
  }
  std::unique_ptr<PendingPlacement[]> active;
  std::unique_ptr<PendingPlacement[]> inactive;
  uint32_t activeCount = 0;
  uint32_t inactiveCount = 0;
  if (result == UniformStoreResult::Ok && !collectPendingPlacements(active, activeCount, inactive, inactiveCount))
    result = UniformStoreResult::OutOfMemory;
  if (result == UniformStoreResult::Ok)
    result = placeUniformsInFreeLocations(active.get(), activeCount, mTempUniforms);
  // The limit is tested before the inactive uniforms are placed, so these do not count towards it.
  if (result == UniformStoreResult::Ok && mTempUniforms.size() > kMaxUniformLocations)
    result = UniformStoreResult::Conflict;
  if (result == UniformStoreResult::Ok) {
    // The reservations have kept active uniforms out of these ranges. Once the placeholders are
    // removed, the ranges become ordinary gaps that inactive uniforms may use.
    for (const auto &placeholder : mPlaceholderLocations) {
      delete mTempUniforms[uint32_t(placeholder.second)];
      mTempUniforms[uint32_t(placeholder.second)] = nullptr;
    }
    result = placeUniformsInFreeLocations(inactive.get(), inactiveCount, mTempUniforms);
  }
  // Records not placed before a failure have no new location left; they
  // are released with the old table rather than lost.
  for (__GLSLuniform *record : mLocations)
    delete record;
  mLocations.clear();
  std::swap(mLocations, mTempUniforms);
  mPlaceholderLocations.clear();
  if (result != UniformStoreResult::Ok) {
    mLocationRemap.clear();
    return result;
  }
  // The names still hold provisional indices, so each is translated once from old to new: with a
  // move from 3 to 10, uniformIndexBase + 3 becomes uniformIndexBase + 10. Values below
  // uniformIndexBase do not refer to the location table and stay as they are.
  for (auto &entry : mUniformNames.index) {
    if (entry.second < 0 || uint32_t(entry.second) < uniformIndexBase)
      continue;
    if (const UniformLocationMove *move = mLocationRemap.find(uint32_t(entry.second) - uniformIndexBase))
      entry.second = int32_t(uniformIndexBase + move->to);
  }
  return UniformStoreResult::Ok;
}

//===----------------------------------------------------------------------===//
// Finalisation
//===----------------------------------------------------------------------===//

void ProgramUniformsImpl::finalizeActiveUniforms() {
  // Has to follow assignUniformLocations, as the numbering follows final table order. The active
  // indices are dense from 0, and mActiveUniforms records the location of each. Inner-array starts
  // that are active get numbers of their own.
  uint32_t next = 0;
  for (size_t i = 0; i < mLocations.size(); ++i) {
    __GLSLuniform *record = mLocations[i];
    if (!record || !record->active)
      continue;
    record->activeIndex = int32_t(next++);
    mActiveUniforms.push_back(uint32_t(i));
    ++mActiveUniformCount;
  }
  for (uint32_t b = 0; b < mUniformBlockCount; ++b) {
    __GLuniformBlock *block = mUniformBlocks[b];
    if (!block)
      continue;
    // The block lists are rebuilt only after the numbering above, because they store the members'
    // active indices.
    block->activeUniformIndices.clear();
    for (const __GLSLuniform *member : block->members)
      if (member->active)
        block->activeUniformIndices.push_back(uint32_t(member->activeIndex));
  }
  for (const auto &pending : mPendingAtomicCounters) {
    uint32_t location = pending.first;
    // The pending keys are indices from registration, so they must be translated before the table
    // is read. Both the pending list and the remap have served their purpose after this loop and
    // are cleared below.
    if (const UniformLocationMove *move = mLocationRemap.find(location))
      location = move->to;
    __GLSLuniform *record = location < mLocations.size() ? mLocations[location] : nullptr;
    if (record && record->active)
      addAtomicCounterToBuffers(record, pending.second);
  }
  mHasAtomicCounters = mAtomicCounterBufferOfUniform.empty() ? 0 : 1;
  mPendingAtomicCounters.clear();
  mLocationRemap.clear();
}

// Adds one counter uniform to the buffer of its binding, creating the buffer when the binding
// first appears. An array counts as one uniform in activeCounterCount, but its full length enters
// the data size.
void ProgramUniformsImpl::addAtomicCounterToBuffers(__GLSLuniform *record, uint8_t stageMask) {
  uint8_t binding = record->binding;
  // Each counter takes 4 bytes, and a negative offset is read as 0. An array of 3 at offset 8 ends
  // at 20. The buffer keeps the largest end seen, so a single counter at offset 0 added later
  // leaves it at 20.
  uint32_t end = uint32_t(std::max(record->atomicOffset, 0)) + 4 * record->arraySize;
  size_t index = 0;
  while (index < mAtomicCounterBuffers.size() && mAtomicCounterBuffers[index].binding != binding)
    ++index;
  if (index == mAtomicCounterBuffers.size()) {
    AtomicCounterBuffer buffer;
    buffer.binding = binding;
    buffer.dataSize = end;
    buffer.activeCounterCount = 1;
    buffer.activeUniformIndices.push_back(uint32_t(record->activeIndex));
    mAtomicCounterBuffers.push_back(std::move(buffer));
  } else {
    AtomicCounterBuffer &buffer = mAtomicCounterBuffers[index];
    buffer.dataSize = std::max(buffer.dataSize, end);
    ++buffer.activeCounterCount;
    buffer.activeUniformIndices.push_back(uint32_t(record->activeIndex));
  }
  // Each inner array has an active index of its own, following the head's in table order. With all
  // inner arrays active, atomic_uint c[2][3] gives 6 / 3 = 2, and a head index of 7 maps both 7
  // and 8 to this buffer.
  uint32_t innerArrays = record->arraySize / std::max<uint32_t>(record->innermostArraySize, 1);
  for (uint32_t k = 0; k < innerArrays; ++k)
    mAtomicCounterBufferOfUniform[uint32_t(record->activeIndex) + k] = uint32_t(index);
  for (uint32_t s = 0; s < kStageCount; ++s) {
    // A stage is entered only if it both declared the counter and is marked as using the record.
    // The set is keyed by buffer index, while the list holds each binding once, however many
    // counters share it.
    if (!(record->stageMask & stageMask & (1u << s)))
      continue;
    mStageAtomicBufferSets[s][uint32_t(index)] = binding;
    std::vector<uint32_t> &list = mStageAtomicBufferLists[s];
    if (std::find(list.begin(), list.end(), binding) == list.end())
      list.push_back(binding);
  }
}

} // namespace qa
