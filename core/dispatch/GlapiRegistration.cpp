// Building, sharing and installing platform-layout dispatch tables.
#include "core/dispatch/GlapiRegistration.h"

#include "core/context/CurrentContext.h"
#include "core/dispatch/DispatchTable.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace qa {
namespace {

// While these three stand in, no platform table is built: the size of 0 makes `build` return
// before it registers a name.
void fallbackSetDispatch(void*) {}
unsigned int fallbackGetDispatchTableSize() { return 0; }
int fallbackAddDispatch(const char* const*, const char*) { return -1; }

// Written once, by the first screen creation, before any table exists that
// installGlapiDispatch could hand over.
GlapiPlatform gPlatform = {fallbackSetDispatch, fallbackGetDispatchTableSize,
                           fallbackAddDispatch};

// The offset is in bytes, so 8 reads slot 0. Copying the bits lets slots of different prototypes
// be compared and stored as plain words.
uint64_t sourceWord(const DispatchTable& source, int32_t slotOffset) {
  uint64_t word;
  std::memcpy(&word, reinterpret_cast<const char*>(&source) + slotOffset, sizeof(word));
  return word;
}

// Zero can end a list because byte offset 0 of a table is the count word, never a slot.
uint32_t recordCount(const EntryPointRecord* records) {
  uint32_t count = 0;
  while (records[count].slotOffset != 0)
    ++count;
  return count;
}

} // namespace

const GlapiPlatform& glapiPlatform() { return gPlatform; }

GlapiPlatform glapiFallbacks() {
  return {fallbackSetDispatch, fallbackGetDispatchTableSize, fallbackAddDispatch};
}

void setGlapiPlatform(const GlapiPlatform& platform) { gPlatform = platform; }

// Takes no lock, so no other thread may still be using the cache. Table pointers that `tableFor`
// returned dangle afterwards.
GlapiTableCache::~GlapiTableCache() {
  while (entries_) {
    Entry* entry = entries_;
    entries_ = entry->next;
    std::free(entry->sourceWords);
    std::free(entry->table);
    delete entry;
  }
}

uint64_t* GlapiTableCache::tableFor(PlatformTableKind kind, const DispatchTable& source,
                                    const GlapiPlatform& platform) {
  // Such a kind has no record list, and `find` would read through a null pointer.
  if (kind >= kPlatformTableKinds)
    return nullptr;
  // Held across both the search and the build, so a second thread that needs the same set waits
  // and then finds the finished entry.
  std::lock_guard<std::mutex> lock(mutex_);
  Entry* entry = find(kind, source);
  if (!entry)
    entry = build(kind, source, platform);
  // A failed build adds no entry, so the next call tries again.
  return entry ? entry->table : nullptr;
}

uint32_t GlapiTableCache::tableCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  uint32_t count = 0;
  for (Entry* entry = entries_; entry; entry = entry->next)
    ++count;
  return count;
}

// The caller must hold `mutex_`. Only slots in the kind's record list are compared, so sources
// that differ elsewhere share a table.
GlapiTableCache::Entry* GlapiTableCache::find(PlatformTableKind kind,
                                              const DispatchTable& source) const {
  const EntryPointRecord* records = entryPointRecords(kind);
  for (Entry* entry = entries_; entry; entry = entry->next) {
    if (entry->kind != kind)
      continue;
    uint32_t i = 0;
    while (records[i].slotOffset != 0 &&
           entry->sourceWords[i] == sourceWord(source, records[i].slotOffset))
      ++i;
    // Stopping at the terminator means every word matched; stopping earlier means record `i`
    // differs.
    if (records[i].slotOffset == 0)
      return entry;
  }
  return nullptr;
}

GlapiTableCache::Entry* GlapiTableCache::build(PlatformTableKind kind, const DispatchTable& source,
                                               const GlapiPlatform& platform) {
  const uint64_t size = platform.getDispatchTableSize();
  if (size == 0)
    return nullptr;
  const EntryPointRecord* records = entryPointRecords(kind);
  const uint32_t count = recordCount(records);
  // Zeroed, so platform entries that no record is assigned to stay null.
  auto* table = static_cast<uint64_t*>(std::calloc(size, sizeof(uint64_t)));
  auto* words = static_cast<uint64_t*>(std::calloc(count, sizeof(uint64_t)));
  // Links to the current head, but `entries_` itself changes only once the table is filled, so a
  // failure here leaves the list intact.
  Entry* entry = new (std::nothrow) Entry{entries_, kind, words, table};
  if (!table || !words || !entry) {
    std::free(table);
    std::free(words);
    delete entry;
    return nullptr;
  }
  for (uint32_t i = 0; i < count; ++i) {
    // Kept even if the platform refuses the name, since `find` compares the word of every record.
    words[i] = sourceWord(source, records[i].slotOffset);
    // Passing the address of `name` works as a name list because the null `nameEnd` follows it
    // directly in the record.
    const int index = platform.addDispatch(&records[i].name, records[i].signature);
    // A refused name, or an index outside the table the platform described,
    // leaves no entry behind.
    if (index >= 0 && uint64_t(index) < size)
      table[index] = words[i];
  }
  entries_ = entry;
  return entry;
}

void installGlapiDispatch(const DispatchTable& table) {
  // The reference is followed at each install, so a platform table stored there later is picked up
  // by the next call.
  void* platformTable = table.glapiTableRef ? *table.glapiTableRef : nullptr;
  gPlatform.setDispatch(platformTable);
}

// A null table clears both the driver's current table and the platform's.
void setCurrentDispatch(GlContext*, DispatchTable* table) {
  setCurrentDispatchTable(table);
  if (table)
    installGlapiDispatch(*table);
  else
    gPlatform.setDispatch(nullptr);
}

} // namespace qa
