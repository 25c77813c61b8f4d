//===- core/glsl_fe/types/SymbolTable.cpp - Scoped symbol table -----------===//
#include "core/glsl_fe/types/SymbolTable.h"

#include <new>

namespace qa {

//===--- SymbolMap --------------------------------------------------------===//

uint64_t SymbolMap::hashOf(const char *name) { return hashOf(name, std::strlen(name)); }

// 64-bit FNV-1a. Taking a length lets countFunctionKey hash just the "foo" of a key such as
// "foo(f1;" and get the same value as mayHaveFunctionNamed gets for plain "foo".
uint64_t SymbolMap::hashOf(const char *text, size_t length) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (size_t i = 0; i < length; ++i)
    hash = (hash ^ static_cast<unsigned char>(text[i])) * 0x100000001b3ull;
  return hash;
}

// Linear probing that ends at the name's slot or at the first free one. The mask needs a non-empty
// table whose size is a power of two, and the loop ends only because emplace and grow keep at
// least half of the slots free.
size_t SymbolMap::slotOf(const char *name, uint64_t hash) const {
  const size_t mask = slots.size() - 1;
  size_t i = size_t(hash) & mask;
  while (slots[i].used && (slots[i].hash != hash || std::strcmp(slots[i].entry->first, name) != 0))
    i = (i + 1) & mask;
  return i;
}

SymbolMap::iterator SymbolMap::findHashed(const char *name, uint64_t hash) {
  if (slots.empty())
    return ordered.end();
  const Slot &slot = slots[slotOf(name, hash)];
  return slot.used ? slot.entry : ordered.end();
}

SymbolMap::const_iterator SymbolMap::findHashed(const char *name, uint64_t hash) const {
  if (slots.empty())
    return ordered.end();
  const Slot &slot = slots[slotOf(name, hash)];
  return slot.used ? const_iterator(slot.entry) : ordered.end();
}

// The ordered map decides whether the name is new; an existing entry keeps its symbol and the
// index is not touched.
std::pair<SymbolMap::iterator, bool> SymbolMap::emplace(const char *name, Symbol *symbol) {
  std::pair<iterator, bool> placed = ordered.emplace(name, symbol);
  if (placed.second) {
    countFunctionKey(name, 1);
    // The size already includes the new entry. With 16 slots the seventh name is still placed (8 *
    // 2 = 16), while the eighth (9 * 2 = 18) makes grow() rebuild the index with 32 slots, which
    // also places the new name.
    if ((ordered.size() + 1) * 2 > slots.size())
      grow();
    else
      place(hashOf(name), placed.first);
  }
  return placed;
}

SymbolMap::iterator SymbolMap::erase(iterator at) {
  // Entries after the erased one in its probe run move back into the
  // hole, so every run stays unbroken.
  const size_t mask = slots.size() - 1;
  size_t hole = slotOf(at->first, hashOf(at->first));
  slots[hole] = Slot{};
  for (size_t i = (hole + 1) & mask; slots[i].used; i = (i + 1) & mask) {
    const size_t home = size_t(slots[i].hash) & mask;
    // An entry may fill the hole only if its home slot is not cyclically after the hole and up to
    // i. With 16 slots, hole 14 and i = 1, an entry with home 14 moves, but one with home 15
    // stays, since a probe starting at 15 would never see slot 14.
    const bool movable = hole <= i ? (home <= hole || home > i) : (home <= hole && home > i);
    if (movable) {
      slots[hole] = slots[i];
      slots[i] = Slot{};
      hole = i;
    }
  }
  // The key is read through the map node, so the count must drop before ordered.erase destroys
  // that node.
  countFunctionKey(at->first, -1);
  return ordered.erase(at);
}

void SymbolMap::clear() {
  ordered.clear();
  slots.clear();
  functionSlots.clear();
  usedFunctionSlots = 0;
}

// Compares hashes only, so names with equal hashes share one count. It needs a non-empty table
// with a free slot.
SymbolMap::FunctionSlot *SymbolMap::functionSlotOf(uint64_t hash) {
  const size_t mask = functionSlots.size() - 1;
  size_t i = size_t(hash) & mask;
  while (functionSlots[i].used && functionSlots[i].hash != hash)
    i = (i + 1) & mask;
  return &functionSlots[i];
}

void SymbolMap::countFunctionKey(const char *key, int32_t delta) {
  const char *parenthesis = std::strchr(key, '(');
  if (!parenthesis)
    return;
  const uint64_t hash = hashOf(key, size_t(parenthesis - key));
  // Only additions grow the table. Used slots are counted even when their count is 0, and the
  // rehash carries those over too, so usedFunctionSlots stays right.
  if (delta > 0 && (usedFunctionSlots + 1) * 2 > functionSlots.size()) {
    std::vector<FunctionSlot> old;
    old.swap(functionSlots);
    functionSlots.assign(old.empty() ? 16 : old.size() * 2, FunctionSlot{});
    for (const FunctionSlot &slot : old)
      if (slot.used)
        *functionSlotOf(slot.hash) = slot;
  }
  if (functionSlots.empty())
    return;
  FunctionSlot *slot = functionSlotOf(hash);
  if (!slot->used) {
    if (delta < 0)
      return;
    *slot = FunctionSlot{hash, 0, true};
    ++usedFunctionSlots;
  }
  // A slot that reaches 0 is not freed, because a gap would cut the probe runs that pass through
  // it.
  slot->count = uint32_t(int64_t(slot->count) + delta);
}

