// The run-time uniform storage's lifetime and its build from the link-time
// store: one entry per location with its value slots, the initial values,
// the sampler, handle and image lists, the blocks and deep copies of the
// per-stage subroutine tables.
#include "core/glsl/ProgramUniformStorage.h"

#include "core/context/GlError.h"

#include <GL/glcorearb.h>

#include <bitset>
#include <cstring>
#include <new>

namespace qa {
namespace {

// Turns link-time uniform records into the run-time tables, starting from
// buildProgramUniformStore, which empties the storage, fills it through buildTables and only then
// turns slot indices into pointers. Locations are appended in link order, each with its value
// slots at the tail of one shared array, and the sampler, handle and image lists are then looked
// up in the finished location table. A failed allocation travels up as false or null, and the top
// level answers it with a second reset, so the helpers may leave partial tables behind.
constexpr int16_t kRunInt = 0x1404;
constexpr int16_t kRunUint = 0x1405;
constexpr int16_t kRunFloat = 0x1406;
constexpr int16_t kRunBool = 0x1407;
constexpr int16_t kRunDouble = 0x140A;

// Value slots of one element: one per column, one per row of a row-major
// uniform (the stage binding walks them that way), two per column or row
// for doubles.
uint32_t slotsPerElement(const __GLSLuniform &record, uint8_t kind) {
  // A row-major uniform with 3 rows and 2 columns takes 3 slots, or 6 as doubles; column-major it
  // takes 2 or 4.
  uint32_t vectors = record.rowMajor ? record.rows : record.columns;
  // A zero dimension still counts as one vector, so an entry owns at least one slot.
  if (vectors == 0)
    vectors = 1;
  return kind == UniformValueKind::Double ? 2 * vectors : vectors;
}

// The entry records its slots by index because the value array still grows while later locations
// are appended. The valueSlots pointer stays null until pointEntriesAtValueSlots runs, and
// setState stays NeverSet until initial values are applied.
std::unique_ptr<UniformLocationEntry> makeLocationEntry(const __GLSLuniform &record, uint32_t valueSlotIndex,
                                                        uint32_t valueSlotCount) {
  std::unique_ptr<UniformLocationEntry> entry(new (std::nothrow) UniformLocationEntry);
  if (!entry)
    return nullptr;
  // Only the low six mask bits count as stages: a stageMask of 0x11 gives 2, and higher bits are
  // dropped.
  entry->stageEntryCount = uint8_t(std::bitset<kUniformStageCount>(record.stageMask & 0x3F).count());
  entry->firstLocation = record.firstLocation;
  entry->valueSlotIndex = valueSlotIndex;
  entry->valueSlotCount = valueSlotCount;
  entry->name = record.name;
  entry->arraySize = record.arraySize;
  entry->arrayElement = record.arrayElement;
  entry->rows = record.rows;
  entry->columns = record.columns;
  entry->rowMajor = record.rowMajor;
  entry->baseType = record.baseType;
  copyOptionalIntVector(entry->arrayDims, record.arrayDims);
  return entry;
}

// The record's template slot and its copies; only the first slot of a
// double element keeps the handle flag.
void appendRecordSlots(std::vector<UniformValueSlot> &slots, const __GLSLuniform &record, uint8_t kind,
                       uint32_t count) {
  // The first slot is pushed ahead of the loop, so a count of 4 adds one slot and then three
  // copies. The total must equal the valueSlotCount given to the entry, or the next entry's index
  // would point at the wrong slot.
  UniformValueSlot slot;
  slot.kind = kind;
  slot.isHandle = record.isHandle;
  if (record.isHandle)
    slot.handleState[0] = record.variableType.bindlessLayout;
  slots.push_back(slot);
  // Clearing the flag after the first push affects only the copies: a double element of 4 slots
  // carries 1, 0, 0, 0, while other kinds repeat the flag in every slot.
  if (kind == UniformValueKind::Double)
    slot.isHandle = 0;
  for (uint32_t i = 1; i < count; ++i)
    slots.push_back(slot);
}

// Picks the applier by the run's own component type, not the uniform's; conversion to the slot's
// kind is left to the applier. A run with any other type code is ignored without failing the
// build.
void applyRun(ProgramUniformStorage &store, uint32_t key, const UniformInitialValue &run) {
  switch (run.valueType) {
  case kRunInt:
    return store.applyInitialInts(key, run.components, run.count, run.firstComponent);
  case kRunUint:
    return store.applyInitialUints(key, run.components, run.count, run.firstComponent);
  case kRunFloat:
    return store.applyInitialFloats(key, run.components, run.count, run.firstComponent);
  case kRunBool:
    return store.applyInitialBools(key, run.components, run.count, run.firstComponent);
  case kRunDouble:
    return store.applyInitialDoubles(key, run.components, run.count, run.firstComponent);
  default:
    return;
  }
}

// Adds exactly one element to the location table on success, so the table index remains the
// location number. False means the entry could not be allocated, and in that case neither table
// has changed.
bool appendLocation(ProgramUniformStorage &store, const __GLSLuniform *record) {
  if (!record) {
    // An unused location still needs its null placeholder, or every later location would shift
    // down by one.
    store.locations.emplace_back();
    return true;
  }
  uint8_t kind = uniformValueKindOfTypeCode(record->variableType.baseTypeCode);
  uint32_t count = slotsPerElement(*record, kind);
  // The current slot total becomes the entry's first index, so it must be read before the slots
  // are appended: with 5 slots present and a count of 2, the entry owns slots 5 and 6.
  std::unique_ptr<UniformLocationEntry> entry =
      makeLocationEntry(*record, uint32_t(store.valueSlots.size()), count);
  if (!entry)
    return false;
  // The entry lives on the heap, so this address stays good after ownership moves into the table.
  UniformLocationEntry *placed = entry.get();
  store.locations.push_back(std::move(entry));
  appendRecordSlots(store.valueSlots, *record, kind, count);
  if (record->initialValues.empty())
    return true;
  // The appliers receive only the store and this key, which is why the entry and its slots are
  // already in place. The key names element 0 of the uniform: a base of 2029 and a firstLocation
  // of 3 give 2032.
  uint32_t key = store.uniformIndexBase + record->firstLocation;
  for (const UniformInitialValue &run : record->initialValues)
    applyRun(store, key, run);
  // Set whenever the record has runs, even if applyRun ignored them.
  placed->setState = UniformSetState::Initialised;
  return true;
}

// The entry of one element of a listed record; null when the table has none.
UniformLocationEntry *entryOfRecord(const ProgramUniformStorage &store, const __GLSLuniform *record) {
  if (!record)
    return nullptr;
  // Element 2 of an array whose firstLocation is 5 is looked up at 7. An index past the table or
  // an unused location gives null, so callers must check.
  return store.entryAt(record->firstLocation + record->arrayElement);
}

// The list borrows pointers owned by the location table, which must be filled first. Records
// without an entry are skipped, so list positions need not match record positions.
void appendListedEntries(const ProgramUniformStorage &store, const std::vector<__GLSLuniform *> &records,
                         std::vector<UniformLocationEntry *> &list) {
  for (const __GLSLuniform *record : records)
    if (UniformLocationEntry *entry = entryOfRecord(store, record))
      list.push_back(entry);
}

void copyBlock(RuntimeUniformBlock &block, const __GLuniformBlock &source) {
  block.sealed = source.sealed;
  block.binding = source.binding;
  // The byte count comes from the destination, so both arrays must keep the same element type and
  // stage count.
  std::memcpy(block.stageSlots, source.stageSlots, sizeof block.stageSlots);
  block.arrayIndex = source.arrayIndex;
}

// Blocks keep their link-time index, and a gap in the source stays null because the storage was
// emptied beforehand.
bool copyBlocks(ProgramUniformStorage &store, const ProgramUniformsImpl &linkStore) {
  copyBlock(store.defaultBlock, linkStore.mLegacyUniformBlock);
  for (uint32_t b = 0; b < kMaxUniformBlocks; ++b) {
    const __GLuniformBlock *source = linkStore.mUniformBlocks[b];
    if (!source)
      continue;
    store.uniformBlocks[b].reset(new (std::nothrow) RuntimeUniformBlock);
    if (!store.uniformBlocks[b])
      return false;
    copyBlock(*store.uniformBlocks[b], *source);
  }
  return true;
}

void copyScalarTables(ProgramUniformStorage &store, const ProgramUniformsImpl &linkStore) {
  // Replaces the base that reset left, and has to happen before appendLocation forms its
  // initial-value keys.
  store.uniformIndexBase = linkStore.uniformIndexBase;
  store.uniformNames = linkStore.mUniformNames;
  store.builtInUniformIds = linkStore.mBuiltInUniformIds;
  store.uniformBlockCount = linkStore.mUniformBlockCount;
  store.activeUniforms = linkStore.mActiveUniforms;
  store.hasAtomicCounters = linkStore.mHasAtomicCounters;
  store.atomicCounterBuffers = linkStore.mAtomicCounterBuffers;
}

// Only the subroutine copy can report failure. The table that fails is emptied by the copy itself,
// while those of earlier stages stay filled until the caller resets the storage.
bool copyStageTables(ProgramUniformStorage &store, const ProgramUniformsImpl &linkStore) {
  for (uint32_t i = 0; i < kUniformStageCount; ++i) {
    if (!copyStageSubroutineTable(store.stageSubroutines[i], linkStore.mStageSubroutines[i]))
      return false;
    store.stageBindingSlotCounts[i] = linkStore.mStageBindingSlotCounts[i];
    store.stageAtomicBufferSets[i] = linkStore.mStageAtomicBufferSets[i];
    store.stageAtomicBufferLists[i] = linkStore.mStageAtomicBufferLists[i];
  }
  return true;
}

bool buildTables(ProgramUniformStorage &store, const ProgramUniformsImpl &linkStore) {
  copyScalarTables(store, linkStore);
  if (!copyStageTables(store, linkStore))
    return false;
  store.locations.reserve(linkStore.mLocations.size());
  for (const __GLSLuniform *record : linkStore.mLocations)
    if (!appendLocation(store, record))
      return false;
  appendListedEntries(store, linkStore.mSamplerUniforms, store.samplerEntries);
  appendListedEntries(store, linkStore.mHandleUniforms, store.handleEntries);
  // Unlike the sampler and handle lists, this one keeps an element for each scheme even when no
  // entry is found, so positions match the link-time list and readers must expect a null entry. A
  // scheme without a uniform leaves the type, qualifiers and format at 0.
  for (const ImageUniformScheme &scheme : linkStore.mImageUniformSchemes) {
    RuntimeImageUniform image;
    image.entry = entryOfRecord(store, scheme.uniform);
    std::memcpy(image.stageIndices, scheme.stageIndices, sizeof image.stageIndices);
    if (scheme.uniform) {
      image.glType = scheme.uniform->glType;
      image.memoryQualifiers = scheme.uniform->imageQualifiers;
      image.imageFormat = scheme.uniform->imageFormat;
    }
    store.imageUniforms.push_back(image);
  }
  return copyBlocks(store, linkStore);
}

// Frees the owned entries of a subroutine table and empties it.
void emptySubroutineTable(StageSubroutineTable &table) {
  // Deleting null does nothing, so this also handles a table whose duplication stopped halfway.
  for (SubroutineFunctionEntry *entry : table.functions)
    delete entry;
  for (SubroutineTypeEntry *entry : table.types)
    delete entry;
  for (__GLSubroutineUniform *record : table.uniformSlots)
    delete record;
  table.functions.clear();
  table.types.clear();
  table.uniformSlots.clear();
  table.uniformNames.clear();
  table.functionNames.clear();
}

// Duplicates every entry of \p source into \p destination (a null entry
// stays null); false at the first that cannot be allocated.
template <class Entry>
bool duplicateEntries(const std::vector<Entry *> &source, std::vector<Entry *> &destination) {
  // Filling with null first lets emptySubroutineTable clean up after a failure: if index 3 of 5
  // fails, 0 to 2 are owned copies and 3 and 4 are null. Old pointers are overwritten without
  // being freed, so the destination must arrive empty.
  destination.assign(source.size(), nullptr);
  for (size_t i = 0; i < source.size(); ++i) {
    if (!source[i])
      continue;
    destination[i] = new (std::nothrow) Entry(*source[i]);
    if (!destination[i])
      return false;
  }
  return true;
}

// A duplicated subroutine uniform points at its own table's copy of its
// type, never into the source table.
void remapSubroutineTypes(const StageSubroutineTable &source, StageSubroutineTable &destination) {
  // Duplication preserves positions, so the copy of source type i is destination type i.
  std::map<const SubroutineTypeEntry *, SubroutineTypeEntry *> copies;
  for (size_t i = 0; i < source.types.size(); ++i)
    if (source.types[i])
      copies[source.types[i]] = destination.types[i];
  for (__GLSubroutineUniform *record : destination.uniformSlots) {
    if (!record || !record->type)
      continue;
    // The copied record still holds the source's type pointer, which serves as the lookup key. A
    // type absent from the source table becomes null, so no link into the source survives.
    auto found = copies.find(record->type);
    record->type = found == copies.end() ? nullptr : found->second;
  }
}

} // namespace

// Double d occupies words 2d and 2d+1, so d = 1 reads value[2] and value[3]. Any d above 1 yields
// 0.0 instead of reading past the slot.
double slotDouble(const UniformValueSlot &slot, uint32_t d) {
  double value = 0.0;
  if (d < 2)
    std::memcpy(&value, &slot.value[2 * d], sizeof value);
  return value;
}

//===----------------------------------------------------------------------===//
// Lifetime
//===----------------------------------------------------------------------===//

ProgramUniformStorage::ProgramUniformStorage(uint32_t indexBase) : uniformIndexBase(indexBase) {}

ProgramUniformStorage::~ProgramUniformStorage() = default;

void ProgramUniformStorage::reset() {
  for (std::unique_ptr<RuntimeUniformBlock> &block : uniformBlocks)
    block.reset();
  // This frees the entries that the sampler, handle and image lists point at, so those lists have
  // to be emptied in the same pass.
  locations.clear();
  valueSlots.clear();
  uniformNames.clear();
  samplerEntries.clear();
  handleEntries.clear();
  imageUniforms.clear();
  activeUniforms.clear();
  builtInUniformIds.clear();
  atomicCounterBuffers.clear();
  for (uint32_t i = 0; i < kStageCount; ++i) {
    emptySubroutineTable(stageSubroutines[i]);
    stageAtomicBufferSets[i].clear();
    stageAtomicBufferLists[i].clear();
    stageBindingSlotCounts[i] = 0;
  }
  // The base returns to the program value even if the storage was constructed with another one; a
  // caller that needs a different base must set it afterwards.
  uniformIndexBase = kUniformIndexBase;
  // Assigned in place, so defaultBlockPointer keeps pointing at a valid block.
  defaultBlock = RuntimeUniformBlock();
  uniformBlockCount = 0;
  hasAtomicCounters = 0;
}

UniformLocationEntry *ProgramUniformStorage::entryAt(uint32_t index) const {
  return index < locations.size() ? locations[index].get() : nullptr;
}

// An index at or past the end, such as 5 with 5 slots, gives null. Growing the value array may
// move it, which leaves earlier pointers stale until this runs again.
void ProgramUniformStorage::pointEntriesAtValueSlots() {
  for (std::unique_ptr<UniformLocationEntry> &entry : locations)
    if (entry)
      entry->valueSlots = entry->valueSlotIndex < valueSlots.size() ? &valueSlots[entry->valueSlotIndex] : nullptr;
}

// The caller owns the result and releases it with destroyProgramUniformStorage.
ProgramUniformStorage *createProgramUniformStorage(GlContext *ctx) {
  auto *storage = new (std::nothrow) ProgramUniformStorage(kUniformIndexBase);
  if (storage)
    storage->context = ctx;
  return storage;
}

void destroyProgramUniformStorage(ProgramUniformStorage *storage) { delete storage; }

//===----------------------------------------------------------------------===//
// Build from the link-time store
//===----------------------------------------------------------------------===//

bool buildProgramUniformStore(GlContext *ctx, ProgramUniformStorage &store, const ProgramUniformsImpl &linkStore) {
  // Entry and slot pointers taken from an earlier build are dead from here on, whether or not the
  // new build succeeds.
  store.reset();
  if (buildTables(store, linkStore)) {
    store.pointEntriesAtValueSlots();
    return true;
  }
  // A storage with a missing entry or block would send the setters to a
  // location that does not exist: nothing of the build stays.
  store.reset();
  if (ctx)
    recordGlError(ctx, GL_OUT_OF_MEMORY);
  return false;
}

StageSubroutineTable *copyStageSubroutineTable(StageSubroutineTable &destination,
                                               const StageSubroutineTable &source) {
  // Without this check, assigning a table to itself would delete the entries about to be copied.
  if (&destination == &source)
    return &destination;
  emptySubroutineTable(destination);
  destination.uniformNames = source.uniformNames;
  destination.functionNames = source.functionNames;
  // Stops at the first failing list; the later ones are still empty from the clearing above, so
  // the cleanup sees only null or owned entries.
  if (!duplicateEntries(source.functions, destination.functions) ||
      !duplicateEntries(source.types, destination.types) ||
      !duplicateEntries(source.uniformSlots, destination.uniformSlots)) {
    emptySubroutineTable(destination);
    return nullptr;
  }
  // Needs both the types and the uniform slots duplicated, since it pairs types by index and
  // rewrites the copied records.
  remapSubroutineTypes(source, destination);
  return &destination;
}

} // namespace qa
