//===- core/glsl_fe/link/SubroutineTable.cpp - Subroutine locations -------===//
//
// Before the allocation pass walks a stage, its subroutine state is settled
// into the stage's table of the uniform store: the types in use, the
// location of every active subroutine uniform (explicit ones kept, the
// rest filling the gaps, largest first), the index of every subroutine
// function (explicit ones kept, the rest numbered around them) and the
// default subroutine of every uniform.
//
//===----------------------------------------------------------------------===//

#include "core/glsl_fe/program_metadata/UniformRegistration.h"
#include "core/glsl_fe/base/GlErrorSink.h"
#include "core/glsl_fe/link/inc/p_glsl_regmanager.h"
#include "core/glsl_fe/link/inc/p_traverser_preliminary.h"
#include "core/glsl_fe/types/Symbol.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <set>

namespace qa {
namespace {

// Settles a stage's subroutine uniforms and functions for linking. The types still called are
// numbered first, then a fixed chain of steps runs over one shared work state and stops at the
// first step that fails. Uniforms go before functions, and explicit locations before implicit
// ones, because the gaps are only known once the explicit ranges are. The work state owns records
// and entries until the stage table takes them. Defaults are filled in afterwards, from the index
// lists and location slots this chain leaves behind.
constexpr int64_t kMaxSubroutineUniformLocations = 1024;
constexpr int64_t kMaxSubroutines = 256;

constexpr const char kNoDefinitions[] = "Subroutine call has type that has no subroutine definitions: ";
constexpr const char kConflictingLocations[] = "Conflicting subroutine uniform locations, uniform: ";
constexpr const char kTooManyLocations[] = "MAX_SUBROUTINE_UNIFORM_LOCATIONS exceeded";
constexpr const char kConflictingIndexes[] = "Conflicting subroutine function indexes, function: ";
constexpr const char kOverloaded[] = "Overloaded subroutine name: ";
constexpr const char kTooManySubroutines[] = "MAX_SUBROUTINES exceeded";
constexpr const char kOutOfMemory[] = "Out of memory";

/// The work state of one preparation; whatever it still owns at the end
/// is freed with it.
struct Preparation {
  SubroutineTable &table;
  StageSubroutineTable &stageTable;
  std::string &message;
  std::vector<std::unique_ptr<__GLSubroutineUniform>> records;
  std::vector<std::unique_ptr<SubroutineFunctionEntry>> functions;
  /// Placed uniforms by location.
  std::map<int64_t, __GLSubroutineUniform *> placed;
  /// Unplaced uniforms by element count, in declaration order among equals.
  std::multimap<int64_t, __GLSubroutineUniform *> implicitUniforms;
  std::vector<SubroutineFunctionEntry *> implicitFunctions;
  /// Explicit index -> its function entry (null while only reserved).
  std::map<int64_t, SubroutineFunctionEntry *> explicitFunctions;

