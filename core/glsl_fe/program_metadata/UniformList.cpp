//===- core/glsl_fe/program_metadata/UniformList.cpp - Stage uniforms -----===//
//
// The entry lists, the remap and the serialised forms of the uniform list
// and the sampler map. The build from the linked uniforms is the stage
// metadata's (ShaderMetadata.cpp): it hands out the stage's running
// physical-location counters.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/program_metadata/UniformList.h"

#include "core/glsl_fe/program_metadata/ResourceNames.h"

#include <algorithm>
#include <new>
#include <set>

namespace qa {

namespace {

// Null slots need no test because deleting null does nothing. Clearing afterwards drops the
// dangling pointers, so a second call on the same list is harmless.
void freeAll(std::vector<ShaderUniformEntry *> &list) {
  for (ShaderUniformEntry *entry : list)
    delete entry;
  list.clear();
}

// The list takes ownership of the entry, and a null entry empties the slot after freeing what it
// held.
void storeAt(std::vector<ShaderUniformEntry *> &list, uint32_t index, ShaderUniformEntry *entry) {
  // The index is widened before adding 1, so the largest 32-bit index does not wrap to a size of
  // 0.
  if (index >= list.size())
    list.resize(size_t(index) + 1, nullptr);
  // Storing the pointer a slot already holds must not free it, or the slot would be left dangling.
  if (list[index] != entry)
    delete list[index];
  list[index] = entry;
}

// Null slots are written too, as a single 0 byte, because a slot's position is its location index.
// A list of one entry and one null gives count 2, byte 1, the entry, byte 0.
void writeList(BinaryWriteStream &stream, const char *section, const std::vector<ShaderUniformEntry *> &list) {
  stream.beginSection(section);
  writeStreamValue(stream, uint32_t(list.size()));
  for (const ShaderUniformEntry *entry : list) {
    uint8_t present = entry != nullptr;
    writeStreamValue(stream, present);
    if (entry)
      entry->write(stream);
  }
  stream.endSection(section);
}

void readList(BinaryReadStream &stream, const char *section, std::vector<ShaderUniformEntry *> &list) {
  stream.beginSection(section);
  // The old entries go before the count is read, so a bad count leaves the list empty rather than
  // stale.
  freeAll(list);
  uint32_t count = 0;
  readStreamValue(stream, count);
  // Each slot is at least its present byte.
  if (!countFitsStream(stream, count, 1))
    return;
  // Slots start out null, so those not reached when the stream fails can still be looked up and
  // freed.
  list.resize(count, nullptr);
  for (uint32_t i = 0; i < count && stream.ok(); ++i) {
    uint8_t present = 0;
    readStreamValue(stream, present);
    if (!stream.ok() || !present)
      continue;
    auto *entry = new (std::nothrow) ShaderUniformEntry;
    if (!entry) {
      stream.setError(BinaryStreamError::OutOfMemory);
      return;
    }
    // The list owns the entry before its fields are read; if that read fails, the partly filled
    // entry is still freed with the list.
    list[i] = entry;
    entry->read(stream);
  }
  stream.endSection(section);
}

} // namespace

ShaderUniformList::~ShaderUniformList() {
  freeAll(mUserUniforms);
  freeAll(mBuiltInUniforms);
}

void ShaderUniformList::store(uint32_t id, ShaderUniformEntry *entry) {
  if (id < BuiltInUniformLocationBase)
    storeAt(mUserUniforms, id, entry);
  else
    storeAt(mBuiltInUniforms, id - BuiltInUniformLocationBase, entry);
}

// Binary search that relies on the ascending order insert keeps. With `from` keys 2, 5, 9, a
// search for 6 gives position 2 and one for 10 gives 3, the size, so callers check the position
// before using it.
uint32_t UniformLocationRemap::lowerBound(uint32_t from) const {
  const UniformLocationMove *found =
      std::lower_bound(mEntries.begin(), mEntries.end(), from,
                       [](const UniformLocationMove &entry, uint32_t key) { return entry.from < key; });
  return uint32_t(found - mEntries.begin());
}

bool UniformLocationRemap::assign(uint32_t from, uint32_t to) {
  uint32_t at = lowerBound(from);
  if (at < mEntries.size() && mEntries[at].from == from) {
    mEntries[at].to = to;
    return true;
  }
  return insert(from, to);
}

bool UniformLocationRemap::insert(uint32_t from, uint32_t to) {
  uint32_t at = lowerBound(from);
  if (at < mEntries.size() && mEntries[at].from == from)
    return true;
  // Growing first means a failed allocation returns before any entry has been shifted. The
  // position found above is an index, so it stays valid if the storage moves.
  if (!mEntries.pushBack(UniformLocationMove{}))
    return false;
  // Shifts from the back so that no entry is overwritten before it is copied. Inserting 7 into
  // keys 2, 5, 9 has position 2: 9 moves from slot 2 to slot 3, then 7 takes slot 2.
  for (uint32_t k = mEntries.size() - 1; k > at; --k)
    mEntries[k] = mEntries[k - 1];
  mEntries[at] = UniformLocationMove{from, to};
  return true;
}

const UniformLocationMove *UniformLocationRemap::find(uint32_t from) const {
  uint32_t at = lowerBound(from);
  return at < mEntries.size() && mEntries[at].from == from ? &mEntries[at] : nullptr;
}

// Steps back one from the first entry whose key exceeds the index. With keys 2, 5, 9, index 7 and
// index 5 both give the entry of 5, and index 1 gives null.
const UniformLocationMove *UniformLocationRemap::floor(uint32_t index) const {
  auto below = [](uint32_t key, const UniformLocationMove &entry) { return key < entry.from; };
  const UniformLocationMove *above = std::upper_bound(mEntries.begin(), mEntries.end(), index, below);
  return above == mEntries.begin() ? nullptr : above - 1;
}

void ShaderUniformList::remapUserUniforms(const UniformLocationRemap &remap) {
  // Sources are looked up in this snapshot, since an earlier move may already have overwritten a
  // slot that a later move reads. With moves 0 to 1 and 1 to 2, the second still finds the entry
  // originally at 1.
  std::vector<ShaderUniformEntry *> before = mUserUniforms;
  for (const UniformLocationMove &move : remap) {
    uint32_t from = move.from, to = move.to;
    if (from >= before.size() || !before[from])
      continue;
    ShaderUniformEntry *entry = before[from];
    if (to >= mUserUniforms.size())
      mUserUniforms.resize(size_t(to) + 1, nullptr);
    mUserUniforms[to] = entry;
    // The old slot is cleared only while it still holds this entry; after 0 to 1, slot 1 holds the
    // newcomer when 1 to 2 runs and must keep it.
    if (from != to && mUserUniforms[from] == entry)
      mUserUniforms[from] = nullptr;
  }
  // An entry another one was moved over is no longer reachable.
  std::set<const ShaderUniformEntry *> kept(mUserUniforms.begin(), mUserUniforms.end());
  // Freeing waits until all moves are done, because an overwritten entry may still be placed
  // elsewhere by a later move. If two moves share a target, the later one stays and the earlier
  // entry is freed here. Entries without a move survive unless something landed on their slot.
  for (ShaderUniformEntry *entry : before)
    if (entry && !kept.count(entry))
      delete entry;
}

void ShaderUniformList::write(BinaryWriteStream &stream) const {
  stream.beginSection("ShaderUniformList");
  writeList(stream, "mUserUniforms", mUserUniforms);
  writeList(stream, "mBuiltInUniforms", mBuiltInUniforms);
  stream.endSection("ShaderUniformList");
}

void ShaderUniformList::readEntries(BinaryReadStream &stream) {
  stream.beginSection("ShaderUniformList");
  readList(stream, "mUserUniforms", mUserUniforms);
  // Done here as well as in readList, so that a failure in the user list does not leave old
  // built-in entries beside new user ones.
  freeAll(mBuiltInUniforms);
  if (stream.ok())
    readList(stream, "mBuiltInUniforms", mBuiltInUniforms);
  stream.endSection("ShaderUniformList");
}

// The field order and widths are the serialised format; read must change together with it.
void ShaderUniformEntry::write(BinaryWriteStream &stream) const {
  stream.beginSection("ShaderUniformEntry");
  stream.beginSection("PhysicalLocations");
  writeStreamValue(stream, uint32_t(physicalLocations.size()));
  for (const PhysicalLocation &location : physicalLocations) {
    writeStreamValue(stream, location.kind);
    writeStreamValue(stream, location.runningIndex);
  }
  stream.endSection("PhysicalLocations");
  writeStreamValue(stream, slotsPerEntry);
  writeStreamValue(stream, continuationSlots);
  writeStreamValue(stream, isSampler);
  stream.endSection("ShaderUniformEntry");
}

void ShaderUniformEntry::read(BinaryReadStream &stream) {
  stream.beginSection("ShaderUniformEntry");
  uint32_t count = 0;
  readStreamValue(stream, count);
  // Each location takes two 32-bit values, so a count of 3 needs 24 bytes left before the vector
  // is sized.
  if (!countFitsStream(stream, count, 2 * sizeof(uint32_t)))
    return;
  physicalLocations.resize(count);
  for (uint32_t i = 0; i < count && stream.ok(); ++i) {
    readStreamValue(stream, physicalLocations[i].kind);
    readStreamValue(stream, physicalLocations[i].runningIndex);
  }
  readStreamValue(stream, slotsPerEntry);
  readStreamValue(stream, continuationSlots);
  readStreamValue(stream, isSampler);
  stream.endSection("ShaderUniformEntry");
}

void SamplerMap::freeEntries() {
  for (Entry *entry : entries)
    delete entry;
  entries.clear();
}

void SamplerMap::adopt(std::vector<Entry *> &slots) {
  freeEntries();
  // Trailing nulls are dropped and inner ones kept, since position selects the sampler: slots a,
  // null, b, null, null become three entries.
  size_t count = slots.size();
  while (count && !slots[count - 1])
    --count;
  entries.assign(slots.begin(), slots.begin() + std::ptrdiff_t(count));
  // Emptying the caller's vector leaves the map as the sole owner of the pointers.
  slots.clear();
}

void SamplerMap::write(BinaryWriteStream &stream) const {
  stream.beginSection("SamplerMap");
  writeStreamValue(stream, getCount());
  // An empty map is written as its count alone, without the base; read returns on a count of 0 to
  // match, leaving its base as it was.
  if (!entries.empty()) {
    writeStreamValue(stream, base);
    for (const Entry *entry : entries) {
      uint8_t present = entry != nullptr;
      writeStreamValue(stream, present);
      if (entry)
        entry->write(stream);
    }
  }
  stream.endSection("SamplerMap");
}

void SamplerMap::read(BinaryReadStream &stream) {
  stream.beginSection("SamplerMap");
  freeEntries();
  uint32_t count = 0;
  readStreamValue(stream, count);
  if (!stream.ok() || count == 0)
    return;
  readStreamValue(stream, base);
  if (!countFitsStream(stream, count, 1))
    return;
  entries.resize(count, nullptr);
  for (uint32_t i = 0; i < count && stream.ok(); ++i) {
    uint8_t present = 0;
    readStreamValue(stream, present);
    if (!stream.ok() || !present)
      continue;
    auto *entry = new (std::nothrow) Entry;
    if (!entry) {
      stream.setError(BinaryStreamError::OutOfMemory);
      return;
    }
    // Stored before it is read, so the map frees the entry even when its read fails partway.
    entries[i] = entry;
    if (!entry->read(stream))
      return;
  }
  stream.endSection("SamplerMap");
}

void SamplerMap::Entry::write(BinaryWriteStream &stream) const {
  stream.beginSection("SamplerMap::Entry");
  stream.write(bytes, sizeof bytes);
  writeStreamValue(stream, value);
  writeStreamValue(stream, type);
  // The flag bit, not the vector's size, decides whether ids are written, so it must be set for
  // the ids to be kept.
  if (bytes[3] & 1u) {
    stream.beginSection("CorrelatedUniformIds");
    writeStreamValue(stream, uint32_t(correlatedUniformIds.size()));
    for (uint32_t id : correlatedUniformIds)
      writeStreamValue(stream, id);
    stream.endSection("CorrelatedUniformIds");
  }
  stream.endSection("SamplerMap::Entry");
}

bool SamplerMap::Entry::read(BinaryReadStream &stream) {
  stream.beginSection("SamplerMap::Entry");
  stream.read(bytes, sizeof bytes);
  readStreamValue(stream, value);
  readStreamValue(stream, type);
  // The flag comes from the bytes just read, which is why they precede the ids in the stream.
  // Without it the id vector is left untouched, empty in the entries SamplerMap::read creates.
  if (stream.ok() && (bytes[3] & 1u)) {
    uint32_t count = 0;
    readStreamValue(stream, count);
    if (!countFitsStream(stream, count, sizeof(uint32_t)))
      return false;
    correlatedUniformIds.resize(count);
    for (uint32_t i = 0; i < count && stream.ok(); ++i)
      readStreamValue(stream, correlatedUniformIds[i]);
  }
  stream.endSection("SamplerMap::Entry");
  return stream.ok();
}

} // namespace qa