// Lets a caller skip the range search in the ordered map. A false is certain; a true may come from
// another name with the same hash.
bool SymbolMap::mayHaveFunctionNamed(const char *name) const {
  if (functionSlots.empty())
    return false;
  const uint64_t hash = hashOf(name);
  const size_t mask = functionSlots.size() - 1;
  for (size_t i = size_t(hash) & mask; functionSlots[i].used; i = (i + 1) & mask)
    if (functionSlots[i].hash == hash)
      return functionSlots[i].count != 0;
  return false;
}

// Does not look for duplicates: callers pass only names that the index does not hold yet.
void SymbolMap::place(uint64_t hash, iterator entry) {
  const size_t mask = slots.size() - 1;
  size_t i = size_t(hash) & mask;
  while (slots[i].used)
    i = (i + 1) & mask;
  slots[i] = Slot{hash, entry, true};
}

void SymbolMap::grow() {
  size_t count = slots.empty() ? 16 : slots.size();
  while (count < (ordered.size() + 1) * 2)
    count *= 2;
  // Old slots are dropped rather than moved; the ordered map is the source from which the index is
  // rebuilt.
  slots.assign(count, Slot{});
  for (iterator entry = ordered.begin(); entry != ordered.end(); ++entry)
    place(hashOf(entry->first), entry);
}

//===--- SymbolTable ------------------------------------------------------===//

namespace {

bool hasEntry(const SymbolLevel &level, const char *name) {
  auto found = level.symbols.find(name);
  return found != level.symbols.end() && found->second;
}

} // namespace

// Walks from the innermost level outwards with a single hash. An entry with a null symbol does not
// hide outer levels. The flags describe the level of the hit, not the symbol's isBuiltIn, and stay
// unwritten when nothing is found.
Symbol *SymbolTable::find(const char *name, uint8_t *foundBuiltIn, uint8_t *foundInCurrentLevel) const {
  const uint64_t hash = SymbolMap::hashOf(name);
  for (size_t i = levels.size(); i-- > 0;) {
    auto found = levels[i]->symbols.findHashed(name, hash);
    if (found == levels[i]->symbols.end() || !found->second)
      continue;
    if (foundBuiltIn)
      *foundBuiltIn = i == 0 ? 1 : 0;
    if (foundInCurrentLevel)
      *foundInCurrentLevel = i + 1 == levels.size() ? 1 : 0;
    return found->second;
  }
  return nullptr;
}

Symbol *SymbolTable::findParameter(const char *name) const {
  if (levels.size() <= 2)
    return nullptr;
  // Any non-null entry from level 3 inwards hides the parameter, even if it is not a variable.
  for (size_t i = 3; i < levels.size(); ++i)
    if (hasEntry(*levels[i], name))
      return nullptr;
  auto found = levels[2]->symbols.find(name);
  return found == levels[2]->symbols.end() ? nullptr : found->second;
}

bool SymbolTable::insert(Symbol &symbol) {
  // Ids are taken before the name is checked, so a rejected symbol uses them up as well. With
  // nextUniqueId at 10, a block of three members gets 10 and the next symbol gets 14.
  symbol.uniqueId = static_cast<uint32_t>(nextUniqueId);
  nextUniqueId = static_cast<int32_t>(static_cast<uint32_t>(nextUniqueId) + countBlockSymbolEntries(&symbol));
  if (builtInMode || levels.size() == 1) {
    symbol.isBuiltIn = 1;
    symbol.desktopWindow = currentAvailability[0];
    symbol.esWindow = currentAvailability[1];
  }
  SymbolLevel *level = getInnermostLevel();
  const PoolString *key = symbol.getName();
  if (!level || !key)
    return false;
  if (!level->symbols.emplace(key->c_str(), &symbol).second)
    return false;
  // The alias is a second key to the same symbol. If it is already taken the result is false, yet
  // the entry under the main name remains.
  VariableSymbol *variable = asVariableSymbol(&symbol);
  if (variable && variable->aliasName)
    return level->symbols.emplace(variable->aliasName->c_str(), &symbol).second;
  return true;
}

// The first level has nothing to inherit from and starts with an all-zero precision table.
bool SymbolTable::push() {
  static const uint8_t kNoPrecisions[kPrecisionTableSize] = {};
  SymbolLevel *enclosing = getInnermostLevel();
  return push(enclosing ? enclosing->defaultPrecisions : kNoPrecisions);
}

bool SymbolTable::push(const uint8_t (&precisions)[kPrecisionTableSize]) {
  std::unique_ptr<SymbolLevel> level(new (std::nothrow) SymbolLevel());
  if (!level)
    return false;
  std::memcpy(level->defaultPrecisions, precisions, kPrecisionTableSize);
  levels.push_back(std::move(level));
  return true;
}

void SymbolTable::pop() {
  if (levels.empty())
    return;
  levels.pop_back();
  // The count is tested after the removal, so closing level 1 empties the lists. The level's map
  // holds plain pointers, so the symbols themselves are not destroyed.
  if (builtInMode || levels.size() == 1) {
    outputVariables.clear();
    inputVariables.clear();
  }
}

} // namespace qa