  bool fail(const char *text, const std::string &name = std::string()) {
    message = text + name;
    return false;
  }
  bool failOutOfMemory();
};

/// The failure of an entry or record that could not be allocated: the
/// message, and GL_OUT_OF_MEMORY for the context that links.
bool outOfMemory(std::string &message) {
  reportGlError(kGlOutOfMemory);
  message = kOutOfMemory;
  return false;
}

bool Preparation::failOutOfMemory() { return outOfMemory(message); }

const char *nameOf(const Symbol &symbol) { return symbol.name ? symbol.name->c_str() : ""; }

/// The element count of a record, saturated far above every limit so that
/// sums stay exact.
int64_t elementCountOf(const __GLSubroutineUniform &record) {
  int64_t count = 1;
  for (int32_t size : record.arraySizes) {
    // A dimension of zero or less counts as one element. The product cannot overflow, as count is
    // at most 1024 before each multiplication and size fits 32 bits. [40][40] makes 1600 and is
    // returned as 1025.
    count *= size > 0 ? size : 1;
    if (count > kMaxSubroutineUniformLocations)
      return kMaxSubroutineUniformLocations + 1;
  }
  return count;
}

// Makes the records and sorts them into placed or implicitUniforms. Both maps hold bare pointers;
// the objects belong to records.
bool collectSubroutineUniforms(Preparation &work, const std::vector<const Symbol *> &symbols) {
  for (const Symbol *symbol : symbols) {
    if (!symbol || !symbol->isVariable())
      continue;
    const auto *variable = static_cast<const VariableSymbol *>(symbol);
    const GlslType &type = variable->type;
    if (variable->isTypeName || type.storageQualifier != uint8_t(StorageQualifier::Uniform) ||
        type.basicType != BasicType::Subroutine)
      continue;
    auto calls = work.table.callCounts.find(variable->uniqueId);
    int32_t callSites = calls == work.table.callCounts.end() ? 0 : calls->second;
    int64_t location = type.qualifiers.location;
    bool isExplicit = location != -1;
    // Catches only two uniforms with the same start. An array that runs into a later uniform is
    // found in checkExplicitSubroutineLocations, once the map holds them all in order.
    if (isExplicit && work.placed.count(location))
      return work.fail(kConflictingLocations, nameOf(*variable));
    // An uncalled uniform without a location is dropped. An uncalled one with a location goes on:
    // it gets no type, but its range still takes part in the conflict checks and is kept out of
    // the gaps.
    if (!isExplicit && callSites == 0)
      continue;
    std::unique_ptr<__GLSubroutineUniform> record(new (std::nothrow) __GLSubroutineUniform);
    if (!record)
      return work.failOutOfMemory();
    record->name = nameOf(*variable);
    for (uint32_t i = 0; i < type.arraySizes.count(); ++i)
      record->arraySizes.push_back(type.arraySizes[i]);
    record->callSiteCount = callSites;
    if (callSites > 0) {
      const PoolString *typeName = type.getTypeName();
      auto entry = work.table.subroutineTypes.find(typeName ? typeName->c_str() : "");
      // typeIndex is used as a position in the stage table's list, so prepare has to number the
      // types before this step.
      if (entry != work.table.subroutineTypes.end() && entry->second.typeIndex >= 0)
        record->type = work.stageTable.types[size_t(entry->second.typeIndex)];
    }
    if (isExplicit) {
      record->location = int32_t(location);
      work.placed[location] = record.get();
    } else {
      work.implicitUniforms.emplace(elementCountOf(*record), record.get());
    }
    work.records.push_back(std::move(record));
  }
  return true;
}

// Walks the uniforms by ascending location and remembers where the last range ended. An array of 4
// at location 2 ends at 6, so a uniform at 5 is a conflict and one at 6 is not.
bool checkExplicitSubroutineLocations(Preparation &work) {
  int64_t end = 0;
  for (const auto &entry : work.placed) {
    if (entry.first < 0 || entry.first < end)
      return work.fail(kConflictingLocations, entry.second->name);
    end = entry.first + elementCountOf(*entry.second);
  }
  // Testing the last end is enough, because the ranges are now known to be ascending and disjoint.
  // A saturated count of 1025 fails here even from location 0.
  if (end > kMaxSubroutineUniformLocations)
    return work.fail(kTooManyLocations);
  return true;
}

// The erase comes last because it invalidates the iterator. Callers read the element count before
// the call for the same reason.
void place(Preparation &work, std::multimap<int64_t, __GLSubroutineUniform *>::iterator which, int64_t location) {
  which->second->location = int32_t(location);
  work.placed[location] = which->second;
  work.implicitUniforms.erase(which);
}

bool assignImplicitSubroutineLocations(Preparation &work) {
  int64_t next = 0;
  // Entries placed into a gap sort before the explicit uniform being
  // visited, so the walk never meets them.
  for (auto explicitEntry = work.placed.begin(); explicitEntry != work.placed.end(); ++explicitEntry) {
    int64_t location = explicitEntry->first;
    int64_t count = elementCountOf(*explicitEntry->second);
    while (location > next && !work.implicitUniforms.empty()) {
      // upper_bound finds the first size larger than the gap, so the entry before it is the
      // largest that fits; if it is already begin(), nothing fits. A gap of 3 with sizes 1, 2 and
      // 4 waiting takes 2, then 1.
      auto fits = work.implicitUniforms.upper_bound(location - next);
      if (fits == work.implicitUniforms.begin())
        break;
      --fits;
      int64_t size = fits->first;
      place(work, fits, next);
      next += size;
    }
    next = std::max(next, location + count);
  }
  while (!work.implicitUniforms.empty()) {
    // Behind the last explicit uniform the rest go smallest first and leave no holes: with next at
    // 10, sizes 1 and 4 land on 10 and 11.
    auto first = work.implicitUniforms.begin();
    int64_t size = first->first;
    if (next + size > kMaxSubroutineUniformLocations)
      return work.fail(kTooManyLocations);
    place(work, first, next);
    next += size;
  }
  if (next > kMaxSubroutineUniformLocations)
    return work.fail(kTooManyLocations);
  return true;
}

/// Hands every placed uniform with a type to the stage table, from the
/// highest location down; the others are freed with the work state.
bool handOverUniforms(Preparation &work) {
  for (auto entry = work.placed.rbegin(); entry != work.placed.rend(); ++entry) {
    __GLSubroutineUniform *record = entry->second;
    if (!record->type)
      continue;
    // The work state lets go of the record before the stage table gets it, so that its destructor
    // does not free what the table now holds.
    for (auto &owned : work.records)
      if (owned.get() == record)
        owned.release();
    if (!work.stageTable.addUniform(record))
      return work.failOutOfMemory();
  }
  // Active indexes follow ascending location and skip empty slots: occupied slots 0, 3 and 4 get
  // 0, 1 and 2.
  int32_t active = 0;
  for (__GLSubroutineUniform *slot : work.stageTable.uniformSlots)
    if (slot)
      slot->activeIndex = active++;
  return true;
}

// Makes one entry for a function that at least one remaining type lists. Explicit indexes are
// claimed for every function symbol, even one that no type lists.
bool collectSubroutineFunctions(Preparation &work, const std::vector<const Symbol *> &symbols) {
  std::set<std::string> matchedNames;
  uint32_t typeCount = uint32_t(work.table.subroutineTypes.size());
  for (const Symbol *symbol : symbols) {
    if (!symbol || !symbol->isFunction())
      continue;
    const auto *function = static_cast<const FunctionSymbol *>(symbol);
    int64_t index = function->subroutineIndex;
    if (index != -1) {
      // Checked before anything grows to the index.
      if (index < 0 || index >= kMaxSubroutines)
        return work.fail(kTooManySubroutines);
      if (work.explicitFunctions.count(index))
        return work.fail(kConflictingIndexes, nameOf(*function));
      // The null reservation keeps this index from going to an implicit function when no type
      // turns out to list its owner.
      work.explicitFunctions[index] = nullptr;
    }
    // Subroutine function definitions carry the function's own name.
    SubroutineFunctionEntry *entry = nullptr;
    for (auto &type : work.table.subroutineTypes) {
      bool listed = false;
      for (const AggregateNode *definition : type.second.functions)
        listed = listed || (definition->name && std::strcmp(definition->name->c_str(), nameOf(*function)) == 0);
      if (!listed)
        continue;
      // The entry is made at the first matching type and reused for later ones, so a function of
      // two types has one entry with two bits set. A second symbol of the same name fails the
      // insert, since functions are looked up by name alone.
      if (!entry) {
        if (!matchedNames.insert(nameOf(*function)).second)
          return work.fail(kOverloaded, nameOf(*function));
        std::unique_ptr<SubroutineFunctionEntry> made(new (std::nothrow) SubroutineFunctionEntry);
        if (!made)
          return work.failOutOfMemory();
        made->name = nameOf(*function);
        made->symbolId = int32_t(function->uniqueId);
        made->typeBits.assign(typeCount, false);
        entry = made.get();
        work.functions.push_back(std::move(made));
        if (index == -1)
          work.implicitFunctions.push_back(entry);
        else
          work.explicitFunctions[index] = entry;
      }
      entry->typeBits[size_t(type.second.typeIndex)] = true;
      entry->typeIndexes.push_back(type.second.typeIndex);
    }
  }
  return true;
}

// Passes ownership of the entry to the stage table and adds its index to the types it implements.
// The calls come in ascending index order, so the front of a type's list is its lowest index.
void giveIndex(Preparation &work, SubroutineFunctionEntry *entry, int64_t index) {
  for (auto &owned : work.functions)
    if (owned.get() == entry)
      owned.release();
  work.stageTable.addFunction(entry->name, int32_t(index), entry);
  for (int32_t type : entry->typeIndexes)
    work.stageTable.types[size_t(type)]->compatibleIndexes.push_back(int32_t(index));
}

// Merges the implicit functions into the holes between explicit indexes. With index 2 taken and
// three implicit functions waiting, they get 0, 1 and 3.
bool assignSubroutineIndexes(Preparation &work) {
  int64_t next = 0;
  size_t implicit = 0;
  for (const auto &reserved : work.explicitFunctions) {
    while (next < reserved.first && implicit < work.implicitFunctions.size())
      giveIndex(work, work.implicitFunctions[implicit++], next++);
    // A null entry is only a reserved index: nothing is handed over, yet next still steps past it.
    if (reserved.second)
      giveIndex(work, reserved.second, reserved.first);
    next = reserved.first + 1;
  }
  while (implicit < work.implicitFunctions.size())
    giveIndex(work, work.implicitFunctions[implicit++], next++);
  if (int64_t(work.stageTable.functions.size()) > kMaxSubroutines)
    return work.fail(kTooManySubroutines);
  return true;
}

} // namespace

// Returns true with nothing prepared when no type is called or there is no stage table, and false
// with message set at the first failure.
bool SubroutineTable::prepare(const std::vector<const Symbol *> *globalSymbols, std::string &message) {
  GlslRegManager *manager = registerManager ? *registerManager : nullptr;
  stageTable = manager && manager->uniformStore ? manager->uniformStore->stageSubroutineTable(manager->getStage())
                                                : nullptr;
  // erase already returns the following element. Dropping uncalled types here also keeps them from
  // failing the test for missing definitions below.
  for (auto type = subroutineTypes.begin(); type != subroutineTypes.end();)
    type = type->second.called ? std::next(type) : subroutineTypes.erase(type);
  if (subroutineTypes.empty() || !stageTable)
    return true;
  for (const auto &type : subroutineTypes)
    if (type.second.functions.empty()) {
      message = kNoDefinitions + type.first;
      return false;
    }
  int32_t typeIndex = 0;
  for (auto &type : subroutineTypes) {
    auto *entry = new (std::nothrow) SubroutineTypeEntry;
    if (!entry)
      return outOfMemory(message);
    entry->name = type.first;
    entry->typeIndex = typeIndex;
    // The counter starts at zero, so it equals the entry's position only when the stage table's
    // list is empty on entry.
    type.second.typeIndex = typeIndex++;
    stageTable->types.push_back(entry);
  }
  static const std::vector<const Symbol *> kNoSymbols;
  const std::vector<const Symbol *> &symbols = globalSymbols ? *globalSymbols : kNoSymbols;
  Preparation work{*this, *stageTable, message, {}, {}, {}, {}, {}, {}};
  return collectSubroutineUniforms(work, symbols) && checkExplicitSubroutineLocations(work) &&
         assignImplicitSubroutineLocations(work) && handOverUniforms(work) &&
         collectSubroutineFunctions(work, symbols) && assignSubroutineIndexes(work);
}

// Has to run after prepare, which sets stageTable and fills the index lists of the types.
void SubroutineTable::initDefaults() {
  if (!stageTable)
    return;
  std::vector<__GLSubroutineUniform *> &slots = stageTable->uniformSlots;
  for (size_t location = 0; location < slots.size(); ++location) {
    __GLSubroutineUniform *slot = slots[location];
    if (!slot || !slot->type)
      continue;
    // Element 2 of an array at location 6 finds its first element at location 4, which the loop
    // has already filled. A negative element index turns into a huge size_t and gives null, which
    // sends the slot to its type's own list.
    const __GLSubroutineUniform *first =
        size_t(slot->arrayElementIndex) <= location ? slots[location - size_t(slot->arrayElementIndex)] : nullptr;
    if (slot->arrayElementIndex == 0 || !first) {
      for (int32_t index : slot->type->compatibleIndexes)
        slot->compatibleIndexes[index] = index;
    } else {
      slot->compatibleIndexes = first->compatibleIndexes;
    }
  }
  GlslRegManager *manager = registerManager ? *registerManager : nullptr;
  for (auto &definition : reachableFunctions) {
    const char *name = definition.first->name ? definition.first->name->c_str() : "";
    int32_t index =
        manager && manager->uniformStore ? manager->uniformStore->subroutineIndex(manager->getStage(), name) : -1;
    if (index < 0)
      continue;
    // A reachable function gets the index only if some typed slot can select it.
    bool listed = false;
    for (const __GLSubroutineUniform *slot : slots)
      listed = listed || (slot && slot->type && slot->compatibleIndexes.count(index));
    if (listed)
      definition.second.indexes.insert(uint32_t(index));
  }
  perLocationValues.assign(slots.size(), 0);
  // Only a default still at -1 is replaced, so one already set stays. Otherwise the lowest
  // compatible index is taken.
  for (__GLSubroutineUniform *slot : slots)
    if (slot && slot->defaultValue == -1 && slot->type && !slot->type->compatibleIndexes.empty()) {
      slot->currentSubroutine = slot->type->compatibleIndexes.front();
      slot->defaultValue = slot->currentSubroutine;
    }
}

} // namespace qa
